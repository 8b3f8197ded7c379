// Several processes on one base, file failures in the middle of changes,
// and a base as full as the format allows.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>

#include "helpers/child_process.h"
#include "helpers/fault_sweep.h"
#include "hudson_test_base.h"
#include "platform/dos_file.h"

namespace {

using namespace hudsontest;
using msgbase::HudsonBase;
using test_helpers::ExitCodeOf;
using test_helpers::GetU16;
using test_helpers::ListDir;
using test_helpers::ReadBytes;
using test_helpers::Spawn;
using test_helpers::TempDir;

TEST(HudsonSharing, TwoProcessesSavingAtOnceGetDistinctNumbersAndTrueCounters) {
  TempDir dir;
  // The base is made here, before the writers start, so that both of them open files that exist.
  OpenHudson(1, dir.path());
  constexpr int kEach = 40;
  auto writer = [&](int board, char who) {
    // The board and the letter are captured by value because the parameters are gone once writer
    // returns, while the closure runs later. The folder outlives both processes and is held by
    // reference.
    return [&, board, who] {
      HudsonBase base;
      base.SetBasePath(PathOf(board, dir.path()));
      if (base.OpenBase() != 0) return 1;
      base.SetMailKind(1);
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        std::string subject(1, who);
        subject.append(std::to_string(i));
        base.NewMessage();
        base.MarkEchoPending(true);
        base.SetSubject(subject);
        base.PutLine(subject);
        // The bodies grow from 0 to 1,560 extra characters, so messages take from one to seven
        // blocks. Were block numbers given out without the lock, the texts of the two writers
        // would overlap.
        base.PutString(std::string(static_cast<std::size_t>(i * 40), who));
        if (base.SaveMessage() != 0) ++failures;
      }
      // The result comes back as the exit code: the number of failed saves, plus one for a failed
      // close. It is at most 41, so it fits in an exit status and 0 means that everything
      // succeeded.
      return failures + (base.CloseBase() != 0 ? 1 : 0);
    };
  };
  pid_t first = Spawn(writer(1, 'a'));
  pid_t second = Spawn(writer(2, 'b'));
  EXPECT_EQ(ExitCodeOf(first), 0);
  EXPECT_EQ(ExitCodeOf(second), 0);

  const Files files = ReadBase(dir.path());
  // Two writers with 40 saves each make 80 records, at 3 bytes in the index, 187 in the headers
  // and 36 in the names.
  ASSERT_EQ(files.index.size(), 3u * 2 * kEach);
  EXPECT_EQ(files.headers.size(), 187u * 2 * kEach);
  EXPECT_EQ(files.names.size(), 36u * 2 * kEach);
  std::set<std::uint16_t> numbers;
  int perBoard[3] = {0, 0, 0};
  for (std::size_t k = 0; k < 2 * kEach; ++k) {
    numbers.insert(GetU16(files.index, 3 * k));
    // The third byte of an index record is the board. The remainder keeps the subscript inside the
    // array, and boards 1 and 2 stay themselves.
    ++perBoard[files.index[3 * k + 2] % 3];
    // Each file is written on its own, so a header and an index record at the same place could
    // come from different saves if the lock did not cover both.
    EXPECT_EQ(GetU16(files.headers, 187 * k), GetU16(files.index, 3 * k)) << "header and index agree at " << k;
  }
  // 80 different numbers with 1 as the lowest and 80 as the highest leave no gap and no duplicate.
  EXPECT_EQ(numbers.size(), static_cast<std::size_t>(2 * kEach));
  EXPECT_EQ(*numbers.begin(), 1);
  EXPECT_EQ(*numbers.rbegin(), 2 * kEach);
  EXPECT_EQ(files.info, InfoRecord(1, 2 * kEach, 2 * kEach, {{1, perBoard[1]}, {2, perBoard[2]}}));
  EXPECT_EQ(perBoard[1], kEach);
  // An entry is one word, so the 80 saves of both processes make 160 bytes.
  EXPECT_EQ(ReadBytes(dir / "ECHOMAIL.BBS").size(), 2u * 2 * kEach) << "every save listed once";
  for (int board : {1, 2}) {
    auto base = OpenHudson(board, dir.path());
    int seen = 0;
    base->GoToNumber(1);
    while (base->OnMessage()) {
      base->ReadHeader();
      const std::string subject = base->GetSubject();
      base->BeginText();
      // The first line of each body repeats the subject, and the subject starts with the writer's
      // letter, so text taken from another message shows at once.
      EXPECT_EQ(base->NextLine(79), subject) << "every body belongs to its own header";
      ++seen;
      base->GoNext();
    }
    EXPECT_EQ(seen, kEach);
  }
}

// ---- a failure at every file operation of a change ----

constexpr platform::DosError kInjected = test_helpers::kInjectedFault;

// The starting point for one injected fault: three stored messages, the bytes of the base at that
// moment, and a freshly opened object for the change. Every fault gets a new one, so the damage of
// one run cannot reach the next.
struct FaultCase {
  TempDir dir;
  Files before;
  std::unique_ptr<HudsonBase> base;
  FaultCase() {
    auto writer = OpenHudson(1, dir.path());
    // These are EXPECT and not ASSERT because a fatal assertion returns from its function with a
    // value expression, which a constructor does not allow.
    EXPECT_EQ(SaveSimple(*writer, "One", "First", "earlier 1", "body one\r"), 0);
    EXPECT_EQ(SaveSimple(*writer, "Two", "Second", "earlier 2", std::string(5000, 'x') + "\r"), 0);
    writer->SetMailKind(1);
    writer->NewMessage();
    writer->MarkEchoPending(true);
    // The third message is pending, so ECHOMAIL.BBS starts out with the single entry for place 2.
    // A failed change has to leave exactly that entry.
    writer->SetSubject("earlier 3");
    EXPECT_EQ(writer->SaveMessage(), 0);
    // The writer is destroyed before the bytes are taken, so the picture is that of a base nobody
    // has open.
    writer.reset();
    before = ReadBase(dir.path());
    base = OpenHudson(1, dir.path());
  }
};

// The base is as it was, byte for byte, and nothing holds its lock.
void ExpectUntouchedAndFree(FaultCase& c, const std::string& what) {
  const Files now = ReadBase(c.dir.path());
  EXPECT_EQ(now.info, c.before.info) << what;
  EXPECT_EQ(now.index, c.before.index) << what;
  EXPECT_EQ(now.names, c.before.names) << what;
  EXPECT_EQ(now.headers, c.before.headers) << what;
  EXPECT_EQ(now.text, c.before.text) << what;
  EXPECT_EQ(ReadBytes(c.dir / "ECHOMAIL.BBS"), (Bytes{2, 0})) << what;
}

void ExpectLockFree(const std::string& folder, const std::string& what) {
  support::SetRetryPolicy(1, 1);
  // The lock is tried through a second object, since it is held per object and the first could not
  // show that others are kept out. One short try is enough: a lock left behind should fail the
  // test, not delay it.
  auto other = OpenHudson(1, folder);
  EXPECT_TRUE(other->LockBase()) << what << ": the lock was released";
  other->UnlockBase();
  support::ResetRetryPolicy();
}

template <typename Work, typename Check>
void ForEveryFault(Work work, Check check) {
  test_helpers::ForEveryFault(
      [] { return std::make_unique<FaultCase>(); }, [&](std::unique_ptr<FaultCase>& c) { return work(*c->base); },
      [&](std::unique_ptr<FaultCase>& c, std::uint16_t status, const test_helpers::Fault& fault) {
        ExpectLockFree(c->dir.path(), fault.what);
        c->base.reset();
        check(*c, status, fault.what);
      });
}

// A removal killed after its index record leaves the header, the name entry
// and the counters behind; the first lock holder after an open completes it.
// Counters off in any other way are not its marks and stay as they are.
TEST(HudsonSharing, TheFirstLockHolderCompletesARemovalCutShortAndNothingElse) {
  BaseBuilder b;
  b.Add(1, "Ann", "one", "x\r");
  b.Add(1, "Bob", "two", "y\r");
  b.Add(2, "Cid", "three", "z\r");
  b.Add(1, "Dan", "four", "w\r", true);
  const Files sound = b.Done();  // messageCount 3, board 1: 2, board 2: 1
  Files cut = sound;
  test_helpers::PutU16(cut.index, 3, 0xFFFF);  // the second message, index record only

  struct Case {
    const char* what;
    std::uint16_t count, board1, board2;
    bool mended;
  };
  const Case cases[] = {
      {"one above on the removal's board", 3, 2, 1, true},
      {"two above", 4, 3, 1, false},
      {"one above on a board without a removed record", 3, 1, 2, false},
      {"one above on two boards", 4, 2, 2, false},
      {"the board one above, the total right", 2, 2, 1, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    Files files = cut;
    files.info = InfoRecord(1, 4, c.count, {{1, c.board1}, {2, c.board2}});
    WriteBase(dir.path(), files);
    auto base = OpenHudson(1, dir.path());
    ASSERT_TRUE(base);
    ASSERT_TRUE(base->LockBase());
    ASSERT_TRUE(base->UnlockBase());
    const Files after = ReadBase(dir.path());
    if (!c.mended) {
      EXPECT_EQ(after.info, files.info);
      EXPECT_EQ(after.headers, files.headers);
      EXPECT_EQ(after.names, files.names);
      continue;
    }
    Bytes info = InfoRecord(1, 4, 2, {{1, 1}, {2, 1}});
    EXPECT_EQ(after.info, info);
    EXPECT_EQ(after.headers[187 + 24], 0x41) << "the header marked removed";
    EXPECT_EQ(Bytes(after.names.begin() + 36, after.names.begin() + 72), NameEntry("* Deleted *"));
    EXPECT_EQ(after.index, files.index);
    EXPECT_EQ(LiveNumbers(*base), (std::vector<std::int32_t>{1}));
  }

  // A sound base is left byte for byte.
  TempDir dir;
  WriteBase(dir.path(), sound);
  auto base = OpenHudson(1, dir.path());
  ASSERT_TRUE(base->LockBase());
  ASSERT_TRUE(base->UnlockBase());
  const Files after = ReadBase(dir.path());
  EXPECT_EQ(after.info, sound.info);
  EXPECT_EQ(after.headers, sound.headers);
}

// Our own saves are remembered as whole, so that the next lock need not read
// the last index record; another writer's save cut short between our saves
// changes the sizes, and is still completed before our next number is taken.
TEST(HudsonSharing, ASaveCutShortByAnotherWriterBetweenOurSavesIsCompleted) {
  TempDir dir;
  auto base = OpenHudson(1, dir.path());
  ASSERT_TRUE(base);
  ASSERT_EQ(SaveSimple(*base, "Sysop", "All", "ours one", "body\r"), 0);
  // Every record of number 2 but the information record, as a writer killed
  // before its last write leaves them.
  Files files = ReadBase(dir.path());
  Bytes header(files.headers.begin(), files.headers.begin() + 187);
  test_helpers::PutU16(header, 0, 2);
  Append(files.headers, header);
  Append(files.names, NameEntry("All"));
  Append(files.index, IndexRecord(2, 1));
  WriteBase(dir.path(), files);
  EXPECT_EQ(GetU16(ReadBase(dir.path()).info, 2), 1) << "the highest as the cut-short save left it";

  ASSERT_EQ(SaveSimple(*base, "Sysop", "All", "ours two", "body\r"), 0);
  const Files after = ReadBase(dir.path());
  EXPECT_EQ(GetU16(after.info, 2), 3) << "the number of the save cut short is never given out again";
  EXPECT_EQ(GetU16(after.info, 4), 3);
  EXPECT_EQ(GetU16(after.index, 6), 3);
  EXPECT_EQ(LiveNumbers(*base), (std::vector<std::int32_t>{1, 2, 3}));
}

TEST(HudsonFaults, AFailedSaveCutsEveryFileBackAndNeverReusesANumber) {
  // The body with its CR is 9,001 characters, 36 blocks, and the message is pending, so faults can
  // strike in the text, the records, the counters and the export list.
  auto save = [](HudsonBase& base) {
    base.SetMailKind(1);
    base.NewMessage();
    base.MarkEchoPending(true);
    base.SetToName("Fourth");
    base.SetSubject("new");
    base.PutString(std::string(9000, 'n'));
    return base.SaveMessage();
  };
  ForEveryFault(save, [](FaultCase& c, std::uint16_t status, const std::string& what) {
    auto check = OpenHudson(1, c.dir.path());
    if (status != 0) {
      EXPECT_TRUE(status == kInjected || status == 5) << what << ": " << status;
      ExpectUntouchedAndFree(c, what);
    } else {
      // A save that answers 0 must be whole in spite of the fault: counted, readable, and listed
      // at place 3 behind the earlier entry.
      EXPECT_EQ(check->CountActive(), 4) << what << ": " << status;
      EXPECT_EQ(ReadBytes(c.dir / "ECHOMAIL.BBS"), (Bytes{2, 0, 3, 0})) << what;
      check->GoToNumber(4);
      check->ReadHeader();
      EXPECT_EQ(check->GetSubject(), "new") << what;
    }
    // One more save shows that the base still works. After a failed save the number 4 was never
    // stored and is given out now. After a successful one the next is 5.
    ASSERT_EQ(SaveSimple(*check, "After", "All", "after", "x"), 0) << what;
    EXPECT_EQ(check->GetNumber(), status != 0 ? 4 : 5) << what;
    EXPECT_EQ(LiveNumbers(*check).size(), status != 0 ? 4u : 5u) << what;
  });
}

TEST(HudsonFaults, AFailedRemovalPutsRecordsAndCountersBack) {
  auto remove = [](HudsonBase& base) {
    base.GoToNumber(2);
    base.ReadHeader();
    // A fault can already strike while the header is read. The status is returned here, before
    // RemoveMessage could put its own in its place.
    if (base.LastStatus() != 0) return base.LastStatus();
    base.RemoveMessage();
    return base.LastStatus();
  };
  ForEveryFault(remove, [](FaultCase& c, std::uint16_t status, const std::string& what) {
    auto check = OpenHudson(1, c.dir.path());
    if (status != 0) {
      EXPECT_TRUE(status == kInjected || status == 5 || status == 100 || status == 1000) << what << ": " << status;
      // By the time the fault strikes, some of the records may have been changed already, so
      // index, name, header and counters must all be back to their earlier bytes.
      ExpectUntouchedAndFree(c, what);
    } else {
      // Message 2 is gone from the count and from the walk, while 1 and 3 keep their numbers.
      EXPECT_EQ(check->CountActive(), 2) << what;
      EXPECT_EQ(LiveNumbers(*check), (std::vector<std::int32_t>{1, 3})) << what;
    }
  });
}

TEST(HudsonFaults, AFailedUpdateLeavesTheRecordsAsTheyWere) {
  auto update = [](HudsonBase& base) {
    base.GoToNumber(2);
    base.ReadHeader();
    if (base.LastStatus() != 0) return base.LastStatus();
    // Marking message 2 received changes its header and its name entry, so a failure between the
    // two would leave them telling different things unless the first is put back.
    base.MarkReceived(true);
    base.UpdateHeader();
    return base.LastStatus();
  };
  ForEveryFault(update, [](FaultCase& c, std::uint16_t status, const std::string& what) {
    if (status != 0) {
      ExpectUntouchedAndFree(c, what);
    } else {
      // Name entries are 36 bytes, so bytes 36 to 71 belong to the second message.
      const Bytes names = ReadBytes(c.dir / "MSGTOIDX.BBS");
      EXPECT_EQ(Bytes(names.begin() + 36, names.begin() + 72), NameEntry("* Received *")) << what;
    }
  });
}

// Counters that did not reach the file would hand out the same numbers
// again: the unlock says so, and the lock goes all the same.
TEST(HudsonFaults, AnUnlockWhoseCountersCannotBeWrittenAnswersFalseAndReleases) {
  TempDir dir;
  auto base = OpenHudson(1, dir.path());
  ASSERT_TRUE(base->LockBase());
  // Counting starts here, so the first file call inside UnlockBase fails. The faults are cleared
  // right after it, before the lock is tried again.
  platform::InjectFault(1, kInjected);
  EXPECT_FALSE(base->UnlockBase());
  platform::ClearFaults();
  ExpectLockFree(dir.path(), "after the failed unlock");
  // The object itself must stay usable: a failed unlock may not leave it believing that it still
  // holds the lock.
  EXPECT_TRUE(base->LockBase());
  EXPECT_TRUE(base->UnlockBase());
}

// Saves inside the caller's lock commit their files when it is given up:
// a commit that fails there is told by UnlockBase, the lock goes all the
// same, and the saves are there.
TEST(HudsonFaults, TheCommitOfABatchIsToldByUnlockBase) {
  unsigned total = 0;
  for (unsigned nth = 1; total == 0 || nth <= total; ++nth) {
    SCOPED_TRACE("fault at file call " + std::to_string(nth));
    TempDir dir;
    auto base = OpenHudson(1, dir.path());
    ASSERT_TRUE(base->LockBase());
    for (const char* subject : {"one", "two", "three"}) ASSERT_EQ(SaveSimple(*base, "A", "B", subject, "x"), 0);
    if (total == 0) {
      total = test_helpers::FileOperationsOf([&] { EXPECT_TRUE(base->UnlockBase()); });
      ASSERT_GE(total, 6u) << "the counters and a commit of each of the five files";
      nth = 0;
      continue;
    }
    platform::InjectFault(nth, kInjected);
    // The last two calls give up the locks, whole file and byte range,
    // which a failure there closes away.
    EXPECT_EQ(base->UnlockBase(), nth + 1 >= total);
    platform::ClearFaults();
    ExpectLockFree(dir.path(), "after the failed unlock");
    EXPECT_EQ(LiveNumbers(*OpenHudson(1, dir.path())), (std::vector<std::int32_t>{1, 2, 3}));
  }
}

// ---- a base as full as the format allows ----

// Every number there is: 65,535 is the index's mark of a removed message.
// Well under a second, under the sanitizers too.
constexpr int kBigBase = 65534;

TEST(HudsonBig, AFullBaseIsWalkedBoardByBoardAndRefusesOneMore) {
  TempDir dir;
  Files f;
  // The headers come to more than 12 million bytes, so the space is set aside once and not grown
  // step by step.
  f.headers.reserve(static_cast<std::size_t>(kBigBase) * 187);
  std::map<int, std::uint16_t> counts;
  int active = 0;
  for (int n = 1; n <= kBigBase; ++n) {
    // Every third number goes to board 2 and the others to board 1. Every seventh message is
    // removed, so the walk has to pass over both foreign and removed records.
    const auto board = static_cast<std::uint8_t>(n % 3 == 0 ? 2 : 1);
    const bool removed = n % 7 == 0;
    HeaderSpec spec;
    spec.number = static_cast<std::uint16_t>(n);
    spec.board = board;
    // Every header points at the same single block, so the text file stays at 256 bytes however
    // many messages there are.
    spec.firstBlock = 0;
    spec.blockCount = 1;
    spec.messageFlags = removed ? 0x01 : 0;
    Append(f.headers, HeaderRecord(spec));
    Append(f.index, IndexRecord(removed ? 0xFFFF : static_cast<std::uint16_t>(n), board));
    Append(f.names, NameEntry(removed ? "* Deleted *" : "All"));
    if (!removed) {
      ++counts[board];
      ++active;
    }
  }
  f.text = TextBlocks("shared\r");
  // 65,534 is divisible by 7, so the message with the highest number is itself removed. The
  // information record must still carry that number as the highest.
  f.info = InfoRecord(1, static_cast<std::uint16_t>(kBigBase), static_cast<std::uint16_t>(active), counts);
  WriteBase(dir.path(), f);

  const auto start = std::chrono::steady_clock::now();
  auto two = OpenHudson(2, dir.path());
  const std::vector<std::int32_t> numbers = LiveNumbers(*two);
  ASSERT_EQ(numbers.size(), counts[2]);
  for (std::size_t i = 0; i < numbers.size(); ++i) {
    ASSERT_EQ(numbers[i] % 3, 0);
    ASSERT_NE(numbers[i] % 7, 0);
    if (i > 0) {
      ASSERT_GT(numbers[i], numbers[i - 1]);
    }
  }
  // Steps of 997 try 66 starting points over the whole range. The last is 64,806, below the last
  // live message of board 2, 65,532, so the search below always finds an element.
  for (std::int32_t n = 1; n <= kBigBase; n += 997) {
    two->GoToNumber(n);
    ASSERT_TRUE(two->OnMessage()) << n;
    two->ReadHeader();
    // The position goes to the first live message of the board at or above n. For 998 that is 999,
    // and the one before it is 996.
    const std::int32_t expected = *std::lower_bound(numbers.begin(), numbers.end(), n);
    ASSERT_EQ(two->GetNumber(), expected) << n;
    two->GoPrevious();
    // At the first message of the board there is nothing before it, so no header is read there.
    if (expected != numbers.front()) {
      two->ReadHeader();
      ASSERT_EQ(two->GetNumber(), *(std::lower_bound(numbers.begin(), numbers.end(), n) - 1)) << n;
    }
  }
  EXPECT_EQ(two->GetHighestLiveNumber(), numbers.back());
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(20));
  // The 9,362 removed messages free no numbers: the highest is already 65,534, so the save is
  // refused and the counters stay as they were.
  EXPECT_EQ(SaveSimple(*two, "A", "B", "one more", "x"), msgbase::hudson::kBaseFull);
  EXPECT_EQ(ReadBytes(dir / "MSGINFO.BBS"), f.info);
}

}  // namespace
