// Reading a base through the MessageBase interface, and saving the plain
// message, as the tests of every back-end do it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/message_base.h"

namespace testing_board {

// The numbers met walking forwards from number 1, each header read.
inline std::vector<std::int32_t> LiveNumbers(msgbase::MessageBase& base) {
  std::vector<std::int32_t> numbers;
  base.GoToNumber(1);
  while (base.OnMessage() && numbers.size() < 100000) {
    base.ReadHeader();
    numbers.push_back(base.GetNumber());
    base.GoNext();
  }
  return numbers;
}

// Saves one message: names, subject, the body as given.
inline std::uint16_t SaveSimple(msgbase::MessageBase& base, const std::string& from, const std::string& to,
                                const std::string& subject, const std::string& body) {
  base.NewMessage();
  base.SetFromName(from);
  base.SetToName(to);
  base.SetSubject(subject);
  base.PutString(body);
  return base.SaveMessage();
}

// Every line of the current message through NextLine(width), with whether
// it was wrapped.
inline std::vector<std::pair<std::string, bool>> ReadLines(msgbase::MessageBase& base, std::int16_t width = 79) {
  std::vector<std::pair<std::string, bool>> lines;
  base.BeginText();
  while (!base.TextEnded() && lines.size() < 100000) {
    std::string line = base.NextLine(width);
    lines.emplace_back(line, base.LineWasWrapped());
  }
  return lines;
}

}  // namespace testing_board
