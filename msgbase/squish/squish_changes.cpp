// The changes of a Squish base: every write goes through the change scope's
// journal; and what a batch of saves owes.
#include <algorithm>

#include "msgbase/squish/squish_base.h"
#include "support/shared_file.h"

namespace msgbase {

namespace de = platform::dos_error;
namespace ss = squish_status;
using namespace squish;
using namespace support;

// The base lock for a change that the caller does not hold: LockBase, and
// UnlockBase after, which writes what the change left to it.
bool SquishBase::EnterChange() { return LockBase(); }
void SquishBase::LeaveChange() { UnlockBase(); }

// The read-ahead is old once a change writes; a change put back forgets the
// frame saved last and the free frames' cache.
std::uint16_t SquishBase::OpenJournal(ChangeScope& scope) {
  aheadValid_ = false;
  const std::uint16_t status = scope.Begin();
  if (status == de::kOk) scope.OnPutBack([this] { ForgetWritten(); });
  return status;
}

void SquishBase::ForgetWritten() {
  savedFrameAt_ = 0;
  cacheValid_ = false;
}

std::uint16_t SquishBase::Put(BaseFile& file, std::int64_t offset, const void* data, std::uint32_t count,
                              const std::uint8_t* old) {
  const std::uint16_t status = change_.Put(file, offset, data, count, old);
  const auto savedAt = static_cast<std::int64_t>(savedFrameAt_);
  const bool overSavedFrame = &file == &dataFile_ && savedFrameAt_ != 0 &&
                              offset < savedAt + static_cast<std::int64_t>(kFrameHeaderSize) &&
                              offset + count > savedAt;
  if (overSavedFrame) savedFrameAt_ = 0;
  return status;
}

void SquishBase::ForgetLengths(bool known) {
  if (known) {
    change_.lengths.Hold();
  } else {
    change_.lengths.Release();
    // Another writer may change receiver hashes once the lock is gone.
    if (indexState_.Fresh()) indexState_.copy = IndexCopy::kValid;
  }
  savedFrameAt_ = 0;
  batchOwed_ = false;
  predictedAt_ = 0;
}

// What the batch's saves left for later: the last frame's link, then the
// base header. A cut between the two still leaves records past the count,
// which the next lock holder completes.
std::uint16_t SquishBase::SettleBatch() {
  if (!batchOwed_) return de::kOk;
  std::uint16_t status = de::kOk;
  if (predictedAt_ != 0) {
    FrameHeader frame;
    if (savedFrameAt_ == predictedAt_) {
      frame = savedFrame_;
    } else {
      status = ReadCheckedFrame(predictedAt_, frame, kMessageFrame);
    }
    const FrameHeader before = frame;
    frame.nextFrame = 0;
    if (status == de::kOk) status = PutFrameHeader(predictedAt_, frame, &before);
    if (status != de::kOk) return lastStatus_ = status;
    savedFrameAt_ = predictedAt_;
    savedFrame_ = frame;
    predictedAt_ = 0;
  }
  status = WriteBaseHeader();
  if (status == de::kOk) batchOwed_ = false;
  return status;
}

// The records cut off are kept, so that a rollback can write them back.
std::uint16_t SquishBase::CutIndex(std::int64_t length) {
  const std::uint16_t status = change_.Cut(indexFile_, length);
  return status != de::kOk ? ss::kIndexSeek : de::kOk;
}

// A change's index records from `firstChanged` on and the base header go to
// the files before the change ends.
std::uint16_t SquishBase::Publish(std::size_t firstChanged) {
  std::uint16_t status = WriteIndexFrom(std::min(firstChanged, indexState_.dirtyFrom));
  if (status == de::kOk) status = Put(dataFile_, 0, header_.data(), headerLength_, seenHeader_.data());
  if (status == de::kOk) {
    seenHeader_ = header_;
    indexState_.dirtyFrom = kNone;
  }
  return status;
}

}  // namespace msgbase
