// Folders other programs damaged or change while we read: a walk passes
// every message it cannot read, reading a header reads no body, a removal
// is one unlink, and a create finishes what a failed one left.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>

#include "fido_test_base.h"
#include "platform/dos_file.h"
#include "support/base_file.h"

namespace {

using namespace fidotest;
using msgbase::FidoBase;
using msgbase::NodeAddress;
using test_helpers::ReadBytes;
using test_helpers::TempDir;
using test_helpers::WriteBytes;

std::map<std::string, Bytes> FolderBytes(const std::string& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().filename().string()] = ReadBytes(entry.path());
  }
  return files;
}

// 1.MSG and 3.MSG are sound, 2.MSG is what the case makes of it, before the
// open or after it (as another program would). Every message is read once,
// the statuses noted; the walk must reach 3 and leave every byte alone.
TEST(FidoDamagedFolder, AWalkGoesPastEveryMessageItCannotReadToTheLastOne) {
  struct Case {
    const char* what;
    std::function<void(const std::string&)> before, meanwhile;
    bool failOpens;  // the opens of 2.MSG fail as for a file nobody may read
    std::uint16_t status;
    const char* subject;  // of 2.MSG when it is read
  };
  const auto bytes = [](Bytes b) { return [b](const std::string& file) { WriteBytes(file, b); }; };
  const std::function<void(const std::string&)> nothing;
  const Bytes whole = MessageFile({.subject = "two", .body = "text\r"});
  const Case cases[] = {
      {"an empty file", bytes({}), nothing, false, FidoBase::kMessageCut, ""},
      {"a header cut at 189 bytes", bytes(Bytes(whole.begin(), whole.begin() + 189)), nothing, false,
       FidoBase::kMessageCut, ""},
      {"a file without write permission", [](const std::string& f) { chmod(f.c_str(), 0444); }, nothing, false, 0,
       "two"},
      {"a file nobody may read", nothing, nothing, true, FidoBase::kMessageNotOpened, ""},
      {"removed meanwhile", nothing, [](const std::string& f) { std::filesystem::remove(f); }, false,
       FidoBase::kMessageMissing, ""},
      {"a pipe in its place meanwhile", nothing,
       [](const std::string& f) {
         std::filesystem::remove(f);
         mkfifo(f.c_str(), 0644);
       },
       false, FidoBase::kMessageMissing, ""},
      {"a folder in its place meanwhile", nothing,
       [](const std::string& f) {
         std::filesystem::remove(f);
         std::filesystem::create_directory(f);
       },
       false, FidoBase::kMessageNotOpened, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteBytes(dir / "1.MSG", MessageFile({.subject = "one", .body = "a\r"}));
    WriteBytes(dir / "2.MSG", whole);
    WriteBytes(dir / "3.MSG", MessageFile({.subject = "three", .body = "\x01INTL 2:2/3 4:5/6\rc\r"}));
    if (c.before) c.before(dir / "2.MSG");
    auto before = FolderBytes(dir.path());
    auto base = OpenFido(dir.path());
    ASSERT_EQ(base->CountActive(), 3);
    if (c.meanwhile) c.meanwhile(dir / "2.MSG");
    std::map<std::int32_t, std::uint16_t> statuses;
    std::vector<std::string> subjects;
    for (base->GoToNumber(1); base->OnMessage(); base->GoNext()) {
      if (c.failOpens && base->GetNumber() == 2) {
        // After the close of 1.MSG: every try of the read-write open, then
        // of the one for reading alone.
        const unsigned tries = std::max<unsigned>(support::RetryCount(), 1);
        for (unsigned n = 2; n < 2 + 2 * tries; ++n) platform::InjectErrno(n, EACCES);
      }
      base->ReadHeader();
      statuses[base->GetNumber()] = base->LastStatus();
      subjects.push_back(base->GetSubject());
      base->BeginText();
      while (!base->TextEnded()) base->NextChar();
    }
    platform::ClearFaults();
    EXPECT_EQ(statuses, (std::map<std::int32_t, std::uint16_t>{{1, 0}, {2, c.status}, {3, 0}}));
    EXPECT_EQ(subjects, (std::vector<std::string>{"one", c.subject, "three"}));
    auto after = FolderBytes(dir.path());
    if (c.meanwhile) {  // 2.MSG is the other program's doing
      after.erase("2.MSG");
      before.erase("2.MSG");
    }
    EXPECT_EQ(after, before);
  }
}

// A message of another program's that we may not write is read whole, and
// a change to it fails with 5 and leaves its bytes.
TEST(FidoDamagedFolder, AChangeToAMessageWithoutWritePermissionFailsAndLeavesItsBytes) {
  TempDir dir;
  const Bytes original = MessageFile({.subject = "kept", .body = "text\r"});
  WriteBytes(dir / "1.MSG", original);
  chmod((dir / "1.MSG").c_str(), 0444);
  auto base = OpenFido(dir.path());
  base->GoToNumber(1);
  base->ReadHeader();
  ASSERT_EQ(base->LastStatus(), 0);
  base->MarkReceived(true);
  base->UpdateHeader();
  EXPECT_EQ(base->LastStatus(), platform::dos_error::kAccessDenied);
  EXPECT_EQ(ReadBytes(dir / "1.MSG"), original);
}

// Reading a header, the header fields and the attributes opens the file and
// reads its start once, however long the body is; the body is walked only
// when an address, the length or the text is asked for, one window at a time.
TEST(FidoDamagedFolder, ReadingAHeaderReadsNoBodyAndABodyIsReadInWindows) {
  TempDir dir;
  std::string body;
  for (int i = 0; i < 64 * 1024; ++i) body += "a line of text, the same each time\r";  // 2.2 MB
  body += "\x01INTL 2:2/3 4:5/6\r";
  WriteBytes(dir / "1.MSG", MessageFile({.to = "Sysop", .subject = "long", .origNet = 5, .destNet = 2, .body = body}));
  auto base = OpenFido(dir.path());
  base->GoToNumber(1);
  platform::ClearFaults();
  base->ReadHeader();
  EXPECT_EQ(base->GetSubject(), "long");
  EXPECT_EQ(base->GetToName(), "Sysop");
  EXPECT_FALSE(base->HasReceived());
  EXPECT_FALSE(base->HasDeleted());
  base->GetDateText();
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(platform::FileOperationCount(), 2u) << "one open, one read";

  NodeAddress from;
  base->GetFromAddress(from);
  EXPECT_EQ(from.zone, 4) << "the control line at the very end counts";
  const unsigned windows = static_cast<unsigned>(body.size() / FidoBase::kWindowSize) + 1;
  EXPECT_LE(platform::FileOperationCount(), 2u + windows + 1);
  EXPECT_EQ(base->GetTextLength(), static_cast<std::int32_t>(190 + body.size()));

  // A search by the receiver's name reads no body either.
  platform::ClearFaults();
  base->FirstAddressedTo("sysop", "");
  EXPECT_TRUE(base->AddressedToFound());
  EXPECT_EQ(platform::FileOperationCount(), 3u) << "a close, an open, one read";
}

// A message file of 1 GB that holds a line and then a hole (as a file cut
// longer, or damaged) is listed and read at the cost of what is there.
TEST(FidoDamagedFolder, AGigabyteMessageFileOfAHoleIsReadAtTheCostOfItsText) {
  TempDir dir;
  WriteBytes(dir / "1.MSG", MessageFile({.subject = "sparse", .body = "text\r", .endWithNul = false}));
  std::filesystem::resize_file(dir / "1.MSG", 1ull << 30);
  WriteBytes(dir / "2.MSG", MessageFile({.subject = "after", .body = "b\r"}));
  auto base = OpenFido(dir.path());
  platform::ClearFaults();
  base->GoToNumber(1);
  base->ReadHeader();
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(base->GetTextLength(), 190 + 5) << "the hole reads as the NUL that ends the body";
  EXPECT_EQ(ReadLines(*base), (std::vector<std::pair<std::string, bool>>{{"text", false}}));
  EXPECT_LE(platform::FileOperationCount(), 3u);
  base->GoNext();
  base->ReadHeader();
  EXPECT_EQ(base->GetSubject(), "after");
}

// A removal after a positioning is the unlink alone; after a header read,
// the close and the unlink; no file is looked at again before it goes.
TEST(FidoDamagedFolder, ARemovalIsOneUnlinkAndReadsNothing) {
  TempDir dir;
  for (const char* name : {"1.msg", "2.msg", "3.msg"}) WriteBytes(dir / name, MessageFile({.body = "x\r"}));
  auto base = OpenFido(dir.path());
  base->GoToNumber(2);
  platform::ClearFaults();
  base->RemoveMessage();
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(platform::FileOperationCount(), 1u);
  EXPECT_TRUE(base->HasDeleted());

  base->GoToNumber(3);
  base->ReadHeader();
  platform::ClearFaults();
  EXPECT_FALSE(base->HasDeleted());
  base->RemoveMessage();
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(platform::FileOperationCount(), 2u) << "the close and the unlink";
  EXPECT_EQ(test_helpers::ListDir(dir.path()), (std::vector<std::string>{"1.msg"}));

  // Removed by another program first: the removal answers that it is not there.
  base->GoToNumber(1);
  std::filesystem::remove(dir / "1.msg");
  base->RemoveMessage();
  EXPECT_EQ(base->LastStatus(), platform::dos_error::kFileNotFound);
}

// A folder is its base: a create into a folder already there, or where
// only its parents were made, finishes it; a file in its place is refused.
TEST(FidoDamagedFolder, CreateBaseFinishesAFolderHalfMadeOrEmpty) {
  struct Case {
    const char* what;
    std::function<void(const std::filesystem::path&)> make;
    std::uint16_t status;
  };
  const Case cases[] = {
      {"an empty folder", [](const std::filesystem::path& p) { std::filesystem::create_directories(p); }, 0},
      {"its parents made, itself missing",
       [](const std::filesystem::path& p) { std::filesystem::create_directories(p.parent_path()); }, 0},
      {"two levels missing", [](const std::filesystem::path&) {}, 0},
      {"a folder with only LastRead",
       [](const std::filesystem::path& p) {
         std::filesystem::create_directories(p);
         WriteBytes(p / "LastRead", Bytes{});
       },
       0},
      {"a file in its place",
       [](const std::filesystem::path& p) {
         std::filesystem::create_directories(p.parent_path());
         WriteBytes(p, Bytes{1, 2});
       },
       1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    const std::filesystem::path folder = std::filesystem::path(dir.path()) / "a" / "area";
    c.make(folder);
    FidoBase base;
    base.SetBasePath(folder.string());
    EXPECT_EQ(base.CreateBase(0, 0), c.status);
    if (c.status != 0) continue;
    EXPECT_TRUE(std::filesystem::is_directory(folder));
    ASSERT_EQ(base.OpenBase(), 0);
    ASSERT_EQ(SaveSimple(base, "A", "B", "first", "x\r"), 0);
    EXPECT_EQ(base.GetNumber(), 1);
    EXPECT_EQ(base.CreateBase(0, 0), 0) << "a second create changes nothing";
    EXPECT_EQ(OpenFido(folder.string())->CountActive(), 1);
  }
}

}  // namespace

namespace {

// msgtool as a process over a folder holding a message of 8 MB of text and
// a 1 GB hole: `list` and `search` stay within a few MB of what a list of a
// small folder takes (the body is walked a window at a time, for the
// addresses and the length, or not at all).
TEST(FidoDamagedFolder, ListAndSearchOfAGigabyteMessageFileTakeAFewMegabytes) {
  TempDir dir, small;
  std::string body;
  while (body.size() < 8u << 20) body += "a line of text that fills the message\r";
  WriteBytes(dir / "1.MSG", MessageFile({.to = "Sysop", .subject = "big", .body = body, .endWithNul = false}));
  std::filesystem::resize_file(dir / "1.MSG", 1ull << 30);
  WriteBytes(small / "1.MSG", MessageFile({.subject = "small", .body = "x\r"}));
  const std::string msgtool = test_helpers::BinaryDir() + "/tools/msgtool";
  const auto baseline = test_helpers::RunProcess(msgtool, {"list", "fido:" + small.path()}, small.path());
  ASSERT_EQ(baseline.exitCode, 0) << baseline.err;
  const std::vector<std::vector<std::string>> runs = {{"list", "fido:" + dir.path()},
                                                      {"search", "fido:" + dir.path(), "Sysop"}};
  for (const auto& args : runs) {
    SCOPED_TRACE(args.front());
    const auto run = test_helpers::RunProcess(msgtool, args, dir.path(), {}, 60);
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.out.find("big"), std::string::npos) << run.out;
    EXPECT_LT(run.peakKilobytes, baseline.peakKilobytes + 4 * 1024) << "baseline " << baseline.peakKilobytes;
  }
}

}  // namespace
