// Hudson bases damaged by hand, at literal offsets: what every walk, read
// and command reports over them, and that readers leave every byte.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <numeric>
#include <sstream>

#include "helpers/child_process.h"
#include "hudson_test_base.h"

namespace {

using namespace hudsontest;
using test_helpers::ProcessResult;
using test_helpers::ReadBytes;
using test_helpers::RunProcess;
using test_helpers::TempDir;
using test_helpers::WriteBytes;

std::string Msgtool() { return test_helpers::BinaryDir() + "/tools/msgtool"; }
std::string Area(const std::string& folder) { return "hudson:1:" + folder + "/"; }

ProcessResult Tool(const std::vector<std::string>& args) {
  return RunProcess(Msgtool(), args, "/", {{"LC_ALL", "C"}}, 60);
}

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
  for (std::uint16_t n : numbers)
    b.Add(1, "To " + std::to_string(n), "Subject " + std::to_string(n), "text " + std::to_string(n) + "\r", false, n);
  Files files = b.Done();
  // Written by hand: offset 0 the lowest word, 2 the highest, 4 messageCount, 6 board 1.
  files.info = Bytes(406, 0);
  test_helpers::PutU16(files.info, 0, lowestWord);
  test_helpers::PutU16(files.info, 2, *std::max_element(numbers.begin(), numbers.end()));
  test_helpers::PutU16(files.info, 4, static_cast<std::uint16_t>(numbers.size()));
  test_helpers::PutU16(files.info, 6, static_cast<std::uint16_t>(numbers.size()));
  return files;
}

// Read in small pieces (see ATextClaimingFarMore...).
std::size_t HashOfFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::size_t hash = 0;
  std::string piece(65536, '\0');
  while (in.read(piece.data(), static_cast<std::streamsize>(piece.size())) || in.gcount() > 0) {
    hash = hash * 1000003u ^
           std::hash<std::string_view>{}(std::string_view(piece.data(), static_cast<std::size_t>(in.gcount())));
  }
  return hash;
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

// Another program packs the base while a walk is on it: the records move
// to other places. The walk goes on by number from where it stood and
// lands on each message at its new place.
TEST(HudsonDamagedBase, AWalkGoesOnByNumberOverAnIndexAnotherProgramWroteAnew) {
  TempDir dir;
  BaseBuilder before;
  for (int n = 1; n <= 5; ++n) before.Add(1, "All", "Subject " + std::to_string(n), "x\r");
  WriteBase(dir.path(), before.Done());
  auto base = OpenHudson(1, dir.path());
  base->GoToNumber(2);
  ASSERT_EQ(base->GetPlace(), 1);
  BaseBuilder packed;  // 1 and 3 gone, the rest moved up
  for (std::uint16_t n : {2, 4, 5}) packed.Add(1, "All", "Subject " + std::to_string(n), "x\r", false, n);
  WriteBase(dir.path(), packed.Done());
  std::vector<std::pair<std::int32_t, std::int32_t>> seen;  // number, place
  for (base->GoNext(); base->OnMessage(); base->GoNext()) {
    base->ReadHeader();
    seen.emplace_back(base->GetNumber(), base->GetPlace());
  }
  EXPECT_EQ(seen, (std::vector<std::pair<std::int32_t, std::int32_t>>{{4, 1}, {5, 2}}));
}

// Headers whose text claims the most a header can (65,535 blocks): over a
// sparse MSGTXT.BBS that holds them all, and from a first block near the
// end of it. The body is read a window at a time and only as far as the
// file holds it: `read` costs no more memory than for a one-block text,
// `list` reads no text, and a text cut short by the file is told (1111).
TEST(HudsonDamagedBase, ATextClaimingFarMoreThanTheFileHoldsIsReadInPiecesAsFarAsItGoes) {
  TempDir dir;
  BaseBuilder b;
  for (int n = 1; n <= 3; ++n) b.Add(1, "All", "Subject " + std::to_string(n), "");
  Files files = b.Done();
  // Header k at 187 * k: firstBlock at offset 8, blockCount at 10.
  const std::pair<std::uint16_t, std::uint16_t> texts[] = {{0, 0xFFFF}, {0xFFF0, 0xFFFF}, {0, 1}};
  for (std::size_t k = 0; k < 3; ++k) {
    test_helpers::PutU16(files.headers, 187 * k + 8, texts[k].first);
    test_helpers::PutU16(files.headers, 187 * k + 10, texts[k].second);
  }
  files.text = TextBlocks("hello\r");
  WriteBase(dir.path(), files);
  const std::string textFile = dir.path() + "/MSGTXT.BBS";
  ASSERT_EQ(::truncate(textFile.c_str(), 0xFFFF * 256), 0);  // sparse: 65,535 blocks, one written

  // The programs first: a program's peak memory counts what the test
  // process held when it forked it.
  const std::size_t before = HashOfFile(textFile);
  const ProcessResult oneBlock = Tool({"read", Area(dir.path()), "3"});
  const ProcessResult whole = Tool({"read", Area(dir.path()), "1"});
  const ProcessResult cut = Tool({"read", Area(dir.path()), "2"});
  const ProcessResult list = Tool({"list", Area(dir.path())});
  EXPECT_EQ(oneBlock.exitCode, 0) << oneBlock.err;
  EXPECT_EQ(whole.exitCode, 0) << whole.err;
  EXPECT_NE(whole.out.find("\nhello\n"), std::string::npos) << whole.out;
  EXPECT_EQ(cut.exitCode, 1);
  EXPECT_EQ(cut.err, "msgtool: read: " + textFile + " is damaged at offset " + std::to_string(0xFFFF * 256) +
                         ": the file ends inside the message's text (status 1111)\n");
  EXPECT_EQ(list.exitCode, 0) << list.err;
  EXPECT_EQ(ListedNumbers(list.out), (std::vector<std::int32_t>{1, 2, 3}));
  // 16 MiB claimed and present cost less than 4 MiB over one block.
  EXPECT_LT(whole.peakKilobytes, oneBlock.peakKilobytes + 4096);
  EXPECT_LT(list.peakKilobytes, oneBlock.peakKilobytes + 4096);
  EXPECT_EQ(HashOfFile(textFile), before) << "readers change nothing";

  auto base = OpenHudson(1, dir.path());
  const std::pair<std::uint16_t, std::string> read[] = {{0, "hello\r"}, {1111, ""}, {0, "hello\r"}};
  for (int n = 1; n <= 3; ++n) {
    SCOPED_TRACE(n);
    base->GoToNumber(n);
    base->ReadHeader();
    base->BeginText();
    EXPECT_EQ(base->LastStatus(), read[n - 1].first);
    std::string text;
    while (!base->TextEnded() && text.size() < 100) text += base->NextChar();
    EXPECT_EQ(text, read[n - 1].second);
  }
}

const char* const kFive[] = {"MSGHDR.BBS", "MSGIDX.BBS", "MSGINFO.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"};

// A finished empty base, by hand: five files, the information record with
// the lowest number 1 at offset 0 and nothing else.
void ExpectEmptyBase(const std::string& folder) {
  EXPECT_EQ(test_helpers::ListDir(folder), std::vector<std::string>(std::begin(kFive), std::end(kFive)));
  Bytes info(406, 0);
  info[0] = 1;
  EXPECT_EQ(ReadBytes(folder + "/MSGINFO.BBS"), info);
  for (const char* name : {"MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"}) {
    EXPECT_TRUE(ReadBytes(folder + "/" + name).empty()) << name;
  }
}

// What a create cut short leaves (a fault at the first file, after three,
// before the information record, or in its write): only empty files of
// the base, some missing. OpenBase and CreateBase finish it, ptrreset's
// first run over it succeeds, and copy and post save into it. A present
// file that holds a byte is a base holding something: left as it is.
TEST(HudsonDamagedBase, ABaseACreateLeftHalfMadeIsFinishedByTheNextOpenOrCreate) {
  struct Case {
    const char* what;
    std::vector<const char*> empty;  // the files there, each empty
  };
  const Case cases[] = {
      {"only MSGIDX.BBS", {"MSGIDX.BBS"}},
      {"three record files", {"MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS"}},
      {"no MSGINFO.BBS", {"MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS"}},
      {"MSGINFO.BBS empty", {"MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS", "MSGINFO.BBS"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto halfMade = [&c](const TempDir& dir) {
      for (const char* name : c.empty) WriteBytes(dir / name, {});
    };
    {
      TempDir dir;
      halfMade(dir);
      msgbase::HudsonBase base;
      base.SetBasePath(PathOf(1, dir.path()));
      ASSERT_EQ(base.OpenBase(), 0);
      EXPECT_EQ(base.GetHighestNumber(), 0);
      ExpectEmptyBase(dir.path());
      EXPECT_EQ(SaveSimple(base, "A", "B", "first", "x\r"), 0);
      EXPECT_EQ(base.GetNumber(), 1);
    }
    {
      TempDir dir;
      halfMade(dir);
      msgbase::HudsonBase base;
      base.SetBasePath(PathOf(1, dir.path()));
      EXPECT_EQ(base.CreateBase(0, 0), 0);
      ExpectEmptyBase(dir.path());
    }
    {
      TempDir dir;
      halfMade(dir);
      ResetBoard reset(dir.path());
      const ProcessResult run = reset.Run();
      EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
      EXPECT_NE(run.out.find("Done."), std::string::npos) << run.out;
      ExpectEmptyBase(dir.path());
      const ProcessResult post = test_helpers::RunProcessWithInput(
          Msgtool(), {"post", Area(dir.path()), "--from", "A", "--to", "B", "--subject", "s"}, "/", "text\n",
          {{"LC_ALL", "C"}}, 60);
      EXPECT_EQ(post.exitCode, 0) << post.err;
      EXPECT_EQ(post.out, "1\n");
    }
    {
      TempDir source, dir;
      ASSERT_EQ(SaveSimple(*OpenHudson(1, source.path()), "A", "B", "copied", "x\r"), 0);
      halfMade(dir);
      const ProcessResult copy = Tool({"copy", Area(source.path()), Area(dir.path())});
      EXPECT_EQ(copy.exitCode, 0) << copy.err;
      EXPECT_EQ(copy.out, "copied 1 messages\n");
      EXPECT_EQ(ReadBytes(dir / "MSGIDX.BBS"), IndexRecord(1, 1));
    }
  }
  // One index record in the only file: a base holding something.
  TempDir dir;
  WriteBytes(dir / "MSGIDX.BBS", IndexRecord(1, 1));
  msgbase::HudsonBase base;
  base.SetBasePath(PathOf(1, dir.path()));
  EXPECT_EQ(base.OpenBase(), msgbase::hudson::kBaseInconsistent);
  EXPECT_EQ(base.CreateBase(0, 0), msgbase::status::kBaseHoldsMessages);
  EXPECT_EQ(test_helpers::ListDir(dir.path()), std::vector<std::string>{"MSGIDX.BBS"});
  EXPECT_EQ(ReadBytes(dir / "MSGIDX.BBS"), IndexRecord(1, 1));
}

// Finishing goes by the files as they are under both locks: a writer that
// holds MSGINFO.BBS's whole-file lock (as other Hudson software takes it)
// and finishes the base with a message meanwhile keeps its message, and
// the open takes the base as that writer left it.
TEST(HudsonDamagedBase, FinishingWaitsForTheLockAndLeavesABaseAnotherWriterFinished) {
  TempDir dir;
  for (const char* name : kFive) WriteBytes(dir / name, {});
  BaseBuilder b;
  b.Add(1, "All", "theirs", "x\r");
  const Files theirs = b.Done();
  const std::string ready = dir / "ready";
  const pid_t writer = test_helpers::Spawn([&] {
    const int fd = ::open((dir / "MSGINFO.BBS").c_str(), O_RDWR);
    if (fd < 0 || ::flock(fd, LOCK_EX) != 0) return 2;
    test_helpers::WriteText(ready, "1");
    ::usleep(300000);
    WriteBase(dir.path(), theirs);
    ::close(fd);
    return 0;
  });
  while (!test_helpers::Exists(ready)) ::usleep(1000);
  ::unlink(ready.c_str());
  auto base = OpenHudson(1, dir.path());
  EXPECT_EQ(test_helpers::ExitCodeOf(writer), 0);
  EXPECT_EQ(LiveNumbers(*base), std::vector<std::int32_t>{1});
  EXPECT_EQ(ReadBase(dir.path()).info, theirs.info);
  EXPECT_EQ(ReadBase(dir.path()).headers, theirs.headers);
}

}  // namespace
