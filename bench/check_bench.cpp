// `check` of a base against a full read of it, for every built kind:
// CheckBase over a base of 1,000 to 100,000 messages, beside the raw read
// baseline of the same files (pread, every byte once) and beside a read of
// every message through the interface (header and every line). Counters:
// ns per message of each, `ratio` to the raw read, `read_ratio` to the
// interface's read, and the peak memory of the check.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>

#include "bench/common/bench_kinds.h"
#include "bench/common/kept_base.h"
#include "bench/common/message_generator.h"
#include "bench/common/raw_files.h"
#include "bench/common/sized.h"
#include "msgbase/base_check.h"
#include "msgbase/new_message_base.h"

namespace {

using bench::KindRow;

void Check(benchmark::State& state, KindRow row) {
  const auto messages = static_cast<std::uint64_t>(state.range(0));
  const bench::KeptBase& kept = bench::BaseOf(row, messages);
  double check = 0, raw = 0, read = 0, peakMb = 0;
  for (auto _ : state) {
    bench::PeakMemory peak;
    peak.Reset();
    double start = bench::Seconds();
    const msgbase::CheckResult result = msgbase::CheckBase(row.kind, kept.path);
    const double op = bench::Seconds() - start;
    peakMb = std::max(peakMb, peak.PeakMb());
    if (!result.Clean()) {
      state.SkipWithError("the base was not clean");
      return;
    }
    check += op;
    state.SetIterationTime(op);
    raw += bench::ReadBaseline(bench::FilesOf(kept.folder->path()), messages);
    start = bench::Seconds();
    std::unique_ptr<msgbase::MessageBase> base = msgbase::NewMessageBase(row.kind);
    base->SetBasePath(kept.path);
    std::uint64_t bytes = 0;
    if (base->OpenBase() != 0 || bench::ReadAll(*base, bytes) != messages) {
      state.SkipWithError("the read missed messages");
      return;
    }
    base->CloseBase();
    read += bench::Seconds() - start;
    benchmark::DoNotOptimize(bytes);
  }
  const double units = static_cast<double>(messages * state.iterations());
  state.counters["ns_per"] = check / units * 1e9;
  state.counters["base_ns_per"] = raw / units * 1e9;
  state.counters["read_ns_per"] = read / units * 1e9;
  state.counters["ratio"] = raw > 0 ? check / raw : 0;
  state.counters["read_ratio"] = read > 0 ? check / read : 0;
  state.counters["peak_mb"] = peakMb;
}

const bool registered = [] {
  for (const KindRow& row : bench::BuiltKinds()) {
    bench::Sized(benchmark::RegisterBenchmark((std::string(row.name) + "/check").c_str(), Check, row), row, 3);
  }
  return true;
}();

}  // namespace
