// The Fido save and read paths: one message of a given body size per round,
// each a file of its own.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/message_bench.h"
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

void BM_FidoSave(benchmark::State& state) {
  BenchFolder b;
  const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) {
    bench::SaveOne(b.base, body);
    state.PauseTiming();
    b.MakeRoom();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_FidoSave)->Arg(500)->Arg(3000)->Arg(20000);

void BM_FidoReadAllLines(benchmark::State& state) {
  BenchFolder b;
  bench::FillForReading(b.base);
  for (auto _ : state) bench::ReadAllLines(b.base);
}
BENCHMARK(BM_FidoReadAllLines);

}  // namespace
