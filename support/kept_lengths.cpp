/*
 * Remembers file lengths while the base's lock is held, so that repeated queries need not go to
 * the handle. Hold and Release both start from unknown lengths; in between, LengthOf fills a slot
 * on first use, and Wrote, Learnt and Cut keep it current.
 */
#include "support/kept_lengths.h"

#include <algorithm>

namespace support {

namespace de = platform::dos_error;

KeptLengths::KeptLengths(std::initializer_list<BaseFile*> files) {
  // Files beyond kMaxFiles get no slot; LengthOf then asks their handle each time.
  for (BaseFile* file : files) {
    if (count_ < kMaxFiles) files_[count_++] = file;
  }
  // Zero is a real length, so the zeroed array must be marked unknown.
  lengths_.fill(kUnknown);
}

void KeptLengths::Hold() {
  holding_ = true;
  lengths_.fill(kUnknown);
}

void KeptLengths::Release() {
  holding_ = false;
  lengths_.fill(kUnknown);
}

void KeptLengths::Forget() { lengths_.fill(kUnknown); }

std::size_t KeptLengths::SlotOf(const BaseFile& file) const {
  for (std::size_t i = 0; i < count_; ++i) {
    // Matched by address: another BaseFile open on the same name is not found.
    if (files_[i] == &file) return i;
  }
  return kNotKept;
}

bool KeptLengths::Known(const BaseFile& file) const {
  const std::size_t slot = SlotOf(file);
  return holding_ && slot != kNotKept && lengths_[slot] != kUnknown;
}

std::uint16_t KeptLengths::LengthOf(BaseFile& file, std::int64_t& length) {
  const std::size_t slot = SlotOf(file);
  if (Known(file)) {
    length = lengths_[slot];
    return de::kOk;
  }
  const std::uint16_t status = ByteLength(file, length);
  if (slot != kNotKept) lengths_[slot] = status == de::kOk && holding_ ? length : kUnknown;
  return status;
}

void KeptLengths::Wrote(const BaseFile& file, std::int64_t end, bool written) {
  const std::size_t slot = SlotOf(file);
  if (slot == kNotKept) return;
  std::int64_t& kept = lengths_[slot];
  // Without the lock the slots stay unknown, so holding_ needs no test here. A kept 500 stays 500
  // after a write ending at 300 and becomes 620 after one ending at 620; an unknown length stays
  // unknown, because the end of one write does not show where the file ends.
  kept = written && kept != kUnknown ? std::max(kept, end) : kUnknown;
}

void KeptLengths::Learnt(const BaseFile& file, std::int64_t length) {
  const std::size_t slot = SlotOf(file);
  if (slot != kNotKept && holding_) lengths_[slot] = length;
}

std::uint16_t KeptLengths::Cut(BaseFile& file, std::int64_t length) {
  const std::uint16_t status = CutAt(file, length);
  const std::size_t slot = SlotOf(file);
  if (slot != kNotKept) lengths_[slot] = status == de::kOk && holding_ ? length : kUnknown;
  return status;
}

}  // namespace support
