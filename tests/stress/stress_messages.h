// What the stress processes write, and how a reader or the checker knows a
// message whole: every message is named by its writer and sequence number
// in its subject, and its text follows from the two.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace stress {

struct MessageId {
  int writer = 0;
  int seq = 0;
  bool operator==(const MessageId&) const = default;
  bool operator<(const MessageId& other) const {
    return writer != other.writer ? writer < other.writer : seq < other.seq;
  }
};

std::string SubjectOf(MessageId id);
std::optional<MessageId> IdOfSubject(const std::string& subject);
std::string ToNameOf(MessageId id);
// Lines ended by CR, single blanks only; every 25th text is long enough to
// go through the spill file.
std::string TextOf(MessageId id);

// The CI size of the many-process run, times TALLIMO_STRESS_SCALE (default 1).
int StressScale();

}  // namespace stress
