// ptrreset run as a process over many JAM areas in one folder: DOS names that
// match the files exactly, against upper-case names over the lower-case files
// a Linux tosser writes. Each round is one whole run; the pointer files exist
// from the warm-up run on. Counters: the warm-up run's seconds (it creates
// every pointer file) and, from one run under strace -c -f when strace is
// installed, system calls per area.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "config/config_record.h"
#include "msgbase/jam/jam_base.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kStrace = "/usr/bin/strace";

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void WriteWhole(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string AreaName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "A%05d", n);
  return name;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return text;
}

// A board at `root`: drive C: is root/c, the area list and TALLIMO.CFG name
// everything in upper-case DOS form; the base files are upper or lower case.
struct Board {
  fs::path root;

  Board(int areas, bool lowerCaseFiles) {
    root = fs::temp_directory_path() / ("tallimo-ptrbench-" + std::to_string(::getpid()) + "-" +
                                        std::to_string(areas) + (lowerCaseFiles ? "-lower" : "-exact"));
    fs::remove_all(root);
    fs::path jam = root / "c" / (lowerCaseFiles ? "jam" : "JAM");
    fs::create_directories(jam);
    fs::create_directories(root / "c" / "DATA");

    // One real base, saved through the library, copied under every name.
    msgbase::JamBase model;
    model.SetBasePath((root / "MODEL").string());
    model.CreateBase(0, 0);
    model.OpenBase();
    for (int i = 0; i < 3; ++i) {
      model.NewMessage();
      model.SetFromName("Bench");
      model.SetToName("All");
      model.SetSubject("benchmark");
      model.PutLine("A line.");
      model.SaveMessage();
    }
    model.CloseBase();
    std::map<std::string, std::string> files;
    for (const char* extension : {".JHR", ".JDT", ".JDX", ".JLR"}) {
      files[extension] = ReadWhole(root / (std::string("MODEL") + extension));
      fs::remove(root / (std::string("MODEL") + extension));
    }

    std::string list = "Benchmark areas\r\n;\r\n";
    for (int n = 1; n <= areas; ++n) {
      std::string name = AreaName(n);
      for (const auto& [extension, bytes] : files) {
        std::string file = name + extension;
        WriteWhole(jam / (lowerCaseFiles ? Lower(file) : file), bytes);
      }
      list += "!C:\\JAM\\" + name + " " + name + "\r\n";
    }
    WriteWhole(root / "c" / "AREAS.TLM", list);

    config::ConfigRecord record;
    config::LoadDefaults(record, 730563);
    record.SetText(config::cfg::kDataPath, 79, "C:\\DATA\\");
    record.SetText(config::cfg::kAreasPath, 79, "C:\\");
    record.SetText(config::cfg::kHudsonPath, 79, "C:\\HUDSON\\");
    WriteWhole(root / "TALLIMO.CFG", std::string(record.bytes.begin(), record.bytes.end()));
  }
  ~Board() { fs::remove_all(root); }
  Board(const Board&) = delete;
  Board& operator=(const Board&) = delete;
};

// Runs argv in the board's folder with drive C: mapped; the exit code, or -1.
int Run(const Board& board, const std::vector<std::string>& argv) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(null, 2);
    if (::chdir(board.root.c_str()) != 0) ::_exit(126);
    ::setenv("TALLIMO_DRIVES", ("C=" + (board.root / "c").string()).c_str(), 1);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

std::string PtrReset() { return std::string(TALLIMO_BINARY_DIR) + "/tools/ptrreset"; }

// Calls per system call name from strace -c output; "total" is the sum.
std::map<std::string, double> StraceCounts(const Board& board) {
  std::map<std::string, double> counts;
  if (::access(kStrace, X_OK) != 0) return counts;
  fs::path summary = board.root / "strace.txt";
  if (Run(board, {kStrace, "-f", "-c", "-o", summary.string(), PtrReset()}) != 0) return counts;
  std::istringstream lines(ReadWhole(summary));
  for (std::string line; std::getline(lines, line);) {
    std::istringstream words(line);
    std::vector<std::string> w;
    for (std::string word; words >> word;) w.push_back(word);
    // "% time seconds usecs/call calls [errors] syscall"
    if (w.size() < 5 || w[0].find_first_not_of("0123456789.") != std::string::npos) continue;
    counts[w.back()] = std::stod(w[3]);
  }
  return counts;
}

void BM_PtrResetOneFolder(benchmark::State& state) {
  const bool lowerCaseFiles = state.range(0) != 0;
  const int areas = static_cast<int>(state.range(1));
  Board board(areas, lowerCaseFiles);
  auto start = std::chrono::steady_clock::now();
  if (int code = Run(board, {PtrReset()}); code != 0) {
    state.SkipWithError(("ptrreset exit code " + std::to_string(code)).c_str());
    return;
  }
  double firstRun = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  for (auto _ : state) {
    if (Run(board, {PtrReset()}) != 0) {
      state.SkipWithError("ptrreset failed");
      return;
    }
  }
  state.counters["first_run_s"] = firstRun;
  std::map<std::string, double> counts = StraceCounts(board);
  for (const char* call : {"total", "getdents64", "openat", "newfstatat", "statx"}) {
    if (counts.count(call) != 0) state.counters[std::string(call) + "/area"] = counts[call] / areas;
  }
}
// {0 = exact case, 1 = upper-case names over lower-case files; areas}
BENCHMARK(BM_PtrResetOneFolder)
    ->ArgNames({"lower_files", "areas"})
    ->Args({0, 1000})
    ->Args({1, 1000})
    ->Args({0, 10000})
    ->Args({1, 10000})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Iterations(3);

}  // namespace
