// The Squish save and read paths: saves with and without the caller holding
// the lock across the batch, and every message read by GoNext.
#include <benchmark/benchmark.h>

#include <string>

#include "bench/bench_base.h"
#include "msgbase/squish/squish_base.h"

namespace {

using BenchBase = bench::BenchBase<msgbase::SquishBase>;
using bench::SaveOne;

// Each save takes and gives up the lock itself.
void BM_SquishSave(benchmark::State& state) {
  BenchBase b;
  const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
  for (auto _ : state) SaveOne(b.base, body);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SquishSave)->Arg(500)->Arg(3000)->Arg(20000);

// The caller holds the lock across the whole batch.
void BM_SquishSaveLocked(benchmark::State& state) {
  BenchBase b;
  const std::string body(static_cast<std::size_t>(state.range(0)), 'x');
  b.base.LockBase();
  for (auto _ : state) SaveOne(b.base, body);
  b.base.UnlockBase();
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_SquishSaveLocked)->Arg(500)->Arg(3000)->Arg(20000);

void BM_SquishReadAllByGoNext(benchmark::State& state) {
  BenchBase b;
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
BENCHMARK(BM_SquishReadAllByGoNext);

}  // namespace
