// Our programs as processes on one base of each format, as a board runs
// them beside each other: many posters at once, the modes of the files they
// make, and reading commands that leave every byte as it was.
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "helpers/child_process.h"
#include "helpers/msgtool_runner.h"
#include "helpers/reset_config.h"
#include "helpers/test_board.h"

namespace {

using nlohmann::json;
using test_helpers::Bytes;
using test_helpers::Format;
using test_helpers::JsonLines;
using test_helpers::Msgtool;
using test_helpers::ProcessResult;
using test_helpers::TempDir;

ProcessResult PostOne(const std::string& area, const std::string& to, const std::string& subject) {
  return Msgtool({"post", area, "--from", "Ann", "--to", to, "--subject", subject}, subject + "\n");
}

// The umask of the process while in scope; the programs it runs inherit it.
class Umask {
 public:
  explicit Umask(mode_t mask) : previous_(::umask(mask)) {}
  ~Umask() { ::umask(previous_); }

 private:
  mode_t previous_;
};

class SharingTest : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    if (!test_helpers::BackEndBuilt(GetParam().kind)) GTEST_SKIP() << GetParam().name << " back-end not built";
    test_helpers::MakeDirs(dir_ / "base");
    area_ = GetParam().area(dir_ / "base", "area");
  }

  TempDir dir_;
  std::string area_;
};

TEST_P(SharingTest, EightPostersAtOnceLoseNothingAndEveryNumberIsThereOnce) {
  ASSERT_EQ(Msgtool({"create", area_}).exitCode, 0);
  constexpr int kWriters = 8;
  const int perWriter = 25 * test_helpers::StressScale();
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(test_helpers::Spawn([&, w] {
      // One line per post: its subject and the number it was told, or FAILED.
      std::string log;
      for (int i = 0; i < perWriter; ++i) {
        const std::string subject = "w" + std::to_string(w) + "-" + std::to_string(i);
        ProcessResult r = PostOne(area_, "All", subject);
        log += subject + " " + (r.exitCode == 0 ? r.out : "FAILED " + r.err + "\n");
      }
      test_helpers::WriteText(dir_ / ("log" + std::to_string(w)), log);
      return 0;
    }));
  }
  for (pid_t writer : writers) EXPECT_EQ(test_helpers::ExitCodeOf(writer), 0);
  std::map<int, std::string> told;  // number -> subject
  int failed = 0;
  for (int w = 0; w < kWriters; ++w) {
    const Bytes log = test_helpers::ReadBytes(dir_ / ("log" + std::to_string(w)));
    std::string text(log.begin(), log.end());
    for (std::size_t start = 0, end; start < text.size(); start = end + 1) {
      end = text.find('\n', start);
      const std::string line = text.substr(start, end - start);
      const std::string subject = line.substr(0, line.find(' '));
      const std::string rest = line.substr(line.find(' ') + 1);
      if (rest.rfind("FAILED", 0) == 0) {
        ADD_FAILURE() << line;
        ++failed;
        continue;
      }
      const int number = std::atoi(rest.c_str());
      EXPECT_TRUE(told.emplace(number, subject).second) << number << " told to " << subject << " and " << told[number];
    }
  }
  EXPECT_EQ(failed, 0);
  EXPECT_EQ(told.size(), static_cast<std::size_t>(kWriters * perWriter));
  std::vector<json> listed = JsonLines(Msgtool({"list", area_, "--json"}).out);
  EXPECT_EQ(listed.size(), static_cast<std::size_t>(kWriters * perWriter));
  std::map<int, int> seen;
  for (const json& message : listed) {
    const int number = message["number"];
    ++seen[number];
    auto found = told.find(number);
    if (found == told.end()) {
      ADD_FAILURE() << "message " << number << " was told to no writer";
    } else {
      EXPECT_EQ(message["subject"], found->second) << number;
    }
  }
  for (const auto& [number, times] : seen) EXPECT_EQ(times, 1) << number;
  for (const auto& [number, subject] : told) EXPECT_EQ(seen.count(number), 1u) << number << " " << subject;
}

TEST_P(SharingTest, FilesMadeUnderUmask002AreReadAndWrittenByTheGroup) {
  {
    Umask mask(002);
    ASSERT_EQ(Msgtool({"create", area_}).exitCode, 0);
    for (const char* subject : {"one", "two"}) ASSERT_EQ(PostOne(area_, "Bob", subject).exitCode, 0);
    ASSERT_EQ(Msgtool({"lastread", area_, "1", "2"}).exitCode, 0);
  }
  int files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dir_ / "base")) {
    if (!entry.is_regular_file()) continue;
    ++files;
    struct stat info {};
    ASSERT_EQ(::stat(entry.path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0664u) << entry.path() << " is " << std::oct << (info.st_mode & 0777);
  }
  EXPECT_GE(files, 2);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, SharingTest, ::testing::ValuesIn(test_helpers::kFormats),
                         test_helpers::FormatName);

// Every reading command over a base, and ptrreset over a board that lists
// it, leave every file of the base and the list of its files as they were.
class ReadOnlyTest : public SharingTest {
 protected:
  // Four messages, two to Bob, the second one removed.
  void MakeBase() {
    ASSERT_EQ(Msgtool({"create", area_}).exitCode, 0);
    for (const char* to : {"Bob", "Alice", "Bob", "Alice"}) ASSERT_EQ(PostOne(area_, to, to).exitCode, 0);
    ASSERT_EQ(Msgtool({"remove", area_, "2"}).exitCode, 0);
  }

  // The first word of the area's AREAS.TLM line; a Hudson board takes its
  // folder from the configuration.
  std::string AreaWord() const {
    switch (GetParam().kind) {
      case 'J':
        return "!" + dir_ / "base/area";
      case 'S':
        return "$" + dir_ / "base/area";
      case 'H':
        return "007";
      default:
        return dir_ / "base/area/";
    }
  }

  // `judged`: the exit codes count too, not only the bytes.
  void RunEveryReader(bool judged = true) {
    const std::vector<std::vector<std::string>> commands{
        {"info"},          {"info", "--json"},      {"list"},      {"list", "--json"}, {"list", "--from", "3"},
        {"read", "1"},     {"read", "3", "--json"}, {"read", "2"}, {"search", "bob"},  {"search", "Alice", "--json"},
        {"lastread", "1"},
    };
    for (std::vector<std::string> args : commands) {
      args.insert(args.begin() + 1, area_);
      ProcessResult r = Msgtool(args);
      if (judged) {
        EXPECT_EQ(r.exitCode, args[0] == "read" && args[2] == "2" ? 1 : 0) << testing::PrintToString(args) << r.err;
      }
    }
    TempDir board;
    test_helpers::MakeDirs(board / "data");
    test_helpers::MakeDirs(board / "areas");
    test_helpers::WriteBytes(board / "TALLIMO.CFG",
                             test_helpers::ResetConfigBytes(board / "data/", board / "areas/", dir_ / "base/area/"));
    test_helpers::WriteText(board / "areas/AREAS.TLM", "Title\r\n;\r\n" + AreaWord() + " AREA\r\n");
    ProcessResult r = test_helpers::RunProcess(test_helpers::BinaryDir() + "/tools/ptrreset", {}, board.path());
    if (!judged) return;
    EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
    EXPECT_EQ(test_helpers::ListDir(board / "data").size(), 1u) << r.out;  // its pointer file
  }
};

TEST_P(ReadOnlyTest, ReadingCommandsAndPtrresetChangeNoByte) {
  MakeBase();
  const auto before = test_helpers::Snapshot(dir_ / "base");
  RunEveryReader();
  EXPECT_EQ(test_helpers::Snapshot(dir_ / "base"), before);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, ReadOnlyTest, ::testing::ValuesIn(test_helpers::kFormats),
                         test_helpers::FormatName);

// A Hudson writer in progress has put its header record before the index
// record: the reading commands see the base as it is and repair nothing.
class HudsonInProgressTest : public ReadOnlyTest {};

TEST_P(HudsonInProgressTest, AHeaderFileOneRecordLongerThanTheIndexIsLeftAsItIs) {
  MakeBase();
  std::string header;
  for (const std::string& name : test_helpers::ListDir(dir_ / "base/area")) {
    if (strcasecmp(name.c_str(), "MSGHDR.BBS") == 0) header = dir_ / ("base/area/" + name);
  }
  ASSERT_FALSE(header.empty());
  Bytes bytes = test_helpers::ReadBytes(header);
  ASSERT_EQ(bytes.size(), 4u * 187);  // the removed message keeps its record
  bytes.insert(bytes.end(), bytes.end() - 187, bytes.end());
  test_helpers::WriteBytes(header, bytes);
  const auto before = test_helpers::Snapshot(dir_ / "base");
  // Whether a reader takes such a base or refuses it, it writes nothing.
  RunEveryReader(false);
  EXPECT_EQ(test_helpers::Snapshot(dir_ / "base"), before);
}

INSTANTIATE_TEST_SUITE_P(Hudson, HudsonInProgressTest, ::testing::Values(test_helpers::kFormats[2]),
                         test_helpers::FormatName);

}  // namespace
