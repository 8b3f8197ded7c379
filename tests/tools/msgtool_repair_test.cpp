// msgtool check --repair over hand-made damaged bases: what needs no guess
// is mended, the old files kept as *.bak, the base clean afterwards and
// read by the peers and by msgtool; what cannot be mended is left, byte for
// byte.
#include <gtest/gtest.h>
#include <strings.h>

#include <functional>
#include <string>

#include "helpers/msgtool_runner.h"
#include "helpers/test_board.h"
#include "tools/hand_bases.h"
#include "tools/peer_dump.h"

namespace {

using hand_bases::Files;
using test_helpers::Bytes;
using test_helpers::Msgtool;
using test_helpers::ProcessResult;
using test_helpers::PutU16;
using test_helpers::PutU32;
using test_helpers::TempDir;

// Bases are held as bytes under their file names, so that damage can be done at chosen offsets
// before anything is written to disk. The table kCases pairs such damage with the outcome wanted,
// and one parameterised test takes every row along the same path: check fails, the repair
// succeeds, check passes, and the backups equal the damaged bytes. Listed then asks msgtool which
// messages are left. The plain tests at the end cover damage that stays, a backup name already in
// use and a base with nothing to mend.
std::vector<int> Listed(const std::string& area) {
  std::vector<int> numbers;
  for (const auto& object : test_helpers::JsonLines(Msgtool({"list", area, "--json"}).out)) {
    numbers.push_back(object["number"].get<int>());
  }
  return numbers;
}

// One row of the table. The damage function gets all files of the base, since a case may need
// several of them to disagree; the name becomes part of the googletest name, so it must be unique
// and made of letters, digits or underscores.
struct RepairCase {
  const char* name;
  char kind;
  std::function<void(Files&)> damage;
  std::vector<int> numbers;  // the messages there afterwards
  const char* mended;        // a part of what the repair says it changed
};

std::string Name(const ::testing::TestParamInfo<RepairCase>& info) { return info.param.name; }

const RepairCase kCases[] = {
    {"JamIndexRecordRebuiltFromItsHeaderAndTheCountMadeRight",
     'J',
     [](Files& f) {
       // Index records are 8 bytes with the header's offset in the second half, so 12 is the
       // offset kept for message 2 (8 + 4).
       PutU32(f["base.jdx"], 12, 5000);
       PutU32(f["base.jhr"], 12, 5);
     },
     {1, 2, 3},
     "ActiveCount 5 made 3"},
    {"JamHeaderNamedTwiceGivesEachNumberItsOwn",
     'J',
     [](Files& f) { PutU32(f["base.jdx"], 20, 1111); },
     {1, 2, 3},
     "the index rebuilt from the headers: 3 records, 3 live"},
    {"JamPartRecordCutOff",
     'J',
     [](Files& f) {
       // 20 bytes are two whole records of 8 and half of a third. The count in the base header is
       // set to 2 to agree with the whole ones, and message 3 is not expected back.
       f["base.jdx"].resize(20);
       PutU32(f["base.jhr"], 12, 2);
     },
     {1, 2},
     "the index rebuilt from the headers: 2 records"},
    {"SquishChainRelinkedFromTheIndexAndCounted",
     'S',
     [](Files& f) {
       // The frames begin at 256, 528 and 800. Here the middle frame's link to the one before it
       // points forward to 800, the base header names 528 as the last frame, and the count says 2,
       // so neither the chain nor the count can be relied on and the index has to give the order.
       PutU32(f["base.sqd"], 528 + 8, 800);
       PutU32(f["base.sqd"], 108, 528);
       PutU32(f["base.sqd"], 4, 2);
     },
     {1, 2, 3},
     "the message chain relinked in the index's order"},
    {"SquishNextIdAboveTheNumbers", 'S', [](Files& f) { PutU32(f["base.sqd"], 20, 2); }, {1, 2, 3}, "NextId 2 made 4"},
    {"SquishEndOfFramesPastTheFrames",
     'S',
     [](Files& f) { PutU32(f["base.sqd"], 120, 800); },
     {1, 2, 3},
     "EndOfFrames 800 made 1072"},
    {"SquishDamagedFreeChainEmptied",
     'S',
     [](Files& f) { PutU32(f["base.sqd"], 112, 5000); },
     {1, 2, 3},
     "the free chain emptied"},
    {"SquishPartRecordCutOff", 'S', [](Files& f) { f["base.sqi"].resize(40); }, {1, 2, 3}, "cut off"},
    {"HudsonIndexRebuiltFromTheHeadersAndRecounted",
     'H',
     [](Files& f) {
       // Index records are 3 bytes, so offset 3 is the number of the second message. In msginfo
       // the total stands at 4 and the counts by board begin at 6, which makes 18 the count of
       // board 7 (6 + 6 * 2).
       PutU16(f["hudson/msgidx.bbs"], 3, 7);
       PutU16(f["hudson/msginfo.bbs"], 4, 9);
       PutU16(f["hudson/msginfo.bbs"], 18, 1);
     },
     {1, 2, 3},
     "rebuilt from the headers, 3 records"},
    {"HudsonNameEntryOfTheReceiver",
     'H',
     [](Files& f) { f["hudson/msgtoidx.bbs"][37] = 'E'; },
     {1, 2, 3},
     "rebuilt from the headers"},
    {"HudsonExportEntryPastTheRecordsDropped",
     'H',
     [](Files& f) {
       // Entries are 2 bytes each: the first, 1, lies within the three records, while the second,
       // 5, lies past them and is the one to be dropped.
       PutU16(f["hudson/echomail.bbs"], 0, 1);
       PutU16(f["hudson/echomail.bbs"], 2, 5);
     },
     {1, 2, 3},
     "the entries past the last record dropped"},
    // A header past the index, above the highest: a save cut short.
    {"HudsonHeaderOfASaveCutShortDropped",
     'H',
     [](Files& f) {
       Bytes& hdr = f["hudson/msghdr.bbs"];
       hdr.insert(hdr.end(), hdr.begin() + 374, hdr.begin() + 561);
       // Three headers of 187 bytes end at 561, so this is the number of the fourth.
       PutU16(hdr, 561, 4);
     },
     {1, 2, 3},
     "cut to 3 whole headers"},
};

class MsgtoolRepairTest : public ::testing::TestWithParam<RepairCase> {
 protected:
  TempDir dir_;
};

TEST_P(MsgtoolRepairTest, MendsKeepingTheOldFilesAndLeavesABaseCheckFindsCleanAndThePeersRead) {
  const RepairCase& c = GetParam();
  const std::string area = hand_bases::AreaOf(c.kind, dir_.path());
  Files files = hand_bases::Of(c.kind);
  // The damage goes into the copy in memory, which is not changed again: further down it is what
  // the backups are compared with.
  c.damage(files);
  hand_bases::Write(dir_.path(), files);
  // Shows that a plain check sees the damage; without this a case that breaks nothing could pass
  // for a repair.
  ASSERT_EQ(Msgtool({"check", area}).exitCode, 1);
  const ProcessResult r = Msgtool({"check", "--repair", area});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find(c.mended), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("after the repair: clean\n"), std::string::npos) << r.out;
  EXPECT_EQ(Msgtool({"check", area}).exitCode, 0);
  // Every file changed is kept as it was, under its name and .bak.
  int kept = 0;
  // Which files a repair rewrites differs from case to case, so a file without a .bak is passed
  // over here, and the count afterwards makes sure that at least one was kept.
  for (const auto& [name, bytes] : files) {
    if (test_helpers::Exists(dir_ / (name + ".bak"))) {
      ++kept;
      EXPECT_EQ(test_helpers::ReadBytes(dir_ / (name + ".bak")), bytes) << name;
      EXPECT_NE(r.out.find("kept: " + dir_.path() + "/" + name + ".bak\n"), std::string::npos) << r.out;
    }
  }
  EXPECT_GE(kept, 1);
  EXPECT_EQ(Listed(area), c.numbers);
  TALLIMO_REQUIRE_PEER(peer, peer_dump::PeerOf(c.kind));
  // The peers are held to the number of messages, not to which ones. Hudson is opened by its
  // folder, the others by the base name without extension.
  EXPECT_EQ(peer_dump::Messages(peer, c.kind, dir_ / (c.kind == 'H' ? "hudson" : "base")).size(), c.numbers.size());
}

INSTANTIATE_TEST_SUITE_P(HandMade, MsgtoolRepairTest, ::testing::ValuesIn(kCases), Name);

TEST(MsgtoolRepair, WhatCannotBeMendedWithoutAGuessIsLeftByteForByte) {
  TempDir dir;
  Files files = hand_bases::Jam();
  // The header of message 3 begins at 1198 and holds its text length 64 bytes in. A length of 1000
  // cannot fit a text file of 24 bytes, and nothing else in the base tells the right one.
  PutU32(files["base.jhr"], 1198 + 64, 1000);
  hand_bases::Write(dir.path(), files);
  const auto before = test_helpers::Snapshot(dir.path());
  const ProcessResult r = Msgtool({"check", "--repair", hand_bases::AreaOf('J', dir.path())});
  EXPECT_EQ(r.exitCode, 1) << r.err;
  EXPECT_EQ(r.out,
            dir.path() + "/base.jhr:1198: no-text: the text of 3 lies past the end of " + dir.path() +
                "/base.jdt (24 bytes)\nafter the repair: 1 damage found, 0 of them mendable by check --repair\n");
  EXPECT_EQ(test_helpers::Snapshot(dir.path()), before);
}

TEST(MsgtoolRepair, ABackupNameThatIsTakenIsLeftAndTheNextFreeOneMade) {
  TempDir dir;
  Files files = hand_bases::Squish();
  PutU32(files["base.sqd"], 4, 7);
  // Takes the first backup name beforehand, so the repair has to go on to base.sqd.1.bak and leave
  // these three bytes alone.
  files["base.sqd.bak"] = Bytes{'o', 'l', 'd'};
  hand_bases::Write(dir.path(), files);
  const ProcessResult r = Msgtool({"check", "--repair", "--json", hand_bases::AreaOf('S', dir.path())});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  const auto objects = test_helpers::JsonLines(r.out);
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_EQ(objects[0]["backups"], nlohmann::json::array({dir.path() + "/base.sqd.1.bak"}));
  EXPECT_EQ(objects[0]["changes"], nlohmann::json::array({dir.path() + "/base.sqd: MessageCount 7 made 3"}));
  EXPECT_EQ(objects[0]["clean"], true);
  EXPECT_EQ(test_helpers::ReadBytes(dir / "base.sqd.bak"), (Bytes{'o', 'l', 'd'}));
  // The new backup holds the damaged file, with the count still 7.
  EXPECT_EQ(test_helpers::ReadBytes(dir / "base.sqd.1.bak"), files["base.sqd"]);
}

TEST(MsgtoolRepair, ACleanBaseIsLeftAsItIsWithoutBackups) {
  for (char kind : {'J', 'S', 'H'}) {
    // A new folder for each format, so the snapshots compare one base at a time.
    TempDir dir;
    hand_bases::Write(dir.path(), hand_bases::Of(kind));
    const auto before = test_helpers::Snapshot(dir.path());
    const ProcessResult r = Msgtool({"check", "--repair", hand_bases::AreaOf(kind, dir.path())});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.out, "after the repair: clean\n");
    EXPECT_EQ(test_helpers::Snapshot(dir.path()), before) << kind;
  }
}

}  // namespace
