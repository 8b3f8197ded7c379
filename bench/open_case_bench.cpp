// OpenBase, GetHighestNumber, CloseBase of a JAM and a Squish base whose
// files are spelled as Linux tossers spell them ("area", lower-case files)
// against the same of an upper-case base ("AREA", as DOS programs spell
// them), at a path depth of 4 and of 11. The two spellings take their rounds
// in turn; the ratio is lower over upper. Counters as the workloads': ns per
// open (ns_per: lower case), base_ns_per (upper case), ratio.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "bench/common/bench_kinds.h"
#include "bench/common/raw_files.h"
#include "msgbase/new_message_base.h"

namespace {

constexpr int kOpens = 2000;

// A base of three messages named `name` at `depth` components below the
// root (the scratch folder's own components count).
std::string MakeBase(const std::string& root, int depth, const std::string& name, char kind) {
  std::string folder = root;
  int components = 0;
  for (char c : root) components += c == '/';
  for (int i = components; i < depth - 1; ++i) folder += "/d" + std::to_string(i);
  std::unique_ptr<msgbase::MessageBase> base = msgbase::NewMessageBase(kind);
  const std::string path = folder + "/" + name;
  base->SetBasePath(path);
  if (base->CreateBase(0, 0) != 0 || base->OpenBase() != 0) return {};
  for (std::uint64_t i = 0; i < 3; ++i) bench::SaveGenerated(*base, i);
  base->CloseBase();
  return path;
}

// Seconds of kOpens opens; negative when an open or its answer failed.
double TimeOpens(char kind, const std::string& path) {
  const double start = bench::Seconds();
  for (int i = 0; i < kOpens; ++i) {
    std::unique_ptr<msgbase::MessageBase> base = msgbase::NewMessageBase(kind);
    base->SetBasePath(path);
    if (base->OpenBase() != 0 || base->GetHighestNumber() != 3) return -1;
    base->CloseBase();
  }
  return bench::Seconds() - start;
}

void OpenByCase(benchmark::State& state, char kind) {
  const int depth = static_cast<int>(state.range(0));
  bench::ScratchFolder lowerRoot(std::string(1, kind) + "lower"), upperRoot(std::string(1, kind) + "upper");
  int rootDepth = 0;
  for (char c : lowerRoot.path()) rootDepth += c == '/';
  if (rootDepth >= depth) {
    state.SkipWithError("the scratch folder lies deeper than the depth asked");
    return;
  }
  const std::string lower = MakeBase(lowerRoot.path(), depth, "area", kind);
  const std::string upper = MakeBase(upperRoot.path(), depth, "AREA", kind);
  if (lower.empty() || upper.empty()) {
    state.SkipWithError("the base could not be made");
    return;
  }
  double lowerSeconds = 0, upperSeconds = 0;
  for (auto _ : state) {
    const double l = TimeOpens(kind, lower), u = TimeOpens(kind, upper);
    if (l < 0 || u < 0) {
      state.SkipWithError("an open failed");
      return;
    }
    lowerSeconds += l;
    upperSeconds += u;
    state.SetIterationTime(l);
  }
  const double opens = static_cast<double>(kOpens) * static_cast<double>(state.iterations());
  state.counters["ns_per"] = lowerSeconds / opens * 1e9;
  state.counters["base_ns_per"] = upperSeconds / opens * 1e9;
  state.counters["ratio"] = lowerSeconds / upperSeconds;
  state.counters["peak_mb"] = 0;
}

const bool registered = [] {
  for (const auto& [kind, name] : {std::pair<char, const char*>{'J', "JAM"}, {'S', "Squish"}}) {
    if (msgbase::NewMessageBase(kind) == nullptr) continue;
    benchmark::RegisterBenchmark((std::string(name) + "/open_lower_vs_upper").c_str(), OpenByCase, kind)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->ArgName("depth")
        ->Arg(4)
        ->Arg(11)
        ->Iterations(5);
  }
  return true;
}();

}  // namespace
