// msgtool export of a whole base into an mbox file, for every built kind,
// against what it cannot do without: a full read of the same messages
// through the library, plus writing as many bytes as the export wrote with
// one plain write per message. Counters: ns per message of the export, of
// the read and of the writing, and the ratio of the export to the two.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <string>

#include "bench/common/bench_kinds.h"
#include "bench/common/kept_base.h"
#include "bench/common/raw_files.h"
#include "tools/msgtool/mail_export.h"

namespace {

void ExportMbox(benchmark::State& state, bench::KindRow row) {
  const auto messages = static_cast<std::uint64_t>(state.range(0));
  const bench::KeptBase& kept = bench::BaseOf(row, messages);
  double exportSeconds = 0, readSeconds = 0, writeSeconds = 0;
  for (auto _ : state) {
    std::uint64_t bytes = 0, read = 0;
    double start = bench::Seconds();
    if (std::unique_ptr<msgbase::MessageBase> base = bench::OpenKept(row, kept.path)) {
      read = bench::ReadAll(*base, bytes);
      base->CloseBase();
    }
    const double readRound = bench::Seconds() - start;

    bench::ScratchFolder out("export");
    const std::string mbox = out.path() + "/out.mbox";
    std::string problem;
    msgtool::ExportReport report;
    start = bench::Seconds();
    std::unique_ptr<msgbase::MessageBase> base = bench::OpenKept(row, kept.path);
    std::unique_ptr<msgtool::MailTarget> target = msgtool::OpenMailTarget(msgtool::MailForm::kMbox, mbox, problem);
    msgtool::ExportOptions options;
    options.domain = "fidonet.org";
    const bool done = base && target &&
                      msgtool::ExportMessages(*base, row.kind, options, *target, report,
                                              [](std::int32_t, std::int32_t, const std::string&, std::uint16_t) {}) &&
                      target->Close(problem);
    if (base) base->CloseBase();
    const double exportRound = bench::Seconds() - start;
    if (!done || read != messages || static_cast<std::uint64_t>(report.exported) != messages) {
      state.SkipWithError("the export or the read did not take every message");
      return;
    }
    bench::ScratchFolder raw("raw");
    const std::vector<bench::FileSize> written = bench::FilesOf(out.path());
    writeSeconds += bench::WriteBaseline(raw.path(), written, messages);
    exportSeconds += exportRound;
    readSeconds += readRound;
    state.SetIterationTime(exportRound);
  }
  const double units = static_cast<double>(messages * state.iterations());
  state.counters["ns_per"] = exportSeconds / units * 1e9;
  state.counters["read_ns_per"] = readSeconds / units * 1e9;
  state.counters["write_ns_per"] = writeSeconds / units * 1e9;
  state.counters["ratio"] = exportSeconds / (readSeconds + writeSeconds);
}

const bool registered = [] {
  const char* quick = std::getenv("TALLIMO_BENCH_QUICK");
  const bool all = quick == nullptr || quick[0] == '\0' || quick[0] == '0';
  for (const bench::KindRow& row : bench::BuiltKinds()) {
    benchmark::internal::Benchmark* b =
        benchmark::RegisterBenchmark((std::string(row.name) + "/export_mbox").c_str(), ExportMbox, row);
    b->UseManualTime()->Unit(benchmark::kMillisecond)->ArgName("messages")->Iterations(3);
    std::uint64_t last = 0;
    for (std::uint64_t size : {10000u, all ? 100000u : 10000u}) {
      if (row.maxMessages != 0) size = std::min(size, row.maxMessages);
      if (size > last) b->Arg(static_cast<std::int64_t>(size));
      last = std::max(last, size);
    }
  }
  return true;
}();

}  // namespace
