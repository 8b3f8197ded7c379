// msgtool run as a process over the four formats: the table of formats with
// the area text of each, and reading its JSON output.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/strace_log.h"
#include "helpers/test_board.h"
#include "msgbase/new_message_base.h"

namespace test_helpers {

struct Format {
  char kind;
  const char* name;
  // The area text of a base called `stem` inside the folder `dir`.
  std::string (*area)(const std::string& dir, const std::string& stem);
};

inline const std::array<Format, 4> kFormats{{
    {'J', "jam", [](const std::string& dir, const std::string& stem) { return "jam:" + dir + "/" + stem; }},
    {'S', "squish", [](const std::string& dir, const std::string& stem) { return "squish:" + dir + "/" + stem; }},
    {'H', "hudson",
     [](const std::string& dir, const std::string& stem) { return "hudson:7:" + dir + "/" + stem + "/"; }},
    {'F', "fido", [](const std::string& dir, const std::string& stem) { return "fido:" + dir + "/" + stem + "/"; }},
}};

inline const Format& FormatOf(char kind) {
  return *std::find_if(kFormats.begin(), kFormats.end(), [kind](const Format& f) { return f.kind == kind; });
}

inline bool BackEndBuilt(char kind) { return msgbase::NewMessageBase(kind) != nullptr; }

inline std::string FormatName(const ::testing::TestParamInfo<Format>& info) { return info.param.name; }

inline std::string MsgtoolPath() { return test_helpers::BinaryDir() + "/tools/msgtool"; }

// A plain C locale unless the test asks for another.
inline test_helpers::ProcessResult Msgtool(const std::vector<std::string>& args, std::string_view input = {},
                                           const std::string& locale = "C") {
  return test_helpers::RunProcessWithInput(MsgtoolPath(), args, "/", input, {{"LC_ALL", locale}, {"LANG", "\x01"}},
                                           120);
}

// Counts of a many-process test, times TALLIMO_STRESS_SCALE (default 1).
inline int StressScale() {
  const char* scale = std::getenv("TALLIMO_STRESS_SCALE");
  const int value = scale != nullptr ? std::atoi(scale) : 1;
  return value > 0 ? value : 1;
}

// One JSON object per line.
inline std::vector<nlohmann::json> JsonLines(const std::string& out) {
  std::vector<nlohmann::json> objects;
  std::size_t start = 0;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    if (end > start) objects.push_back(nlohmann::json::parse(out.substr(start, end - start)));
    start = end + 1;
  }
  return objects;
}

// Every entry under a folder with its bytes (empty for a folder), to show
// that nothing was written, made or removed.
inline std::map<std::string, test_helpers::Bytes> Snapshot(const std::string& dir) {
  std::map<std::string, test_helpers::Bytes> entries;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir)) {
    const std::string path = entry.path().string();
    entries[path] = entry.is_regular_file() ? test_helpers::ReadBytes(path) : test_helpers::Bytes{};
  }
  return entries;
}

using test_helpers::Strace;
using test_helpers::TraceLines;

inline std::size_t LinesWith(const std::vector<std::string>& lines, const std::vector<std::string>& words) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& line) {
    return std::any_of(words.begin(), words.end(),
                       [&](const std::string& w) { return line.find(w) != std::string::npos; });
  });
}

// msgtool under strace, tracing `calls` into `log`, with `input` as its
// standard input and `env` beside the usual settings.
inline test_helpers::ProcessResult TracedMsgtool(const std::string& strace, const std::string& log,
                                                 const std::string& calls, std::vector<std::string> args,
                                                 std::string_view input = {},
                                                 std::map<std::string, std::string> env = {}) {
  std::vector<std::string> all{"-f", "-qq", "-o", log, "-e", "trace=" + calls, MsgtoolPath()};
  all.insert(all.end(), args.begin(), args.end());
  // The leak check cannot run under ptrace; the rest of a sanitizer's
  // settings stay.
  const char* asan = std::getenv("ASAN_OPTIONS");
  env["ASAN_OPTIONS"] = std::string(asan != nullptr ? asan : "") + ":detect_leaks=0";
  env["LC_ALL"] = "C";
  return test_helpers::RunProcessWithInput(strace, all, "/", input, env, 120);
}

}  // namespace test_helpers
