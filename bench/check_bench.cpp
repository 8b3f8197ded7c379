// `check` of a base against a full read of it, for every built kind:
// CheckBase over a base of 1,000 to 100,000 messages, beside the raw read
// baseline of the same files (pread, every byte once) and beside a read of
// every message through the interface (header and every line). Counters:
// ns per message of each, `ratio` to the raw read, `read_ratio` to the
// interface's read.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench/common/bench_kinds.h"
#include "bench/common/message_generator.h"
#include "bench/common/raw_files.h"
#include "msgbase/base_check.h"
#include "msgbase/new_message_base.h"

namespace {

using bench::KindRow;

struct CheckedBase {
  std::unique_ptr<bench::ScratchFolder> folder;
  std::string path;
};

const CheckedBase& CheckedBaseOf(const KindRow& row, std::uint64_t messages) {
  static std::map<std::pair<char, std::uint64_t>, CheckedBase> made;
  CheckedBase& entry = made[{row.kind, messages}];
  if (entry.folder) return entry;
  entry.folder = std::make_unique<bench::ScratchFolder>(std::string(1, row.kind) + "check");
  std::unique_ptr<msgbase::MessageBase> base = bench::CreateOpenBase(row, entry.folder->path());
  base->LockBase();
  for (std::uint64_t i = 0; i < messages; ++i) bench::SaveGenerated(*base, i);
  base->UnlockBase();
  base->CloseBase();
  entry.path = row.basePath(entry.folder->path());
  return entry;
}

void Check(benchmark::State& state, KindRow row) {
  const auto messages = static_cast<std::uint64_t>(state.range(0));
  const CheckedBase& kept = CheckedBaseOf(row, messages);
  double check = 0, raw = 0, read = 0;
  for (auto _ : state) {
    double start = bench::Seconds();
    const msgbase::CheckResult result = msgbase::CheckBase(row.kind, kept.path);
    const double op = bench::Seconds() - start;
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
}

const bool registered = [] {
  const char* quick = std::getenv("TALLIMO_BENCH_QUICK");
  const bool all = quick == nullptr || quick[0] == '\0' || quick[0] == '0';
  for (const KindRow& row : bench::BuiltKinds()) {
    auto* b = benchmark::RegisterBenchmark((std::string(row.name) + "/check").c_str(), Check, row);
    b->UseManualTime()->Unit(benchmark::kMillisecond)->ArgName("messages")->Iterations(3);
    std::uint64_t last = 0;
    for (std::uint64_t size : {1000u, 10000u, all ? 100000u : 10000u}) {
      if (row.maxMessages != 0) size = std::min(size, row.maxMessages);
      if (size > last) b->Arg(static_cast<std::int64_t>(size));
      last = std::max(last, size);
    }
  }
  return true;
}();

}  // namespace
