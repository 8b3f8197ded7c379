// msgtool's arguments as processes: numbers, dates, times, addresses and
// area names that are not what they claim are refused before any base is
// touched; paths a format would cut are refused; bases a failed create
// left half made are finished by the next create, post or copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "helpers/msgtool_runner.h"
#include "helpers/test_board.h"

namespace {

using test_helpers::Format;
using test_helpers::FormatOf;
using test_helpers::JsonLines;
using test_helpers::Msgtool;
using test_helpers::ProcessResult;
using test_helpers::Snapshot;
using test_helpers::TempDir;

// Keeping the placeholder in the arguments lets one table serve any area and keeps failure
// messages short, even where the real path is hundreds of characters long.
struct Refusal {
  std::vector<std::string> args;  // AREA stands for the area
  const char* says;
};

// Exit 2 with one line naming what is wrong; nothing printed or written.
void ExpectRefusedAndNothingWritten(const std::vector<Refusal>& cases, const std::string& area,
                                    const std::string& folder) {
  // It is taken once, before the loop, so each case is compared with the folder as the caller
  // prepared it.
  const auto before = Snapshot(folder);
  for (const Refusal& c : cases) {
    std::vector<std::string> args = c.args;
    // Whole arguments are compared, so only one that is exactly AREA is replaced, not a longer one
    // that contains it. The case itself stays unchanged for the failure message.
    std::replace(args.begin(), args.end(), std::string("AREA"), area);
    // Text is supplied on input even for commands other than post, so a post can't be refused for
    // having no body.
    const ProcessResult r = Msgtool(args, "text\n");
    const std::string shown = testing::PrintToString(c.args);
    EXPECT_EQ(r.exitCode, 2) << shown << r.err;
    EXPECT_TRUE(r.out.empty()) << shown << r.out;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << r.err;
    // Searching backwards from position 0 finds the prefix only at the very start, so this means
    // "begins with".
    EXPECT_EQ(r.err.rfind("msgtool: ", 0), 0u) << shown << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << shown << r.err;
    // The check is inside the loop so that a write is blamed on the case that made it.
    EXPECT_EQ(Snapshot(folder), before) << shown;
  }
}

// The result is a complete post command that would succeed by itself, so when one is refused, the
// extra options are the reason.
std::vector<std::string> Posting(std::vector<std::string> extra) {
  std::vector<std::string> args{"post", "AREA", "--from", "A", "--to", "B", "--subject", "S"};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

TEST(MsgtoolArguments, NumbersDatesTimesAndAddressesThatAreNotWhatTheyClaimAreRefused) {
  TempDir dir;
  const std::string area = "jam:" + (dir / "area");
  // The area exists and holds message 1 before the table runs, so a refusal can't come from a
  // missing base. It also means that a lenient reading of 0x1, 1e0 or +1 as 1 would find a message
  // and show up as success.
  ASSERT_EQ(Msgtool({"create", area}).exitCode, 0);
  ASSERT_EQ(Msgtool({"post", area, "--from", "A", "--to", "B", "--subject", "S"}, "one\n").exitCode, 0);
  // Each date or time breaks one rule: 02-29-23 fails because 2023 is no leap year, and 24:00
  // because hours stop at 23. In addresses, 70000 is beyond the 16-bit range whose upper edge,
  // 65535, the next test shows to be accepted.
  ExpectRefusedAndNothingWritten(
      {
          {Posting({"--date", "13-45-99"}), "there is no month 13"},
          {Posting({"--date", "00-10-24"}), "there is no month 0"},
          {Posting({"--date", "04-31-24"}), "month 4 has no day 31"},
          {Posting({"--date", "02-29-23"}), "month 2 has no day 29"},
          {Posting({"--date", "01-00-24"}), "month 1 has no day 0"},
          {Posting({"--date", "1x-01-24"}), "--date is MM-DD-YY, not '1x-01-24'"},
          {Posting({"--time", "99:99"}), "hours go from 00 to 23"},
          {Posting({"--time", "24:00"}), "hours go from 00 to 23"},
          {Posting({"--time", "12:60"}), "minutes from 00 to 59"},
          {Posting({"--reply-to", ""}), "--reply-to: '' is no number"},
          {Posting({"--reply-to", "0x10"}), "--reply-to: '0x10' is not a decimal number"},
          {Posting({"--reply-to", " 1"}), "not a decimal number"},
          {Posting({"--orig", "1:2/3.4.5"}), "malformed address '1:2/3.4.5'"},
          {Posting({"--orig", "1:2/3.x"}), "malformed address '1:2/3.x'"},
          {Posting({"--orig", "1:2/70000"}), "malformed address '1:2/70000'"},
          {Posting({"--dest", "1:2/3."}), "malformed address '1:2/3.'"},
          {Posting({"--dest", "1::2/3"}), "malformed address '1::2/3'"},
          {{"read", "AREA", "0x1"}, "'0x1' is not a decimal number"},
          {{"read", "AREA", ""}, "'' is no number"},
          {{"remove", "AREA", "1e0"}, "'1e0' is not a decimal number"},
          {{"mark", "AREA", "+1", "--set", "R"}, "'+1' is not a decimal number"},
          {{"lastread", "AREA", "0x2"}, "'0x2' is not a decimal number"},
          {{"lastread", "AREA", "1", ""}, "'' is no number"},
          {{"list", "AREA", "--from", "0b1"}, "'0b1' is not a decimal number"},
          {{"list", "AREA", "--count", ""}, "'' is no number"},
          {{"create", "AREA", "--max", "0x10"}, "'0x10' is not a decimal number"},
          {{"info", "foo:" + dir.path()}, "unknown kind 'foo' (jam, squish, hudson or fido)"},
      },
      area, dir.path());
}

// This is the counterpart of the refusals above: values right at the limits have to be accepted
// and come back unchanged when the message is read.
TEST(MsgtoolArguments, TheEdgesOfRealDatesTimesAndAddressesAreTaken) {
  TempDir dir;
  const std::string area = "jam:" + (dir / "area");
  ASSERT_EQ(Msgtool({"create", area}).exitCode, 0);
  struct Taken {
    std::vector<std::string> options;
    const char* date;
    const char* time;
    const char* fromAddress;
  };
  // The first case gives no --orig and expects an empty address. The last one gives
  // 2:280/1@fidonet and expects 2:280/1, as the domain is not part of the address read back.
  const std::vector<Taken> cases{
      {{"--date", "02-29-24", "--time", "23:59"}, "02-29-24", "23:59", ""},
      {{"--date", "12-31-99", "--time", "00:00", "--orig", "65535:65535/65535.65535"},
       "12-31-99",
       "00:00",
       "65535:65535/65535.65535"},
      {{"--date", "01-01-00", "--time", "12:30", "--orig", "2:280/1@fidonet"}, "01-01-00", "12:30", "2:280/1"},
  };
  int number = 0;
  for (const Taken& c : cases) {
    std::vector<std::string> args{"post", area, "--from", "A", "--to", "B", "--subject", "S"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const ProcessResult r = Msgtool(args, "x\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The base starts empty, so the messages are numbered 1, 2 and 3 in table order. The count
    // moves on only after the post has succeeded, which keeps it in step with the number to read.
    ++number;
    const auto read = JsonLines(Msgtool({"read", area, std::to_string(number), "--json"}).out);
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0]["date_text"], c.date);
    EXPECT_EQ(read[0]["time_text"], c.time);
    EXPECT_EQ(read[0]["from_address"], c.fromAddress);
  }
}

// A base path of `length` characters in `dir` for the format: the stem
// fills what the folder leaves.
std::string AreaOfLength(const Format& format, const std::string& dir, std::size_t length) {
  // An empty stem gives the shortest name the format can have in this folder; what follows
  // measures how much of it is path.
  const std::string shortest = format.area(dir, "");
  // A Hudson name has two colons, so stopping at the first would count the board as part of the
  // path. Its prefix is taken as the nine characters of "hudson:7:", which holds as long as the
  // board has one digit. For the others the path starts right after the first colon, so after four
  // characters in "jam:".
  const std::size_t prefix = format.kind == 'H' ? std::string("hudson:7:").size() : shortest.find(':') + 1;
  const std::size_t taken = shortest.size() - prefix;
  // If the folder part takes 20 characters, a length of 255 leaves a stem of 235 letters. The
  // length must not be smaller than what is taken, since the unsigned subtraction would wrap.
  return format.area(dir, std::string(length - taken, 'a'));
}

// Each test gets its own temporary folder, and the stems are sized from its path, so the lengths
// come out right wherever that folder lies.
class MsgtoolPathLength : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    if (!test_helpers::BackEndBuilt(GetParam().kind)) GTEST_SKIP() << GetParam().name << " back-end not built";
  }
  TempDir dir_;
};

TEST_P(MsgtoolPathLength, APathOneCharacterLongerThanTheFormatTakesIsRefusedBeforeAnythingIsOpened) {
  // 255 characters: the whole path is taken.
  const std::string fits = AreaOfLength(GetParam(), dir_.path(), 255);
  // The base with the longest accepted path is really made and given a message. It is the one that
  // a cut version of the longer path would reach, so damage to it would show in the checks below.
  ASSERT_EQ(Msgtool({"create", fits}).exitCode, 0);
  ProcessResult posted = Msgtool({"post", fits, "--from", "A", "--to", "B", "--subject", "S"}, "kept\n");
  ASSERT_EQ(posted.exitCode, 0) << posted.err;
  ASSERT_EQ(posted.out, "1\n");

  // One more would be cut back to the base above: every command refuses it.
  const std::string longer = AreaOfLength(GetParam(), dir_.path(), 256);
  const std::string huge = AreaOfLength(GetParam(), dir_.path(), 70000);
  const std::string limit = "the " + std::string(GetParam().name) + " format takes at most 255";
  // The copy command is tried with the long path as target and as source, so both arguments have
  // to be checked. The last case passes its own path of 70000 characters, far beyond the limit,
  // and expects the true length in the message.
  ExpectRefusedAndNothingWritten(
      {
          {Posting({}), "the path of the base is 256 characters long; the "},
          {{"remove", "AREA", "1"}, "256 characters long"},
          {{"create", "AREA"}, "256 characters long"},
          {{"list", "AREA"}, "256 characters long"},
          {{"copy", fits, "AREA"}, "256 characters long"},
          {{"copy", "AREA", fits}, "256 characters long"},
          {{"create", huge}, "70000 characters long"},
      },
      longer, dir_.path());
  // The helper looks for one piece of text in each case, so the second half of the message, which
  // names the format and its limit, needs a run of its own.
  const ProcessResult r = Msgtool({"post", longer, "--from", "A", "--to", "B", "--subject", "S"}, "x\n");
  EXPECT_NE(r.err.find(limit), std::string::npos) << r.err;
  // Still one message: none of the refused posts reached the base with the shorter path.
  const ProcessResult list = Msgtool({"list", fits, "--json"});
  EXPECT_EQ(JsonLines(list.out).size(), 1u) << list.err;
}

INSTANTIATE_TEST_SUITE_P(AllFormats, MsgtoolPathLength, ::testing::ValuesIn(test_helpers::kFormats),
                         test_helpers::FormatName);

// ---- half-made bases ----------------------------------------------------------

struct HalfMadeCase {
  char kind;
  std::vector<const char*> emptyFiles;  // in the base's folder; "@" stands for the stem
};

// Only a leading @ is replaced: "@.JHR" becomes "area.JHR", while Hudson's fixed names such as
// "MSGIDX.BBS" pass through.
std::string FileName(const char* pattern) {
  std::string name = pattern;
  if (name[0] == '@') name.replace(0, 1, "area");
  return name;
}

// Only empty files of the base, as a create that failed on a full disk
// leaves them.
const std::vector<HalfMadeCase> kHalfMade{
    {'J', {"@.JHR"}},
    {'J', {"@.JDX"}},
    {'J', {"@.JHR", "@.JDT", "@.JDX", "@.JLR"}},
    {'S', {"@.SQD"}},
    {'S', {"@.SQI"}},
    {'S', {"@.SQD", "@.SQI", "@.SQL"}},
    {'H', {"MSGIDX.BBS"}},
    {'H', {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS"}},
};

// The folder the files go in, and the area naming the base there.
std::string MakeHalfMade(const HalfMadeCase& c, const TempDir& dir) {
  // A Hudson base is a folder with fixed file names, so its files go into a folder called area. A
  // JAM or Squish base is a set of files sharing the stem area, placed directly in the temporary
  // folder.
  const std::string folder = c.kind == 'H' ? dir / "area" : dir.path();
  test_helpers::MakeDirs(folder);
  for (const char* pattern : c.emptyFiles) test_helpers::WriteBytes(folder + "/" + FileName(pattern), {});
  // The name comes from the format's own helper with the same stem, "area", so it has to agree
  // with where the files were just written.
  return FormatOf(c.kind).area(dir.path(), "area");
}

// It goes through the tool itself, so the messages are seen as a user would see them, in the order
// they are listed.
std::vector<std::string> SubjectsIn(const std::string& area) {
  std::vector<std::string> subjects;
  for (const auto& message : JsonLines(Msgtool({"list", area, "--json"}).out)) subjects.push_back(message["subject"]);
  return subjects;
}

// Each of the three blocks makes its own folder and half-made base. The first command that
// succeeds completes the base, so a shared one would leave the later commands nothing to finish.
TEST(MsgtoolHalfMadeBases, CreatePostAndCopyFinishABaseOfOnlyEmptyFiles) {
  for (const HalfMadeCase& c : kHalfMade) {
    // The loop moves on instead of skipping the test, so the formats that are built are still
    // covered.
    if (!test_helpers::BackEndBuilt(c.kind)) continue;
    const std::string shown = std::string(1, c.kind) + " " + testing::PrintToString(c.emptyFiles);
    {
      TempDir dir;
      const std::string area = MakeHalfMade(c, dir);
      const ProcessResult created = Msgtool({"create", area});
      EXPECT_EQ(created.exitCode, 0) << shown << created.err;
      // Post prints the number of the new message. A 1 shows that the finished base starts out
      // empty.
      EXPECT_EQ(Msgtool({"post", area, "--from", "A", "--to", "B", "--subject", "after create"}, "x\n").out, "1\n")
          << shown;
      EXPECT_EQ(SubjectsIn(area), std::vector<std::string>{"after create"}) << shown;
      // Now whole and holding a message: a base is there.
      const ProcessResult again = Msgtool({"create", area});
      // An existing base gives exit code 1, a failure of the work, as opposed to 2 for a command
      // that is wrong in itself.
      EXPECT_EQ(again.exitCode, 1) << shown;
      EXPECT_NE(again.err.find("a base is already there"), std::string::npos) << shown << again.err;
    }
    {
      TempDir dir;
      const std::string area = MakeHalfMade(c, dir);
      // No create comes before it: post alone has to finish the base and then store into it.
      const ProcessResult posted = Msgtool({"post", area, "--from", "A", "--to", "B", "--subject", "posted"}, "x\n");
      EXPECT_EQ(posted.exitCode, 0) << shown << posted.err;
      EXPECT_EQ(posted.out, "1\n") << shown;
      EXPECT_EQ(SubjectsIn(area), std::vector<std::string>{"posted"}) << shown;
    }
    {
      TempDir dir;
      const std::string area = MakeHalfMade(c, dir);
      // For the JAM cases the source lies in the same folder as the half-made base. Its different
      // stem keeps the two sets of files apart.
      const std::string source = "jam:" + (dir / "source");
      ASSERT_EQ(Msgtool({"create", source}).exitCode, 0);
      ASSERT_EQ(Msgtool({"post", source, "--from", "A", "--to", "B", "--subject", "copied"}, "x\n").exitCode, 0);
      const ProcessResult copied = Msgtool({"copy", source, area});
      EXPECT_EQ(copied.exitCode, 0) << shown << copied.err;
      EXPECT_EQ(copied.out, "copied 1 messages\n") << shown;
      EXPECT_EQ(SubjectsIn(area), std::vector<std::string>{"copied"}) << shown;
    }
  }
}

// Only commands that write may finish such a base. The folder is compared after each command, so a
// file created, filled or removed by info or list would be noticed.
TEST(MsgtoolHalfMadeBases, ReadingCommandsLeaveAHalfMadeBaseAsItWas) {
  for (const HalfMadeCase& c : kHalfMade) {
    if (!test_helpers::BackEndBuilt(c.kind)) continue;
    TempDir dir;
    const std::string area = MakeHalfMade(c, dir);
    const auto before = Snapshot(dir.path());
    for (const char* command : {"info", "list"}) {
      // Not a base to read yet: a failure, not an empty area.
      EXPECT_EQ(Msgtool({command, area}).exitCode, 1) << c.kind << " " << command;
      EXPECT_EQ(Snapshot(dir.path()), before) << c.kind << " " << command;
    }
  }
}

// The base holds no message, but create has written bytes into its files. That is what counts: the
// second create is refused, and the files stay as they were.
TEST(MsgtoolHalfMadeBases, ABaseThatHoldsBytesIsNotMadeAgain) {
  TempDir dir;
  const std::string area = "jam:" + (dir / "area");
  ASSERT_EQ(Msgtool({"create", area}).exitCode, 0);
  const auto before = Snapshot(dir.path());
  const ProcessResult again = Msgtool({"create", area});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_EQ(again.err, "msgtool: create: a base is already there: " + area + "\n");
  EXPECT_EQ(Snapshot(dir.path()), before);
}

// A Fido area is just a folder, so an empty one can't be told from a new area and create accepts
// it. Once a message file is inside, a further create is refused.
TEST(MsgtoolHalfMadeBases, CreateIntoAnExistingEmptyFidoFolderMakesTheArea) {
  TempDir dir;
  test_helpers::MakeDirs(dir / "fido");
  const std::string area = "fido:" + (dir / "fido");
  const ProcessResult created = Msgtool({"create", area});
  EXPECT_EQ(created.exitCode, 0) << created.err;
  EXPECT_EQ(Msgtool({"post", area, "--from", "A", "--to", "B", "--subject", "S"}, "x\n").out, "1\n");
  // The list has to match in full, so neither create nor post leaves any file besides the message.
  EXPECT_EQ(test_helpers::ListDir(dir / "fido"), std::vector<std::string>{"1.msg"});
  const ProcessResult again = Msgtool({"create", area});
  EXPECT_EQ(again.exitCode, 1);
  EXPECT_NE(again.err.find("a base is already there"), std::string::npos) << again.err;
}

// ---- how an area is named -----------------------------------------------------

TEST(MsgtoolAreaNames, AJamFileNameNamesItsBaseAndAHudsonFolderIsNeverAnEmptyFidoArea) {
  TempDir dir;
  ASSERT_EQ(Msgtool({"create", "jam:" + (dir / "area")}).exitCode, 0);
  ASSERT_EQ(Msgtool({"post", "jam:" + (dir / "area"), "--from", "A", "--to", "B", "--subject", "S"}, "x\n").exitCode,
            0);
  // The extensions of the four JAM files are accepted in either case, and each name leads to the
  // same base with its one message.
  for (const char* file : {"area.JHR", "area.jdt", "area.JDX", "area.jlr"}) {
    const ProcessResult r = Msgtool({"list", "jam:" + (dir / file), "--json"});
    EXPECT_EQ(r.exitCode, 0) << file << r.err;
    EXPECT_EQ(JsonLines(r.out).size(), 1u) << file;
  }
  ASSERT_EQ(Msgtool({"create", "hudson:3:" + (dir / "ra")}).exitCode, 0);
  const auto before = Snapshot(dir.path());
  // The folder is tried with and without its closing slash. Without a kind it would pass for a
  // Fido area with no messages, so the tool refuses it and suggests a Hudson name that repeats the
  // folder as typed.
  for (const std::string& named : {dir / "ra", dir / "ra/"}) {
    const ProcessResult r = Msgtool({"list", named});
    EXPECT_EQ(r.exitCode, 2) << named;
    EXPECT_EQ(r.err, "msgtool: list: '" + named + "' holds a Hudson base: name it hudson:BOARD:" + named + "\n");
  }
  EXPECT_EQ(Snapshot(dir.path()), before);
  // Named as Fido, it is taken as asked.
  EXPECT_EQ(Msgtool({"list", "fido:" + (dir / "ra")}).exitCode, 0);
}

}  // namespace
