/*
 * Checks that a change to a group of files either stands whole or is undone. A ChangeScope takes
 * the lock unless it is already held, Begin or BeginOverwrite opens the change, and writes and
 * cuts then go through the journal, which keeps what is needed to go back. A scope that ends
 * without Commit restores bytes, lengths and kept values, and a lock it took itself is left. The
 * last case covers a separate helper that checks an object's rules when its outermost operation
 * returns.
 */
#include "msgbase/change_scope.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "helpers/test_board.h"
#include "msgbase/invariants.h"
#include "support/base_file.h"

namespace {

using msgbase::BaseLock;
using msgbase::ChangeJournal;
using msgbase::ChangeScope;
using test_helpers::Bytes;
using test_helpers::TempDir;
namespace de = platform::dos_error;

// A base of two files whose lock only counts how it was taken and left.
class TwoFiles : public msgbase::ChangeLocking {
 public:
  // The files are written before they are opened, so both handles start on known contents: six
  // bytes in a, two in b.
  explicit TwoFiles(const TempDir& dir) : dir_(dir) {
    test_helpers::WriteBytes(dir_ / "a", Bytes{1, 2, 3, 4, 5, 6});
    test_helpers::WriteBytes(dir_ / "b", Bytes{9, 9});
    EXPECT_EQ(support::OpenShared(a, dir_ / "a"), de::kOk);
    EXPECT_EQ(support::OpenShared(b, dir_ / "b"), de::kOk);
  }
  ~TwoFiles() {
    support::CloseIfOpen(a);
    support::CloseIfOpen(b);
  }

  bool EnterChange() override {
    // Counted before the refusal, so a refused attempt shows as entered 1 and left 0.
    ++entered;
    if (refuse) return false;
    return lock.Lock([this] {
      // The lengths are held from taking the lock until LeaveChange releases them, so the two
      // calls must stay paired.
      journal.lengths.Hold();
      return true;
    });
  }
  void LeaveChange() override {
    ++left;
    lock.Leave(de::kOk, [this] { journal.lengths.Release(); });
  }

  // Reads by name instead of through the open handle, so the checks see what the file itself
  // holds.
  Bytes A() const { return test_helpers::ReadBytes(dir_ / "a"); }
  Bytes B() const { return test_helpers::ReadBytes(dir_ / "b"); }

  // Only a reference is kept, so the TempDir has to outlive this object; the tests declare it
  // first.
  const TempDir& dir_;
  support::BaseFile a, b;
  BaseLock lock;
  // Built from the lock and the two files, so it is declared after them and destroyed before them.
  ChangeJournal journal{lock, *this, {&a, &b}};
  int entered = 0, left = 0;
  bool refuse = false;
};

TEST(ChangeScope, AnEarlyReturnPutsEveryByteLengthAndValueBackAndLeavesTheLockItTook) {
  TempDir dir;
  TwoFiles base(dir);
  std::array<std::uint8_t, 4> counters{7, 7, 7, 7};
  std::size_t records = 3;
  {
    ChangeScope scope(base.journal);
    ASSERT_TRUE(scope.Locked());
    EXPECT_TRUE(scope.TookLock());
    ASSERT_EQ(scope.Begin(), de::kOk);
    // Must come before the counters change, since the value held now is the one that goes back.
    scope.KeepValue(counters);
    scope.OnPutBack([&records] { records = 3; });
    const std::uint8_t over[] = {0xAA, 0xBB, 0xCC, 0xDD};
    // a is 6 bytes long, so this replaces bytes 4 and 5 and adds two more. Going back takes both
    // the old bytes and the old length.
    EXPECT_EQ(base.journal.Put(base.a, 4, over, sizeof over), de::kOk);  // over the end and past it
    EXPECT_EQ(base.journal.Put(base.b, 5, over, 1), de::kOk);            // leaves a hole
    // Bytes 1 to 3 were not touched by a Put, so the cut itself has to keep them for the way back.
    EXPECT_EQ(base.journal.Cut(base.a, 1), de::kOk);
    counters.fill(0);
    records = 4;
    EXPECT_EQ(base.A(), (Bytes{1}));
  }
  EXPECT_EQ(base.A(), (Bytes{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(base.B(), (Bytes{9, 9}));
  EXPECT_EQ(counters, (std::array<std::uint8_t, 4>{7, 7, 7, 7}));
  EXPECT_EQ(records, 3u);
  EXPECT_EQ(base.entered, 1);
  EXPECT_EQ(base.left, 1);
  EXPECT_FALSE(base.lock.Held());
  EXPECT_FALSE(base.journal.Open());
}

TEST(ChangeScope, ACommittedChangeStandsAndUnderTheCallersLockTheLockIsNotTouched) {
  TempDir dir;
  TwoFiles base(dir);
  ASSERT_TRUE(base.EnterChange());  // the caller's lock
  {
    ChangeScope scope(base.journal);
    EXPECT_TRUE(scope.Locked());
    EXPECT_FALSE(scope.TookLock());
    ASSERT_EQ(scope.Begin(), de::kOk);
    const std::uint8_t more[] = {7, 8};
    EXPECT_EQ(base.journal.Put(base.a, 6, more, sizeof more), de::kOk);
    std::int64_t length = 0;
    // The length asked for inside the change already counts the new bytes: 6 + 2 = 8.
    EXPECT_EQ(base.journal.lengths.LengthOf(base.a, length), de::kOk);
    EXPECT_EQ(length, 8);
    scope.Commit();
  }
  EXPECT_EQ(base.A(), (Bytes{1, 2, 3, 4, 5, 6, 7, 8}));
  EXPECT_EQ(base.entered, 1);
  EXPECT_EQ(base.left, 0);
  EXPECT_TRUE(base.lock.Held());
  // The scope found the lock held and did not leave it, so the caller has to.
  base.LeaveChange();
}

TEST(ChangeScope, AScopeInsideAnOpenChangePutsBackOnlyWhatItWrote) {
  TempDir dir;
  TwoFiles base(dir);
  ChangeScope outer(base.journal);
  ASSERT_EQ(outer.Begin(), de::kOk);
  const std::uint8_t first[] = {0x11};
  const std::uint8_t second[] = {0x22};
  EXPECT_EQ(base.journal.Put(base.a, 0, first, 1), de::kOk);
  {
    ChangeScope inner(base.journal);
    EXPECT_FALSE(inner.TookLock());
    ASSERT_EQ(inner.Begin(), de::kOk);
    EXPECT_EQ(base.journal.Put(base.a, 1, second, 1), de::kOk);
  }
  // The inner scope ended without Commit: byte 1 is 2 again, while the outer scope's 0x11 at byte
  // 0 stays.
  EXPECT_EQ(base.A(), (Bytes{0x11, 2, 3, 4, 5, 6}));
  {
    ChangeScope inner(base.journal);
    ASSERT_EQ(inner.Begin(), de::kOk);
    EXPECT_EQ(base.journal.Put(base.a, 2, second, 1), de::kOk);
    inner.Commit();
  }
  outer.Commit();
  EXPECT_EQ(base.A(), (Bytes{0x11, 2, 0x22, 4, 5, 6}));
}

TEST(ChangeScope, AnOverwriteKeepsTheBytesGivenAndANamedFileGoesBackToItsLengthOrAway) {
  TempDir dir;
  TwoFiles base(dir);
  test_helpers::WriteBytes(dir / "list", Bytes{1, 2});
  {
    ChangeScope scope(base.journal);
    ASSERT_EQ(scope.BeginOverwrite(), de::kOk);
    // -1 tells that this kind of change has recorded no earlier length for the file.
    EXPECT_EQ(base.journal.LengthBefore(base.a), -1);
    // These differ on purpose from the 1, 2 on disk. Finding 5, 5 afterwards proves that the bytes
    // handed to Put went back, not bytes read from the file.
    const std::uint8_t held[] = {5, 5};  // what the caller read there
    const std::uint8_t over[] = {0, 0};
    EXPECT_EQ(base.journal.Put(base.a, 0, over, sizeof over, held), de::kOk);
    // Both names are given before the files are written. One exists with two bytes and is cut back
    // to them; the other does not exist yet and is removed.
    base.journal.KeepNamedLength(dir / "list");
    base.journal.KeepNamedLength(dir / "new");
    test_helpers::WriteBytes(dir / "list", Bytes{1, 2, 3});
    test_helpers::WriteBytes(dir / "new", Bytes{4});
  }
  EXPECT_EQ(base.A(), (Bytes{5, 5, 3, 4, 5, 6}));
  EXPECT_EQ(test_helpers::ReadBytes(dir / "list"), (Bytes{1, 2}));
  EXPECT_FALSE(test_helpers::Exists(dir / "new"));
}

TEST(ChangeScope, ALockThatCannotBeHadOpensNoChange) {
  TempDir dir;
  TwoFiles base(dir);
  base.refuse = true;
  {
    ChangeScope scope(base.journal);
    EXPECT_FALSE(scope.Locked());
  }
  EXPECT_EQ(base.entered, 1);
  EXPECT_EQ(base.left, 0);
}

// A base whose state breaks a rule once told to.
struct Checked {
  const char* CheckInvariants() const { return broken ? "the rule" : nullptr; }
  // The local object does the checking when it goes out of scope, so it has to be the first thing
  // in the operation.
  void Operation() { const msgbase::CheckedOnReturn checked(*this); }
  void Outer() {
    const msgbase::CheckedOnReturn checked(*this);
    // The rule is broken only around the nested call and holds again before Outer returns, so a
    // check at the inner level would be noticed.
    broken = true;
    Operation();  // half-way: not checked
    broken = false;
  }
  template <typename>
  friend class msgbase::CheckedOnReturn;
  // Carries the nesting depth from one operation to the next; mutable lets it change through a
  // const object.
  mutable msgbase::OperationDepth operations_;
  bool broken = false;
};

TEST(Invariants, AreCheckedInThisBuildAtTheEndOfTheOutermostOperationOnly) {
  // Stops here if checks are not built in, as the throw expected below depends on them.
  ASSERT_TRUE(msgbase::kCheckInvariants);
  Checked base;
  base.Outer();
  base.broken = true;
  EXPECT_ANY_THROW(base.Operation());
}

}  // namespace
