// The JAM save and read paths: one message of a given body size per round.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "bench/message_bench.h"
#include "msgbase/jam/jam_base.h"

namespace {

namespace fs = std::filesystem;

struct BenchBase {
  fs::path folder;
  msgbase::JamBase base;
  BenchBase() {
    folder = fs::temp_directory_path() / ("tallimo-bench-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(folder);
    base.SetBasePath((folder / "area").string());
    base.CreateBase(0, 0);
    base.OpenBase();
  }
  ~BenchBase() {
    base.CloseBase();
    fs::remove_all(folder);
  }
};

void BM_JamSave(benchmark::State& state) {
  BenchBase b;
  const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) bench::SaveOne(b.base, body);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_JamSave)->Arg(500)->Arg(3000)->Arg(20000);

void BM_JamReadAllLines(benchmark::State& state) {
  BenchBase b;
  bench::FillForReading(b.base);
  for (auto _ : state) bench::ReadAllLines(b.base);
}
BENCHMARK(BM_JamReadAllLines);

}  // namespace
