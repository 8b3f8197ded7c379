// The base-wide lock of a back-end, counted: LockBase and UnlockBase pairs
// nest, and only the outermost pair touches the file. The outermost Lock
// takes the lock byte and reloads the counters; the outermost Unlock writes
// the counters back while the byte is still held, then gives the byte up.
// A change of the base (save, update, removal) runs inside one level: it
// publishes its changed counters itself when it is the outermost level, puts
// them back when it failed, and leaves its level with Leave.
//
// A back-end whose lock does not nest (a second LockBase is a no-op, one
// UnlockBase releases it) makes the lock with Nesting::kNone.
#pragma once

#include <cstdint>

namespace msgbase {

class BaseLock {
 public:
  enum class Nesting : std::uint8_t { kCounted, kNone };

  explicit BaseLock(Nesting nesting = Nesting::kCounted) : nesting_(nesting) {}

  bool Held() const { return depth_ > 0; }
  std::int32_t Depth() const { return depth_; }
  // This level is the outermost one: its change publishes the counters.
  bool Outermost() const { return depth_ == 1; }
  // After a new open: nothing is held, and nothing is released.
  void Forget() { depth_ = 0; }

  // `take` runs when nothing is held yet; it takes the byte and reloads the
  // counters, and answers whether it did. A failed take holds nothing.
  template <typename Take>
  bool Lock(Take take) {
    if (depth_ == 0) {
      if (!take()) return false;
    } else if (nesting_ == Nesting::kNone) {
      return true;
    }
    ++depth_;
    return true;
  }

  // One level less. At the last, `publish` and then `release` run (the byte
  // is given up even when publishing failed, so that others are not shut
  // out); the answer is whether both worked. Without a held lock nothing
  // runs and the answer is false: the memory copy of the counters may be
  // older than the file.
  template <typename Publish, typename Release>
  bool Unlock(Publish publish, Release release) {
    if (depth_ == 0) return false;
    if (--depth_ > 0) return true;
    const bool published = publish();
    const bool released = release();
    return published && released;
  }

  // Ends a change that has published its counters itself: one level less,
  // and `release` at the last. Answers `status`.
  template <typename Release>
  std::uint16_t Leave(std::uint16_t status, Release release) {
    if (depth_ > 0) --depth_;
    if (depth_ == 0) release();
    return status;
  }

 private:
  Nesting nesting_;
  std::int32_t depth_ = 0;
};

}  // namespace msgbase
