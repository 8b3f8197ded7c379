// Frames of a Squish base: frame headers, the links of both chains, the
// free chain and its cache.
#include <algorithm>

#include "msgbase/squish/squish_base.h"
#include "support/shared_file.h"

namespace msgbase {

namespace de = platform::dos_error;
namespace ss = squish_status;
using namespace squish;
using namespace support;

// The last message frame under a fresh lock. Where it lies close before
// EndOfFrames (as a save at the end leaves it) it is read on to one byte
// past there: an answer that stops at EndOfFrames tells that the data file
// ends there, which the check for a frame a save cut short left past it
// needs, without asking the length. Any other answer leaves it to be asked.
std::uint16_t SquishBase::ReadLastFrame(std::uint32_t last, FrameHeader& frame) {
  const std::uint32_t end = Field(kBhEndOfFrames);
  if (last < headerLength_ || end <= last || end - last < kFrameHeaderSize || end - last >= kLastFrameRide) {
    return ReadCheckedFrame(last, frame, kMessageFrame);
  }
  std::array<std::uint8_t, kLastFrameRide> bytes;
  const std::uint32_t asked = end - last + 1;
  std::uint32_t done = 0;
  lastStatus_ = ReadToEndAt(dataFile_, last, bytes.data(), asked, done);
  if (lastStatus_ != de::kOk) return lastStatus_;
  if (done == asked - 1) change_.lengths.Learnt(dataFile_, end);
  if (done < kFrameHeaderSize) return lastStatus_ = de::kDiskRead;
  frame = DecodeFrameHeader(bytes.data());
  return CheckFrame(frame, kMessageFrame);
}

// ---- frames ------------------------------------------------------------------

std::uint16_t SquishBase::ReadFrameHeader(std::uint32_t offset, FrameHeader& frame) {
  if (offset < headerLength_) return lastStatus_ = ss::kDamaged;
  std::uint8_t bytes[kFrameHeaderSize];
  lastStatus_ = ReadExactAt(dataFile_, offset, bytes, sizeof bytes);
  if (lastStatus_ == de::kOk) frame = DecodeFrameHeader(bytes);
  return lastStatus_;
}

std::uint16_t SquishBase::WriteFrameHeader(std::uint32_t offset, const FrameHeader& frame) {
  return lastStatus_ = PutFrameHeader(offset, frame, nullptr);
}

std::uint16_t SquishBase::PutFrameHeader(std::uint32_t offset, const FrameHeader& frame, const FrameHeader* old) {
  std::uint8_t bytes[kFrameHeaderSize], before[kFrameHeaderSize];
  EncodeFrameHeader(frame, bytes);
  if (old != nullptr) EncodeFrameHeader(*old, before);
  return Put(dataFile_, offset, bytes, sizeof bytes, old != nullptr ? before : nullptr);
}

std::uint16_t SquishBase::LoadFrameHeader(std::uint32_t offset) { return ReadFrameHeader(offset, currentFrame_); }
std::uint16_t SquishBase::StoreFrameHeader(std::uint32_t offset) { return WriteFrameHeader(offset, currentFrame_); }
std::uint32_t SquishBase::GetNextFrame() const { return currentFrame_.nextFrame; }

// A frame header that carries the frame identifier and the frame type asked for.
std::uint16_t SquishBase::ReadCheckedFrame(std::uint32_t offset, FrameHeader& frame, std::uint16_t type) {
  const std::uint16_t status = ReadFrameHeader(offset, frame);
  return status != de::kOk ? status : CheckFrame(frame, type);
}

// A frame header read is a frame of `type`, or the base is damaged.
std::uint16_t SquishBase::CheckFrame(const FrameHeader& frame, std::uint16_t type) {
  if (frame.frameId != kFrameId || frame.frameType != type) return lastStatus_ = ss::kDamaged;
  return de::kOk;
}

// A neighbour that does not point back at the frame means a damaged chain
// (a loop, or a link into another chain): nothing is written then.
std::uint16_t SquishBase::UnlinkFrame(std::uint32_t offset, const FrameHeader& frame) {
  FrameHeader prev, next;
  if (frame.prevFrame != 0) {
    std::uint16_t status = ReadCheckedFrame(frame.prevFrame, prev, frame.frameType);
    if (status == de::kOk && prev.nextFrame != offset) status = ss::kDamaged;
    if (status != de::kOk) return lastStatus_ = status;
  }
  if (frame.nextFrame != 0) {
    std::uint16_t status = ReadCheckedFrame(frame.nextFrame, next, frame.frameType);
    if (status == de::kOk && next.prevFrame != offset) status = ss::kDamaged;
    if (status != de::kOk) return lastStatus_ = status;
  }
  if (frame.prevFrame != 0) {
    FrameHeader changed = prev;
    changed.nextFrame = frame.nextFrame;
    const std::uint16_t status = PutFrameHeader(frame.prevFrame, changed, &prev);
    if (status != de::kOk) return lastStatus_ = status;
  }
  if (frame.nextFrame != 0) {
    FrameHeader changed = next;
    changed.prevFrame = frame.prevFrame;
    const std::uint16_t status = PutFrameHeader(frame.nextFrame, changed, &next);
    if (status != de::kOk) return lastStatus_ = status;
  }
  return de::kOk;
}

std::uint16_t SquishBase::LinkAfterFrame(FrameHeader& frame, std::uint32_t offset, std::uint32_t next) {
  if (offset == 0) return de::kOk;
  FrameHeader before;
  std::uint16_t status = ReadFrameHeader(offset, before);
  if (status != de::kOk) return status;
  FrameHeader changed = before;
  changed.nextFrame = next;
  frame.prevFrame = offset;
  return lastStatus_ = PutFrameHeader(offset, changed, &before);
}

// The free chain is walked as far as the cache holds; every frame on it must
// be a free frame whose successor points back at it, so that a loop or a
// link into the message chain is told, and no live message is ever reused.
std::uint16_t SquishBase::BuildFreeCache() {
  cache_.fill({});
  cacheCount_ = 0;
  cacheValid_ = false;
  std::uint32_t offset = Field(kBhFirstFree);
  std::uint32_t previous = 0;
  while (offset != 0 && cacheCount_ < kCacheEntries) {
    FrameHeader frame;
    std::uint16_t status = ReadCheckedFrame(offset, frame, kFreeFrame);
    if (status == de::kOk && frame.prevFrame != previous) status = MendBackLink(offset, frame, previous);
    if (status != de::kOk) return lastStatus_ = status;
    cache_[cacheCount_++] = {offset, frame.frameLength};
    previous = offset;
    offset = frame.nextFrame;
  }
  cacheValid_ = true;
  return de::kOk;
}

// A free frame that points back past its predecessor, at a frame a save
// cut short was taking out (still free and linked between the two, or
// already the torn frame), is set to point at its predecessor; any other
// back link that does not match is damage. Only the lock holder mends.
std::uint16_t SquishBase::MendBackLink(std::uint32_t offset, FrameHeader& frame, std::uint32_t previous) {
  if (!lock_.Held() || previous == 0) return ss::kDamaged;
  FrameHeader taken;
  const bool skipped = ReadCheckedFrame(frame.prevFrame, taken, kFreeFrame) == de::kOk && taken.prevFrame == previous &&
                       taken.nextFrame == offset;
  if (!skipped && !TornFrame(frame.prevFrame)) return lastStatus_ = ss::kDamaged;
  frame.prevFrame = previous;
  return lastStatus_ = PutFrameHeader(offset, frame, nullptr);
}

// Whether FindFreeFrame would take a free frame for `need`.
bool SquishBase::FreeFrameFits(std::uint32_t need) {
  if (!cacheValid_ && BuildFreeCache() != de::kOk) return true;  // FindFreeFrame tells the failure
  return ShortestFreeLongerThan(need) != kCacheEntries;
}

// The cached free frame a save of `need` takes: the shortest longer than it
// (kCacheEntries: none).
std::size_t SquishBase::ShortestFreeLongerThan(std::uint32_t need) const {
  std::size_t chosen = kCacheEntries;
  for (std::size_t i = 0; i < cacheCount_; ++i) {
    const CacheEntry& entry = cache_[i];
    if (entry.offset == 0 || entry.length <= need) continue;
    if (chosen == kCacheEntries || entry.length < cache_[chosen].length) chosen = i;
  }
  return chosen;
}

std::uint16_t SquishBase::FindFreeFrame(std::uint32_t& length, std::uint32_t& offset) {
  if (!cacheValid_) {
    const std::uint16_t status = BuildFreeCache();
    if (status != de::kOk) return status;
  }
  const std::size_t chosen = ShortestFreeLongerThan(length);
  if (chosen == kCacheEntries) {
    offset = Field(kBhEndOfFrames);
    length = 0;
    return de::kOk;
  }
  const std::uint32_t at = cache_[chosen].offset;
  FrameHeader frame;
  std::uint16_t status = ReadCheckedFrame(at, frame, kFreeFrame);
  if (status == de::kOk) status = UnlinkFrame(at, frame);
  if (status != de::kOk) {
    cacheValid_ = false;
    return status;
  }
  cache_[chosen] = {};
  if (frame.prevFrame == 0) SetField(kBhFirstFree, frame.nextFrame);
  if (frame.nextFrame == 0) SetField(kBhLastFree, frame.prevFrame);
  offset = at;
  length = frame.frameLength;
  return de::kOk;
}

// The message frame at `offset` leaves the message chain for the end of the
// free chain; its index record is the caller's.
std::uint16_t SquishBase::FreeFrame(std::uint32_t offset) {
  FrameHeader frame;
  std::uint16_t status = ReadCheckedFrame(offset, frame, kMessageFrame);
  if (status != de::kOk) return status;
  // The heads of the chain and the ends of the frame must agree.
  if ((frame.prevFrame == 0) != (Field(kBhFirstFrame) == offset) ||
      (frame.nextFrame == 0) != (Field(kBhLastFrame) == offset)) {
    return lastStatus_ = ss::kDamaged;
  }
  status = UnlinkFrame(offset, frame);
  if (status != de::kOk) return status;
  const FrameHeader before = frame;
  if (frame.prevFrame == 0) SetField(kBhFirstFrame, frame.nextFrame);
  if (frame.nextFrame == 0) SetField(kBhLastFrame, frame.prevFrame);
  frame.frameType = kFreeFrame;
  frame.nextFrame = 0;
  const std::uint32_t lastFree = Field(kBhLastFree);
  if (Field(kBhFirstFree) == 0 || lastFree == 0) {
    SetField(kBhFirstFree, offset);
    frame.prevFrame = 0;
  } else {
    FrameHeader tail;
    status = ReadCheckedFrame(lastFree, tail, kFreeFrame);
    if (status == de::kOk && tail.nextFrame != 0) status = ss::kDamaged;
    if (status != de::kOk) return lastStatus_ = status;
    FrameHeader changed = tail;
    changed.nextFrame = offset;
    status = PutFrameHeader(lastFree, changed, &tail);
    if (status != de::kOk) return lastStatus_ = status;
    frame.prevFrame = lastFree;
  }
  SetField(kBhLastFree, offset);
  status = PutFrameHeader(offset, frame, &before);
  if (status != de::kOk) return lastStatus_ = status;
  for (std::size_t j = 0; j < kCacheEntries; ++j) {
    if (cache_[j].offset != 0) continue;
    cache_[j] = {offset, frame.frameLength};
    cacheCount_ = std::max(cacheCount_, j + 1);
    break;
  }
  return de::kOk;
}

}  // namespace msgbase
