// What the save and read benchmarks of every back-end do with their base.
#pragma once

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "msgbase/message_base.h"

namespace bench {

inline void SaveOne(msgbase::MessageBase& base, const std::string& body) {
  base.NewMessage();
  base.SetFromName("Bench Sender");
  base.SetToName("All");
  base.SetSubject("benchmark");
  base.SetDateText("12-24-26");
  base.SetTimeText("12:00");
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

// A new, opened base of a back-end in a folder of its own, removed with
// everything in it afterwards.
template <typename Backend>
struct BenchBase {
  std::filesystem::path folder;
  Backend base;
  BenchBase() {
    folder = std::filesystem::temp_directory_path() /
             ("tallimo-bench-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    std::filesystem::create_directories(folder);
    base.SetBasePath((folder / "area").string());
    base.CreateBase(0, 0);
    base.OpenBase();
  }
  ~BenchBase() {
    base.CloseBase();
    std::filesystem::remove_all(folder);
  }
};

// One message of state.range(0) bytes per round; with `callerLocks` the
// caller holds the base lock across the whole batch.
template <typename Backend>
void SaveRounds(benchmark::State& state, bool callerLocks) {
  BenchBase<Backend> b;
  const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
  if (callerLocks) b.base.LockBase();
  for (auto _ : state) SaveOne(b.base, body);
  if (callerLocks) b.base.UnlockBase();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}

template <typename Backend>
void ReadAllRounds(benchmark::State& state) {
  BenchBase<Backend> b;
  FillForReading(b.base);
  for (auto _ : state) ReadAllLines(b.base);
}

}  // namespace bench
