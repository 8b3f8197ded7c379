// What the save and read benchmarks of every back-end do with their base.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string>

#include "msgbase/message_base.h"

namespace bench {

inline void SaveOne(msgbase::MessageBase& base, const std::string& body) {
  base.NewMessage();
  base.SetFromName("Bench Sender");
  base.SetToName("All");
  base.SetSubject("benchmark");
  base.PutKludge("\x01MSGID: 2:5020/1 12345678");
  base.PutString(body);
  base.SaveMessage();
}

// 200 messages of 40 ordinary lines each.
inline void FillForReading(msgbase::MessageBase& base) {
  std::string body;
  for (int i = 0; i < 40; ++i) body += "A line of an ordinary message body, with some words in it.\r";
  for (int i = 0; i < 200; ++i) SaveOne(base, body);
}

// One round: every line of every message, through NextLine(79).
inline void ReadAllLines(msgbase::MessageBase& base) {
  std::size_t lines = 0;
  base.GoToNumber(1);
  while (base.OnMessage()) {
    base.ReadHeader();
    base.BeginText();
    while (!base.TextEnded()) {
      benchmark::DoNotOptimize(base.NextLine(79));
      ++lines;
    }
    base.GoNext();
  }
  benchmark::DoNotOptimize(lines);
}

}  // namespace bench
