// The journal of a change to a Squish base: every write keeps the bytes it
// replaces, so that a change that fails puts them back and cuts the files
// back to where they ended; and what a batch of saves owes.
#include "msgbase/squish/squish_base.h"

#include <algorithm>
#include <new>

#include "platform/runtime_exit.h"
#include "support/shared_file.h"

namespace msgbase {

namespace de = platform::dos_error;
namespace ss = squish_status;
using namespace squish;
using namespace support;

std::uint16_t SquishBase::BeginChange() {
  aheadValid_ = false;
  journal_.clear();
  changing_ = true;
  std::uint16_t status = lengths_.LengthOf(dataFile_, dataLengthBefore_);
  if (status == de::kOk) status = lengths_.LengthOf(indexFile_, indexLengthBefore_);
  if (status != de::kOk) changing_ = false;
  return status;
}

// Bytes that lay inside the file when the change began are kept before they
// are replaced (`old` when the caller knows them); bytes past that end go
// when the file is cut back.
std::uint16_t SquishBase::Keep(BaseFile& file, std::int64_t offset, std::uint32_t count, const std::uint8_t* old) {
  if (!changing_) return de::kOk;
  const std::int64_t before = &file == &dataFile_ ? dataLengthBefore_ : indexLengthBefore_;
  if (offset >= before) return de::kOk;
  const auto kept = static_cast<std::uint32_t>(std::min<std::int64_t>(count, before - offset));
  Undo undo{&file, offset, {}};
  if (old != nullptr) {
    undo.bytes.assign(old, old + kept);
  } else {
    status::GrowOrStop([&] { undo.bytes.resize(kept); });
    std::uint32_t done = 0;
    const std::uint16_t status = ReadSomeAt(file, offset, undo.bytes.data(), kept, done);
    if (status != de::kOk) return status;
    undo.bytes.resize(done);
  }
  journal_.push_back(std::move(undo));
  return de::kOk;
}

std::uint16_t SquishBase::Put(BaseFile& file, std::int64_t offset, const void* data, std::uint32_t count,
                              const std::uint8_t* old) {
  std::uint16_t status = Keep(file, offset, count, old);
  if (status != de::kOk) return status;
  status = WriteAt(file, offset, data, count);
  lengths_.Wrote(file, offset + count, status == de::kOk);
  if (&file == &dataFile_ && savedFrameAt_ != 0 && offset < static_cast<std::int64_t>(savedFrameAt_) + static_cast<std::int64_t>(kFrameHeaderSize) &&
      offset + count > savedFrameAt_) {
    savedFrameAt_ = 0;
  }
  return status;
}

void SquishBase::ForgetLengths(bool known) {
  if (known) {
    lengths_.Hold();
  } else {
    lengths_.Release();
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
  if (changing_ && length < indexLengthBefore_) {
    Undo undo{&indexFile_, length, std::vector<std::uint8_t>(static_cast<std::size_t>(indexLengthBefore_ - length))};
    std::uint32_t done = 0;
    const std::uint16_t status = ReadSomeAt(indexFile_, length, undo.bytes.data(),
                                            static_cast<std::uint32_t>(undo.bytes.size()), done);
    if (status != de::kOk) return status;
    undo.bytes.resize(done);
    journal_.push_back(std::move(undo));
  }
  const std::uint16_t status = lengths_.Cut(indexFile_, length);
  return status != de::kOk ? ss::kIndexSeek : de::kOk;
}

void SquishBase::RollbackTo(std::size_t mark) {
  savedFrameAt_ = 0;
  while (journal_.size() > mark) {
    const Undo& undo = journal_.back();
    WriteAt(*undo.file, undo.offset, undo.bytes.data(), static_cast<std::uint32_t>(undo.bytes.size()));
    journal_.pop_back();
  }
  cacheValid_ = false;
}

void SquishBase::Rollback() {
  RollbackTo(0);
  std::int64_t length = 0;
  if (ByteLength(dataFile_, length) == de::kOk && length > dataLengthBefore_) CutAt(dataFile_, dataLengthBefore_);
  if (ByteLength(indexFile_, length) == de::kOk && length != indexLengthBefore_) CutAt(indexFile_, indexLengthBefore_);
  lengths_.Forget();
  EndChange();
}

void SquishBase::EndChange() {
  journal_.clear();
  changing_ = false;
}

// A change's index records from `firstChanged` on and the base header go to
// the files before the change ends.
std::uint16_t SquishBase::Publish(std::size_t firstChanged) {
  std::uint16_t status = WriteIndexFrom(std::min(firstChanged, indexDirtyFrom_));
  if (status == de::kOk) status = Put(dataFile_, 0, header_.data(), headerLength_, seenHeader_.data());
  if (status == de::kOk) {
    seenHeader_ = header_;
    indexDirtyFrom_ = kNone;
  }
  return status;
}

}  // namespace msgbase
