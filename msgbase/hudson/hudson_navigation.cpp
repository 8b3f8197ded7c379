// Board-wise navigation of a Hudson base through MSGIDX.BBS, and the
// receiver search through MSGTOIDX.BBS.
#include <algorithm>
#include <limits>

#include "msgbase/hudson/hudson_base.h"
#include "support/byte_layout.h"
#include "support/shared_file.h"
#include "support/text.h"

namespace msgbase {

namespace de = platform::dos_error;
using namespace hudson;
using support::GetCounted;

// ---- navigation ---------------------------------------------------------------

void HudsonBase::LoadChunk(std::uint16_t count) {
  indexFile_.position = chunkStart_ * static_cast<std::int64_t>(kIndexSize);
  std::uint32_t done = 0;
  const std::uint16_t status = isOpen_ ? ReadRecords(indexFile_, chunk_.get(), count, done) : de::kInvalidHandle;
  chunkCount_ = static_cast<std::uint16_t>(done);
  if (status != de::kOk) {
    lastStatus_ = kIndexReadFailed;
    chunkCount_ = 0;
  }
}

// The number a record stands for in the ascending order of the base: its
// index number, or for a removed message the number its header keeps.
std::int32_t HudsonBase::NumberAtRecord(std::int64_t record, std::uint16_t& status) {
  std::uint8_t bytes[kIndexSize];
  status = support::ReadExactAt(indexFile_.file, record * static_cast<std::int64_t>(kIndexSize), bytes, kIndexSize);
  if (status != de::kOk) return 0;
  const IndexRecord index = DecodeIndexRecord(bytes);
  if (index.IsLive()) return index.number;
  std::uint8_t number[2];
  status = support::ReadExactAt(headerFile_.file, record * static_cast<std::int64_t>(kHeaderSize) + kHdrNumber, number, 2);
  return status == de::kOk ? support::GetU16(number, 0) : 0;
}

// Where the walk to `number` starts: no record before it holds a number of
// `number` or more. Numbers ascend through the index, so the start is found
// by halves, reading one record (and for a removed one its header) a step,
// until what is left fits one chunk.
std::int64_t HudsonBase::FirstRecordFrom(std::int32_t number, std::int64_t low, std::int64_t high, std::uint16_t& status) {
  status = de::kOk;
  while (high - low > kChunkRecords) {
    const std::int64_t middle = low + (high - low) / 2;
    if (NumberAtRecord(middle, status) < number) {
      low = middle + 1;
    } else {
      high = middle;
    }
    if (status != de::kOk) return 0;
  }
  return low;
}

// The chunk where the message of `number` should stand, going by the record
// and number last found (numbers mostly follow record places one to one).
// True when the chunk is read and brackets the number: something below it
// before or at the chunk's start, something at or above it in the chunk or
// the index ending there. Otherwise `low` and `high` narrow the search.
bool HudsonBase::LoadGuessedChunk(std::int32_t number, std::int64_t& low, std::int64_t& high) {
  const std::int64_t guess = std::max<std::int64_t>(number - guessOffset_, 0);
  chunkStart_ = std::max<std::int64_t>(guess - kGuessMargin, 0);
  LoadChunk(kChunkRecords);
  if (chunkCount_ == 0) return false;
  std::int64_t lastBelow = -1, firstFrom = -1;
  for (std::uint16_t i = 0; i < chunkCount_; ++i) {
    const IndexRecord record = DecodeIndexRecord(chunk_.get() + i * kIndexSize);
    if (!record.IsLive()) continue;
    if (record.number < number) {
      lastBelow = i;
    } else if (firstFrom < 0) {
      firstFrom = i;
    }
  }
  const bool belowBefore = chunkStart_ == 0 || lastBelow >= 0;
  const bool fromWithin = chunkCount_ < kChunkRecords || firstFrom >= 0;
  if (lastBelow >= 0) low = std::max(low, chunkStart_ + lastBelow + 1);
  if (firstFrom >= 0) high = std::min(high, chunkStart_ + firstFrom);
  return belowBefore && fromWithin;
}

// A number past what a word holds has no message; none is taken by its
// low 16 bits. One below 1 asks for the first message: no number is lower.
void HudsonBase::GoToNumber(std::int32_t number) {
  number = std::max(number, 1);
  lastStatus_ = de::kOk;
  chunkCount_ = 0;
  chunkPosition_ = 0;
  notFound_ = false;
  boundFromTarget_ = true;
  if (!isOpen_ || number > 0xFFFF) {
    notFound_ = true;
    std::int64_t length = 0;
    if (isOpen_ && number > 0xFFFF && support::ByteLength(indexFile_.file, length) == de::kOk) {
      chunkStart_ = length / static_cast<std::int64_t>(kIndexSize);
    } else {
      chunkStart_ = 0;
    }
    chunkPosition_ = 1;
    lastNumber_ = isOpen_ ? 0xFFFF : 0;
    place_ = kNoPlace;
    return;
  }
  lastNumber_ = number - 1;
  std::int64_t low = 0, high = std::numeric_limits<std::int64_t>::max();
  if (!LoadGuessedChunk(number, low, high) && lastStatus_ == de::kOk) {
    std::int64_t length = 0;
    std::uint16_t status = sizes_.LengthOf(indexFile_.file, length);
    high = std::min(high, length / static_cast<std::int64_t>(kIndexSize));
    if (status == de::kOk) chunkStart_ = FirstRecordFrom(number, std::min(low, high), high, status);
    if (status != de::kOk) lastStatus_ = kIndexReadFailed;
    if (status == de::kOk) LoadChunk(kChunkRecords);
  }
  if (lastStatus_ != de::kOk) {
    notFound_ = true;
    chunkStart_ = 0;
    chunkCount_ = 0;
    place_ = kNoPlace;
    return;
  }
  chunkPosition_ = 0;
  GoNext();
  if (!notFound_) guessOffset_ = lastNumber_ - place_;
}

void HudsonBase::GoNext() {
  for (;;) {
    ++chunkPosition_;
    if (chunkPosition_ > chunkCount_) {
      chunkStart_ += chunkCount_;
      LoadChunk(kChunkRecords);
      chunkPosition_ = 1;
    }
    if (chunkCount_ == 0) {
      notFound_ = true;
      break;
    }
    const IndexRecord record = DecodeIndexRecord(chunk_.get() + (chunkPosition_ - 1u) * kIndexSize);
    if (record.IsLive() && record.number > lastNumber_ && record.board == board_) {
      lastNumber_ = record.number;
      boundFromTarget_ = false;
      notFound_ = false;
      break;
    }
  }
  SettlePlace();
}

// After a GoToNumber that found nothing, every message below the number
// asked for is a candidate, not only those below the one before it.
void HudsonBase::GoPrevious() {
  notFound_ = false;
  const std::int32_t bound = boundFromTarget_ ? lastNumber_ + 1 : lastNumber_;
  if (chunkPosition_ > chunkCount_ + 1) chunkPosition_ = static_cast<std::uint16_t>(chunkCount_ + 1);
  for (;;) {
    if (chunkPosition_ > 1) {
      --chunkPosition_;
    } else {
      if (chunkStart_ == 0) {
        notFound_ = true;
        break;
      }
      const auto count = static_cast<std::uint16_t>(std::min<std::int64_t>(chunkStart_, kChunkRecords));
      chunkStart_ -= count;
      LoadChunk(count);
      chunkPosition_ = chunkCount_;
      if (chunkCount_ == 0) {
        notFound_ = true;
        break;
      }
    }
    const IndexRecord record = DecodeIndexRecord(chunk_.get() + (chunkPosition_ - 1u) * kIndexSize);
    if (record.IsLive() && record.number < bound && record.board == board_) {
      lastNumber_ = record.number;
      boundFromTarget_ = false;
      break;
    }
  }
  SettlePlace();
}

// The walk of the default, answered with the number the walk stands on:
// the header image may still be that of a message read before.
std::int32_t HudsonBase::GetHighestLiveNumber() {
  GoToNumber(GetHighestNumber());
  if (!OnMessage()) GoPrevious();
  return OnMessage() ? lastNumber_ : 0;
}

// ---- receiver search ------------------------------------------------------------

void HudsonBase::FirstAddressedTo(const std::string& name, const std::string& alias) {
  entryCount_ = 0;
  entryStart_ = 0;
  entryPosition_ = 0;
  found_ = false;
  searchName_ = support::TrimBoth(support::UpperText(support::Slice(name, 0, kNameCapacity)), ' ');
  searchAlias_ = support::TrimBoth(support::UpperText(support::Slice(alias, 0, kNameCapacity)), ' ');
  NextAddressedTo();
}

// Every board's messages; received and removed ones are passed by, and an
// empty name matches nothing.
void HudsonBase::NextAddressedTo() {
  lastStatus_ = de::kOk;
  ++entryPosition_;
  found_ = false;
  while (!found_) {
    if (entryPosition_ > entryCount_) {
      entryStart_ += entryCount_;
      entryPosition_ = 1;
      std::uint32_t done = 0;
      const std::uint16_t status =
          isOpen_ ? support::ReadSomeAt(nameIndexFile_.file, entryStart_ * static_cast<std::int64_t>(kNameIndexSize), names_.get(),
                                        kSearchEntries * kNameIndexSize, done)
                  : de::kInvalidHandle;
      entryCount_ = static_cast<std::uint16_t>(done / kNameIndexSize);
      if (status != de::kOk) {
        lastStatus_ = kIndexReadFailed;
        entryCount_ = 0;
      }
    }
    if (entryCount_ == 0) return;
    const std::string entry =
        support::UpperText(GetCounted(names_.get() + (entryPosition_ - 1u) * kNameIndexSize, 0, kNameCapacity));
    if ((!searchName_.empty() && entry == searchName_) || (!searchAlias_.empty() && entry == searchAlias_)) {
      place_ = static_cast<std::int32_t>(entryStart_ + entryPosition_ - 1);
      ReadHeader();
      found_ = lastStatus_ == de::kOk && !HasReceived() && !HasDeleted();
      if (lastStatus_ != de::kOk) return;
    }
    if (!found_) ++entryPosition_;
  }
}

}  // namespace msgbase
