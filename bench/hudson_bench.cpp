// What the shared workloads do not measure for Hudson: reading one board of
// a base of 100 or of 30,000 messages, and GoToNumber over it. The cost per
// message should not grow with the base, since no walk reads the index from
// its start for every message.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>

#include "msgbase/hudson/hudson_base.h"

namespace {

namespace fs = std::filesystem;

struct BenchBase {
  fs::path folder;
  msgbase::HudsonBase base;
  explicit BenchBase(int board = 1) {
    folder =
        fs::temp_directory_path() / ("tallimo-bench-hudson-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    fs::create_directories(folder);
    base.SetBasePath("00" + std::to_string(board) + folder.string() + "/");
    base.OpenBase();
  }
  ~BenchBase() {
    base.CloseBase();
    fs::remove_all(folder);
  }
};

std::uint16_t SaveOne(msgbase::HudsonBase& base, const std::string& body) {
  base.NewMessage();
  base.SetFromName("Bench Sender");
  base.SetToName("All");
  base.SetSubject("benchmark");
  base.PutString(body);
  return base.SaveMessage();
}

// A base of `messages`, boards 1 and 2 taking turns; built without commits.
void Fill(BenchBase& b, int messages, const std::string& body) {
  msgbase::HudsonModuleSettings().commitAfterSave = false;
  msgbase::HudsonBase other;
  other.SetBasePath("002" + b.folder.string() + "/");
  other.OpenBase();
  for (int i = 0; i < messages; ++i) SaveOne(i % 2 ? other : b.base, body);
  other.CloseBase();
  msgbase::HudsonModuleSettings() = {};
}

// Every message of board 1, header and every line; items are messages.
void BM_HudsonReadBoard(benchmark::State& state) {
  BenchBase b;
  std::string body;
  for (int i = 0; i < 10; ++i) body += "A line of an ordinary message body, with some words in it.\r";
  Fill(b, static_cast<int>(state.range(0)), body);
  std::int64_t read = 0;
  for (auto _ : state) {
    b.base.GoToNumber(1);
    while (b.base.OnMessage()) {
      b.base.ReadHeader();
      b.base.BeginText();
      while (!b.base.TextEnded()) benchmark::DoNotOptimize(b.base.NextLine(79));
      b.base.GoNext();
      ++read;
    }
  }
  state.SetItemsProcessed(read);
}
BENCHMARK(BM_HudsonReadBoard)->Arg(100)->Arg(30000);

// GoToNumber for every number of the base, then the header: items are
// messages found.
void BM_HudsonGoToEveryNumber(benchmark::State& state) {
  BenchBase b;
  Fill(b, static_cast<int>(state.range(0)), "x\r");
  std::int64_t found = 0;
  for (auto _ : state) {
    for (std::int32_t n = 1; n <= state.range(0); n += 2) {
      b.base.GoToNumber(n);
      b.base.ReadHeader();
      found += b.base.OnMessage() ? 1 : 0;
    }
  }
  state.SetItemsProcessed(found);
}
BENCHMARK(BM_HudsonGoToEveryNumber)->Arg(100)->Arg(30000);

}  // namespace
