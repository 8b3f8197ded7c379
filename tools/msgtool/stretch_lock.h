// The changes of a long run (a copy's saves, a purge's removals) go in
// under the base's lock, where the format has one, a stretch at a time.
#pragma once

#include <cstdint>

#include "msgbase/message_base.h"

namespace msgtool {

// The changes go in under the base's lock, where the format has one, a stretch of kChangesPerCommit at a time: the
// counters are written (and, where the format syncs, synced) once a stretch, not for every message, and what a stretch
// saved is committed before the next begins. A lock given up and taken again at once is seldom won by a writer that
// waits for it (a tosser), so after holding it for kHoldHundredths the copy
// leaves it free for longer than a writer of this library waits between
// tries: another writer waits about a second at most, far inside its
// retries, and a copy shorter than that pays nothing.
inline constexpr std::int32_t kChangesPerCommit = 256;
inline constexpr std::int32_t kHoldHundredths = 100;
inline constexpr std::int32_t kHundredthsPerDay = 24 * 60 * 60 * 100;

class StretchLock {
 public:
  explicit StretchLock(msgbase::MessageBase& base) : base_(base) {}
  ~StretchLock() { End(); }
  StretchLock(const StretchLock&) = delete;
  StretchLock& operator=(const StretchLock&) = delete;

  // Before each change: a full stretch is committed and the next begun. A
  // lock that cannot be had (none in the format, or another writer keeps
  // it) is not asked for again within the stretch; each change then locks
  // for itself, as without a stretch.
  std::uint16_t Before();

  // Commits the stretch; the status of a commit that failed.
  std::uint16_t End();

 private:
  static constexpr unsigned kHandOverMargin = 50;  // milliseconds past a writer's wait between tries
  msgbase::MessageBase& base_;
  bool held_ = false;
  std::int32_t changes_ = 0;
  std::int32_t heldSince_ = 0;  // hundredths of the day
};

}  // namespace msgtool
