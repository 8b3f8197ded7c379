/*
 * Groups changes into locked stretches: the first Before takes the lock, the next 255 only count,
 * and the one after commits through End and locks again.
 */
#include "tools/msgtool/stretch_lock.h"

#include "platform/clock.h"
#include "support/base_file.h"

namespace msgtool {

namespace {

std::int32_t HundredthsOfDay() {
  const platform::LocalDateTime now = platform::Now();
  return ((now.hour * 60 + now.minute) * 60 + now.second) * 100 + now.hundredths;
}

}  // namespace

std::uint16_t StretchLock::Before() {
  if (changes_ > 0 && changes_ < kChangesPerCommit) {
    ++changes_;
    return 0;
  }
  const bool wasHeld = held_;
  if (const std::uint16_t status = End(); status != 0) return status;
  const std::int32_t now = HundredthsOfDay();
  if (!wasHeld) {
    // The clock starts only when no lock was held, so quick relocks add up to one holding time.
    heldSince_ = now;
  } else if ((now - heldSince_ + kHundredthsPerDay) % kHundredthsPerDay >= kHoldHundredths) {
    platform::SleepMilliseconds(support::RetryDelay() + kHandOverMargin);
    heldSince_ = HundredthsOfDay();
  }
  held_ = base_.LockBase();
  changes_ = 1;
  return 0;
}

std::uint16_t StretchLock::End() {
  changes_ = 0;
  if (!held_) return 0;
  held_ = false;
  if (base_.UnlockBase()) return 0;
  return base_.LastStatus() != 0 ? base_.LastStatus() : platform::dos_error::kDiskWrite;
}

}  // namespace msgtool
