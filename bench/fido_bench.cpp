// The Fido save and read paths: one message of a given body size per round,
// each a file of its own.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "msgbase/fido/fido_base.h"

namespace {

namespace fs = std::filesystem;

struct BenchFolder {
  fs::path folder;
  msgbase::FidoBase base;
  BenchFolder() {
    folder = fs::temp_directory_path() / ("tallimo-fido-bench-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(folder);
    base.SetBasePath(folder.string() + "/");
    base.OpenBase();
  }
  ~BenchFolder() { fs::remove_all(folder); }
  // The numbers run out at 65,535: start over with an empty folder.
  void MakeRoom() {
    if (base.GetHighestNumber() < 65000) return;
    for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
    base.OpenBase();
  }
};

void SaveOne(msgbase::FidoBase& base, const std::string& body) {
  base.NewMessage();
  base.SetFromName("Bench Sender");
  base.SetToName("All");
  base.SetSubject("benchmark");
  base.PutKludge("\x01MSGID: 2:5020/1 12345678");
  base.PutString(body);
  base.SaveMessage();
}

void BM_FidoSave(benchmark::State& state) {
  BenchFolder b;
  const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    SaveOne(b.base, body);
    state.PauseTiming();
    b.MakeRoom();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FidoSave)->Arg(500)->Arg(3000)->Arg(20000);

void BM_FidoReadAllLines(benchmark::State& state) {
  BenchFolder b;
  std::string body;
  for (int i = 0; i < 40; ++i) body += "A line of an ordinary message body, with some words in it.\r";
  for (int i = 0; i < 200; ++i) SaveOne(b.base, body);
  for (auto _ : state) {
    std::size_t lines = 0;
    b.base.GoToNumber(1);
    while (b.base.OnMessage()) {
      b.base.ReadHeader();
      b.base.BeginText();
      while (!b.base.TextEnded()) {
        benchmark::DoNotOptimize(b.base.NextLine(79));
        ++lines;
      }
      b.base.GoNext();
    }
    benchmark::DoNotOptimize(lines);
  }
}
BENCHMARK(BM_FidoReadAllLines);

}  // namespace
