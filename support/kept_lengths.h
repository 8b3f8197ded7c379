// The lengths of a few files of a base while this object holds the base's
// lock: no other writer changes them then, so each is asked through its
// handle once and followed through our own writes and cuts after that.
// Without the lock nothing is kept and every query asks the file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "support/base_file.h"

namespace support {

class KeptLengths {
 public:
  static constexpr std::size_t kMaxFiles = 5;

  // The files whose lengths are kept; they must outlive this object.
  KeptLengths(std::initializer_list<BaseFile*> files);
  KeptLengths(const KeptLengths&) = delete;
  KeptLengths& operator=(const KeptLengths&) = delete;

  // The lock is ours: lengths are kept from now on, none is known yet.
  void Hold();
  // The lock is gone: nothing is kept.
  void Release();
  // Every length unknown again, the lock still held (a change that failed
  // part way may have left any length).
  void Forget();
  bool Holding() const { return holding_; }
  bool Known(const BaseFile& file) const;

  // The kept length, or the file's own through its handle (kept while the
  // lock is held). A file not in the set is always asked.
  std::uint16_t LengthOf(BaseFile& file, std::int64_t& length);
  // One of our writes ended at `end`: a known length grows to it. A write
  // that failed may have gone part way, so the length is asked again.
  void Wrote(const BaseFile& file, std::int64_t end, bool written);
  // A length told otherwise under the lock (where a read came up short):
  // kept as if asked. Without the lock nothing is kept.
  void Learnt(const BaseFile& file, std::int64_t length);
  // Cuts the file at `length`; the length is then known, unless the cut failed.
  std::uint16_t Cut(BaseFile& file, std::int64_t length);

 private:
  static constexpr std::int64_t kUnknown = -1;
  static constexpr std::size_t kNotKept = kMaxFiles;
  std::size_t SlotOf(const BaseFile& file) const;

  std::array<BaseFile*, kMaxFiles> files_{};
  std::array<std::int64_t, kMaxFiles> lengths_{};
  std::size_t count_ = 0;
  bool holding_ = false;
};

}  // namespace support
