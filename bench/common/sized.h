// How many messages a workload runs over: the sizes every benchmark of a
// kind registers. Header-only: bench_common does not link the benchmark
// library.
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "bench/common/bench_kinds.h"

namespace bench {

// 1,000, 10,000 and 100,000 messages (10,000 at most when quick), each
// held to what a base of the kind can hold: a kind whose limit is below a
// size runs at its limit instead.
inline benchmark::internal::Benchmark* Sized(benchmark::internal::Benchmark* b, const KindRow& row, int rounds) {
  b->UseManualTime()->Unit(benchmark::kMillisecond)->ArgName("messages")->Iterations(rounds);
  const char* quick = std::getenv("TALLIMO_BENCH_QUICK");
  const bool all = quick == nullptr || quick[0] == '\0' || quick[0] == '0';
  std::uint64_t last = 0;
  for (std::uint64_t size : {1000u, 10000u, all ? 100000u : 10000u}) {
    if (row.maxMessages != 0) size = std::min(size, row.maxMessages);
    if (size > last) b->Arg(static_cast<std::int64_t>(size));
    last = std::max(last, size);
  }
  return b;
}

}  // namespace bench
