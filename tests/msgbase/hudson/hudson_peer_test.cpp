// Our writers and readers beside the independent Hudson peer (hpeer), whose
// writer takes only a whole-file lock on MSGINFO.BBS: processes on one base
// at once, bases it writes read as it leaves them, and what it reads of
// ours. msgtool and ptrreset run as the programs they are.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <sstream>

#include "helpers/child_process.h"
#include "helpers/peers.h"
#include "hudson_test_base.h"
#include "support/base_file.h"

namespace {

using namespace hudsontest;
using msgbase::HudsonBase;
using test_helpers::ExitCodeOf;
using test_helpers::GetU16;
using test_helpers::ProcessResult;
using test_helpers::ReadBytes;
using test_helpers::RunPeer;
using test_helpers::Spawn;
using test_helpers::TempDir;

// The CI size of a run, times TALLIMO_STRESS_SCALE (the 2,000 and
// 3,000 are scale 14 and 8).
int Scaled(int count) {
  // Unset, zero, negative or non-numeric settings all end at factor 1, since atoi gives 0 for text
  // that is no number. With the scale at 14, Scaled(150) is 2,100; with 8, Scaled(400) is 3,200.
  const char* scale = std::getenv("TALLIMO_STRESS_SCALE");
  const int factor = scale != nullptr ? std::atoi(scale) : 1;
  return count * (factor > 0 ? factor : 1);
}

// The peer waits for a busy base instead of giving up.
const std::map<std::string, std::string> kPeerWaits{{"HPEER_RETRY", "1000000"}, {"HPEER_TIME", "1700000000"}};

std::string Msgtool() { return test_helpers::BinaryDir() + "/tools/msgtool"; }

// The subject goes in on standard input as the message's text too, so a message can be told by
// either. `options` come after the fixed arguments, and the caller compares `out` with the number
// msgtool prints.
ProcessResult Post(const std::string& area, const std::vector<std::string>& options, const std::string& subject) {
  std::vector<std::string> args{"post", area, "--from", "Tool", "--to", "All", "--subject", subject};
  args.insert(args.end(), options.begin(), options.end());
  return test_helpers::RunProcessWithInput(Msgtool(), args, "/", subject + "\n", {{"LC_ALL", "C"}}, 120);
}

// Area(3, "/tmp/x") gives "hudson:3:/tmp/x/": the board stands before the folder, and the closing
// slash is added here, so `folder` comes without one.
std::string Area(int board, const std::string& folder) {
  return "hudson:" + std::to_string(board) + ":" + folder + "/";
}

// A peer run in the background; its exit code is the child's.
pid_t PeerInBackground(const std::string& peer, const std::vector<std::string>& args) {
  // Captured by value: the child works on its own copies of the peer's path and arguments,
  // whatever the caller does with its own afterwards.
  return Spawn([=] { return RunPeer(peer, args, "/", kPeerWaits, 300).exitCode; });
}

// A newline at the end of the text adds no empty last line: "1\n2\n" gives two lines. Tests that
// count lines as messages rest on this.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// hpeer dump: how many messages of each board the peer read back.
std::map<int, int> PeerCounts(const std::string& dump) {
  std::map<int, int> counts;
  for (const std::string& line : Lines(dump)) {
    const std::size_t at = line.find("{\"board\":");
    // Only a line that begins with the key counts, and the key is 9 characters long, so the
    // board's digits start at offset 9. A line that reports an error is left out, so a message the
    // peer could not read shows up as a count too low.
    if (at == 0 && line.find("\"error\"") == std::string::npos) ++counts[std::atoi(line.c_str() + 9)];
  }
  return counts;
}

// Every record file agrees with the others and with the counters: numbers
// distinct from 1 up, each board counted as the index holds it.
void ExpectWholeBase(const std::string& folder, const std::map<int, int>& boards) {
  // Call this once every writer has ended, since the files are read one after another. `boards`
  // must name each board that holds messages, with at least one message in all; a board given with
  // count 0 fails the comparison of the maps below.
  const Files f = ReadBase(folder);
  int total = 0;
  for (const auto& [board, count] : boards) total += count;
  const auto records = static_cast<std::size_t>(total);
  // An ASSERT, because the loop below indexes this many records of 3 bytes: the number in two
  // bytes, then the board in one.
  ASSERT_EQ(f.index.size(), 3 * records);
  EXPECT_EQ(f.headers.size(), 187 * records);
  EXPECT_EQ(f.names.size(), 36 * records);
  std::set<std::uint16_t> numbers;
  std::map<int, int> perBoard;
  for (std::size_t k = 0; k < records; ++k) {
    numbers.insert(GetU16(f.index, 3 * k));
    ++perBoard[f.index[3 * k + 2]];
    EXPECT_EQ(GetU16(f.headers, 187 * k), GetU16(f.index, 3 * k)) << "header and index agree at " << k;
  }
  EXPECT_EQ(numbers.size(), records) << "no number given twice";
  // As many distinct numbers as records, none zero, with the highest equal to the count, leave no
  // room for a gap: 308 such numbers ending at 308 are exactly 1 to 308.
  EXPECT_EQ(*numbers.rbegin(), total);
  EXPECT_EQ(perBoard, boards);
  EXPECT_EQ(GetU16(f.info, 2), total) << "highest";
  EXPECT_EQ(GetU16(f.info, 4), total) << "messageCount";
  // The counter of board b is the word at 4 + 2 * b: board 1 at offset 6, board 3 at offset 10.
  for (const auto& [board, count] : boards)
    EXPECT_EQ(GetU16(f.info, static_cast<std::size_t>(4 + 2 * board)), count) << board;
}

// The numbers a writer was told, one a line of the file.
std::vector<std::int32_t> ToldNumbers(const std::string& file) {
  const Bytes bytes = ReadBytes(file);
  std::vector<std::int32_t> numbers;
  for (const std::string& line : Lines(std::string(bytes.begin(), bytes.end())))
    numbers.push_back(std::atoi(line.c_str()));
  // Sorted so that the result can be compared directly with LiveNumbers, which gives the numbers
  // in ascending order.
  std::sort(numbers.begin(), numbers.end());
  return numbers;
}

// Our writer in a child process: `count` saves on `board`, the numbers it
// was told written to `report`, one a line. It waits for the lock in steps
// of a millisecond, not of a tenth of a second.
pid_t OurWriter(const std::string& folder, int board, int count, const std::string& report) {
  return Spawn([=] {
    // Set inside the child, so the policy holds for this writer and the test process keeps its
    // own.
    support::SetRetryPolicy(30000, 1);
    HudsonBase base;
    base.SetBasePath(PathOf(board, folder));
    if (base.OpenBase() != 0) return 2;
    std::string told;
    int failures = 0;
    for (int i = 0; i < count; ++i) {
      // A save that fails is counted and leaves no number in the report; the loop goes on, so one
      // failure does not hide how the later saves fare.
      if (SaveSimple(base, "Ours", "All", "ours " + std::to_string(i), "ours " + std::to_string(i) + "\r") != 0) {
        ++failures;
        continue;
      }
      told += std::to_string(base.GetNumber()) + "\n";
    }
    // Written once, after the last save, so the report is complete only when the child has ended.
    // Wait for its exit code before reading it.
    test_helpers::WriteText(report, told);
    return failures + (base.CloseBase() != 0 ? 1 : 0);
  });
}

TEST(HudsonBesideThePeer, ItsSavesAndOursAtOnceAreEachThereOnceAndReadByBoth) {
  TALLIMO_REQUIRE_PEER(peer, "hpeer");
  TempDir dir, reports;
  // Makes the base before any writer starts, so the three compete over saves and not over creating
  // the files. The temporary is gone at the end of the statement and holds nothing open across the
  // forks.
  OpenHudson(1, dir.path());
  // Each writer has a board to itself. Numbers run through the whole base and interleave as the
  // writers take turns, so the board is what tells whose message is whose.
  const int peerCount = Scaled(150), ourCount = Scaled(150), toolCount = 8;
  const pid_t peerRun = PeerInBackground(peer, {"post", dir.path(), "1", std::to_string(peerCount)});
  const pid_t ours = OurWriter(dir.path(), 2, ourCount, reports / "ours");
  const pid_t tools = Spawn([&] {
    std::string told;
    for (int i = 0; i < toolCount; ++i) {
      const ProcessResult r = Post(Area(3, dir.path()), {}, "tool " + std::to_string(i));
      if (r.exitCode != 0) return 1;
      // msgtool prints the number it gave and a newline, so the collected output already has the
      // one-a-line form ToldNumbers reads.
      told += r.out;
    }
    test_helpers::WriteText(reports / "tools", told);
    return 0;
  });
  EXPECT_EQ(ExitCodeOf(peerRun), 0);
  EXPECT_EQ(ExitCodeOf(ours), 0);
  EXPECT_EQ(ExitCodeOf(tools), 0);

  // At scale 1 this is 150 + 150 + 8 = 308 messages, numbered 1 to 308 over all three boards.
  ExpectWholeBase(dir.path(), {{1, peerCount}, {2, ourCount}, {3, toolCount}});
  const std::map<int, std::string> reported{{2, "ours"}, {3, "tools"}};
  for (const auto& [board, file] : reported) {
    auto base = OpenHudson(board, dir.path());
    EXPECT_EQ(LiveNumbers(*base), ToldNumbers(reports / file))
        << "board " << board << " holds every save reported there, once";
  }
  // The peer's run leaves no report of its numbers, so its board is checked by count alone.
  EXPECT_EQ(LiveNumbers(*OpenHudson(1, dir.path())).size(), static_cast<std::size_t>(peerCount));
  const ProcessResult dump = RunPeer(peer, {"dump", dir.path()}, "/");
  EXPECT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_EQ(PeerCounts(dump.out), (std::map<int, int>{{1, peerCount}, {2, ourCount}, {3, toolCount}}));
}

TEST(HudsonBesideThePeer, EightPostingProgramsAtOnceAllSaveEachOnce) {
  TempDir dir;
  OpenHudson(1, dir.path());
  std::vector<pid_t> posts;
  for (int i = 0; i < 8; ++i) {
    // All eight are started before the first is waited for, so that they meet at the lock.
    posts.push_back(Spawn([&, i] { return Post(Area(1, dir.path()), {}, "post " + std::to_string(i)).exitCode; }));
  }
  int failed = 0;
  for (pid_t post : posts) failed += ExitCodeOf(post) != 0 ? 1 : 0;
  EXPECT_EQ(failed, 0);
  ExpectWholeBase(dir.path(), {{1, 8}});
}

// ---- readers change nothing ----

TEST(HudsonBesideThePeer, OpeningAndPtrresetBesideItsSavesCutNothingOff) {
  TALLIMO_REQUIRE_PEER(peer, "hpeer");
  TempDir dir;
  ASSERT_EQ(SaveSimple(*OpenHudson(1, dir.path()), "Ours", "All", "before", "there before\r"), 0);
  ResetBoard reset(dir.path());
  const int peerCount = Scaled(400);
  const pid_t peerRun = PeerInBackground(peer, {"post", dir.path(), "1", std::to_string(peerCount)});
  int opens = 0, failedOpens = 0, resets = 0, failedResets = 0;
  int status = 0;
  pid_t ended = 0;
  // WNOHANG gives 0 while the peer still runs, its pid once it has ended, and -1 on an error. The
  // last two both end the loop, and the ASSERT after it tells them apart. The child is reaped
  // here, so its status must be taken from `status` and cannot be waited for again.
  while ((ended = waitpid(peerRun, &status, WNOHANG)) == 0) {
    HudsonBase base;
    base.SetBasePath(PathOf(1, dir.path()));
    failedOpens += base.OpenBase() != 0 ? 1 : 0;
    base.GetHighestNumber();
    base.CloseBase();
    ++opens;
    // ptrreset runs at the 20th open, the 40th and so on. A peer that finished before the 20th
    // would leave it untried, which the check on `resets` below reports.
    if (opens % 20 == 0) {
      failedResets += reset.Run().exitCode != 0 ? 1 : 0;
      ++resets;
    }
  }
  ASSERT_EQ(ended, peerRun);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the peer saved all";
  EXPECT_GT(resets, 0) << "ptrreset ran while the peer saved";
  EXPECT_EQ(failedOpens, 0) << "of " << opens;
  EXPECT_EQ(failedResets, 0) << "of " << resets;
  // One more than the peer saved: our own message from before its run must still be there.
  ExpectWholeBase(dir.path(), {{1, peerCount + 1}});
  const ProcessResult info = RunPeer(peer, {"info", dir.path()}, "/");
  EXPECT_EQ(info.exitCode, 0) << info.err;
  // The newline in the searched text ends the number, so 401 cannot match the start of 4010.
  EXPECT_NE(info.out.find("board 1: " + std::to_string(peerCount + 1) + "\n"), std::string::npos) << info.out;
}

// A base with messages of both writers and, last, a save of ours cut short
// before its index record: every reading program leaves each byte of it as
// it was; the next change takes the cut save away.
TEST(HudsonBesideThePeer, ReadersLeaveEveryByteAndAChangeClearsASaveCutShort) {
  TALLIMO_REQUIRE_PEER(peer, "hpeer");
  TempDir dir;
  ASSERT_EQ(SaveSimple(*OpenHudson(1, dir.path()), "Ours", "Sysop", "first", "ours\r"), 0);
  ASSERT_EQ(RunPeer(peer, {"post", dir.path(), "1", "2"}, "/", kPeerWaits).exitCode, 0);
  Files cut = ReadBase(dir.path());
  HeaderSpec spec;
  // Our save took 1 and the peer's two took 2 and 3.
  spec.number = 4;  // the number after the highest
  spec.board = 1;
  // Blocks are 256 bytes and counted from 0, so the old size in blocks is the first block after
  // the existing text. It must be taken before the text grows below.
  spec.firstBlock = static_cast<std::uint16_t>(cut.text.size() / 256);
  spec.blockCount = 1;
  // Text, header and name are appended, while the index and the information record stay as they
  // were. The fourth message therefore has its data but no index record.
  Append(cut.text, TextBlocks("cut\r"));
  Append(cut.headers, HeaderRecord(spec));
  Append(cut.names, NameEntry("All"));
  WriteBase(dir.path(), cut);
  const auto listing = test_helpers::ListDir(dir.path());

  {
    // The block ends this reader before the programs run and before the files are compared, so
    // whatever closing does is covered by the comparison too.
    auto base = OpenHudson(1, dir.path());
    EXPECT_EQ(LiveNumbers(*base), (std::vector<std::int32_t>{1, 2, 3}));
    for (base->GoToNumber(0); base->OnMessage(); base->GoNext()) {
      base->ReadHeader();
      base->BeginText();
      while (!base->TextEnded()) base->NextLine(79);
    }
    base->FirstAddressedTo("Sysop", "");
    EXPECT_TRUE(base->AddressedToFound());
    EXPECT_EQ(base->CountActive(), 3);
    EXPECT_EQ(base->GetLowestNumber(), 1);
    // 3 and not 4: the header of the cut save does not count as a message.
    EXPECT_EQ(base->GetHighestLiveNumber(), 3);
    EXPECT_EQ(base->LoadLastRead(0), 0);
    EXPECT_EQ(base->CloseBase(), 0);
  }
  EXPECT_EQ(ResetBoard(dir.path()).Run().exitCode, 0);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{"info", Area(1, dir.path())},
                                             {"list", Area(1, dir.path())},
                                             {"read", Area(1, dir.path()), "2"},
                                             {"search", Area(1, dir.path()), "Sysop"}}) {
    const ProcessResult r = test_helpers::RunProcess(Msgtool(), args, "/", {{"LC_ALL", "C"}}, 60);
    EXPECT_EQ(r.exitCode, 0) << args[0] << ": " << r.err;
  }
  const Files now = ReadBase(dir.path());
  EXPECT_EQ(now.info, cut.info);
  EXPECT_EQ(now.index, cut.index);
  EXPECT_EQ(now.names, cut.names);
  EXPECT_EQ(now.headers, cut.headers);
  EXPECT_EQ(now.text, cut.text);
  EXPECT_EQ(test_helpers::ListDir(dir.path()), listing) << "nothing made or removed";

  auto writer = OpenHudson(1, dir.path());
  ASSERT_EQ(SaveSimple(*writer, "Ours", "All", "next", "next\r"), 0);
  // The cut save's number is given out again, as the index never held it.
  EXPECT_EQ(writer->GetNumber(), 4);
  writer.reset();
  // Four records in each file show that the leftovers went: MSGHDR.BBS holds 4 * 187 = 748 bytes,
  // where a kept cut header would make it 935.
  ExpectWholeBase(dir.path(), {{1, 4}});
}

// ---- the lowest number ----

TEST(HudsonBesideThePeer, ABaseWhoseLowestWordIs0StartsAtItsFirstMessage) {
  TALLIMO_REQUIRE_PEER(peer, "hpeer");
  TempDir dir;
  ASSERT_EQ(RunPeer(peer, {"post", dir.path(), "4", "30"}, "/", kPeerWaits).exitCode, 0);
  ASSERT_EQ(GetU16(ReadBytes(dir / "msginfo.bbs"), 0), 0) << "the peer leaves the lowest word at 0";
  auto base = OpenHudson(4, dir.path());
  // The stored word is passed on as it stands, while GetLowestNumber gives the number of the first
  // message there is.
  EXPECT_EQ(base->GetInfoLowNumber(), 0);
  EXPECT_EQ(base->GetLowestNumber(), 1);
  for (std::int32_t asked : {0, 1}) {
    base->GoToNumber(asked);
    ASSERT_TRUE(base->OnMessage()) << asked;
    base->ReadHeader();
    EXPECT_EQ(base->GetNumber(), 1) << asked;
  }
  const ProcessResult list =
      test_helpers::RunProcess(Msgtool(), {"list", Area(4, dir.path())}, "/", {{"LC_ALL", "C"}}, 60);
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(Lines(list.out).size(), 30u) << list.out;
}

// Built by hand: 4 removed, 5 to 7 live on board 1, 8 on board 2, and the
// lowest word 0. The lowest is the index's, of every board.
TEST(HudsonBesideThePeer, TheLowestNumberIsTheLowestLiveOneOfTheIndex) {
  BaseBuilder b;
  // Number 5 is on board 2, and the two messages after it go on as 6 and 7 on board 1. The lowest
  // live number of the base, 5, thus differs from the first of the opened board, 6.
  b.Add(1, "All", "four", "x\r", true, 4);
  b.Add(2, "All", "five", "x\r", false, 5);
  b.Add(1, "All", "six", "x\r");
  b.Add(1, "All", "seven", "x\r");
  Files files = b.Done();
  test_helpers::PutU16(files.info, 0, 0);
  TempDir dir;
  WriteBase(dir.path(), files);
  auto base = OpenHudson(1, dir.path());
  EXPECT_EQ(base->GetLowestNumber(), 5);
  // Numbers below the range, the removed 4's neighbourhood and another board's 5 all lead forward
  // to the next live message of this board.
  for (std::int32_t asked : {-5, 0, 1, 5, 6}) {
    base->GoToNumber(asked);
    base->ReadHeader();
    EXPECT_EQ(base->GetNumber(), 6) << asked << ": the first of board 1";
  }
}

// ---- mail for export ----

TEST(HudsonBesideThePeer, MailPostedOrMarkedForExportIsFlaggedAndListedAsTossersExpect) {
  TALLIMO_REQUIRE_PEER(peer, "hpeer");
  TempDir dir;
  const std::string area = Area(1, dir.path());
  OpenHudson(1, dir.path());
  ASSERT_EQ(Post(area, {"--kind", "echo", "--local", "--no-origin"}, "echo").out, "1\n");
  ASSERT_EQ(Post(area, {"--kind", "net", "--local", "--dest", "2:200/1"}, "net").out, "2\n");
  ASSERT_EQ(Post(area, {"--local"}, "local").out, "3\n");
  // Reads the file anew at each call, so it shows what the program just run left on disk. `place`
  // counts headers from 0: message 3 is place 2, its flag byte at 187 * 2 + 24 = 398.
  auto flags = [&](int place) { return ReadBytes(dir / "MSGHDR.BBS").at(static_cast<std::size_t>(187 * place + 24)); };
  EXPECT_EQ(flags(0), 0x60) << "local, echo mail not yet moved";
  EXPECT_EQ(flags(1), 0x46) << "local, net mail, not yet sent";
  EXPECT_EQ(flags(2), 0x40);
  // Both lists hold places, not numbers, as two bytes with the low one first: message 1 is listed
  // as 0, message 2 as 1.
  EXPECT_EQ(ReadBytes(dir / "ECHOMAIL.BBS"), (Bytes{0, 0}));
  EXPECT_EQ(ReadBytes(dir / "NETMAIL.BBS"), (Bytes{1, 0}));

  auto mark = [&](const std::string& number, const std::string& how) {
    const ProcessResult r =
        test_helpers::RunProcess(Msgtool(), {"mark", area, number, how, "echo-pending"}, "/", {}, 60);
    EXPECT_EQ(r.exitCode, 0) << r.err;
  };
  mark("3", "--set");
  EXPECT_EQ(flags(2), 0x60);
  EXPECT_EQ(ReadBytes(dir / "ECHOMAIL.BBS"), (Bytes{0, 0, 2, 0}));
  mark("2", "--clear");
  // For net mail the same "echo-pending" word acts on another bit: 0x46 loses 0x02, where the echo
  // mail above gained 0x20.
  EXPECT_EQ(flags(1), 0x44);
  mark("2", "--set");
  EXPECT_EQ(flags(1), 0x46);
  // Clearing left the old entry in the list, so setting the flag again appends place 1 a second
  // time.
  EXPECT_EQ(ReadBytes(dir / "NETMAIL.BBS"), (Bytes{1, 0, 1, 0}));
  mark("2", "--set");
  EXPECT_EQ(ReadBytes(dir / "NETMAIL.BBS"), (Bytes{1, 0, 1, 0})) << "listed once while it waits";

  const ProcessResult dump = RunPeer(peer, {"dump", dir.path()}, "/");
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  std::map<int, int> attributes;
  for (const std::string& line : Lines(dump.out)) {
    const std::size_t number = line.find("\"msgnum\":"), attr = line.find("\"msg_attr\":");
    if (number != std::string::npos && attr != std::string::npos) {
      // The offsets are the lengths of the two keys, 9 and 11 characters, so each atoi starts at
      // the value.
      attributes[std::atoi(line.c_str() + number + 9)] = std::atoi(line.c_str() + attr + 11);
    }
  }
  EXPECT_EQ(attributes, (std::map<int, int>{{1, 0x60}, {2, 0x46}, {3, 0x60}}));

  // The peer's own echo mail reads as waiting.
  ASSERT_EQ(RunPeer(peer, {"post", "--echo", dir.path(), "1", "1"}, "/", kPeerWaits).exitCode, 0);
  // Opened after the peer's post, whose message is the fourth of the base.
  auto base = OpenHudson(1, dir.path());
  base->GoToNumber(4);
  base->ReadHeader();
  EXPECT_TRUE(base->HasEchoPending());
  base->GoToNumber(3);
  base->ReadHeader();
  base->MarkEchoPending(false);
  EXPECT_FALSE(base->HasEchoPending());
}

}  // namespace
