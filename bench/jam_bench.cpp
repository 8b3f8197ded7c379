// The JAM save and read paths: one message of a given body size per round.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_base.h"
#include "msgbase/jam/jam_base.h"

namespace {

using BenchBase = bench::BenchBase<msgbase::JamBase>;
using bench::SaveOne;

void BM_JamSave(benchmark::State& state) {
  BenchBase b;
  const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) SaveOne(b.base, body);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_JamSave)->Arg(500)->Arg(3000)->Arg(20000);

void BM_JamReadAllLines(benchmark::State& state) {
  BenchBase b;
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
BENCHMARK(BM_JamReadAllLines);

}  // namespace
