// The JAM save and read paths: one message of a given body size per round.
#include <benchmark/benchmark.h>

#include "bench/message_bench.h"
#include "msgbase/jam/jam_base.h"

namespace {

void BM_JamSave(benchmark::State& state) { bench::SaveRounds<msgbase::JamBase>(state, false); }
BENCHMARK(BM_JamSave)->Arg(500)->Arg(3000)->Arg(20000);

void BM_JamReadAllLines(benchmark::State& state) { bench::ReadAllRounds<msgbase::JamBase>(state); }
BENCHMARK(BM_JamReadAllLines);

}  // namespace
