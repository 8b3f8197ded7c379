// Messages told apart by their MSGID: what `copy` and `post` skip as
// already in the target. The target's MSGIDs are read once a run, from the
// control lines that lead each body (JAM keeps them in its headers, so no
// text is read there), and looked up in memory for every message.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "msgbase/message_base.h"

namespace msgtool {

// The MSGID of a message's lines (^A "MSGID: " and what follows, blanks at
// either end dropped); empty when no control line is one.
std::string MsgidOf(const std::vector<std::string>& lines);

class MsgidIndex {
 public:
  // Every MSGID of the open base, by a walk over its live messages; a
  // message that cannot be read is left out (it cannot be told a duplicate).
  void Load(msgbase::MessageBase& base);
  // The number of the message with this MSGID; 0 when none (or `msgid` is empty).
  std::int32_t Find(std::string_view msgid) const;
  void Add(const std::string& msgid, std::int32_t number);
  std::size_t Size() const { return numbers_.size(); }

 private:
  std::unordered_map<std::string, std::int32_t> numbers_;
};

}  // namespace msgtool
