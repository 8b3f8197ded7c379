// A Squish base packed: the message frames in index order, each as long as
// its message, end to end after the base header; no free frame; the index
// naming them. Renumbered, the messages take 1..N and the links and
// last-read numbers follow.
#include <algorithm>

#include "msgbase/base_pack_files.h"
#include "msgbase/squish/squish_records.h"
#include "msgbase/status.h"
#include "support/byte_layout.h"

namespace msgbase {

namespace de = platform::dos_error;
using namespace squish;
using support::GetU16;
using support::GetU32;
using support::PutU32;

namespace {

// The renumbering loop passes this many 4-byte reply links, lying side by side from kMhReplyIds,
// through the number map.
constexpr std::size_t kReplyIdCount = 9;

// One listed message that passed the checks. The order of these in the vector is the order of the
// packed frames, and place i becomes number i + 1 when renumbering.
struct Kept {
  IndexRecord record;
  std::size_t frame = 0;  // offset of its frame header in the old .SQD
  FrameHeader header;
};

}  // namespace

// Everything is read and checked before the first new file is created, so a damaged base is
// refused with no output begun. The old files stay the source of all copying.
std::uint16_t PackSquish(const std::string& basePath, const PackOptions& options, PackSwitch& files,
                         PackResult& result) {
  const std::string dataName = basePath + ".SQD", indexName = basePath + ".SQI", lastReadName = basePath + ".SQL";
  for (const std::string* name : {&dataName, &indexName}) {
    if (const std::uint16_t status = files.Guard(*name); status != de::kOk) return status;
  }
  files.Guard(lastReadName);

  MappedBytes data, index;
  FileBytes lastRead;
  std::uint16_t status = ReadWholeFile(dataName, data);
  if (status == de::kOk) status = ReadWholeFile(indexName, index);
  if (status != de::kOk) return status;
  status = ReadWholeFile(lastReadName, lastRead);
  const bool hasLastRead = status == de::kOk;
  // A base without a last-read file is still packed; another read error ends the pack here.
  if (status != de::kOk && status != de::kFileNotFound) return status;
  if (data.size() < kBaseHeaderSize) return status::kBaseDamaged;
  const std::size_t headerLength = std::max<std::size_t>(GetU16(data.data(), kBhHeaderLength), kBaseHeaderSize);
  // A stored size of 0 means the usual one. A larger size is honoured, and its extra bytes travel
  // with each frame; a smaller one is refused below.
  const std::size_t frameHeaderSize =
      GetU16(data.data(), kBhFrameHeaderSize) != 0 ? GetU16(data.data(), kBhFrameHeaderSize) : kFrameHeaderSize;
  if (headerLength > data.size() || frameHeaderSize < kFrameHeaderSize) return status::kBaseDamaged;
  result.bytesBefore = static_cast<std::int64_t>(data.size() + index.size());

  // The smaller of the two counts wins: a header saying 10 over an index of 8 whole records gives
  // 8. Records past the header's count are not packed.
  const std::size_t count =
      std::min<std::size_t>(GetU32(data.data(), kBhMessageCount), index.size() / kIndexRecordSize);
  std::vector<Kept> kept;
  for (std::size_t i = 0; i < count; ++i) {
    Kept one;
    one.record = DecodeIndexRecord(index.data() + i * kIndexRecordSize);
    one.frame = one.record.frameOffset;
    // The place is tested before the decode, so that no header is read from beyond the data.
    if (one.frame < headerLength || one.frame + frameHeaderSize > data.size()) return status::kBaseDamaged;
    one.header = DecodeFrameHeader(data.data() + one.frame);
    // One bad record refuses the whole pack. The minimum message length also matters to the copy
    // below: when renumbering, headLength covers the message header, and length - headLength would
    // wrap for a shorter message.
    if (one.header.frameId != kFrameId || one.header.frameType != kMessageFrame ||
        one.header.messageLength > one.header.frameLength ||
        one.frame + frameHeaderSize + one.header.messageLength > data.size() ||
        one.header.messageLength < kMessageHeaderSize) {
      return status::kBaseDamaged;
    }
    kept.push_back(one);
  }
  // What the pack gives back: every frame not listed (free ones, and those
  // a removal left), and the room past each message in its frame.
  std::size_t liveBytes = headerLength;
  // This is the exact size of the packed data file. With a base header of 256, frame headers of 28
  // and messages of 300 and 500 bytes it is 256 + 328 + 528 = 1112.
  for (const Kept& k : kept) liveBytes += frameHeaderSize + k.header.messageLength;
  std::size_t freeFrames = 0;
  // The walk only counts. The step limit, the number of frame headers the file could hold at most,
  // ends a chain that loops, and a link out of the file ends it too.
  for (std::uint32_t at = GetU32(data.data(), kBhFirstFree), steps = 0;
       at != 0 && at + frameHeaderSize <= data.size() && steps < data.size() / frameHeaderSize; ++steps) {
    ++freeFrames;
    at = DecodeFrameHeader(data.data() + at).nextFrame;
  }
  result.kept = static_cast<std::int32_t>(kept.size());
  result.dropped = static_cast<std::int32_t>(freeFrames);
  // Old numbers map to places in the index: 4, 9 and 12 become 1, 2 and 3. The map must be
  // complete before any link is changed, as a link may point to a later message.
  if (options.renumber) {
    for (std::size_t i = 0; i < kept.size(); ++i) {
      result.numbers[static_cast<std::int32_t>(kept[i].record.messageId)] = static_cast<std::int32_t>(i + 1);
    }
  }
  bool inOrder = true;
  // Here `at` is where frame i must start if nothing lies between frames. The step adds the length
  // of frame i before i moves on.
  for (std::size_t i = 0, at = headerLength; i < kept.size(); at += frameHeaderSize + kept[i].header.frameLength, ++i) {
    inOrder = inOrder && kept[i].frame == at && kept[i].header.frameLength == kept[i].header.messageLength;
  }
  // Bytes after the last frame, surplus index bytes or a free chain each call for a pack, even
  // with all frames in order.
  if (!options.renumber && inOrder && liveBytes == data.size() && index.size() == count * kIndexRecordSize &&
      GetU32(data.data(), kBhFirstFree) == 0) {
    result.nothingToDo = true;
    result.bytesAfter = result.bytesBefore;
    return de::kOk;
  }
  // Frame offsets are stored in 32 bits; this limit keeps the casts of offsets below from losing
  // anything.
  if (liveBytes > 0xFFFFFFFFu) return status::kBaseDamaged;

  support::BaseFile* newIndex = nullptr;
  support::BaseFile* newData = nullptr;
  status = files.Create(indexName, newIndex);
  if (status == de::kOk) status = files.Create(dataName, newData);
  if (status != de::kOk) return status;
  PackWriter dataOut(*newData), indexOut(*newIndex);

  // The old header is copied at its full length, so fields not set below keep their values, NextId
  // among them unless the base is renumbered.
  std::vector<std::uint8_t> base(data.begin(), data.begin() + static_cast<std::ptrdiff_t>(headerLength));
  PutU32(base.data(), kBhMessageCount, static_cast<std::uint32_t>(kept.size()));
  PutU32(base.data(), kBhHighMessage, static_cast<std::uint32_t>(kept.size()));
  PutU32(base.data(), kBhFirstFree, 0);
  PutU32(base.data(), kBhLastFree, 0);
  PutU32(base.data(), kBhFirstFrame, kept.empty() ? 0 : static_cast<std::uint32_t>(headerLength));
  if (options.renumber) {
    PutU32(base.data(), kBhNextId, static_cast<std::uint32_t>(kept.size() + 1));
    PutU32(base.data(), kBhHighWater,
           static_cast<std::uint32_t>(
               RenumberedPointer(result.numbers, static_cast<std::int32_t>(GetU32(base.data(), kBhHighWater)))));
  }
  std::uint32_t last = 0;
  {
    // The base header is written before the frames, so the last offset and the end are worked out
    // ahead. The sizes added here must match what the copy loop appends. With no messages, the
    // last frame is 0 and the end is headerLength.
    std::size_t at = headerLength;
    for (const Kept& k : kept) {
      last = static_cast<std::uint32_t>(at);
      at += frameHeaderSize + k.header.messageLength;
    }
    PutU32(base.data(), kBhLastFrame, last);
    PutU32(base.data(), kBhEndOfFrames, static_cast<std::uint32_t>(at));
  }
  status = dataOut.Append(base.data(), base.size());

  // Each frame: its header (and, renumbered, its message header) made new,
  // the rest taken as it lies.
  std::vector<std::uint8_t> head;
  std::uint8_t record[kIndexRecordSize];
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < kept.size() && status == de::kOk; ++i) {
    const Kept& k = kept[i];
    const auto here = static_cast<std::uint32_t>(dataOut.Offset());
    const std::size_t length = frameHeaderSize + k.header.messageLength;
    // Only the part that changes goes through `head`; without renumbering the message header is
    // copied with the rest.
    const std::size_t headLength = frameHeaderSize + (options.renumber ? kMessageHeaderSize : 0);
    head.assign(data.begin() + static_cast<std::ptrdiff_t>(k.frame),
                data.begin() + static_cast<std::ptrdiff_t>(k.frame + headLength));
    FrameHeader header = k.header;
    header.prevFrame = previous;
    // The next frame starts right where this one ends: at 256 with a length of 328, the link is
    // 584. The last frame gets 0.
    header.nextFrame = i + 1 < kept.size() ? here + static_cast<std::uint32_t>(length) : 0;
    header.frameLength = header.messageLength;
    EncodeFrameHeader(header, head.data());
    IndexRecord out = k.record;
    out.frameOffset = here;
    if (options.renumber) {
      std::uint8_t* message = head.data() + frameHeaderSize;
      out.messageId = static_cast<std::uint32_t>(i + 1);
      // The links are changed in the copy, so the old data keeps its old numbers.
      PutU32(message, kMhRepliesTo, RenumberedLink(result.numbers, GetU32(message, kMhRepliesTo)));
      for (std::size_t r = 0; r < kReplyIdCount; ++r) {
        PutU32(message, kMhReplyIds + 4 * r, RenumberedLink(result.numbers, GetU32(message, kMhReplyIds + 4 * r)));
      }
    }
    EncodeIndexRecord(out, record);
    status = dataOut.Append(head.data(), head.size());
    if (status == de::kOk) status = dataOut.Append(data.data() + k.frame + headLength, length - headLength);
    if (status == de::kOk) status = indexOut.Append(record, sizeof record);
    previous = here;
  }
  if (status == de::kOk) status = dataOut.Flush();
  if (status == de::kOk) status = indexOut.Flush();
  if (status != de::kOk) return status;
  result.bytesAfter = dataOut.Offset() + indexOut.Offset();

  // Without renumbering the last-read numbers still hold and the file is left alone. Only the
  // first four bytes of each record change; an incomplete record at the end is carried over as it
  // is.
  if (options.renumber && hasLastRead) {
    for (std::size_t at = 0; at + kLastReadSize <= lastRead.size(); at += kLastReadSize) {
      const auto old = static_cast<std::int32_t>(GetU32(lastRead.data(), at));
      PutU32(lastRead.data(), at, static_cast<std::uint32_t>(RenumberedPointer(result.numbers, old)));
    }
    status = files.CreateWith(lastReadName, lastRead);
  }
  return status;
}

// Adds to `days` by message number and does not clear it first. Unlike the pack, it passes over a
// record whose date lies outside the data and goes on.
std::uint16_t SquishArrivalDays(const std::string& basePath, std::map<std::int32_t, std::int32_t>& days) {
  FileBytes data, index;
  std::uint16_t status = ReadWholeFile(basePath + ".SQD", data);
  if (status == de::kOk) status = ReadWholeFile(basePath + ".SQI", index);
  if (status != de::kOk) return status;
  if (data.size() < kBaseHeaderSize) return status::kBaseDamaged;
  const std::size_t frameHeaderSize =
      GetU16(data.data(), kBhFrameHeaderSize) != 0 ? GetU16(data.data(), kBhFrameHeaderSize) : kFrameHeaderSize;
  const std::size_t count =
      std::min<std::size_t>(GetU32(data.data(), kBhMessageCount), index.size() / kIndexRecordSize);
  for (std::size_t i = 0; i < count; ++i) {
    const IndexRecord record = DecodeIndexRecord(index.data() + i * kIndexRecordSize);
    const std::size_t at = std::size_t{record.frameOffset} + frameHeaderSize + kMhArrivedDate;
    if (record.frameOffset == 0 || at + 4 > data.size()) continue;
    // The date word comes first in the file and takes the high half: words 0x5921 and 0x6000 give
    // 0x59216000.
    const std::uint32_t packed = (std::uint32_t{GetU16(data.data(), at)} << 16) | GetU16(data.data(), at + 2);
    // A negative day leaves the message out of the map, so a caller must expect numbers without an
    // entry.
    if (const std::int32_t day = DayOfPacked(packed); day >= 0) days[static_cast<std::int32_t>(record.messageId)] = day;
  }
  return de::kOk;
}

}  // namespace msgbase
