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

// Builds and saves the message; `number` is the number it got.
std::uint16_t SaveNewMessage(msgbase::MessageBase& base, const NewMessage& message, std::int32_t& number);

// Both name the same base (Hudson: the same board of the same folder).
bool SameArea(const AreaSpec& a, const AreaSpec& b);

struct CopyReport {
  std::int32_t copied = 0;
  std::string operation;  // the operation that failed
};

// Every live message of `source`, in number order, into `target`: header
// fields, attributes, control lines and text. `mailKind` given is the kind
// of every copy; otherwise each message's own control lines and addresses
// tell it. Reply links are carried over to the copies' numbers.
std::uint16_t CopyMessages(msgbase::MessageBase& source, char sourceKind, msgbase::MessageBase& target,
                           char targetKind, std::optional<std::uint8_t> mailKind, CopyReport& report,
                           const std::function<void(std::int32_t copied)>& progress);

}  // namespace msgtool
