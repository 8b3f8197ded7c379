// Other programs in the same folder: two writers at once, a message removed
// under a reader, header changes reaching the file at once.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <set>
#include <vector>

#include "fido_test_base.h"
#include "helpers/child_process.h"

namespace {

using namespace fidotest;
using msgbase::FidoBase;
using test_helpers::ListDir;
using test_helpers::ReadBytes;
using test_helpers::TempDir;
using test_helpers::WriteBytes;

using test_helpers::ExitCodeOf;
using test_helpers::Spawn;

// A save that finds its number taken reads the folder again and tries the
// numbers above: with four writers at once every save answers 0, and none
// is missing or overwritten, long bodies among them.
TEST(FidoSharing, FourProcessesSavingAtOnceEachKeepTheirOwnNumbers) {
  TempDir dir;
  constexpr int kEach = 60;
  constexpr int kWriters = 4;
  auto writer = [&](char who) {
    return [&, who] {
      FidoBase base;
      base.SetBasePath(dir.path());
      if (base.OpenBase() != 0) return 1;
      for (int i = 0; i < kEach; ++i) {
        const std::string subject = std::string(1, who) + std::to_string(i);
        const std::string body = subject + "\r" + std::string(static_cast<std::size_t>(i) * 90, who) + "\r";
        // No caller retries: a number the others took is passed by the save.
        if (SaveSimple(base, "Writer", "All", subject, body) != 0) return 2;
      }
      return 0;
    };
  };
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) writers.push_back(Spawn(writer(static_cast<char>('a' + w))));
  for (pid_t pid : writers) EXPECT_EQ(ExitCodeOf(pid), 0);

  auto base = OpenFido(dir.path());
  EXPECT_EQ(base->CountActive(), kWriters * kEach);
  EXPECT_EQ(base->GetHighestNumber(), kWriters * kEach) << "no number skipped or doubled";
  std::set<std::string> subjects;
  base->GoToNumber(1);
  while (base->OnMessage()) {
    base->ReadHeader();
    const std::string subject = base->GetSubject();
    subjects.insert(subject);
    base->BeginText();
    EXPECT_EQ(base->NextLine(79), subject) << "every body belongs to its own header";
    const auto i = static_cast<std::size_t>(std::stoi(subject.substr(1)));
    EXPECT_EQ(base->GetTextLength(), static_cast<std::int32_t>(190 + subject.size() + 2 + 90 * i)) << subject;
    base->GoNext();
  }
  EXPECT_EQ(subjects.size(), static_cast<std::size_t>(kWriters * kEach));
  EXPECT_EQ(ListDir(dir.path()).size(), static_cast<std::size_t>(kWriters * kEach)) << "no temporary file left";
}

TEST(FidoSharing, AMessageRemovedMeanwhileIsNotMadeAgain) {
  TempDir dir;
  WriteBytes(dir / "1.MSG", MessageFile({.subject = "soon gone"}));
  WriteBytes(dir / "2.MSG", MessageFile({.to = "Sysop"}));
  auto base = OpenFido(dir.path());
  base->GoToNumber(2);
  base->ReadHeader();
  std::remove((dir / "1.MSG").c_str());
  base->GoToNumber(1);
  ASSERT_TRUE(base->OnMessage()) << "the table is as of the open";
  base->ReadHeader();
  EXPECT_EQ(base->LastStatus(), FidoBase::kMessageMissing);
  EXPECT_TRUE(base->HasDeleted());
  base->MarkReceived(true);
  base->SetSubject("changed");
  base->UpdateHeader();
  EXPECT_NE(base->LastStatus(), 0);
  EXPECT_EQ(base->GetSubject(), "");
  EXPECT_EQ(base->GetDateText(), "") << "not the date of the message read before";
  EXPECT_EQ(base->GetTextLength(), 0);
  EXPECT_TRUE(base->TextEnded());
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"2.MSG"}));
  base->FirstAddressedTo("sysop", "");
  EXPECT_TRUE(base->AddressedToFound()) << "the search passes the missing message";
  EXPECT_EQ(base->GetNumber(), 2);
}

TEST(FidoSharing, UpdateHeaderWritesTheChangedBytesAtOnce) {
  TempDir dir;
  const Bytes original = MessageFile({.from = "Someone", .subject = "Old", .attributes = 0x0101, .body = "text\r"});
  WriteBytes(dir / "1.MSG", original);
  auto base = OpenFido(dir.path());
  base->GoToNumber(1);
  base->ReadHeader();
  base->MarkSent(true);
  base->MarkPrivate(false);
  base->MarkReturnReceipt(true);
  EXPECT_EQ(ReadBytes(dir / "1.MSG"), original) << "not yet";
  base->SetSubject("New");
  base->UpdateHeader();
  ASSERT_EQ(base->LastStatus(), 0);
  Bytes expected = original;
  expected[186] = 0x08;
  expected[187] = 0x21;
  expected[72] = 'N';
  expected[73] = 'e';
  expected[74] = 'w';
  EXPECT_EQ(ReadBytes(dir / "1.MSG"), expected) << "while the object still holds the file";
  // Only changed bytes go back: what another program wrote meanwhile in
  // the body, and what it appended, stays.
  Bytes theirs = expected;
  theirs[190] = 'T';
  for (char ch : std::string("more\r")) theirs.push_back(static_cast<std::uint8_t>(ch));
  WriteBytes(dir / "1.MSG", theirs);
  base->UpdateHeader();
  EXPECT_EQ(ReadBytes(dir / "1.MSG"), theirs) << "nothing changed, nothing written";
  base->MarkCrash(true);
  base->UpdateHeader();
  ASSERT_EQ(base->LastStatus(), 0);
  theirs[186] |= 0x02;
  EXPECT_EQ(ReadBytes(dir / "1.MSG"), theirs);
}

TEST(FidoSharing, AFailedUpdateIsToldAndNotWrittenLater) {
  const Bytes original = MessageFile({.subject = "Old", .body = "text\r"});
  // Each file call of the update fails in turn, until one fails the write.
  bool writeFailed = false;
  for (unsigned nth = 1; nth < 20 && !writeFailed; ++nth) {
    TempDir dir;
    WriteBytes(dir / "1.MSG", original);
    {
      auto base = OpenFido(dir.path());
      base->GoToNumber(1);
      base->ReadHeader();
      base->MarkSent(true);
      platform::InjectFault(nth, platform::dos_error::kDiskWrite);
      base->UpdateHeader();
      platform::ClearFaults();
      writeFailed = base->LastStatus() == platform::dos_error::kDiskWrite;
      if (base->LastStatus() == 0) break;
    }
    if (writeFailed) {
      EXPECT_EQ(ReadBytes(dir / "1.MSG"), original) << "fault at call " << nth;
    }
  }
  EXPECT_TRUE(writeFailed);
}

}  // namespace
