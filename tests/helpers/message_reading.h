// Reading and writing a base through the MessageBase interface, as the
// tests of every back-end do it.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/message_base.h"

namespace test_helpers {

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
// it was wrapped. One string takes every line, so what a line leaves in it
// must never show in the next, longer or shorter.
inline std::vector<std::pair<std::string, bool>> ReadLines(msgbase::MessageBase& base, std::int16_t width = 79) {
  std::vector<std::pair<std::string, bool>> lines;
  std::string line = "left from before";
  base.BeginText();
  while (!base.TextEnded() && lines.size() < 100000) {
    base.NextLine(width, line);
    lines.emplace_back(line, base.LineWasWrapped());
  }
  return lines;
}

// The changes the fault sweeps make to message `number`: marked sent and
// written back, or removed. The status is that of the header read when it
// failed, else that of the change.
inline std::uint16_t MarkSentAndUpdate(msgbase::MessageBase& base, std::int32_t number) {
  base.GoToNumber(number);
  base.ReadHeader();
  if (base.LastStatus() != 0) return base.LastStatus();
  base.MarkSent(true);
  base.UpdateHeader();
  return base.LastStatus();
}

inline std::uint16_t ReadAndRemove(msgbase::MessageBase& base, std::int32_t number) {
  base.GoToNumber(number);
  base.ReadHeader();
  if (base.LastStatus() != 0) return base.LastStatus();
  base.RemoveMessage();
  return base.LastStatus();
}

}  // namespace test_helpers
