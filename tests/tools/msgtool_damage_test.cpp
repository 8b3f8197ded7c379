// msgtool's walks over bases damaged by hand at literal offsets: a message
// that cannot be read is told and passed, the run ends with exit 1 and the
// counts, a walk that stops short of the base's count says the base is
// damaged, and the reading commands change no byte.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "helpers/msgtool_runner.h"
#include "helpers/test_board.h"

namespace {

using test_helpers::Bytes;
using test_helpers::Msgtool;
using test_helpers::ProcessResult;
using test_helpers::PutU16;
using test_helpers::PutU32;
using test_helpers::ReadBytes;
using test_helpers::TempDir;
using test_helpers::WriteBytes;

Bytes U32(std::uint32_t value) {
  Bytes bytes(4);
  PutU32(bytes, 0, value);
  return bytes;
}
Bytes U16(std::uint16_t value) {
  Bytes bytes(2);
  PutU16(bytes, 0, value);
  return bytes;
}

// What a walk over the damaged base of five messages must show.
enum class Outcome {
  kPassesTheBadOne,  // the messages listed, the bad one told, exit 1 with the counts
  kWholeOrTold,      // every message listed and exit 0, or exit 1 telling the damage or the bad message
  kWhole,            // every message listed, exit 0
  kPassesItRemoved,  // the bad one is no message: the others listed, exit 0
};

struct DamageCase {
  const char* name;
  char kind;
  // Damages the base: its path without extension (JAM, Squish) or its folder.
  std::function<void(const std::string& base)> damage;
  Outcome outcome;
  std::vector<int> listed;  // kPassesTheBadOne: the numbers listed
  const char* told;         // kPassesTheBadOne: how the bad message is named ("": any way)
  // Set while the back-end fix the row needs has not landed: the row is
  // skipped, saying which.
  const char* pending = nullptr;
};

std::string Name(const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; }

const test_helpers::Format& FormatOf(char kind) {
  return *std::find_if(test_helpers::kFormats.begin(), test_helpers::kFormats.end(),
                       [kind](const test_helpers::Format& format) { return format.kind == kind; });
}

std::vector<int> Sorted(std::vector<int> numbers) {
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

std::vector<int> ListedNumbers(const std::string& out) {
  std::vector<int> numbers;
  for (std::size_t start = 0; start < out.size();) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    numbers.push_back(std::atoi(out.substr(start, end - start).c_str()));
    start = end + 1;
  }
  return numbers;
}

class MsgtoolDamagedBaseTest : public ::testing::TestWithParam<DamageCase> {
 protected:
  void SetUp() override {
    if (!test_helpers::BackEndBuilt(GetParam().kind)) GTEST_SKIP() << "back-end not built";
    if (GetParam().pending != nullptr) GTEST_SKIP() << "waits for the back-end fix: " << GetParam().pending;
    area_ = FormatOf(GetParam().kind).area(dir_.path(), "area");
    ASSERT_EQ(Msgtool({"create", area_}).exitCode, 0);
    for (int i = 1; i <= 5; ++i) {
      ProcessResult r = Msgtool({"post", area_, "--from", "Sender " + std::to_string(i), "--to", "Bob", "--subject",
                                 "Subject " + std::to_string(i), "--date", "01-03-27", "--time", "12:57"},
                                "Text of " + std::to_string(i) + "\n");
      ASSERT_EQ(r.exitCode, 0) << r.err;
    }
    GetParam().damage(dir_ / "area");
  }

  TempDir dir_;
  std::string area_;
};

TEST_P(MsgtoolDamagedBaseTest, ListAndCopyTellWhatTheyCouldNotReadAndReadersChangeNothing) {
  const DamageCase& c = GetParam();
  const auto before = test_helpers::Snapshot(dir_.path());
  const ProcessResult list = Msgtool({"list", area_});
  const std::vector<int> listed = ListedNumbers(list.out);
  for (int number : listed) EXPECT_TRUE(number >= 1 && number <= 5) << "a phantom message:\n" << list.out;
  auto tellsDamage = [this](const std::string& command, const std::string& err) {
    return err.find("msgtool: " + command + ": the base " + area_ + " is damaged") != std::string::npos ||
           err.find(" could not be read: ") != std::string::npos;
  };
  switch (c.outcome) {
    case Outcome::kPassesTheBadOne:
      EXPECT_EQ(list.exitCode, 1);
      EXPECT_EQ(listed, c.listed) << list.out;
      EXPECT_NE(list.err.find(*c.told == '\0'
                                  ? std::string(" could not be read: ")
                                  : std::string("msgtool: list: ") + c.told + " of " + area_ + " could not be read: "),
                std::string::npos)
          << list.err;
      EXPECT_NE(list.err.find("msgtool: list: listed 4 of 5 messages; 1 could not be read\n"), std::string::npos)
          << list.err;
      break;
    case Outcome::kWholeOrTold:
      if (list.exitCode == 0) {
        EXPECT_EQ(Sorted(listed), (std::vector<int>{1, 2, 3, 4, 5})) << list.out;
      } else {
        EXPECT_EQ(list.exitCode, 1);
        EXPECT_TRUE(tellsDamage("list", list.err)) << list.err;
        EXPECT_LT(listed.size(), 5u) << list.out;
      }
      break;
    case Outcome::kWhole:
      EXPECT_EQ(list.exitCode, 0) << list.err;
      EXPECT_EQ(Sorted(listed), (std::vector<int>{1, 2, 3, 4, 5})) << list.out;
      break;
    case Outcome::kPassesItRemoved:
      EXPECT_EQ(list.exitCode, 0) << list.err;
      EXPECT_EQ(listed, c.listed) << list.out;
      break;
  }
  // The other readers: a message listed reads; info and a search walk.
  if (!listed.empty()) {
    EXPECT_EQ(Msgtool({"read", area_, std::to_string(listed[0])}).exitCode, 0);
  }
  EXPECT_EQ(Msgtool({"info", area_}).exitCode, 0);
  const ProcessResult search = Msgtool({"search", area_, "--subject", "subject"});
  EXPECT_EQ(search.exitCode, list.exitCode) << search.err;
  for (int number : ListedNumbers(search.out)) {
    EXPECT_NE(std::find(listed.begin(), listed.end(), number), listed.end()) << search.out;
  }
  EXPECT_EQ(test_helpers::Snapshot(dir_.path()), before) << "a reading command changed the base";

  const std::string target = "jam:" + (dir_ / "copy");
  const ProcessResult copy = Msgtool({"copy", area_, target});
  const std::vector<int> copied = ListedNumbers(Msgtool({"list", target}).out);
  if (c.outcome == Outcome::kPassesTheBadOne) {
    EXPECT_EQ(copy.exitCode, 1);
    EXPECT_NE(copy.err.find("msgtool: copy: copied 4 of 5 messages; 1 could not be read\n"), std::string::npos)
        << copy.err;
    EXPECT_EQ(copied.size(), 4u);
  } else if (c.outcome == Outcome::kPassesItRemoved) {
    EXPECT_EQ(copy.exitCode, 0) << copy.err;
    EXPECT_EQ(copied.size(), c.listed.size());
  } else if (copy.exitCode == 0) {
    EXPECT_EQ(copy.out, "copied 5 messages\n");
    EXPECT_EQ(copied.size(), 5u);
  } else {
    EXPECT_EQ(c.outcome, Outcome::kWholeOrTold) << copy.err;
    EXPECT_TRUE(tellsDamage("copy", copy.err)) << copy.err;
  }
}

// JAM: .jdx records of 8 bytes (receiver CRC, header offset) from 0; the
// second message's record at 8. Squish: .sqi records of 12 bytes (offset,
// number, hash); the second's number at 16. Hudson: MSGIDX.BBS records of
// 3 bytes (number, board); MSGINFO.BBS starts with the lowest number.
INSTANTIATE_TEST_SUITE_P(
    Walks, MsgtoolDamagedBaseTest,
    ::testing::Values(
        DamageCase{"JamIndexOffsetPastTheHeaderFile",
                   'J',
                   [](const std::string& base) { test_helpers::PatchBytes(base + ".jdx", 12, U32(0x00100000)); },
                   Outcome::kPassesTheBadOne,
                   {1, 3, 4, 5},
                   "the message after 1"},
        DamageCase{"JamIndexRecordZeroedInTheMiddle",
                   'J',
                   [](const std::string& base) { test_helpers::PatchBytes(base + ".jdx", 8, Bytes(8, 0)); },
                   Outcome::kPassesItRemoved,
                   {1, 3, 4, 5},
                   ""},
        DamageCase{"JamIndexOffsetInsideTheBaseHeader",
                   'J',
                   [](const std::string& base) { test_helpers::PatchBytes(base + ".jdx", 12, U32(5)); },
                   Outcome::kPassesItRemoved,
                   {1, 3, 4, 5},
                   ""},
        DamageCase{"SquishIndexNumberPastTwoToThe31",
                   'S',
                   [](const std::string& base) { test_helpers::PatchBytes(base + ".sqi", 16, U32(0x80000001u)); },
                   Outcome::kWholeOrTold,
                   {},
                   ""},
        DamageCase{"HudsonIndexNumbersOutOfOrder",
                   'H',
                   [](const std::string& base) { test_helpers::PatchBytes(base + "/MSGIDX.BBS", 3, U16(9)); },
                   Outcome::kWholeOrTold,
                   {},
                   ""},
        DamageCase{"HudsonStaleLowestNumberWord",
                   'H',
                   [](const std::string& base) { test_helpers::PatchBytes(base + "/MSGINFO.BBS", 0, U16(3)); },
                   Outcome::kWhole,
                   {},
                   ""},
        // No message: told and passed.
        DamageCase{"FidoMessageFileShorterThanItsHeader",
                   'F',
                   [](const std::string& base) {
                     Bytes file = ReadBytes(base + "/3.msg");
                     file.resize(10);
                     WriteBytes(base + "/3.msg", file);
                   },
                   Outcome::kPassesTheBadOne,
                   {1, 2, 4, 5},
                   "message 3"}),
    Name);

}  // namespace
