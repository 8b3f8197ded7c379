// Squish removal without the caller's lock, one message at a time as a
// sysop's tool removes them, on a base of 1,000 and of 100,000 messages
// whose files are spelled in lower case as Linux tossers spell them, in a
// folder on disk: TALLIMO_BENCH_DISK, /var/tmp by default (scripts/bench
// keeps the other workloads in memory).
//
// Each removal moves the index records after the message one place down:
// that many bytes the format makes it move, read once and written once. The
// baseline does exactly that with plain pread, pwrite and ftruncate on a copy
// of the same index, so "beyond_ns_per" (ours less the baseline) is what a
// removal costs besides those bytes; its ratio between the sizes is the
// figure to keep flat. "oldest" removes from the front (every record moves),
// "newest" from the end (none does).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/bench_kinds.h"
#include "bench/common/raw_files.h"
#include "msgbase/new_message_base.h"

namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kRemovals = 200;
constexpr std::uint64_t kIndexRecord = 12;

// A fresh folder on disk, removed with what it holds.
class DiskFolder {
 public:
  explicit DiskFolder(const std::string& tag) {
    static unsigned serial = 0;
    const char* disk = std::getenv("TALLIMO_BENCH_DISK");
    path_ = (fs::path(disk != nullptr && disk[0] != '\0' ? disk : "/var/tmp") /
             ("tallimo-bench-" + std::to_string(::getpid()) + "-" + tag + "-" + std::to_string(++serial)))
                .string();
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~DiskFolder() {
    std::error_code ignored;
    fs::remove_all(path_, ignored);
  }
  DiskFolder(const DiskFolder&) = delete;
  DiskFolder& operator=(const DiskFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

const bench::KindRow& SquishRow() {
  static const bench::KindRow row = [] {
    for (const bench::KindRow& r : bench::AllKinds()) {
      if (r.kind == 'S') return r;
    }
    return bench::KindRow{};
  }();
  return row;
}

// A base of `messages` saved in one batch, its files renamed to lower case;
// made once per size and copied for each round.
const DiskFolder& KeptBase(std::uint64_t messages) {
  static std::vector<std::pair<std::uint64_t, std::unique_ptr<DiskFolder>>> kept;
  for (const auto& [size, folder] : kept) {
    if (size == messages) return *folder;
  }
  auto folder = std::make_unique<DiskFolder>("sqremove");
  {
    std::unique_ptr<msgbase::MessageBase> base = bench::CreateOpenBase(SquishRow(), folder->path());
    if (base) {
      base->LockBase();
      for (std::uint64_t i = 0; i < messages; ++i) bench::SaveGenerated(*base, i);
      base->UnlockBase();
      base->CloseBase();
    }
  }
  for (const fs::directory_entry& entry : fs::directory_iterator(folder->path())) {
    std::string lower = entry.path().filename().string();
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    fs::rename(entry.path(), entry.path().parent_path() / lower);
  }
  kept.emplace_back(messages, std::move(folder));
  return *kept.back().second;
}

// The same bytes moved by hand: for each removal the records after the
// one removed read once, written one place down, the last cut off.
double RawBaseline(const std::string& index, std::uint64_t messages, bool oldest) {
  const int fd = ::open(index.c_str(), O_RDWR);
  if (fd < 0) return 0;
  std::vector<unsigned char> bytes(messages * kIndexRecord);
  const double start = bench::Seconds();
  std::uint64_t count = messages;
  for (std::uint64_t i = 0; i < kRemovals; ++i) {
    const std::uint64_t at = oldest ? 0 : count - 1;
    const std::uint64_t tail = (count - at) * kIndexRecord;
    if (::pread(fd, bytes.data(), tail, static_cast<off_t>(at * kIndexRecord)) != static_cast<ssize_t>(tail)) break;
    if (tail > kIndexRecord &&
        ::pwrite(fd, bytes.data() + kIndexRecord, tail - kIndexRecord, static_cast<off_t>(at * kIndexRecord)) < 0) {
      break;
    }
    --count;
    if (::ftruncate(fd, static_cast<off_t>(count * kIndexRecord)) != 0) break;
  }
  const double seconds = bench::Seconds() - start;
  ::close(fd);
  return seconds;
}

void RemoveUnlocked(benchmark::State& state, bool oldest) {
  const auto messages = static_cast<std::uint64_t>(state.range(0));
  const DiskFolder& kept = KeptBase(messages);
  double ours = 0, raw = 0;
  for (auto _ : state) {
    DiskFolder copy("sqremovecopy"), rawCopy("sqremoveraw");
    bench::CopyFolder(kept.path(), copy.path());
    bench::CopyFolder(kept.path(), rawCopy.path());
    std::unique_ptr<msgbase::MessageBase> base = msgbase::NewMessageBase('S');
    base->SetBasePath(copy.path() + "/area");
    if (base->OpenBase() != 0) {
      state.SkipWithError("the base could not be opened");
      return;
    }
    // Only the removal is timed: reading its header is the caller's. The
    // walk goes on from where the removal left it, as a purge's does.
    std::uint64_t removed = 0;
    double seconds = 0;
    base->GoToNumber(oldest ? base->GetLowestNumber() : base->GetHighestLiveNumber());
    for (std::uint64_t i = 0; i < kRemovals && base->OnMessage(); ++i) {
      base->ReadHeader();
      const double start = bench::Seconds();
      base->RemoveMessage();
      seconds += bench::Seconds() - start;
      removed += base->LastStatus() == 0;
      if (!oldest) base->GoPrevious();
    }
    base->CloseBase();
    if (removed != kRemovals) {
      state.SkipWithError("a removal failed");
      return;
    }
    ours += seconds;
    raw += RawBaseline(rawCopy.path() + "/area.sqi", messages, oldest);
    state.SetIterationTime(seconds);
  }
  const double units = static_cast<double>(kRemovals * state.iterations());
  state.counters["ns_per"] = ours / units * 1e9;
  state.counters["base_ns_per"] = raw / units * 1e9;
  state.counters["beyond_ns_per"] = (ours - raw) / units * 1e9;
  state.counters["ratio"] = raw > 0 ? ours / raw : 0;
}

const bool registered = [] {
  for (const bool oldest : {true, false}) {
    const std::string name = std::string("Squish/remove_unlocked_") + (oldest ? "oldest" : "newest");
    benchmark::RegisterBenchmark(name.c_str(), RemoveUnlocked, oldest)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->ArgName("messages")
        ->Iterations(3)
        ->Arg(1000)
        ->Arg(100000);
  }
  return true;
}();

}  // namespace
