// The Squish save and read paths: saves with and without the caller holding
// the lock across the batch, and every message read by GoNext.
#include <benchmark/benchmark.h>

#include "bench/message_bench.h"
#include "msgbase/squish/squish_base.h"

namespace {

// Each save takes and gives up the lock itself.
void BM_SquishSave(benchmark::State& state) { bench::SaveRounds<msgbase::SquishBase>(state, false); }
BENCHMARK(BM_SquishSave)->Arg(500)->Arg(3000)->Arg(20000);

void BM_SquishSaveLocked(benchmark::State& state) { bench::SaveRounds<msgbase::SquishBase>(state, true); }
BENCHMARK(BM_SquishSaveLocked)->Arg(500)->Arg(3000)->Arg(20000);

void BM_SquishReadAllByGoNext(benchmark::State& state) { bench::ReadAllRounds<msgbase::SquishBase>(state); }
BENCHMARK(BM_SquishReadAllByGoNext);

}  // namespace
