// The workloads over the MessageBase interface, for every built kind: saves
// with and without the caller's lock, a full read by GoNext, the receiver
// search, removal of every tenth message and a read again, and the highest
// number after OpenBase. Each round runs its baseline beside it (same bytes,
// plain pread/pwrite, same number of files), so the ratio is of one run.
// Counters: ns per message (per area for "highest"), the baseline's, the
// ratio, and the peak memory growth in MB; for a folder of message files
// also the ratio to the baseline that moves each file as the folder's
// sharing rule asks (a temporary name and a rename, a look before a read).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "bench/common/bench_kinds.h"
#include "bench/common/kept_base.h"
#include "bench/common/message_generator.h"
#include "bench/common/raw_files.h"
#include "bench/common/sized.h"
#include "msgbase/new_message_base.h"

namespace {

using bench::FileSize;
using bench::KindRow;

// Opens per round of "highest"; fewer where an open lists a large folder.
std::uint64_t HighestAreas(const KindRow& row, std::uint64_t messages) {
  return row.listsFolder ? std::max<std::uint64_t>(20, 2'000'000 / messages) : 2000;
}

std::vector<FileSize> Growth(const std::vector<FileSize>& before, const std::vector<FileSize>& after) {
  std::vector<FileSize> grown;
  for (const FileSize& file : after) {
    std::uint64_t old = 0;
    for (const FileSize& b : before) {
      if (b.path == file.path) old = b.size;
    }
    if (file.size > old) grown.push_back({file.path, file.size - old});
  }
  return grown;
}

// Sums of one benchmark's rounds.
struct Tally {
  double op = 0, baseline = 0, shared = 0, peakMb = 0, growthMb = 0;
  void Report(benchmark::State& state, double units) {
    state.counters["ns_per"] = op / units * 1e9;
    state.counters["base_ns_per"] = baseline / units * 1e9;
    state.counters["ratio"] = baseline > 0 ? op / baseline : 0;
    if (shared > 0) state.counters["shared_ratio"] = op / shared;
    state.counters["peak_mb"] = peakMb;
    state.counters["growth_mb"] = growthMb;
  }
  void Round(benchmark::State& state, double opSeconds, double baseSeconds, const bench::PeakMemory& peak,
             double sharedSeconds = 0) {
    op += opSeconds;
    baseline += baseSeconds;
    shared += sharedSeconds;
    peakMb = std::max(peakMb, peak.PeakMb());
    growthMb = std::max(growthMb, peak.GrowthMb());
    state.SetIterationTime(opSeconds);
  }
};

using bench::BaseOf;
using bench::KeptBase;
using bench::OpenKept;

void Save(benchmark::State& state, KindRow row, bool callerLocks) {
  const auto messages = static_cast<std::uint64_t>(state.range(0));
  bench::MessagePool();
  Tally tally;
  for (auto _ : state) {
    bench::ScratchFolder folder(std::string(1, row.kind) + "save");
    std::unique_ptr<msgbase::MessageBase> base = bench::CreateOpenBase(row, folder.path());
    if (!base) {
      state.SkipWithError("the base could not be made");
      return;
    }
    const std::vector<FileSize> before = bench::FilesOf(folder.path());
    bench::PeakMemory peak;
    peak.Reset();
    const double start = bench::Seconds();
    if (callerLocks) base->LockBase();
    std::uint16_t failed = 0;
    for (std::uint64_t i = 0; i < messages; ++i) failed |= bench::SaveGenerated(*base, i);
    if (callerLocks) base->UnlockBase();
    base->CloseBase();
    const double op = bench::Seconds() - start;
    if (failed != 0) {
      state.SkipWithError("a save failed");
      return;
    }
    const std::vector<FileSize> written = Growth(before, bench::FilesOf(folder.path()));
    bench::ScratchFolder raw("raw"), renamed("renamed");
    const double baseline = bench::WriteBaseline(raw.path(), written, messages);
    tally.Round(state, op, baseline, peak, bench::WriteSharedBaseline(renamed.path(), written, messages));
  }
  tally.Report(state, static_cast<double>(messages * state.iterations()));
}

// Rounds of `work` on the kept base of the benchmark's size (on a fresh
// copy of it when `onCopy`), each beside the read baseline over the same
// files. `work` answers a count that must come to `expected`.
template <typename Work>
void BaseRounds(benchmark::State& state, const KindRow& row, bool onCopy, std::uint64_t expected, const char* failure,
                Work work) {
  const auto messages = static_cast<std::uint64_t>(state.range(0));
  const bench::KeptBase& kept = bench::BaseOf(row, messages);
  Tally tally;
  for (auto _ : state) {
    std::unique_ptr<bench::ScratchFolder> copy;
    std::string folder = kept.folder->path(), path = kept.path;
    if (onCopy) {
      copy = std::make_unique<bench::ScratchFolder>(std::string(1, row.kind) + "copy");
      bench::CopyFolder(folder, copy->path());
      folder = copy->path();
      path = row.basePath(folder);
    }
    bench::PeakMemory peak;
    peak.Reset();
    const double start = bench::Seconds();
    std::unique_ptr<msgbase::MessageBase> base = OpenKept(row, path);
    const std::uint64_t got = base ? work(*base) : 0;
    if (base) base->CloseBase();
    const double op = bench::Seconds() - start;
    if (got != expected) {
      state.SkipWithError(failure);
      return;
    }
    const std::vector<FileSize> files = bench::FilesOf(folder);
    tally.Round(state, op, bench::ReadBaseline(files, messages), peak, bench::ReadSharedBaseline(files, messages));
  }
  tally.Report(state, static_cast<double>(messages * state.iterations()));
}

void Read(benchmark::State& state, KindRow row) {
  const auto messages = static_cast<std::uint64_t>(state.range(0));
  BaseRounds(state, row, false, messages, "the read missed messages", [](msgbase::MessageBase& base) {
    std::uint64_t bytes = 0;
    const std::uint64_t read = bench::ReadAll(base, bytes);
    benchmark::DoNotOptimize(bytes);
    return read;
  });
}

void Search(benchmark::State& state, KindRow row) {
  const auto messages = static_cast<std::uint64_t>(state.range(0));
  std::uint64_t expected = 0;
  for (std::uint64_t i = 0; i < messages; ++i) expected += bench::MessageAt(i).toName == bench::kSearchedName;
  BaseRounds(state, row, false, expected, "the search missed messages", [](msgbase::MessageBase& base) {
    std::uint64_t found = 0;
    for (base.FirstAddressedTo(bench::kSearchedName, ""); base.AddressedToFound(); base.NextAddressedTo()) ++found;
    return found;
  });
}

// Every tenth message removed (its header read first, as a caller must),
// then everything left read again; per message of the base. With
// `callerLocks` the removals run under one LockBase, as a purge would.
void RemoveTenth(benchmark::State& state, KindRow row, bool callerLocks) {
  const auto messages = static_cast<std::uint64_t>(state.range(0));
  BaseRounds(state, row, true, messages - (messages + 9) / 10, "the removals went wrong",
             [callerLocks](msgbase::MessageBase& base) {
               std::uint64_t seen = 0, bytes = 0;
               if (callerLocks && !base.LockBase()) return std::uint64_t{0};
               for (base.GoToNumber(base.GetLowestNumber()); base.OnMessage();) {
                 if (seen++ % 10 == 0) {
                   base.ReadHeader();
                   const std::int32_t number = base.GetNumber();
                   base.RemoveMessage();
                   // A base that drops the record moves the position onto the next message.
                   if (base.OnMessage() && base.GetNumber() != number) continue;
                 }
                 base.GoNext();
               }
               if (callerLocks && !base.UnlockBase()) return std::uint64_t{0};
               return bench::ReadAll(base, bytes);
             });
}

// Every message removed, in order, on a copy of the kept base, against one
// unlink per file of another copy: for a base of a file per message.
void RemoveAll(benchmark::State& state, KindRow row) {
  const auto messages = static_cast<std::uint64_t>(state.range(0));
  const KeptBase& kept = BaseOf(row, messages);
  Tally tally;
  for (auto _ : state) {
    bench::ScratchFolder copy(std::string(1, row.kind) + "gone"), plain(std::string(1, row.kind) + "unlinked");
    bench::CopyFolder(kept.folder->path(), copy.path());
    bench::CopyFolder(kept.folder->path(), plain.path());
    bench::PeakMemory peak;
    peak.Reset();
    const double start = bench::Seconds();
    std::unique_ptr<msgbase::MessageBase> base = OpenKept(row, row.basePath(copy.path()));
    std::uint64_t removed = 0;
    if (base) {
      for (base->GoToNumber(base->GetLowestNumber()); base->OnMessage();) {
        const std::int32_t number = base->GetNumber();
        base->RemoveMessage();
        removed += base->LastStatus() == 0;
        if (base->OnMessage() && base->GetNumber() != number) continue;
        base->GoNext();
      }
      base->CloseBase();
    }
    const double op = bench::Seconds() - start;
    if (removed != messages) {
      state.SkipWithError("the removals went wrong");
      return;
    }
    tally.Round(state, op, bench::UnlinkBaseline(bench::FilesOf(plain.path())), peak);
  }
  tally.Report(state, static_cast<double>(messages * state.iterations()));
}

bool EndsWith(const std::string& text, const std::string& ending) {
  return text.size() >= ending.size() && text.compare(text.size() - ending.size(), ending.size(), ending) == 0;
}

// OpenBase, GetHighestNumber, CloseBase, as the reset tool does per area.
void Highest(benchmark::State& state, KindRow row) {
  const auto messages = static_cast<std::uint64_t>(state.range(0));
  const bench::KeptBase& kept = bench::BaseOf(row, messages);
  std::vector<std::string> opened;
  for (const FileSize& file : bench::FilesOf(kept.folder->path())) {
    bool wanted = row.openedEndings.empty();
    for (const std::string& ending : row.openedEndings) wanted = wanted || EndsWith(file.path, ending);
    if (wanted) opened.push_back(file.path);
  }
  const std::uint64_t areas = HighestAreas(row, messages);
  Tally tally;
  for (auto _ : state) {
    bench::PeakMemory peak;
    peak.Reset();
    const double start = bench::Seconds();
    std::int64_t sum = 0;
    for (std::uint64_t a = 0; a < areas; ++a) {
      std::unique_ptr<msgbase::MessageBase> base = OpenKept(row, kept.path);
      if (!base) break;
      sum += base->GetHighestNumber();
      base->CloseBase();
    }
    const double op = bench::Seconds() - start;
    if (sum != static_cast<std::int64_t>(areas) * kept.highest) {
      state.SkipWithError("the highest number was wrong");
      return;
    }
    const double baseline = row.listsFolder ? bench::ListBaseline(kept.folder->path(), areas)
                                            : bench::OpenBaseline(opened, row.openReadBytes, areas);
    tally.Round(state, op, baseline, peak);
  }
  tally.Report(state, static_cast<double>(areas * state.iterations()));
}

const bool registered = [] {
  for (const KindRow& row : bench::BuiltKinds()) {
    const std::string kind = row.name;
    bench::Sized(benchmark::RegisterBenchmark((kind + "/save_batch").c_str(), Save, row, true), row, 3);
    bench::Sized(benchmark::RegisterBenchmark((kind + "/save_unlocked").c_str(), Save, row, false), row, 3);
    bench::Sized(benchmark::RegisterBenchmark((kind + "/read").c_str(), Read, row), row, 3);
    bench::Sized(benchmark::RegisterBenchmark((kind + "/search").c_str(), Search, row), row, 3);
    bench::Sized(benchmark::RegisterBenchmark((kind + "/remove_tenth_read").c_str(), RemoveTenth, row, false), row, 3);
    if (row.locks) {
      bench::Sized(benchmark::RegisterBenchmark((kind + "/remove_tenth_locked_read").c_str(), RemoveTenth, row, true),
                   row, 3);
    }
    bench::Sized(benchmark::RegisterBenchmark((kind + "/highest_after_open").c_str(), Highest, row), row, 3);
    if (row.listsFolder)
      bench::Sized(benchmark::RegisterBenchmark((kind + "/remove_all").c_str(), RemoveAll, row), row, 3);
  }
  return true;
}();

}  // namespace
