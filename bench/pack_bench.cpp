// A pack of a base with a tenth of its messages removed, against copying
// its live bytes: reading the files once and writing the bytes that stay
// into new files, each synced, as a durable copy must. The pack reads the
// same, writes the same, and adds its journal and the switch: it should
// cost at most twice the copy. The counter "ratio" is pack / copy.
//
// The bases lie on disk, not in memory (a disk's syncs are part of what a
// pack costs): under $TALLIMO_PACK_BENCH_DIR, else /var/tmp. Their files
// have lower-case names, as other programs' have.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/common/bench_kinds.h"
#include "bench/common/raw_files.h"
#include "msgbase/base_pack.h"
#include "msgbase/new_message_base.h"

namespace {

namespace fs = std::filesystem;
using bench::KindRow;

std::string DiskFolder(const std::string& tag) {
  const char* chosen = std::getenv("TALLIMO_PACK_BENCH_DIR");
  const fs::path root = chosen != nullptr && *chosen != '\0' ? fs::path(chosen) : fs::path("/var/tmp");
  const fs::path folder = root / ("tallimo-pack-bench-" + std::to_string(::getpid()) + "-" + tag);
  fs::remove_all(folder);
  fs::create_directories(folder);
  return folder.string();
}

// A base of `messages`, every tenth removed, saved under the lock in stretches.
void Build(const KindRow& row, const std::string& folder, std::uint64_t messages) {
  auto base = bench::CreateOpenBase(row, folder);
  if (!base) return;
  constexpr std::uint64_t kStretch = 1000;
  for (std::uint64_t i = 0; i < messages; ++i) {
    if (i % kStretch == 0) base->LockBase();
    bench::SaveGenerated(*base, i);
    if (i % kStretch == kStretch - 1 || i + 1 == messages) base->UnlockBase();
  }
  base->LockBase();
  std::vector<std::int32_t> numbers;
  base->GoToNumber(0);
  for (std::uint64_t i = 0; base->OnMessage(); base->GoNext(), ++i) {
    if (i % 10 == 0) numbers.push_back(base->GetNumber());
  }
  for (std::int32_t number : numbers) {
    base->GoToNumber(number);
    base->ReadHeader();
    base->RemoveMessage();
  }
  base->UnlockBase();
  base->CloseBase();
}

// The durable copy of `live` bytes out of the files of `from`: each file
// read whole, the bytes written in large writes to new files of the same
// sizes shares as the pack's, each synced; seconds.
double CopyLive(const std::string& from, const std::string& to, std::uint64_t live) {
  const std::vector<bench::FileSize> files = bench::FilesOf(from);
  std::uint64_t total = 0;
  for (const bench::FileSize& file : files) total += file.size;
  std::vector<char> buffer(1 << 20);
  const auto start = std::chrono::steady_clock::now();
  for (const bench::FileSize& file : files) {
    const int in = ::open(file.path.c_str(), O_RDONLY);
    const std::string name = to + "/" + fs::path(file.path).filename().string();
    const int out = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const std::uint64_t keep = total == 0 ? 0 : file.size * live / total;
    std::uint64_t written = 0;
    for (off_t at = 0;;) {
      const ssize_t got = ::pread(in, buffer.data(), buffer.size(), at);
      if (got <= 0) break;
      at += got;
      const auto put =
          static_cast<std::size_t>(std::min<std::uint64_t>(static_cast<std::uint64_t>(got), keep - written));
      if (put > 0 && ::pwrite(out, buffer.data(), put, static_cast<off_t>(written)) > 0) written += put;
    }
    ::fsync(out);
    ::close(out);
    ::close(in);
  }
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void Pack(benchmark::State& state, const KindRow& row) {
  const auto messages = static_cast<std::uint64_t>(state.range(0));
  const std::string original = DiskFolder(std::string(row.name) + "-original");
  Build(row, original, messages);
  const std::string work = DiskFolder(std::string(row.name) + "-work");
  const std::string copy = DiskFolder(std::string(row.name) + "-copy");
  double packSeconds = 0, copySeconds = 0;
  std::int64_t liveBytes = 0;
  for (auto _ : state) {
    fs::remove_all(work);
    bench::CopyFolder(original, work);
    ::sync();
    auto base = msgbase::NewMessageBase(row.kind);
    base->SetBasePath(row.basePath(work));
    base->OpenBase();
    const auto start = std::chrono::steady_clock::now();
    if (row.locks) base->LockBase();
    msgbase::PackResult result;
    const std::uint16_t status = msgbase::PackBase(row.kind, row.basePath(work), {}, result);
    if (row.locks) base->UnlockBase();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    base->CloseBase();
    if (status != 0) {
      state.SkipWithError(("pack failed: " + std::to_string(status) + " " + result.problem).c_str());
      break;
    }
    liveBytes = result.bytesAfter;
    fs::remove_all(copy);
    fs::create_directories(copy);
    ::sync();
    const double baseline = CopyLive(original, copy, static_cast<std::uint64_t>(result.bytesAfter));
    state.SetIterationTime(seconds);
    packSeconds += seconds;
    copySeconds += baseline;
  }
  state.counters["live_mb"] = static_cast<double>(liveBytes) / (1 << 20);
  state.counters["copy_ms"] = copySeconds * 1000 / static_cast<double>(state.iterations());
  state.counters["ratio"] = copySeconds > 0 ? packSeconds / copySeconds : 0;
  for (const std::string& folder : {original, work, copy}) fs::remove_all(folder);
}

const bool registered = [] {
  const char* quick = std::getenv("TALLIMO_BENCH_QUICK");
  const bool all = quick == nullptr || quick[0] == '\0' || quick[0] == '0';
  for (const KindRow& row : bench::BuiltKinds()) {
    if (!row.locks) continue;  // a folder of message files has nothing to pack
    std::uint64_t size = all ? 100000 : 10000;
    if (row.maxMessages != 0) size = std::min(size, row.maxMessages);
    benchmark::RegisterBenchmark((std::string(row.name) + "/pack_tenth_removed").c_str(), Pack, row)
        ->Arg(static_cast<std::int64_t>(size))
        ->ArgName("messages")
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond)
        ->Iterations(3);
  }
  return true;
}();

}  // namespace
