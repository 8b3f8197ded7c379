// The index of a Squish base: its copy in memory, read and written back,
// and the tail a fresh lock looks at.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "msgbase/squish/squish_base.h"
#include "support/shared_file.h"

namespace msgbase {

namespace de = platform::dos_error;
namespace ss = squish_status;
using namespace squish;
using namespace support;

// The last two records the header counts and one more, in one read once
// the lock is ours: the checks for a change cut short look at them, and an
// answer that ends where the count says the index ends tells that the file
// ends there (a read stops short only at the end of a file), so its length
// is not asked apart. Any other answer leaves the length to be asked: the
// checks then see what they saw before.
void SquishBase::ReadIndexTail() {
  tailValid_ = false;
  const std::size_t count = MessageCount();
  const std::size_t first = count >= 2 ? count - 2 : 0;
  const auto asked = static_cast<std::uint32_t>((count + 1 - first) * kIndexRecordSize);
  tailAt_ = static_cast<std::int64_t>(first * kIndexRecordSize);
  std::uint32_t done = 0;
  if (ReadToEndAt(indexFile_, tailAt_, tail_.data(), asked, done) != de::kOk) return;
  tailDone_ = done;
  tailValid_ = true;
  if (done == asked - kIndexRecordSize) change_.lengths.Learnt(indexFile_, tailAt_ + done);
}

// Index bytes as the tail read took them, or read now where it did not.
std::uint16_t SquishBase::IndexBytesAt(std::int64_t offset, std::uint8_t* bytes, std::uint32_t count) {
  if (tailValid_ && offset >= tailAt_ && offset + count <= tailAt_ + tailDone_) {
    std::memcpy(bytes, tail_.data() + (offset - tailAt_), count);
    return de::kOk;
  }
  return ReadExactAt(indexFile_, offset, bytes, count);
}
// ---- the index ---------------------------------------------------------------

void SquishBase::EnsureIndex() {
  if (indexState_.copy == IndexCopy::kPending) LoadIndex();
}

// Under the lock: the receiver hashes of the records from `first` on as the
// file holds them, for a change that rewrites those records. Only the part
// not known already is read (under one lock nobody else changes it);
// records that moved meanwhile make the whole index be read again.
std::uint16_t SquishBase::FreshFrom(std::size_t first) {
  const std::uint16_t status = LockedIndex(false);
  const std::size_t end = std::min(indexState_.freshFrom, Count());
  if (status != de::kOk || indexState_.Fresh() || first >= end) return status;
  const std::size_t count = end - first;
  std::vector<std::uint8_t> bytes(count * kIndexRecordSize);
  std::uint32_t done = 0;
  // Records this object has not written yet lie from indexState_.dirtyFrom on, at
  // or past `end`: the file below it holds the same records.
  const bool unwritten = indexState_.dirtyFrom != kNone;
  if (ReadSomeAt(indexFile_, static_cast<std::int64_t>(first * kIndexRecordSize), bytes.data(),
                 static_cast<std::uint32_t>(bytes.size()), done) != de::kOk ||
      done != bytes.size()) {
    return unwritten ? lastStatus_ = ss::kDamaged : LockedIndex(true);
  }
  std::vector<IndexRecord> onDisk(count);
  const std::span<IndexRecord> held = index_.Run(first, count);
  for (std::size_t i = 0; i < count; ++i) {
    onDisk[i] = DecodeIndexRecord(bytes.data() + i * kIndexRecordSize);
    if (onDisk[i].frameOffset != held[i].frameOffset || onDisk[i].messageId != held[i].messageId) {
      return unwritten ? lastStatus_ = ss::kDamaged : LockedIndex(true);
    }
  }
  std::copy(onDisk.begin(), onDisk.end(), held.begin());
  indexState_.freshFrom = first;
  return de::kOk;
}

// Inside a change: the index records from `at` on as the file holds them,
// in one read kept by the journal (so that a rollback writes them back and
// the records after `at` go one place down from there, with the receiver
// hashes the file holds). The lock proved the positions, offsets and
// numbers of memory (see TakeLock); the record at `at` is asked to be the
// one memory holds there all the same. Nothing when it is not, or the read
// came short: then the change goes the way FreshFrom does.
const std::uint8_t* SquishBase::IndexAsRead(std::size_t at) {
  const std::size_t count = Count();
  if (at >= count || (count - at) * kIndexRecordSize > std::numeric_limits<std::uint32_t>::max()) return nullptr;
  const std::uint8_t* bytes = change_.KeepAsRead(indexFile_, static_cast<std::int64_t>(at * kIndexRecordSize),
                                                 static_cast<std::uint32_t>((count - at) * kIndexRecordSize));
  if (bytes == nullptr) return nullptr;
  const IndexRecord onDisk = DecodeIndexRecord(bytes);
  const bool same = onDisk.frameOffset == index_[at].frameOffset && onDisk.messageId == index_[at].messageId;
  return same ? bytes : nullptr;
}

// The records after `at` one place down, written from `bytes` (the records
// from `at` on, `count` in all, as IndexAsRead took them), and the last one
// cut off after: a change cut short between the two leaves the last record
// twice, never a record lost. The journal kept all of them already.
std::uint16_t SquishBase::MoveIndexDown(std::size_t at, std::size_t count, const std::uint8_t* bytes) {
  const auto from = static_cast<std::int64_t>(at * kIndexRecordSize);
  const auto moved = static_cast<std::uint32_t>((count - at - 1) * kIndexRecordSize);
  std::uint16_t status = moved == 0 ? de::kOk : WriteAt(indexFile_, from, bytes + kIndexRecordSize, moved);
  change_.lengths.Wrote(indexFile_, from + moved, status == de::kOk);
  std::int64_t length = 0;
  if (status == de::kOk) status = change_.lengths.LengthOf(indexFile_, length);
  const auto wanted = static_cast<std::int64_t>((count - 1) * kIndexRecordSize);
  if (status == de::kOk && length > wanted && change_.lengths.Cut(indexFile_, wanted) != de::kOk)
    status = ss::kIndexSeek;
  return status;
}

// Once the lock is ours, the slack after the last record that names a frame
// is cut off, as the format's own index write cuts the file at the count;
// records past the count that name a frame are left for the repairs. Part
// of a record at the end is slack too: a record's write that a kill cut
// short (one reaching into a new page of the file can stop between the
// two), whose save was never told done. The file is read in pieces: a long
// run of slack costs no memory.
std::uint16_t SquishBase::CutSlack() {
  std::int64_t length = 0;
  std::uint16_t status = change_.lengths.LengthOf(indexFile_, length);
  const std::int64_t wanted = static_cast<std::int64_t>(MessageCount()) * static_cast<std::int64_t>(kIndexRecordSize);
  if (status != de::kOk || length <= wanted) return status;
  const std::int64_t whole = length - length % static_cast<std::int64_t>(kIndexRecordSize);
  std::array<std::uint8_t, 4096 * kIndexRecordSize> piece;
  std::int64_t end = wanted;  // past the last record that names a frame
  for (std::int64_t at = wanted; at < whole;) {
    const auto asked =
        static_cast<std::uint32_t>(std::min<std::int64_t>(static_cast<std::int64_t>(piece.size()), whole - at));
    status = ReadExactAt(indexFile_, at, piece.data(), asked);
    if (status != de::kOk) return lastStatus_ = status;
    for (std::uint32_t i = 0; i < asked; i += kIndexRecordSize) {
      if (!IsSlack(DecodeIndexRecord(piece.data() + i))) end = at + i + static_cast<std::int64_t>(kIndexRecordSize);
    }
    at += asked;
  }
  if (end == length) return de::kOk;
  tailValid_ = false;
  status = change_.Cut(indexFile_, end);
  return status != de::kOk ? lastStatus_ = ss::kIndexSeek : de::kOk;
}

// Only the records the base header counts are read: whatever lies past them
// is no message of the base, however long the file. A failed load keeps what
// was loaded before, for reading.
std::uint16_t SquishBase::LoadIndex() {
  std::int64_t length = 0;
  std::uint16_t status = change_.lengths.LengthOf(indexFile_, length);
  const std::size_t records =
      status == de::kOk ? std::min<std::size_t>(static_cast<std::size_t>(length) / kIndexRecordSize, MessageCount())
                        : 0;
  std::vector<std::uint8_t> bytes;
  std::vector<IndexRecord> loaded;
  if (!status::Allocated([&] {
        bytes.resize(records * kIndexRecordSize);
        loaded.resize(records);
      })) {
    status = ss::kNoIndex;
  }
  std::uint32_t done = 0;
  if (status == de::kOk && records > 0) {
    status = ReadSomeAt(indexFile_, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), done);
  }
  if (status != de::kOk) {
    lastStatus_ = status;
    return status;
  }
  loaded.resize(done / kIndexRecordSize);
  for (std::size_t i = 0; i < loaded.size(); ++i) loaded[i] = DecodeIndexRecord(bytes.data() + i * kIndexRecordSize);
  index_ = squish::IndexTable(std::move(loaded));
  if (index_.size() < MessageCount()) {
    indexState_.copy = IndexCopy::kShort;
  } else {
    indexState_.copy = lock_.Held() ? IndexCopy::kFresh : IndexCopy::kValid;
  }
  return de::kOk;
}

// The file is made to hold records 1 to Count. The changes of this object
// have written their records as they went, so only a longer file is cut:
// records of other programs are never written over from an older copy.
std::uint16_t SquishBase::SaveIndex() {
  EnsureIndex();
  if (!indexState_.Loaded()) return lastStatus_ = ss::kNoIndex;
  // A copy with fewer records than the count would cut records it never read.
  if (index_.size() < MessageCount()) return lastStatus_ = ss::kDamaged;
  const std::uint16_t status = WriteIndexFrom(std::min(Count(), indexState_.dirtyFrom));
  if (status != de::kOk) {
    lastStatus_ = status;
  } else {
    indexState_.dirtyFrom = kNone;
  }
  return status;
}

// The records removals under the caller's lock left to write, inside a change.
std::uint16_t SquishBase::FlushIndex() {
  if (indexState_.dirtyFrom == kNone) return de::kOk;
  const std::uint16_t status = WriteIndexFrom(indexState_.dirtyFrom);
  if (status == de::kOk) indexState_.dirtyFrom = kNone;
  return status;
}

std::uint16_t SquishBase::WriteIndexFrom(std::size_t first) {
  const std::size_t count = Count();
  std::int64_t length = 0;
  std::uint16_t status = change_.lengths.LengthOf(indexFile_, length);
  const std::int64_t wanted = static_cast<std::int64_t>(count) * kIndexRecordSize;
  if (status != de::kOk) return status;
  // The records first and the cut after: a change cut short between them
  // leaves the last record twice, never a record lost.
  if (first + 1 == count) {  // a save's own record: no allocation
    std::uint8_t bytes[kIndexRecordSize];
    EncodeIndexRecord(index_[first], bytes);
    status = Put(indexFile_, static_cast<std::int64_t>(first) * kIndexRecordSize, bytes, sizeof bytes);
  } else if (first < count) {
    std::vector<std::uint8_t> bytes((count - first) * kIndexRecordSize);
    const std::span<const IndexRecord> records = index_.Run(first, count - first);
    for (std::size_t i = 0; i < records.size(); ++i) EncodeIndexRecord(records[i], bytes.data() + i * kIndexRecordSize);
    status = Put(indexFile_, static_cast<std::int64_t>(first) * kIndexRecordSize, bytes.data(),
                 static_cast<std::uint32_t>(bytes.size()));
  }
  if (status == de::kOk && length > wanted) status = CutIndex(wanted);
  return status;
}

std::int64_t SquishBase::GetCurrentFrameOffset() const {
  if (position_ < 1 || static_cast<std::size_t>(position_) > Count()) return -1;
  return index_[static_cast<std::size_t>(position_ - 1)].frameOffset;
}

std::uint32_t SquishBase::GetCurrentHash() const {
  if (position_ < 1 || static_cast<std::size_t>(position_) > Count()) return 0;
  return index_[static_cast<std::size_t>(position_ - 1)].nameHash;
}

std::uint32_t SquishBase::GetHighestId() {
  EnsureIndex();
  std::uint32_t highest = 0;
  for (std::size_t i = 0; i < Count(); ++i) highest = std::max(highest, index_[i].messageId);
  return highest;
}

std::uint32_t SquishBase::SquishNameHash(std::string_view text) { return squish::SquishNameHash(text); }

}  // namespace msgbase
