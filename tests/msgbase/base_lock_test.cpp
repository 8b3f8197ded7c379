/*
 * Checks when a counted lock really takes, publishes and releases its byte. The lock is handed
 * these actions as callables on each call, so a recording object can log which of them ran and in
 * what order, and its switches make taking or publishing fail.
 */
#include "msgbase/base_lock.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using msgbase::BaseLock;

// Records what the lock asked the back-end to do.
struct Byte {
  std::string log;
  bool takes = true, publishes = true;
  bool Take() {
    log += "take ";
    return takes;
  }
  bool Publish() {
    log += "publish ";
    return publishes;
  }
  bool Release() {
    log += "release ";
    return true;
  }
};

TEST(BaseLock, CountedLocksTouchTheByteOnlyAtTheOutermostLevel) {
  BaseLock lock;
  Byte byte;
  auto take = [&] { return byte.Take(); };
  auto publish = [&] { return byte.Publish(); };
  auto release = [&] { return byte.Release(); };
  EXPECT_FALSE(lock.Unlock(publish, release)) << "nothing held: nothing written";
  EXPECT_TRUE(lock.Lock(take));
  EXPECT_TRUE(lock.Lock(take));
  EXPECT_EQ(lock.Depth(), 2);
  EXPECT_FALSE(lock.Outermost());
  // Going from depth 2 to 1 runs neither callable, so the log still holds only the first take.
  EXPECT_TRUE(lock.Unlock(publish, release));
  EXPECT_EQ(byte.log, "take ");
  EXPECT_TRUE(lock.Outermost());
  // Publishing comes before the release, while the byte is still held.
  byte.publishes = false;
  EXPECT_FALSE(lock.Unlock(publish, release)) << "a failed publish is told";
  EXPECT_EQ(byte.log, "take publish release ") << "and the byte is given up all the same";
  EXPECT_FALSE(lock.Held());

  byte.takes = false;
  EXPECT_FALSE(lock.Lock(take));
  EXPECT_FALSE(lock.Held()) << "a failed take holds nothing";
}

TEST(BaseLock, AChangeLeavesItsLevelAndReleasesAtTheLast) {
  BaseLock lock;
  Byte byte;
  ASSERT_TRUE(lock.Lock([&] { return byte.Take(); }));
  ASSERT_TRUE(lock.Lock([&] { return byte.Take(); }));
  // Leave gives up one level and hands back the value it was given. It has no publish step.
  EXPECT_EQ(lock.Leave(7, [&] { byte.Release(); }), 7);
  EXPECT_EQ(byte.log, "take ");
  EXPECT_EQ(lock.Leave(0, [&] { byte.Release(); }), 0);
  EXPECT_EQ(byte.log, "take release ");
  lock.Lock([&] { return byte.Take(); });
  // Forget is given no callable, so it drops the level without a release.
  lock.Forget();
  EXPECT_FALSE(lock.Held()) << "a new open holds nothing";
}

TEST(BaseLock, ALockThatDoesNotNestIsTakenOnceAndGivenUpByOneUnlock) {
  BaseLock lock(BaseLock::Nesting::kNone);
  Byte byte;
  EXPECT_TRUE(lock.Lock([&] { return byte.Take(); }));
  // The second Lock succeeds without taking again and the depth stays at 1, so a single Unlock
  // publishes and releases.
  EXPECT_TRUE(lock.Lock([&] { return byte.Take(); }));
  EXPECT_EQ(lock.Depth(), 1);
  EXPECT_TRUE(lock.Unlock([&] { return byte.Publish(); }, [&] { return byte.Release(); }));
  EXPECT_EQ(byte.log, "take publish release ");
  EXPECT_FALSE(lock.Held());
}

}  // namespace
