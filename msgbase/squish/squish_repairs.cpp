// What a change cut short leaves in a Squish base, found once the lock is
// ours and put right where it bears the marks of that change.
#include <algorithm>
#include <new>
#include <set>

#include "msgbase/squish/squish_base.h"
#include "support/byte_layout.h"
#include "support/shared_file.h"

namespace msgbase {

namespace de = platform::dos_error;
namespace ss = squish_status;
using namespace squish;
using namespace support;

// What a save cut short leaves, found once the lock is ours (its writer is
// gone: the lock went with it) and put back to what the base header says,
// which a save writes last. Only what such a save writes is touched, and
// only where it bears its marks: the frame it took is a message frame that
// points back at LastFrame and that no index record within MessageCount
// names (a torn frame); its index record carries NextId.
// - the last message frame linked to the torn frame: the link goes;
// - an index record of NextId for the torn frame past MessageCount: cut
//   (unless RepairCutBatch, which runs first, found a whole new frame there
//   and completed the save);
// - a new frame it wrote at EndOfFrames: the data file is cut there;
// - a free frame being taken out of the free chain: a chain head or tail
//   the header still names is set to what the unlinking would have made of
//   it (a successor still pointing back at it is mended where the free
//   chain is walked, BuildFreeCache). The frame stays out: its space is
//   lost, never a message.
// True when something was put right; any other damage is left for the
// changes to refuse.
bool SquishBase::RepairTornSave() {
  bool repaired = false;
  auto rewrite = [&](std::uint32_t at, const FrameHeader& changed) {
    const bool written = PutFrameHeader(at, changed, nullptr) == de::kOk;
    repaired = repaired || written;
    return written;
  };
  FrameHeader frame;
  std::int64_t length = 0;
  const std::int64_t wanted = static_cast<std::int64_t>(MessageCount()) * static_cast<std::int64_t>(kIndexRecordSize);
  std::uint8_t record[kIndexRecordSize];
  if (change_.lengths.LengthOf(indexFile_, length) == de::kOk &&
      length == wanted + static_cast<std::int64_t>(kIndexRecordSize) &&
      IndexBytesAt(wanted, record, sizeof record) == de::kOk) {
    const IndexRecord extra = DecodeIndexRecord(record);
    if (extra.messageId == Field(kBhNextId) && TornFrame(extra.frameOffset) &&
        change_.Cut(indexFile_, wanted) == de::kOk) {
      repaired = true;
    }
  }
  const std::uint32_t last = Field(kBhLastFrame);
  if (last != 0 && ReadLastFrame(last, frame) == de::kOk) {
    if (frame.nextFrame != 0 && TornFrame(frame.nextFrame)) {
      frame.nextFrame = 0;
      if (!rewrite(last, frame)) return repaired;
    }
    // The next save links after this frame: it need not read it again
    // (any write over it under this lock forgets it).
    if (frame.nextFrame == 0 && change_.lengths.Holding()) {
      savedFrameAt_ = last;
      savedFrame_ = frame;
    }
  }
  const auto header = header_;
  std::uint32_t head = Field(kBhFirstFree), tail = Field(kBhLastFree);
  FrameHeader next;
  // A free chain's end taken out by a save: the frame after it (before it)
  // no longer points back (on) at it, as unlinking leaves it.
  const auto headTaken = [&] {
    return head != 0 && ReadCheckedFrame(head, frame, kFreeFrame) == de::kOk && frame.prevFrame == 0 &&
           frame.nextFrame != 0 && ReadCheckedFrame(frame.nextFrame, next, kFreeFrame) == de::kOk &&
           next.prevFrame == 0;
  };
  const auto tailTaken = [&] {
    return tail != 0 && ReadCheckedFrame(tail, frame, kFreeFrame) == de::kOk && frame.nextFrame == 0 &&
           frame.prevFrame != 0 && ReadCheckedFrame(frame.prevFrame, next, kFreeFrame) == de::kOk &&
           next.nextFrame == 0;
  };
  // The head taken: its successor no longer points back at it, or the head
  // is the torn frame itself (the rest of the chain is found from its tail).
  if (headTaken()) {
    if (head == tail) tail = frame.nextFrame;
    head = frame.nextFrame;
  } else if (head != 0 && TornFrame(head)) {
    if (tail == Field(kBhFirstFree) || TornFrame(tail)) {
      head = tail = 0;
    } else {
      head = 0;
      std::int64_t dataLength = 0;
      if (change_.lengths.LengthOf(dataFile_, dataLength) != de::kOk) return repaired;
      std::uint32_t at = tail;
      for (std::int64_t steps = dataLength / static_cast<std::int64_t>(kFrameHeaderSize);
           at != 0 && steps > 0 && ReadCheckedFrame(at, frame, kFreeFrame) == de::kOk; --steps) {
        head = at;
        at = frame.prevFrame;
      }
      if (at != 0) return repaired;  // no head found: not the marks of a save
    }
  }
  // The tail taken: its predecessor ends the chain already.
  if (tailTaken()) {
    tail = frame.prevFrame;
  } else if (tail != 0 && TornFrame(tail)) {
    tail = 0;
  }
  SetField(kBhFirstFree, head);
  SetField(kBhLastFree, tail);
  if (header_ != header) {
    if (change_.Put(dataFile_, 0, header_.data(), headerLength_) != de::kOk) {
      header_ = header;
      return repaired;
    }
    seenHeader_ = header_;
    repaired = true;
  }
  // A new frame the save had written at EndOfFrames goes with it, so that a
  // shorter frame the next save writes there leaves nothing behind.
  std::int64_t dataLength = 0;
  const std::uint32_t end = Field(kBhEndOfFrames);
  const bool tornAtEnd = change_.lengths.LengthOf(dataFile_, dataLength) == de::kOk &&
                         dataLength > static_cast<std::int64_t>(end) && TornFrame(end);
  if (tornAtEnd && change_.Cut(dataFile_, end) == de::kOk) repaired = true;
  return repaired;
}

// A frame a save cut short took: a message frame that points back at
// LastFrame and that no index record within MessageCount names.
bool SquishBase::TornFrame(std::uint32_t at) {
  FrameHeader frame;
  if (at == 0 || ReadCheckedFrame(at, frame, kMessageFrame) != de::kOk || frame.prevFrame != Field(kBhLastFrame))
    return false;
  std::int64_t length = 0;
  if (change_.lengths.LengthOf(indexFile_, length) != de::kOk) return false;
  const std::size_t records =
      std::min<std::size_t>(MessageCount(), static_cast<std::size_t>(length) / kIndexRecordSize);
  std::vector<std::uint8_t> bytes(records * kIndexRecordSize);
  std::uint32_t done = 0;
  if (records > 0 && ReadSomeAt(indexFile_, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), done) != de::kOk)
    return false;
  for (std::size_t i = 0; i + kIndexRecordSize <= done; i += kIndexRecordSize) {
    if (DecodeIndexRecord(bytes.data() + i).frameOffset == at) return false;
  }
  return true;
}

// What a removal cut short leaves: a removal writes the index without its
// record first, then takes its frame out of the message chain and puts it at
// the end of the free chain, and writes the base header last. Found once the
// lock is ours, by an index one record short of MessageCount (or with its
// last record twice, the cut not made yet) and a message chain that still
// runs through a frame the index does not name; the removal is completed:
// the message chain is linked along the index, the free chain ends where its
// frames end, and the header takes the count. A frame taken out but not yet
// on the free chain stays out: its space is lost, never a message.
bool SquishBase::RepairTornRemoval() {
  std::int64_t length = 0;
  if (change_.lengths.LengthOf(indexFile_, length) != de::kOk ||
      length % static_cast<std::int64_t>(kIndexRecordSize) != 0)
    return false;
  std::size_t records = static_cast<std::size_t>(length) / kIndexRecordSize;
  const std::size_t count = MessageCount();
  if (records + 1 != count && !(records == count && count >= 2)) return false;
  if (records == count) {
    std::uint8_t lastTwo[2 * kIndexRecordSize];
    if (IndexBytesAt(length - static_cast<std::int64_t>(sizeof lastTwo), lastTwo, sizeof lastTwo) != de::kOk ||
        !(DecodeIndexRecord(lastTwo) == DecodeIndexRecord(lastTwo + kIndexRecordSize))) {
      return false;
    }
  }
  std::vector<std::uint8_t> bytes(records * kIndexRecordSize);
  std::uint32_t done = 0;
  if (ReadSomeAt(indexFile_, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), done) != de::kOk ||
      done != bytes.size()) {
    return false;
  }
  std::vector<IndexRecord> index(records);
  for (std::size_t i = 0; i < records; ++i) index[i] = DecodeIndexRecord(bytes.data() + i * kIndexRecordSize);
  bool twice = false;
  if (records == count) {
    if (!(index[records - 1] == index[records - 2])) return false;
    index.pop_back();
    --records;
    twice = true;
  }
  // A removal cut short leaves the links wrong only next to its frame, or
  // the heads at it.
  std::vector<std::pair<std::uint32_t, FrameHeader>> relink;
  if (!LinksAlong(index, relink)) return false;
  const std::uint32_t first = records == 0 ? 0 : index.front().frameOffset;
  const std::uint32_t last = records == 0 ? 0 : index.back().frameOffset;
  const bool heads = Field(kBhFirstFrame) != first || Field(kBhLastFrame) != last;
  FrameHeader tailFrame;
  const bool freeGrew = FreeTailGrew(tailFrame);
  if (relink.size() > 2) return false;
  if (relink.empty() && !heads && !freeGrew && !twice && !UnclaimedFrame(index)) return false;
  if (twice && change_.Cut(indexFile_, static_cast<std::int64_t>(records) *
                                           static_cast<std::int64_t>(kIndexRecordSize)) != de::kOk) {
    return false;
  }
  for (const auto& [at, changed] : relink) {
    if (PutFrameHeader(at, changed, nullptr) != de::kOk) return true;
  }
  SetField(kBhFirstFrame, first);
  SetField(kBhLastFrame, last);
  SetField(kBhMessageCount, static_cast<std::uint32_t>(records));
  SetField(kBhHighMessage, std::min<std::uint32_t>(Field(kBhHighMessage), static_cast<std::uint32_t>(records)));
  if (freeGrew && !EndFreeChainPastTail(tailFrame)) return true;
  if (change_.Put(dataFile_, 0, header_.data(), headerLength_) == de::kOk) seenHeader_ = header_;
  return true;
}

// Frames lie one after the other from the base header to EndOfFrames: a
// frame there that neither the index nor the free chain names is one a
// removal took out of the message chain and had not put on the free chain.
bool SquishBase::UnclaimedFrame(const std::vector<IndexRecord>& index) {
  std::set<std::uint32_t> claimed;
  for (const IndexRecord& record : index) claimed.insert(record.frameOffset);
  const std::uint32_t end = Field(kBhEndOfFrames);
  FrameHeader frame;
  for (std::uint32_t at = Field(kBhFirstFree); at != 0 && claimed.size() <= end / kFrameHeaderSize;) {
    if (ReadCheckedFrame(at, frame, kFreeFrame) != de::kOk || !claimed.insert(at).second) return false;
    at = frame.nextFrame;
  }
  for (std::uint64_t at = headerLength_; at + kFrameHeaderSize <= end;) {
    if (ReadFrameHeader(static_cast<std::uint32_t>(at), frame) != de::kOk || frame.frameId != kFrameId) return false;
    if (claimed.count(static_cast<std::uint32_t>(at)) == 0) return true;
    at += frameHeaderSize_ + static_cast<std::uint64_t>(frame.frameLength);
  }
  return false;
}

// The links the message chain must have along `index`: the frames whose
// links differ, with the links they must have. False when a record names
// no message frame.
bool SquishBase::LinksAlong(const std::vector<IndexRecord>& index,
                            std::vector<std::pair<std::uint32_t, FrameHeader>>& relink) {
  FrameHeader frame;
  for (std::size_t i = 0; i < index.size(); ++i) {
    if (ReadCheckedFrame(index[i].frameOffset, frame, kMessageFrame) != de::kOk) return false;
    const std::uint32_t prev = i == 0 ? 0 : index[i - 1].frameOffset;
    const std::uint32_t next = i + 1 < index.size() ? index[i + 1].frameOffset : 0;
    if (frame.prevFrame != prev || frame.nextFrame != next) {
      frame.prevFrame = prev;
      frame.nextFrame = next;
      relink.emplace_back(index[i].frameOffset, frame);
    }
  }
  return true;
}

// A removal links its frame after the free chain's tail before the header
// names it: the tail then points on.
bool SquishBase::FreeTailGrew(FrameHeader& tailFrame) {
  const std::uint32_t tail = Field(kBhLastFree);
  return tail != 0 && ReadCheckedFrame(tail, tailFrame, kFreeFrame) == de::kOk && tailFrame.nextFrame != 0;
}

// The free chain goes on past its old tail as far as free frames that
// point back run; the first frame that does not ends it. False when the
// end could not be written.
bool SquishBase::EndFreeChainPastTail(FrameHeader tailFrame) {
  std::int64_t dataLength = 0;
  if (change_.lengths.LengthOf(dataFile_, dataLength) != de::kOk) return true;
  std::uint32_t at = Field(kBhLastFree);
  FrameHeader next;
  for (std::int64_t steps = dataLength / static_cast<std::int64_t>(kFrameHeaderSize);
       tailFrame.nextFrame != 0 && steps > 0; --steps) {
    if (ReadCheckedFrame(tailFrame.nextFrame, next, kFreeFrame) != de::kOk || next.prevFrame != at) {
      tailFrame.nextFrame = 0;
      if (PutFrameHeader(at, tailFrame, nullptr) != de::kOk) return false;
      break;
    }
    at = tailFrame.nextFrame;
    tailFrame = next;
  }
  SetField(kBhLastFree, at);
  return true;
}

// What removals that write the base header ahead of the index leave when
// cut short (a trim, and removals under the caller's lock, whose index
// waits for UnlockBase): an index file of more records than MessageCount,
// holding records of removed messages, or its last records twice. The
// index is made of the records whose frames are still message frames, each
// frame once, and the message chain is linked along it: a frame cut short
// while leaving the chain stays a message (its removal was never told
// done), a freed one stays on the free chain where its link reached. A
// record of NextId or above is a save cut short; its frame is left out.
bool SquishBase::RepairCutRemovals() {
  std::int64_t length = 0;
  if (change_.lengths.LengthOf(indexFile_, length) != de::kOk ||
      length % static_cast<std::int64_t>(kIndexRecordSize) != 0)
    return false;
  const std::size_t records = static_cast<std::size_t>(length) / kIndexRecordSize;
  const std::size_t count = MessageCount();
  if (records <= count) return false;
  std::vector<std::uint8_t> bytes;
  std::vector<IndexRecord> index;
  if (!status::Allocated([&] {
        bytes.resize(records * kIndexRecordSize);
        index.reserve(count + 1);
      })) {
    return false;
  }
  std::uint32_t done = 0;
  if (ReadSomeAt(indexFile_, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), done) != de::kOk ||
      done != bytes.size()) {
    return false;
  }
  std::set<std::uint32_t> offsets;
  FrameHeader frame;
  for (std::size_t i = 0; i < records; ++i) {
    const IndexRecord record = DecodeIndexRecord(bytes.data() + i * kIndexRecordSize);
    if (offsets.count(record.frameOffset) != 0) continue;  // written twice
    if (ReadFrameHeader(record.frameOffset, frame) != de::kOk || frame.frameId != kFrameId) return false;
    const bool message = frame.frameType == kMessageFrame;
    const bool saved = record.messageId < Field(kBhNextId);
    // Left out: a removed message's frame, freed, and a cut save's; any
    // other record is no leftover of these changes.
    if (!message || !saved) {
      if (message == saved || (!message && frame.frameType != kFreeFrame)) return false;
      continue;
    }
    offsets.insert(record.frameOffset);
    // One removal at a time is cut short, its frame freed before the header
    // took the count or not yet freed: any more or fewer messages than the
    // count and that one are no such leftover.
    if (index.size() == count + 1) return false;
    index.push_back(record);
  }
  std::vector<std::pair<std::uint32_t, FrameHeader>> relink;
  if (index.size() + 1 < count || !LinksAlong(index, relink) || relink.size() > 2) return false;
  for (const auto& [at, changed] : relink) {
    if (PutFrameHeader(at, changed, nullptr) != de::kOk) return true;
  }
  FrameHeader tailFrame;
  if (FreeTailGrew(tailFrame) && !EndFreeChainPastTail(tailFrame)) return true;
  SetField(kBhFirstFrame, index.empty() ? 0 : index.front().frameOffset);
  SetField(kBhLastFrame, index.empty() ? 0 : index.back().frameOffset);
  SetField(kBhMessageCount, static_cast<std::uint32_t>(index.size()));
  SetField(kBhHighMessage, std::min<std::uint32_t>(Field(kBhHighMessage), static_cast<std::uint32_t>(index.size())));
  // The header first: a repair cut short before the index is written still
  // leaves more records than the count, and is made again.
  if (change_.Put(dataFile_, 0, header_.data(), headerLength_) != de::kOk) return true;
  seenHeader_ = header_;
  std::size_t first = 0;
  while (first < index.size() && DecodeIndexRecord(bytes.data() + first * kIndexRecordSize) == index[first]) ++first;
  if (first < index.size()) {
    for (std::size_t i = first; i < index.size(); ++i) EncodeIndexRecord(index[i], bytes.data() + i * kIndexRecordSize);
    if (change_.Put(indexFile_, static_cast<std::int64_t>(first * kIndexRecordSize),
                    bytes.data() + first * kIndexRecordSize,
                    static_cast<std::uint32_t>((index.size() - first) * kIndexRecordSize)) != de::kOk) {
      return true;
    }
  }
  change_.Cut(indexFile_, static_cast<std::int64_t>(index.size() * kIndexRecordSize));
  return true;
}

// What saves under the caller's lock leave when the batch is cut short: the
// index file holds records past MessageCount, the base header is behind.
// Each record is a save told done; completed when the records bear the
// batch's marks and nothing else: numbers from NextId on, one after the
// other; message frames laid one after the other from EndOfFrames, each
// exactly as long as its message, chained from LastFrame (which points at
// the first), each pointing on at the next (the last at 0 or at its own
// end, where the next save of the batch would have gone). The header then
// takes them; the last frame's link is ended first, and bytes past the new
// EndOfFrames (a frame whose record was never written) are cut. Anything
// else is left to the other repairs, or refused.
bool SquishBase::RepairCutBatch() {
  std::int64_t length = 0, dataLength = 0;
  if (change_.lengths.LengthOf(indexFile_, length) != de::kOk ||
      length % static_cast<std::int64_t>(kIndexRecordSize) != 0)
    return false;
  const std::size_t count = MessageCount();
  const std::size_t records = static_cast<std::size_t>(length) / kIndexRecordSize;
  if (records <= count || change_.lengths.LengthOf(dataFile_, dataLength) != de::kOk) return false;
  const std::size_t extra = records - count;
  std::vector<std::uint8_t> bytes;
  if (!status::Allocated([&] { bytes.resize(extra * kIndexRecordSize); })) return false;
  if (ReadExactAt(indexFile_, static_cast<std::int64_t>(count * kIndexRecordSize), bytes.data(),
                  static_cast<std::uint32_t>(bytes.size())) != de::kOk) {
    return false;
  }
  const std::uint32_t lastBefore = Field(kBhLastFrame);
  FrameHeader frame;
  if (lastBefore == 0 ? Field(kBhFirstFrame) != 0
                      : ReadCheckedFrame(lastBefore, frame, kMessageFrame) != de::kOk ||
                            frame.nextFrame != DecodeIndexRecord(bytes.data()).frameOffset) {
    return false;
  }
  std::uint64_t at = Field(kBhEndOfFrames);
  std::uint32_t previous = lastBefore;
  for (std::size_t i = 0; i < extra; ++i) {
    const IndexRecord record = DecodeIndexRecord(bytes.data() + i * kIndexRecordSize);
    if (record.messageId != Field(kBhNextId) + i || record.frameOffset != at || at < headerLength_ ||
        ReadCheckedFrame(record.frameOffset, frame, kMessageFrame) != de::kOk) {
      return false;
    }
    const std::uint64_t end = at + frameHeaderSize_ + frame.frameLength;
    if (frame.prevFrame != previous || frame.frameLength != frame.messageLength ||
        frame.messageLength < kMessageHeaderSize || frame.controlLength > frame.messageLength - kMessageHeaderSize ||
        end > static_cast<std::uint64_t>(dataLength) ||
        !(frame.nextFrame == end || (i + 1 == extra && frame.nextFrame == 0))) {
      return false;
    }
    previous = record.frameOffset;
    at = end;
  }
  if (frame.nextFrame != 0) {
    frame.nextFrame = 0;
    if (PutFrameHeader(previous, frame, nullptr) != de::kOk) return false;
  }
  if (lastBefore == 0) SetField(kBhFirstFrame, DecodeIndexRecord(bytes.data()).frameOffset);
  SetField(kBhLastFrame, previous);
  SetField(kBhEndOfFrames, static_cast<std::uint32_t>(at));
  SetField(kBhMessageCount, static_cast<std::uint32_t>(records));
  SetField(kBhHighMessage, static_cast<std::uint32_t>(records));
  SetField(kBhNextId, Field(kBhNextId) + static_cast<std::uint32_t>(extra));
  if (change_.Put(dataFile_, 0, header_.data(), headerLength_) != de::kOk) {
    header_ = seenHeader_;
    return true;
  }
  seenHeader_ = header_;
  if (static_cast<std::uint64_t>(dataLength) > at) change_.Cut(dataFile_, static_cast<std::int64_t>(at));
  return true;
}

}  // namespace msgbase
