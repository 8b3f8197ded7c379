// A walk over the messages of a base from a first number to the end, as
// `list` and `copy` make it: a message that cannot be read is told and
// passed, and a walk that stops short of what the base counts is damage.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "msgbase/message_base.h"

namespace msgtool {

// What a visit of one live message answers: 0, or the status of the
// operation that failed for it; `stop` ends the walk after it.
struct VisitResult {
  std::uint16_t status = 0;
  std::string operation;
  bool stop = false;
};

struct WalkTally {
  std::int32_t done = 0;    // live messages visited without a failure
  std::int32_t failed = 0;  // messages whose header or visit failed
  bool stopped = false;     // a visit asked to stop
};

// A message that failed: its number as far as the base tells one (0 when
// its header is not there), and the number of the last message read
// before it (0 for none).
using FailedMessage =
    std::function<void(std::int32_t number, std::int32_t after, const std::string& operation, std::uint16_t status)>;

// Visits every live message from `from` on, the header loaded.
WalkTally WalkMessages(msgbase::MessageBase& base, std::int32_t from,
                       const std::function<VisitResult(msgbase::MessageBase&)>& visit, const FailedMessage& failed);

// "listed 3 of 5 messages; 2 could not be read" for a walk where some
// failed; empty when none did.
std::string FailedSummary(const char* verb, const WalkTally& tally);

// After a whole walk over a base of kind letter `kind`: the reason the walk
// shows less than the base holds, naming `area`; empty when it reached every
// message the base counts. A JAM walk goes over every index record, and its
// count is a header word other writers are known to leave wrong: a JAM
// walk is never taken for short.
std::string ShortWalk(msgbase::MessageBase& base, char kind, const std::string& area, const WalkTally& tally);

}  // namespace msgtool
