// Several processes on one base, and file failures in the middle of changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "helpers/child_process.h"
#include "helpers/fault_sweep.h"
#include "jam_test_base.h"
#include "platform/dos_file.h"

namespace {

using namespace jamtest;
using msgbase::JamBase;
using test_helpers::ExitCodeOf;
using test_helpers::GetU32;
using test_helpers::ReadBytes;
using test_helpers::Spawn;
using test_helpers::TempDir;

TEST(JamSharing, TwoProcessesSavingAtOnceEachGetDistinctNumbers) {
  TempDir dir;
  const std::string stem = dir / "shared";
  CreateJam(stem);
  constexpr int kEach = 40;
  auto writer = [&](char who) {
    return [&, who] {
      JamBase base;
      base.SetBasePath(stem);
      if (base.OpenBase() != 0) return 1;
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        std::string subject(1, who);
        subject.append(std::to_string(i));
        std::string body = subject;
        body.push_back('\r');
        body.append(static_cast<std::size_t>(i * 150), who);
        body.push_back('\r');
        if (SaveSimple(base, "Writer", "All", subject, body) != 0) ++failures;
      }
      return failures + (base.CloseBase() != 0 ? 1 : 0);
    };
  };
  pid_t first = Spawn(writer('a'));
  pid_t second = Spawn(writer('b'));
  EXPECT_EQ(ExitCodeOf(first), 0);
  EXPECT_EQ(ExitCodeOf(second), 0);

  auto base = OpenJam(stem);
  EXPECT_EQ(base->GetHighestNumber(), 2 * kEach);
  EXPECT_EQ(base->CountActive(), 2 * kEach);
  std::set<std::string> subjects;
  std::vector<std::int32_t> numbers;
  base->GoToNumber(1);
  while (base->OnMessage()) {
    base->ReadHeader();
    numbers.push_back(base->GetNumber());
    subjects.insert(base->GetSubject());
    const std::string subject = base->GetSubject();
    base->BeginText();
    EXPECT_EQ(base->NextLine(79), subject) << "every body belongs to its own header";
    const auto i = static_cast<std::int32_t>(std::stoi(subject.substr(1)));
    EXPECT_EQ(base->GetTextLength(), static_cast<std::int32_t>(subject.size()) + 2 + 150 * i) << subject;
    base->GoNext();
  }
  ASSERT_EQ(numbers.size(), static_cast<std::size_t>(2 * kEach));
  for (std::size_t i = 0; i < numbers.size(); ++i) EXPECT_EQ(numbers[i], static_cast<std::int32_t>(i + 1));
  EXPECT_EQ(subjects.size(), static_cast<std::size_t>(2 * kEach));
}

TEST(JamSharing, ALockHeldByAnotherProcessMakesASaveAnswerFive) {
  TempDir dir;
  const std::string stem = dir / "held";
  auto base = CreateJam(stem);
  int locked[2], release[2];
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t holder = Spawn([&] {
    JamBase other;
    other.SetBasePath(stem);
    if (other.OpenBase() != 0 || !other.LockBase()) return 1;
    char go = 'L';
    if (write(locked[1], &go, 1) != 1) return 2;
    if (read(release[0], &go, 1) != 1) return 3;
    return other.UnlockBase() ? 0 : 4;
  });
  char ready = 0;
  ASSERT_EQ(read(locked[0], &ready, 1), 1);
  const Bytes jhr = ReadBytes(stem + ".jhr");
  const auto folderBefore = test_helpers::ListDir(std::filesystem::current_path().string());
  support::SetRetryPolicy(3, 10);
  const std::string body = std::string(JamBase::kBodyInMemory + 9000, 'w') + "\r";  // held in the spill file
  EXPECT_EQ(SaveSimple(*base, "A", "B", "blocked", body), 5);
  EXPECT_EQ(ReadBytes(stem + ".jhr"), jhr);
  EXPECT_TRUE(ReadBytes(stem + ".jdt").empty());
  EXPECT_TRUE(ReadBytes(stem + ".jdx").empty());
  char go = 'U';
  ASSERT_EQ(write(release[1], &go, 1), 1);
  EXPECT_EQ(ExitCodeOf(holder), 0);
  // The text was kept: trying again saves it whole, and the spill file goes.
  EXPECT_EQ(base->SaveMessage(), 0);
  EXPECT_EQ(base->GetHighestNumber(), 1);
  EXPECT_EQ(ReadBytes(stem + ".jdt"), BytesOf(body));
  EXPECT_EQ(test_helpers::ListDir(std::filesystem::current_path().string()), folderBefore);
  base->GoToNumber(1);
  base->ReadHeader();
  EXPECT_EQ(base->GetSubject(), "blocked");
  support::ResetRetryPolicy();
  for (int fd : {locked[0], locked[1], release[0], release[1]}) close(fd);
}

// A base of two messages, the files' bytes, and the checks that a failed
// change left nothing behind.
struct FaultBase {
  TempDir dir;
  std::string stem = dir / "fault";
  Bytes jhr, jdt, jdx;
  FaultBase() {
    auto base = CreateJam(stem);
    EXPECT_EQ(SaveSimple(*base, "One", "First", "earlier 1", "body one\r"), 0);
    EXPECT_EQ(SaveSimple(*base, "Two", "Second", "earlier 2", std::string(5000, 'x') + "\r"), 0);
    Snapshot();
  }
  void Snapshot() {
    jhr = ReadBytes(stem + ".jhr");
    jdt = ReadBytes(stem + ".jdt");
    jdx = ReadBytes(stem + ".jdx");
  }
  void ExpectUnchanged(const std::string& what) {
    EXPECT_EQ(ReadBytes(stem + ".jhr"), jhr) << what;
    EXPECT_EQ(ReadBytes(stem + ".jdt"), jdt) << what;
    EXPECT_EQ(ReadBytes(stem + ".jdx"), jdx) << what;
  }
  void ExpectEarlierIntact(const std::string& what) {
    platform::ClearFaults();
    JamBase base;
    base.SetBasePath(stem);
    ASSERT_EQ(base.OpenBase(), 0) << what;
    base.GoToNumber(1);
    base.ReadHeader();
    EXPECT_EQ(base.GetSubject(), "earlier 1") << what;
    EXPECT_EQ(ReadLines(base), (std::vector<std::pair<std::string, bool>>{{"body one", false}})) << what;
    base.GoToNumber(2);
    base.ReadHeader();
    EXPECT_EQ(base.GetSubject(), "earlier 2") << what;
    EXPECT_EQ(base.GetTextLength(), 5001) << what;
  }
};

constexpr platform::DosError kInjected = test_helpers::kInjectedFault;

// The injected error itself, 5 when it hit the lock, or 100 when it hit the
// size query of the header read, so that no header was loaded to write back.
bool IsFailureStatus(std::uint16_t status) { return status == kInjected || status == 5 || status == 100; }

// A fresh base of two messages, opened.
struct FaultCase {
  FaultBase files;
  std::unique_ptr<JamBase> base = OpenJam(files.stem);
};

// Runs `work` on a fresh base once for every file operation it performs,
// with that operation failing, and hands each outcome to `check` once the
// object is gone.
template <typename Work, typename Check>
void ForEveryFault(Work work, Check check) {
  test_helpers::ForEveryFault(
      [] { return std::make_unique<FaultCase>(); }, [&](std::unique_ptr<FaultCase>& c) { return work(*c->base); },
      [&](std::unique_ptr<FaultCase>& c, std::uint16_t status, const test_helpers::Fault& fault) {
        c->base.reset();
        check(c->files, status, fault.what);
      });
}

template <typename Work>
unsigned OperationsOf(Work work) {
  FaultCase fresh;
  return test_helpers::FileOperationsOf([&] { work(*fresh.base); });
}

TEST(JamFaults, AFailedSaveLeavesNoTraceAndKeepsTheCounters) {
  auto save = [](JamBase& base) {
    base.NewMessage();
    base.SetToName("Third");
    base.SetSubject("new");
    base.PutString(std::string(JamBase::kBodyInMemory + 9000, 'n'));  // through the spill file
    const std::uint16_t status = base.SaveMessage();
    // A spill file that could not be made or written has a status of its own.
    return status == msgbase::status::kTempFileFailed && base.LastStatus() == kInjected ? kInjected : status;
  };
  ASSERT_GT(OperationsOf(save), 10u);
  const auto folderBefore = test_helpers::ListDir(std::filesystem::current_path().string());
  ForEveryFault(save, [&](FaultBase& b, std::uint16_t status, const std::string& what) {
    EXPECT_EQ(test_helpers::ListDir(std::filesystem::current_path().string()), folderBefore) << what;
    EXPECT_EQ(test_helpers::ListDir(b.dir.path()),
              (std::vector<std::string>{"fault.jdt", "fault.jdx", "fault.jhr", "fault.jlr"}))
        << what << ": the spill file is gone once the object is";
    if (status != 0) {
      EXPECT_TRUE(status == kInjected || status == 5) << what << ": " << status;
      b.ExpectUnchanged(what);
    } else {
      auto check = OpenJam(b.stem);
      EXPECT_EQ(check->GetHighestNumber(), 3) << what;
      EXPECT_EQ(check->CountActive(), 3) << what;
      check->GoToNumber(3);
      check->ReadHeader();
      EXPECT_EQ(check->GetTextLength(), static_cast<std::int32_t>(JamBase::kBodyInMemory + 9002)) << what;
    }
    b.ExpectEarlierIntact(what);
  });
}

TEST(JamFaults, AFailedRemovalPutsHeaderIndexAndCountersBack) {
  auto remove = [](JamBase& base) {
    base.GoToNumber(1);
    base.ReadHeader();
    base.RemoveMessage();
    return base.LastStatus();
  };
  ForEveryFault(remove, [](FaultBase& b, std::uint16_t status, const std::string& what) {
    auto check = OpenJam(b.stem);
    if (status != 0) {
      EXPECT_TRUE(IsFailureStatus(status)) << what << ": " << status;
      b.ExpectUnchanged(what);
      b.ExpectEarlierIntact(what);
    } else {
      EXPECT_EQ(check->CountActive(), 1) << what;
      EXPECT_EQ(LiveNumbers(*check), (std::vector<std::int32_t>{2})) << what;
    }
  });
}

TEST(JamFaults, AFailedHeaderUpdateReportsItsStatusAndKeepsTheCounters) {
  auto update = [](JamBase& base) {
    base.GoToNumber(2);
    base.ReadHeader();
    base.MarkSent(true);
    base.UpdateHeader();
    return base.LastStatus();
  };
  ForEveryFault(update, [](FaultBase& b, std::uint16_t status, const std::string& what) {
    if (status != 0) {
      EXPECT_TRUE(IsFailureStatus(status)) << what << ": " << status;
    }
    Bytes jhr = ReadBytes(b.stem + ".jhr");
    EXPECT_EQ(Bytes(jhr.begin(), jhr.begin() + 1024), Bytes(b.jhr.begin(), b.jhr.begin() + 1024)) << what;
    b.ExpectEarlierIntact(what);
  });
}

}  // namespace

namespace {

// A save of another program that failed after its body went to ".JDT" and
// was cut back, then a save that put its own body at the same offset: a
// reader whose text buffer took in the first body must not show it for the
// second message.
TEST(JamSharing, AReaderShowsTheBodyOfAMessageSavedAfterItsBufferWasFilled) {
  TempDir dir;
  const std::string stem = dir / "cut";
  CreateJam(stem);
  auto writer = OpenJam(stem);
  ASSERT_EQ(SaveSimple(*writer, "A", "B", "first", "first body\r"), 0);
  const std::string jdt = stem + ".jdt";  // a new file takes the case of its name
  const std::uintmax_t committed = std::filesystem::file_size(jdt);
  test_helpers::Bytes text = ReadBytes(jdt);
  const std::string aborted = "ABORTED SAVE\r";
  text.insert(text.end(), aborted.begin(), aborted.end());
  test_helpers::WriteBytes(jdt, text);

  auto reader = OpenJam(stem);
  reader->GoToNumber(1);
  reader->ReadHeader();
  reader->BeginText();
  EXPECT_EQ(reader->NextLine(79), "first body");

  std::filesystem::resize_file(jdt, committed);
  ASSERT_EQ(SaveSimple(*writer, "A", "B", "second", "second body\r"), 0);
  reader->GoNext();
  reader->ReadHeader();
  reader->BeginText();
  EXPECT_EQ(reader->NextLine(79), "second body");
}

// A walk and a search see what other programs did between their steps: a
// message appended is found, and an index cut back (another program's
// failed save) ends them as the end does, though the window still holds the
// record cut.
TEST(JamSharing, AWalkFindsAppendedMessagesAndEndsCleanlyOnAnIndexCutBack) {
  TempDir dir;
  const std::string stem = dir / "walk";
  CreateJam(stem);
  auto writer = OpenJam(stem);
  for (int i = 0; i < 3; ++i) ASSERT_EQ(SaveSimple(*writer, "A", "B", "s", "t\r"), 0);
  auto reader = OpenJam(stem);
  reader->GoToNumber(3);
  ASSERT_TRUE(reader->OnMessage());
  ASSERT_EQ(SaveSimple(*writer, "A", "B", "s", "t\r"), 0);
  reader->GoNext();
  EXPECT_TRUE(reader->OnMessage()) << "the message appended after the walk began";
  reader->ReadHeader();
  EXPECT_EQ(reader->GetNumber(), 4);

  // A failed save cuts back the one record it appended, the last.
  reader->GoToNumber(3);
  ASSERT_TRUE(reader->OnMessage());
  std::filesystem::resize_file(stem + ".jdx", 3 * 8);
  reader->GoNext();
  EXPECT_FALSE(reader->OnMessage());
  EXPECT_EQ(reader->LastStatus(), 0);
  int found = 0;
  for (reader->FirstAddressedTo("B", ""); reader->AddressedToFound(); reader->NextAddressedTo()) ++found;
  EXPECT_EQ(found, 3);
  EXPECT_EQ(reader->LastStatus(), 0);
}

}  // namespace
