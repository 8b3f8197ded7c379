// msgtool check over hand-made bases of every format: clean when whole,
// and each damage found in its file at its offset, changing no byte; a
// lock another process holds is told; the exit codes and the text form.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <strings.h>
#include <sys/file.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "helpers/msgtool_runner.h"
#include "helpers/test_board.h"
#include "tools/hand_bases.h"

namespace {

using hand_bases::Files;
using nlohmann::json;
using test_helpers::Bytes;
using test_helpers::Msgtool;
using test_helpers::ProcessResult;
using test_helpers::PutU16;
using test_helpers::PutU32;
using test_helpers::PutU8;
using test_helpers::TempDir;

// Runs msgtool check over an area with --json, expects the given exit code and exactly one JSON
// object, and hands that object back, or a null one when nothing was printed. The table-driven
// test writes a hand-made base, checks it clean, damages it through a table row and checks it
// again. The plain tests pin the text output, the exit codes, bases left by msgtool's own commands
// and a lock held from outside. The checks here are EXPECTs because a gtest ASSERT cannot stand in
// a function that returns a value.
json CheckJson(const std::string& area, int expectedExit) {
  const ProcessResult r = Msgtool({"check", area, "--json"});
  EXPECT_EQ(r.exitCode, expectedExit) << r.out << r.err;
  const std::vector<json> objects = test_helpers::JsonLines(r.out);
  EXPECT_EQ(objects.size(), 1u) << r.out;
  return objects.empty() ? json{} : objects[0];
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back.
std::string LastName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// One row of the table: a change made to the files in memory, and the one finding that check must
// report for it.
struct DamageCase {
  const char* name;
  char kind;
  std::function<void(Files&)> damage;
  const char* damageName;
  const char* file;  // its name, in any case
  // Where the finding must point, in bytes from the start of the file; a negative value means the
  // finding's offset must be null, as for two files of one number.
  std::int64_t offset;
};

// The row's name becomes the end of the test's name, so gtest needs it unique and free of spaces
// and punctuation.
std::string Name(const ::testing::TestParamInfo<DamageCase>& info) { return info.param.name; }

// Fido keeps no counter, index, chain or lock: its rows are the kinds a
// folder of message files can have.
const DamageCase kCases[] = {
    {"JamActiveCount", 'J', [](Files& f) { PutU32(f["base.jhr"], 12, 5); }, "count", "base.jhr", 12},
    {"JamIndexRecordPastTheHeaders", 'J', [](Files& f) { PutU32(f["base.jdx"], 12, 5000); }, "no-header", "base.jdx",
     8},
    {"JamHeaderOfAnotherNumber", 'J', [](Files& f) { PutU32(f["base.jhr"], 1111 + 48, 3); }, "order", "base.jdx", 8},
    {"JamOneHeaderNamedTwice", 'J', [](Files& f) { PutU32(f["base.jdx"], 20, 1111); }, "twice", "base.jdx", 16},
    {"JamTextPastTheTextFile", 'J', [](Files& f) { PutU32(f["base.jhr"], 1198 + 64, 1000); }, "no-text", "base.jhr",
     1198},
    {"JamSubfieldPastItsHeader", 'J', [](Files& f) { PutU32(f["base.jhr"], 1024 + 80, 100); }, "past-end", "base.jhr",
     1100},
    {"JamNumbersPastTheSignedRange", 'J', [](Files& f) { PutU32(f["base.jhr"], 20, 0x7FFFFFFE); }, "record", "base.jhr",
     20},
    {"JamBaseHeaderSignature", 'J', [](Files& f) { f["base.jhr"][0] = 'X'; }, "record", "base.jhr", 0},
    {"JamIndexEndsInAPartRecord", 'J',
     [](Files& f) {
       // Index records are 8 bytes, so 20 bytes are two whole records and 4 bytes of a third,
       // which starts at 16, the offset expected below.
       f["base.jdx"].resize(20);
       // Brings the active count down to the two whole records left, so the cut itself is the
       // damage under test and not a wrong count.
       PutU32(f["base.jhr"], 12, 2);
     },
     "record", "base.jdx", 16},
    {"SquishMessageCount", 'S', [](Files& f) { PutU32(f["base.sqd"], 4, 2); }, "count", "base.sqd", 4},
    {"SquishNextIdNotAboveTheNumbers", 'S', [](Files& f) { PutU32(f["base.sqd"], 20, 3); }, "count", "base.sqd", 20},
    {"SquishFrameNotPointingBack", 'S', [](Files& f) { PutU32(f["base.sqd"], 528 + 8, 800); }, "chain", "base.sqd",
     528},
    {"SquishChainEndingElsewhere", 'S', [](Files& f) { PutU32(f["base.sqd"], 108, 528); }, "chain", "base.sqd", 108},
    {"SquishFramesPastEndOfFrames", 'S', [](Files& f) { PutU32(f["base.sqd"], 120, 800); }, "past-end", "base.sqd",
     120},
    {"SquishFrameTooShortForItsHeader", 'S', [](Files& f) { PutU32(f["base.sqd"], 800 + 16, 100); }, "no-text",
     "base.sqd", 800},
    {"SquishIndexRecordNamingNoFrame", 'S', [](Files& f) { PutU32(f["base.sqi"], 12, 5000); }, "no-header", "base.sqi",
     12},
    {"SquishNumbersOutOfOrder", 'S', [](Files& f) { PutU32(f["base.sqi"], 28, 1); }, "order", "base.sqi", 24},
    {"SquishNumberTwice", 'S', [](Files& f) { PutU32(f["base.sqi"], 28, 2); }, "twice", "base.sqi", 24},
    {"SquishHeaderLength", 'S', [](Files& f) { PutU16(f["base.sqd"], 0, 100); }, "record", "base.sqd", 0},
    {"HudsonMessageCount", 'H', [](Files& f) { PutU16(f["hudson/msginfo.bbs"], 4, 9); }, "count", "msginfo.bbs", 4},
    {"HudsonBoardCount", 'H', [](Files& f) { PutU16(f["hudson/msginfo.bbs"], 18, 1); }, "count", "msginfo.bbs", 18},
    {"HudsonHighestBelowANumber", 'H', [](Files& f) { PutU16(f["hudson/msginfo.bbs"], 2, 2); }, "count", "msginfo.bbs",
     2},
    {"HudsonIndexRecordOfAnotherHeader", 'H', [](Files& f) { PutU16(f["hudson/msgidx.bbs"], 3, 7); }, "no-header",
     "msgidx.bbs", 3},
    {"HudsonIndexRecordsPastTheHeaders", 'H', [](Files& f) { PutU8(f["hudson/msgidx.bbs"], 11, 7); }, "no-header",
     "msgidx.bbs", 9},
    {"HudsonTextBlocksPastTheTextFile", 'H', [](Files& f) { PutU16(f["hudson/msghdr.bbs"], 374 + 10, 5); }, "no-text",
     "msghdr.bbs", 374},
    {"HudsonNumbersOutOfOrder", 'H',
     [](Files& f) {
       // Header records are 187 bytes, so 374 is the start of the third, where its number stands.
       PutU16(f["hudson/msghdr.bbs"], 374, 1);
       // The third 3-byte index record gets the same number. Changed in one file only, index and
       // header would disagree, which is the no-header case above.
       PutU16(f["hudson/msgidx.bbs"], 6, 1);
     },
     "order", "msghdr.bbs", 374},
    {"HudsonNumberTwice", 'H',
     [](Files& f) {
       // The same two places as in the row before, but with 2 instead of 1: here the number must
       // be told as a repeat, not as a step back.
       PutU16(f["hudson/msghdr.bbs"], 374, 2);
       PutU16(f["hudson/msgidx.bbs"], 6, 2);
     },
     "twice", "msghdr.bbs", 374},
    {"HudsonExportEntryPastTheRecords", 'H', [](Files& f) { PutU16(f["hudson/echomail.bbs"], 0, 5); }, "past-end",
     "echomail.bbs", 0},
    {"HudsonNameEntryOfAnotherReceiver", 'H', [](Files& f) { f["hudson/msgtoidx.bbs"][37] = 'E'; }, "record",
     "msgtoidx.bbs", 36},
    {"HudsonInfoRecordCut", 'H', [](Files& f) { f["hudson/msginfo.bbs"].resize(400); }, "record", "msginfo.bbs", 0},
    {"FidoTwoFilesForANumber", 'F', [](Files& f) { f["fido/03.msg"] = f["fido/3.msg"]; }, "twice", "3.msg", -1},
    {"FidoFileShorterThanAHeader", 'F', [](Files& f) { f["fido/5.msg"] = Bytes(100, 0); }, "record", "5.msg", 100},
    {"FidoHeaderWithoutText", 'F', [](Files& f) { f["fido/6.msg"] = Bytes(190, 0); }, "no-text", "6.msg", 190},
};

class MsgtoolCheckTest : public ::testing::TestWithParam<DamageCase> {
 protected:
  // gtest builds a new fixture for each row, so no row sees the files of another.
  TempDir dir_;
};

TEST_P(MsgtoolCheckTest, FindsTheDamageInItsFileAtItsOffsetAndChangesNoByte) {
  const DamageCase& c = GetParam();
  const std::string area = hand_bases::AreaOf(c.kind, dir_.path());
  Files files = hand_bases::Of(c.kind);
  hand_bases::Write(dir_.path(), files);
  // The whole base must pass first; otherwise a finding after the damage could come from the
  // hand-made base itself.
  const json clean = CheckJson(area, 0);
  EXPECT_EQ(clean["clean"], true) << clean.dump();
  c.damage(files);
  hand_bases::Write(dir_.path(), files);
  // Taken after the damage is written and before the second check, so any difference at the end is
  // the work of check alone.
  const auto before = test_helpers::Snapshot(dir_.path());
  const json found = CheckJson(area, 1);
  EXPECT_EQ(found["clean"], false);
  bool told = false;
  for (const json& finding : found["findings"]) {
    // One finding must match in kind, file and offset together; further findings beside it are let
    // pass. File names are compared without regard to case.
    told = told || (finding["damage"] == c.damageName &&
                    strcasecmp(LastName(finding["file"].get<std::string>()).c_str(), c.file) == 0 &&
                    (c.offset < 0 ? finding["offset"].is_null() : finding["offset"] == c.offset));
  }
  EXPECT_TRUE(told) << found.dump(1);
  EXPECT_EQ(test_helpers::Snapshot(dir_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(HandMade, MsgtoolCheckTest, ::testing::ValuesIn(kCases), Name);

TEST(MsgtoolCheck, TellsEachDamageOnOneLineWithItsFileAndOffsetAndExitsOne) {
  TempDir dir;
  Files files = hand_bases::Jam();
  PutU32(files["base.jhr"], 12, 5);
  // Byte 12 is the second half of the index record that starts at 8, so the finding is told at 8
  // and shows the 5000.
  PutU32(files["base.jdx"], 12, 5000);
  hand_bases::Write(dir.path(), files);
  const ProcessResult r = Msgtool({"check", hand_bases::AreaOf('J', dir.path())});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  // The whole output is compared, so the order counts too: the index finding comes before the
  // header's, though the header was damaged first.
  EXPECT_EQ(r.out, dir.path() +
                       "/base.jdx:8: no-header: the index record of 2 names no header (offset 5000)"
                       " (check --repair mends it)\n" +
                       dir.path() +
                       "/base.jhr:12: count: ActiveCount 5, the index holds 3 live records"
                       " (check --repair mends it)\n"
                       "2 damages found, 2 of them mendable by check --repair\n");
}

TEST(MsgtoolCheck, ABaseThatIsNotThereIsExitThreeAndBadUsageIsTwo) {
  TempDir dir;
  ProcessResult r = Msgtool({"check", "jam:" + dir.path() + "/none"});
  EXPECT_EQ(r.exitCode, 3);
  EXPECT_NE(r.err.find("msgtool: check: no jam base at"), std::string::npos) << r.err;
  r = Msgtool({"check", "hudson:7:" + dir.path() + "/none/"});
  EXPECT_EQ(r.exitCode, 3) << r.err;
  r = Msgtool({"check"});
  EXPECT_EQ(r.exitCode, 2);
  r = Msgtool({"check", "nokind:x"});
  EXPECT_EQ(r.exitCode, 2) << r.err;
  // No base was ever written to this folder, yet the code is 2 and not 3: the usage error is told
  // ahead of the absent base.
  r = Msgtool({"link", hand_bases::AreaOf('J', dir.path()), "--by-thread"});
  EXPECT_EQ(r.exitCode, 2);
}

// Removals free Squish frames and a later save takes one; Hudson keeps the
// removed records; a mark rewrites a header in place.
TEST(MsgtoolCheck, BasesOurWritersLeaveAfterRemovalsMarksAndALaterSaveAreClean) {
  for (const test_helpers::Format& format : test_helpers::kFormats) {
    TempDir dir;
    const std::string area = format.area(dir.path(), "area");
    ASSERT_EQ(Msgtool({"create", area}).exitCode, 0);
    auto post = [&](const std::string& text) {
      EXPECT_EQ(Msgtool({"post", area, "--from", "A", "--to", "B", "--subject", "S"}, text).exitCode, 0);
    };
    for (int i = 1; i <= 6; ++i) post("Text " + std::to_string(i) + "\n");
    EXPECT_EQ(Msgtool({"remove", area, "2"}).exitCode, 0);
    // Numbers stay put after a removal: 4 is still the fourth message posted, and 1, 3, 5 and 6
    // remain.
    EXPECT_EQ(Msgtool({"remove", area, "4"}).exitCode, 0);
    EXPECT_EQ(Msgtool({"mark", area, "5", "--set", "received"}).exitCode, 0);
    // At 3001 bytes this text is far longer than the 7-byte ones before it, so it differs in size
    // from those removed.
    post(std::string(3000, 'x') + "\n");
    const json result = CheckJson(area, 0);
    EXPECT_EQ(result["clean"], true) << format.name << " " << result.dump();
  }
}

// The test holds the lock as each format's writers do: a byte-range lock
// on the first byte (JAM, Squish), the peer's whole-file lock (Hudson).
TEST(MsgtoolCheck, ALockAnotherProcessHoldsIsToldAndGoneOnceItIsGiven) {
  // The first pair fixes the element type for the braced ones after it. Fido is left out, as it
  // keeps no lock.
  for (const auto& [kind, file] : {std::pair{'J', "base.jhr"}, {'S', "base.sqd"}, {'H', "hudson/msginfo.bbs"}}) {
    TempDir dir;
    hand_bases::Write(dir.path(), hand_bases::Of(kind));
    // Opened for writing too, because fcntl grants a write lock only on a descriptor open for
    // writing.
    const int fd = open((dir / file).c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    if (kind == 'H') {
      ASSERT_EQ(flock(fd, LOCK_EX), 0);
    } else {
      // The word struct is needed, since the function flock hides the type of the same name.
      struct flock lock {};
      lock.l_type = F_WRLCK;
      lock.l_whence = SEEK_SET;
      lock.l_start = 0;
      // Just the first byte; a length of 0 would lock to the end of the file, however far it
      // grows.
      lock.l_len = 1;
      // F_SETLK fails at once instead of waiting, so a lock that cannot be had ends the test
      // rather than hanging it.
      ASSERT_EQ(fcntl(fd, F_SETLK, &lock), 0);
    }
    const json held = CheckJson(hand_bases::AreaOf(kind, dir.path()), 1);
    // The base is otherwise whole, so the lock must be the only finding; the ASSERT also guards
    // the index on the next line.
    ASSERT_EQ(held["findings"].size(), 1u) << held.dump();
    EXPECT_EQ(held["findings"][0]["damage"], "lock-held") << kind;
    // Closing the descriptor gives up either kind of lock, so the same files must now pass with
    // exit code 0.
    close(fd);
    CheckJson(hand_bases::AreaOf(kind, dir.path()), 0);
  }
}

}  // namespace
