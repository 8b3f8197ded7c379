/*
 * Makes a set of file writes undoable: the journal saves old bytes before Put or Cut replaces them
 * and writes them back, last first, unless the scope commits. A scope finds the lock held or takes
 * it, then its Begin opens the journal; bytes are saved only while that is open, so Begin comes
 * before the writes. A scope begun inside an open change shares the same undo list from its own
 * mark on, and leaves closing the journal to the outer scope.
 */
#include "msgbase/change_scope.h"

#include <algorithm>
#include <limits>

#include "msgbase/status.h"
#include "platform/dos_file.h"
#include "platform/runtime_exit.h"
#include "support/shared_file.h"

namespace msgbase {

namespace de = platform::dos_error;
using support::BaseFile;

ChangeJournal::ChangeJournal(BaseLock& lock, ChangeLocking& locking, std::initializer_list<BaseFile*> files)
    : lengths(files), lock_(lock), locking_(locking) {
  for (BaseFile* file : files) {
    if (count_ < files_.size()) files_[count_++] = file;
  }
}

std::uint16_t ChangeJournal::Begin(bool takeLengths) {
  undo_.clear();
  named_.clear();
  // -1 stands for a length not taken; Keep then saves the full count and PutBackAll must not cut
  // to it.
  before_.fill(-1);
  for (std::size_t i = 0; takeLengths && i < count_; ++i) {
    const std::uint16_t status = lengths.LengthOf(*files_[i], before_[i]);
    if (status != de::kOk) return status;
  }
  lengthsTaken_ = takeLengths;
  open_ = true;
  return de::kOk;
}

std::int64_t ChangeJournal::LengthBefore(const BaseFile& file) const {
  for (std::size_t i = 0; i < count_; ++i) {
    if (files_[i] == &file) return before_[i];
  }
  return -1;
}

std::uint16_t ChangeJournal::Keep(BaseFile& file, std::int64_t offset, std::uint32_t count, const std::uint8_t* old) {
  if (!open_) return de::kOk;
  std::int64_t before = LengthBefore(file);
  if (before < 0) before = std::numeric_limits<std::int64_t>::max();
  if (offset >= before) return de::kOk;
  // With a length before of 100, 20 bytes at 90 keep only 10, and a write at 100 has already
  // returned with nothing kept.
  const auto kept = static_cast<std::uint32_t>(std::min<std::int64_t>(count, before - offset));
  Undo undo{&file, offset, TakeRoom()};
  if (old != nullptr) {
    status::GrowOrStop([&] { undo.bytes.assign(old, old + kept); });
  } else {
    status::GrowOrStop([&] { undo.bytes.resize(kept); });
    std::uint32_t done = 0;
    const std::uint16_t status = support::ReadSomeAt(file, offset, undo.bytes.data(), kept, done);
    if (status != de::kOk) return status;
    // A short read keeps just what the file held, so a rollback writes no filler.
    undo.bytes.resize(done);
  }
  status::GrowOrStop([&] { undo_.push_back(std::move(undo)); });
  return de::kOk;
}

std::uint16_t ChangeJournal::Put(BaseFile& file, std::int64_t offset, const void* data, std::uint32_t count,
                                 const std::uint8_t* old) {
  // Saving comes first: if the old bytes cannot be had, nothing is written.
  const std::uint16_t status = Keep(file, offset, count, old);
  if (status != de::kOk) return status;
  const std::uint16_t written = support::WriteAt(file, offset, data, count);
  lengths.Wrote(file, offset + count, written == de::kOk);
  return written;
}

std::uint16_t ChangeJournal::Cut(BaseFile& file, std::int64_t length) {
  const std::int64_t before = LengthBefore(file);
  // Bytes the change itself added need no saving. For a file of 100 grown to 150, a cut to 120
  // keeps nothing, a cut to 80 keeps the 20 bytes from 80.
  if (open_ && before >= 0 && length < before) {
    const std::uint16_t status = Keep(file, length, static_cast<std::uint32_t>(before - length));
    if (status != de::kOk) return status;
  }
  return lengths.Cut(file, length);
}

void ChangeJournal::KeepNamedLength(const std::string& name) {
  if (!open_) return;
  status::GrowOrStop([&] { named_.push_back({name, support::SizeByName(name)}); });
}

const std::uint8_t* ChangeJournal::KeepAsRead(BaseFile& file, std::int64_t offset, std::uint32_t count) {
  if (!open_) return nullptr;
  const std::size_t mark = undo_.size();
  // Keep also succeeds without a new entry, at or past the old end, so the list must have grown by
  // one. The pointer answered survives later Keeps: a growing list moves its entries, not their
  // bytes.
  if (Keep(file, offset, count) != de::kOk || undo_.size() != mark + 1) return nullptr;
  if (undo_.back().bytes.size() != count) return nullptr;
  return undo_.back().bytes.data();
}

void ChangeJournal::PutBackTo(std::size_t mark) {
  // Last first, so that where two writes overlap the oldest bytes land last and stay.
  while (undo_.size() > mark) {
    Undo& undo = undo_.back();
    support::WriteAt(*undo.file, undo.offset, undo.bytes.data(), static_cast<std::uint32_t>(undo.bytes.size()));
    Recycle(undo.bytes);
    undo_.pop_back();
  }
}

void ChangeJournal::Recycle(std::vector<std::uint8_t>& bytes) {
  // Kept at its size: a next Keep no longer than it fills nothing in.
  if (bytes.capacity() > spare_.capacity()) spare_.swap(bytes);
}

std::vector<std::uint8_t> ChangeJournal::TakeRoom() {
  std::vector<std::uint8_t> room;
  room.swap(spare_);
  return room;
}

// The bytes go back first, then each file to its length (a cut's bytes,
// written back, may have grown it past), then the named files.
void ChangeJournal::PutBackAll() {
  PutBackTo(0);
  // The bytes went back without telling the kept lengths, so these are dropped and each file is
  // asked below.
  lengths.Forget();
  for (std::size_t i = 0; lengthsTaken_ && i < count_; ++i) {
    std::int64_t length = 0;
    if (support::ByteLength(*files_[i], length) == de::kOk && length != before_[i]) lengths.Cut(*files_[i], before_[i]);
  }
  // For a name kept twice, at 40 and then at 60, the reverse order ends at 40, the length before
  // the change.
  for (auto it = named_.rbegin(); it != named_.rend(); ++it) {
    if (it->length < 0) {
      platform::DeleteFile(it->name);
      continue;
    }
    BaseFile file;
    if (support::OpenShared(file, it->name) == de::kOk) {
      support::CutAt(file, it->length);
      support::CloseIfOpen(file);
    }
  }
  End();
}

void ChangeJournal::End() {
  for (Undo& undo : undo_) Recycle(undo.bytes);
  undo_.clear();
  named_.clear();
  open_ = false;
}

ChangeScope::ChangeScope(ChangeJournal& journal) : journal_(journal) {
  if (journal_.lock_.Held()) {
    locked_ = true;
  } else {
    // Only a lock taken here sets took_, so the destructor never gives up the caller's.
    took_ = locked_ = journal_.locking_.EnterChange();
  }
}

ChangeScope::ChangeScope(ChangeJournal& journal, InsideLock) : journal_(journal), locked_(true) {}

ChangeScope::~ChangeScope() {
  // Before the lock goes, so that no other holder of it meets a half-made change.
  if (!done_) PutBack();
  if (took_) journal_.locking_.LeaveChange();
}

std::uint16_t ChangeScope::Begin() { return Open(true); }
std::uint16_t ChangeScope::BeginOverwrite() { return Open(false); }

std::uint16_t ChangeScope::Open(bool takeLengths) {
  if (journal_.Open()) {
    // Joining ignores takeLengths: the lengths the outer change took, or did not take, still rule.
    joined_ = begun_ = true;
    mark_ = journal_.Mark();
    return de::kOk;
  }
  const std::uint16_t status = journal_.Begin(takeLengths);
  begun_ = status == de::kOk;
  return status;
}

ChangeScope::Slot& ChangeScope::NewSlot(std::size_t bytes) {
  if (slotCount_ == kSlots || valueBytes_ + bytes > kValueBytes) platform::RunError(platform::kHeapOverflow);
  Slot& slot = slots_[slotCount_++];
  // Clearing a slot leaves run null, which is how PutBack tells a kept value from an action.
  slot = Slot{};
  slot.at = valueBytes_;
  slot.size = bytes;
  valueBytes_ += bytes;
  return slot;
}

void ChangeScope::Commit() {
  // A joined scope leaves its undo entries in place, so the outer change can still put them back.
  if (begun_ && !done_ && !joined_) journal_.End();
  done_ = true;
}

void ChangeScope::PutBack() {
  if (joined_) {
    journal_.PutBackTo(mark_);
  } else if (begun_) {
    journal_.PutBackAll();
  }
  // Runs even if Begin failed or was never called, since values may have been kept by then. The
  // last goes first, so a value kept twice ends as first kept.
  for (std::size_t i = slotCount_; i-- > 0;) {
    Slot& slot = slots_[i];
    if (slot.run != nullptr) {
      slot.run(slot.action);
    } else {
      std::memcpy(slot.value, values_.data() + slot.at, slot.size);
    }
  }
  done_ = true;
}

}  // namespace msgbase
