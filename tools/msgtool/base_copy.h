// Saving a message built from plain fields, which `post` and `copy` share,
// and copying every live message of one base into another.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/message_base.h"
#include "tools/msgtool/area_spec.h"
#include "tools/msgtool/base_walk.h"
#include "tools/msgtool/duplicates.h"
#include "tools/msgtool/message_view.h"

namespace msgtool {

inline constexpr std::uint8_t kMailLocal = 0;
inline constexpr std::uint8_t kMailEcho = 1;
inline constexpr std::uint8_t kMailNet = 2;

// "local", "echo" or "net".
bool ParseMailKind(std::string_view text, std::uint8_t& kind);

struct NewMessage {
  std::uint8_t mailKind = kMailLocal;
  std::string from, to, subject;
  std::string date, time;  // empty: the back-end's own (JAM: now)
  msgbase::NodeAddress fromAddress, toAddress;
  std::vector<const Flag*> flags;  // set; all others stay as NewMessage leaves them
  std::optional<bool> echoPending;
  std::int32_t repliesTo = 0, firstReply = 0, nextReply = 0;
  std::vector<std::string> kludges;  // control lines, ^A first, put before the text
  // Text lines in order, each put with PutLine; a control line among them
  // (a copy's) with PutKludge.
  struct Line {
    std::string text;
    bool control = false;
  };
  std::vector<Line> lines;
  bool endsOpen = false;  // the last line gets no CR
};

// zone:net/node[.point], the zone required.
bool ParseNodeAddress(const std::string& text, msgbase::NodeAddress& address);

// INTL, TOPT and FMPT lines among the kludges fill what the addresses lack,
// so that the format's own address lines (and JAM's address fields) tell
// them. False, with the reason, for such a line that is malformed or tells
// another address than the one given.
bool TakeAddressesFromControlLines(NewMessage& message, std::string& problem);

// Builds and saves the message into a base of format `kind`; `number` is
// the number it got. Address lines that the format writes itself for net
// mail (Fido: INTL, TOPT, FMPT; Hudson: TOPT, FMPT) are left to it, so that
// each stands once.
std::uint16_t SaveNewMessage(msgbase::MessageBase& base, char kind, const NewMessage& message, std::int32_t& number);

// Makes message `number` the current one with its header loaded; `found`
// false when there is no live message of that number.
std::uint16_t LoadMessage(msgbase::MessageBase& base, std::int32_t number, bool& found);

// The reply links the interface keeps for a message.
struct ReplyLinks {
  std::int32_t repliesTo = 0, firstReply = 0, nextReply = 0;
};

// Writes message `number`'s links; `operation` names what failed. `more`
// sets what else the header is to get before it is written.
std::uint16_t WriteLinks(msgbase::MessageBase& base, std::int32_t number, const ReplyLinks& links,
                         std::string& operation, const std::function<void(msgbase::MessageBase&)>& more = {});

// Links the saved answer `reply` from `parent` in a base of format `kind`:
// the parent's first reply when it has none; JAM chains a later answer at
// the end of the next-reply chain; the other formats keep the first answer.
std::uint16_t LinkReply(msgbase::MessageBase& base, char kind, std::int32_t parent, std::int32_t reply,
                        std::string& operation);

struct CopyReport {
  std::int32_t copied = 0;
  std::int32_t skipped = 0;  // duplicates: their MSGID was in the target
  std::string operation;     // the operation that failed
  WalkTally walk;            // the walk through the source
};

// Every live message of `source`, in number order, into `target`: header
// fields, attributes, control lines and text. `mailKind` given is the kind
// of every copy; otherwise each message's own control lines and addresses
// tell it. Reply links are carried over to the copies' numbers. A source
// message that cannot be read is told to `failed` and passed; a status is
// answered for what the target refuses. With `known` (the target's MSGIDs),
// a message whose MSGID is there is skipped, and a copy that answers it
// links to the message already there.
std::uint16_t CopyMessages(msgbase::MessageBase& source, char sourceKind, msgbase::MessageBase& target, char targetKind,
                           std::optional<std::uint8_t> mailKind, CopyReport& report,
                           const std::function<void(std::int32_t copied)>& progress, const FailedMessage& failed,
                           MsgidIndex* known = nullptr);

}  // namespace msgtool
