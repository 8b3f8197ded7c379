// A new, opened base of a back-end in a folder of its own, removed with
// everything in it afterwards.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdint>
#include <filesystem>
#include <string>

namespace bench {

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

// One message of the body given, with a control line, as a board saves it.
template <typename Backend>
void SaveOne(Backend& base, const std::string& body) {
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

// Every line of 200 messages of 40 lines each, walking by GoNext.
template <typename Backend>
void ReadAllRounds(benchmark::State& state) {
  BenchBase<Backend> b;
  std::string body;
  for (int i = 0; i < 40; ++i) body += "A line of an ordinary message body, with some words in it.\r";
  for (int i = 0; i < 200; ++i) SaveOne(b.base, body);
  for (auto _ : state) {
    std::size_t lines = 0;
    for (b.base.GoToNumber(1); b.base.OnMessage(); b.base.GoNext()) {
      b.base.ReadHeader();
      b.base.BeginText();
      while (!b.base.TextEnded()) {
        benchmark::DoNotOptimize(b.base.NextLine(79));
        ++lines;
      }
    }
    benchmark::DoNotOptimize(lines);
  }
}

}  // namespace bench
