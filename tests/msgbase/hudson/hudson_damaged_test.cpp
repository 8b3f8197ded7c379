// Hudson bases damaged by hand, at literal offsets: what every walk, read
// and command reports over them, and that readers leave every byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <sstream>

#include "hudson_test_base.h"
#include "support_lib/child_process.h"

namespace {

using namespace hudsontest;
using testing_board::ProcessResult;
using testing_board::RunProcess;
using testing_board::ReadBytes;
using testing_board::TempDir;
using testing_board::WriteBytes;

std::string Msgtool() { return testing_board::BinaryDir() + "/tools/msgtool"; }
std::string Area(const std::string& folder) { return "hudson:1:" + folder + "/"; }

ProcessResult Tool(const std::vector<std::string>& args) { return RunProcess(Msgtool(), args, "/", {{"LC_ALL", "C"}}, 60); }

// The first field of every line: the numbers `list` shows.
std::vector<std::int32_t> ListedNumbers(const std::string& out) {
  std::vector<std::int32_t> numbers;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) numbers.push_back(std::atoi(line.c_str()));
  return numbers;
}

// A base of board 1 whose index holds `numbers` in this order; each header
// carries its number, each receiver is "To <number>".
Files BaseNumbered(const std::vector<std::uint16_t>& numbers, std::uint16_t lowestWord) {
  BaseBuilder b;
  for (std::uint16_t n : numbers) b.Add(1, "To " + std::to_string(n), "Subject " + std::to_string(n), "text " + std::to_string(n) + "\r", false, n);
  Files files = b.Done();
  // Written by hand: offset 0 the lowest word, 2 the highest, 4 messageCount, 6 board 1.
  files.info = Bytes(406, 0);
  testing_board::PutU16(files.info, 0, lowestWord);
  testing_board::PutU16(files.info, 2, *std::max_element(numbers.begin(), numbers.end()));
  testing_board::PutU16(files.info, 4, static_cast<std::uint16_t>(numbers.size()));
  testing_board::PutU16(files.info, 6, static_cast<std::uint16_t>(numbers.size()));
  return files;
}

std::vector<std::int32_t> WalkedBack(msgbase::MessageBase& base) {
  std::vector<std::int32_t> numbers;
  base.GoToNumber(0x10000);
  for (base.GoPrevious(); base.OnMessage() && numbers.size() < 1000; base.GoPrevious()) {
    base.ReadHeader();
    numbers.push_back(base.GetNumber());
  }
  return numbers;
}

// Numbers out of order in MSGIDX.BBS (another program's renumbering, a
// stale lowest word, a copy of a record): every walk reaches every live
// message of the board, in the order of the numbers; GoToNumber lands on
// each; the receiver search finds each; list, read, search and copy report
// all of them, and the readers change no byte.
TEST(HudsonDamagedBase, IndexNumbersOutOfOrderAreAllWalkedReadAndCopied) {
  struct Case {
    const char* what;
    std::vector<std::uint16_t> numbers;
    std::uint16_t lowestWord;
  };
  const Case cases[] = {
      {"the first record numbered above the rest", {10, 1, 2, 3, 4, 5, 6, 7, 8, 9}, 1},
      {"a stale lowest word of 5, numbers 1 to 4 stored last", {5, 6, 7, 8, 9, 10, 1, 2, 3, 4}, 5},
      {"descending", {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}, 1},
      {"one record copied over the next", {1, 2, 3, 3, 5, 6, 7, 8, 9, 10}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const Files files = BaseNumbered(c.numbers, c.lowestWord);
    WriteBase(dir.path(), files);
    std::vector<std::int32_t> sorted(c.numbers.begin(), c.numbers.end());
    std::sort(sorted.begin(), sorted.end());

    auto base = OpenHudson(1, dir.path());
    EXPECT_EQ(LiveNumbers(*base), sorted);
    std::vector<std::int32_t> back(sorted.rbegin(), sorted.rend());
    EXPECT_EQ(WalkedBack(*base), back);
    for (std::uint16_t n : c.numbers) {
      base->GoToNumber(n);
      ASSERT_TRUE(base->OnMessage()) << n;
      base->ReadHeader();
      EXPECT_EQ(base->GetNumber(), n);
      EXPECT_EQ(base->GetToName(), "To " + std::to_string(n));
    }
    // The receiver search goes through the name index in its own order.
    for (std::uint16_t n : c.numbers) {
      int found = 0;
      for (base->FirstAddressedTo("to " + std::to_string(n), ""); base->AddressedToFound(); base->NextAddressedTo()) {
        EXPECT_EQ(base->GetNumber(), n);
        ++found;
      }
      EXPECT_EQ(found, std::count(c.numbers.begin(), c.numbers.end(), n)) << n;
    }
    base->CloseBase();

    const ProcessResult list = Tool({"list", Area(dir.path())});
    EXPECT_EQ(list.exitCode, 0) << list.err;
    EXPECT_EQ(ListedNumbers(list.out), sorted) << list.out;
    const ProcessResult read = Tool({"read", Area(dir.path()), std::to_string(c.numbers.front())});
    EXPECT_EQ(read.exitCode, 0) << read.err;
    EXPECT_NE(read.out.find("text " + std::to_string(c.numbers.front())), std::string::npos) << read.out;
    const ProcessResult info = Tool({"info", Area(dir.path())});
    EXPECT_EQ(info.exitCode, 0) << info.err;
    EXPECT_NE(info.out.find("lowest:       1\n"), std::string::npos) << info.out;
    EXPECT_EQ(ReadBase(dir.path()).index, files.index) << "readers change nothing";
    EXPECT_EQ(ReadBase(dir.path()).info, files.info);
    EXPECT_EQ(ReadBase(dir.path()).headers, files.headers);

    TempDir target;
    const ProcessResult copy = Tool({"copy", Area(dir.path()), "jam:" + target.path() + "/copy"});
    EXPECT_EQ(copy.exitCode, 0) << copy.err;
    EXPECT_EQ(copy.out, "copied 10 messages\n");
  }
}

// A message whose header cannot be read (the header file cut by another
// program after the open) is told with its status, and the walk goes on
// to the messages after it.
TEST(HudsonDamagedBase, AWalkGoesOnPastAMessageWhoseHeaderCannotBeRead) {
  TempDir dir;
  BaseBuilder b;
  for (int n = 1; n <= 3; ++n) b.Add(1, "All", "m", "x\r");
  b.Add(2, "All", "other board", "x\r");
  b.Add(1, "All", "m", "x\r");
  WriteBase(dir.path(), b.Done());
  auto base = OpenHudson(1, dir.path());
  // Headers 0 and 1 stay, the rest goes: 374 bytes.
  Bytes headers = ReadBytes(dir.path() + "/MSGHDR.BBS");
  headers.resize(374);
  WriteBytes(dir.path() + "/MSGHDR.BBS", headers);
  std::vector<std::pair<std::int32_t, std::uint16_t>> seen;  // place, status of ReadHeader
  for (base->GoToNumber(1); base->OnMessage(); base->GoNext()) {
    base->ReadHeader();
    seen.emplace_back(base->GetPlace(), base->LastStatus());
  }
  const std::vector<std::pair<std::int32_t, std::uint16_t>> expected{{0, 0}, {1, 0}, {2, 100}, {4, 100}};
  EXPECT_EQ(seen, expected);
}

}  // namespace
