// `link`: reply chains made from the MSGID and REPLY control lines (and,
// asked for, from subjects), written into each format's own link fields
// through the interface.
//
// A message's parent is the live message whose MSGID its REPLY names (the
// lowest number where several carry that MSGID). Without a REPLY line and
// with `bySubject`, it is the first message of the same subject (its "Re:"
// prefixes and case set aside) when that one is older by number. Where
// neither tells, a link the message has to a live message stays, so that
// answers linked by hand are kept; a link to a message that is gone goes,
// and a chain that would come round again is cut where it closes. The
// answers of a parent, in number order, are then linked from it: JAM the
// first and each next one (Reply1st, ReplyNext), Squish up to nine in its
// reply list, Hudson and Fido the first. A header is written only where
// its links change: a second run writes nothing.
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/message_base.h"
#include "tools/msgtool/base_walk.h"

namespace msgtool {

struct LinkReport {
  std::int32_t messages = 0;  // live messages looked at
  std::int32_t replies = 0;   // of them with a parent
  std::int32_t changed = 0;   // headers written
  std::string operation;      // what failed
  WalkTally walk;
};

std::uint16_t LinkReplies(msgbase::MessageBase& base, char kind, bool bySubject, LinkReport& report,
                          const FailedMessage& failed);

// "Re: Re^2: RE[3]:  Hello" and "hello" are one subject.
std::string ThreadSubject(const std::string& subject);

}  // namespace msgtool
