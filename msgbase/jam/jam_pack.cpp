// A JAM base packed: the headers and texts of live messages written into
// new files in index order, the index without the leading removed records
// (the base number goes up instead), last-read records kept.
#include <algorithm>
#include <cstring>

#include "msgbase/base_pack_files.h"
#include "msgbase/jam/jam_records.h"
#include "msgbase/status.h"
#include "support/byte_layout.h"
#include "support/dates.h"

namespace msgbase {

namespace de = platform::dos_error;
using namespace jam;
using support::GetU32;
using support::PutU32;

namespace {

struct Kept {
  std::uint32_t oldNumber = 0;
  std::size_t header = 0;  // offset in the old .JHR
  std::size_t headerLength = 0;
};

// The header an index record names, when it is a live message of that
// number whose header and text lie inside the files; else it is dropped.
bool LiveHeader(const MappedBytes& headers, std::size_t textLength, const IndexRecord& record, std::uint32_t number,
                Kept& kept) {
  if (!record.IsLive() || record.headerOffset + kMessageHeaderSize > headers.size()) return false;
  const std::uint8_t* header = headers.data() + record.headerOffset;
  if (std::memcmp(header, kSignature.data(), kSignature.size()) != 0) return false;
  if (GetU32(header, kMsgNumber) != number || (GetU32(header, kMsgAttributes) & kAttrDeleted) != 0) return false;
  const std::size_t length = kMessageHeaderSize + GetU32(header, kMsgSubfieldBytes);
  if (record.headerOffset + length > headers.size()) return false;
  const std::uint64_t textEnd = std::uint64_t{GetU32(header, kMsgTextOffset)} + GetU32(header, kMsgTextLength);
  if (textEnd > textLength) return false;
  kept = {number, record.headerOffset, length};
  return true;
}

}  // namespace

std::uint16_t PackJam(const std::string& basePath, const PackOptions& options, PackSwitch& files, PackResult& result) {
  const std::string headerName = basePath + ".JHR", textName = basePath + ".JDT", indexName = basePath + ".JDX",
                    lastReadName = basePath + ".JLR";
  for (const std::string* name : {&headerName, &textName, &indexName}) {
    if (const std::uint16_t status = files.Guard(*name); status != de::kOk) return status;
  }
  files.Guard(lastReadName);  // there only once a reader stored a number

  MappedBytes headers, texts, index;
  FileBytes lastRead;
  std::uint16_t status = ReadWholeFile(headerName, headers);
  if (status == de::kOk) status = ReadWholeFile(textName, texts);
  if (status == de::kOk) status = ReadWholeFile(indexName, index);
  if (status != de::kOk) return status;
  status = ReadWholeFile(lastReadName, lastRead);
  const bool hasLastRead = status == de::kOk;
  if (status != de::kOk && status != de::kFileNotFound) return status;
  if (headers.size() < kBaseHeaderSize) return status::kBaseDamaged;
  result.bytesBefore = static_cast<std::int64_t>(headers.size() + texts.size() + index.size());

  const std::uint32_t baseNumber = GetU32(headers.data(), kBaseBaseNumber);
  const std::size_t records = index.size() / kIndexRecordSize;
  std::vector<Kept> kept;
  std::vector<IndexRecord> slots(records);
  std::size_t firstLive = records;
  for (std::size_t i = 0; i < records; ++i) {
    slots[i] = DecodeIndexRecord(index.data() + i * kIndexRecordSize);
    Kept one;
    if (LiveHeader(headers, texts.size(), slots[i], baseNumber + static_cast<std::uint32_t>(i), one)) {
      kept.push_back(one);
      firstLive = std::min(firstLive, i);
    } else {
      slots[i] = IndexRecord{};
    }
  }
  result.kept = static_cast<std::int32_t>(kept.size());
  // What goes: the headers in the file that are not kept (removed ones, and
  // what a cut save left), end to end from the base header.
  std::size_t headersThere = 0;
  for (std::size_t at = kBaseHeaderSize; at + kMessageHeaderSize <= headers.size() &&
                                         std::memcmp(headers.data() + at, kSignature.data(), kSignature.size()) == 0;
       at += kMessageHeaderSize + GetU32(headers.data() + at, kMsgSubfieldBytes)) {
    ++headersThere;
  }
  result.dropped = static_cast<std::int32_t>(headersThere > kept.size() ? headersThere - kept.size() : 0);
  // Numbers stay as they are unless renumbered: the leading removed records
  // go by a higher base number, the others stay as removed records, so that
  // no number is given out twice.
  const std::uint32_t newBase =
      options.renumber ? 1 : baseNumber + static_cast<std::uint32_t>(firstLive == records ? records : firstLive);
  if (options.renumber) {
    for (std::size_t i = 0; i < kept.size(); ++i) {
      result.numbers[static_cast<std::int32_t>(kept[i].oldNumber)] = static_cast<std::int32_t>(i + 1);
    }
  }
  // Nothing to give back: every record live, and the headers and texts
  // hold nothing else (no removed message's, nothing a cut save left).
  std::size_t headerBytes = kBaseHeaderSize, textBytes = 0;
  for (const Kept& k : kept) {
    headerBytes += k.headerLength;
    textBytes += GetU32(headers.data() + k.header, kMsgTextLength);
  }
  const bool tight = headers.size() == headerBytes && texts.size() == textBytes;
  if (!options.renumber && tight && firstLive == 0) {
    result.nothingToDo = true;
    result.bytesAfter = result.bytesBefore;
    return de::kOk;
  }

  support::BaseFile* newHeaders = nullptr;
  support::BaseFile* newTexts = nullptr;
  support::BaseFile* newIndex = nullptr;
  status = files.Create(textName, newTexts);
  if (status == de::kOk) status = files.Create(indexName, newIndex);
  if (status == de::kOk) status = files.Create(headerName, newHeaders);
  if (status != de::kOk) return status;
  PackWriter headerOut(*newHeaders), textOut(*newTexts), indexOut(*newIndex);
  std::vector<std::uint8_t> base(headers.begin(), headers.begin() + kBaseHeaderSize);
  PutU32(base.data(), kBaseActiveCount, static_cast<std::uint32_t>(kept.size()));
  PutU32(base.data(), kBaseBaseNumber, newBase);
  // Readers that keep what they read see that the base changed.
  PutU32(base.data(), kBaseChangeCounter, GetU32(base.data(), kBaseChangeCounter) + 1);
  status = headerOut.Append(base.data(), base.size());

  std::vector<std::uint32_t> newOffsets;  // per kept message
  std::vector<std::uint8_t> header;
  for (std::size_t i = 0; i < kept.size() && status == de::kOk; ++i) {
    const Kept& k = kept[i];
    header.assign(headers.begin() + static_cast<std::ptrdiff_t>(k.header),
                  headers.begin() + static_cast<std::ptrdiff_t>(k.header + k.headerLength));
    const std::uint32_t textOffset = GetU32(header.data(), kMsgTextOffset);
    const std::uint32_t textLength = GetU32(header.data(), kMsgTextLength);
    if (headerOut.Offset() + header.size() > 0xFFFFFFFFu || textOut.Offset() + textLength > 0xFFFFFFFFu) {
      return status::kBaseDamaged;
    }
    PutU32(header.data(), kMsgTextOffset, static_cast<std::uint32_t>(textOut.Offset()));
    if (options.renumber) {
      PutU32(header.data(), kMsgNumber, static_cast<std::uint32_t>(i + 1));
      for (std::size_t field : {kMsgRepliesTo, kMsgFirstReply, kMsgNextReply}) {
        PutU32(header.data(), field, RenumberedLink(result.numbers, GetU32(header.data(), field)));
      }
    }
    newOffsets.push_back(static_cast<std::uint32_t>(headerOut.Offset()));
    status = textOut.Append(texts.data() + textOffset, textLength);
    if (status == de::kOk) status = headerOut.Append(header.data(), header.size());
  }
  // The index: one record per kept message when renumbered, else every
  // slot from the first live one, the removed ones as removed records.
  std::uint8_t record[kIndexRecordSize];
  std::size_t next = 0;
  const std::size_t from = options.renumber ? 0 : std::min(firstLive, records);
  for (std::size_t i = from; i < records && status == de::kOk; ++i) {
    IndexRecord out;
    if (slots[i].IsLive()) {
      out.receiverCrc = slots[i].receiverCrc;
      out.headerOffset = newOffsets[next++];
    } else if (options.renumber) {
      continue;
    }
    EncodeIndexRecord(out, record);
    status = indexOut.Append(record, sizeof record);
  }
  if (status == de::kOk) status = headerOut.Flush();
  if (status == de::kOk) status = textOut.Flush();
  if (status == de::kOk) status = indexOut.Flush();
  if (status != de::kOk) return status;
  result.bytesAfter = headerOut.Offset() + textOut.Offset() + indexOut.Offset();

  if (options.renumber && hasLastRead) {
    for (std::size_t at = 0; at + kLastReadRecordSize <= lastRead.size(); at += kLastReadRecordSize) {
      LastReadRecord user = DecodeLastReadRecord(lastRead.data() + at);
      user.lastReadNumber =
          static_cast<std::uint32_t>(RenumberedPointer(result.numbers, static_cast<std::int32_t>(user.lastReadNumber)));
      user.highestRead =
          static_cast<std::uint32_t>(RenumberedPointer(result.numbers, static_cast<std::int32_t>(user.highestRead)));
      EncodeLastReadRecord(user, lastRead.data() + at);
    }
    status = files.CreateWith(lastReadName, lastRead);
  }
  return status;
}

// Received, else processed (a tosser's), else not known.
std::uint16_t JamArrivalDays(const std::string& basePath, std::map<std::int32_t, std::int32_t>& days) {
  FileBytes headers, index;
  std::uint16_t status = ReadWholeFile(basePath + ".JHR", headers);
  if (status == de::kOk) status = ReadWholeFile(basePath + ".JDX", index);
  if (status != de::kOk) return status;
  if (headers.size() < kBaseHeaderSize) return status::kBaseDamaged;
  const std::uint32_t baseNumber = GetU32(headers.data(), kBaseBaseNumber);
  for (std::size_t i = 0; i < index.size() / kIndexRecordSize; ++i) {
    const IndexRecord record = DecodeIndexRecord(index.data() + i * kIndexRecordSize);
    if (!record.IsLive() || record.headerOffset + kMessageHeaderSize > headers.size()) continue;
    const std::uint8_t* header = headers.data() + record.headerOffset;
    std::uint32_t arrived = GetU32(header, kMsgReceivedTime);
    if (arrived == 0) arrived = GetU32(header, kMsgProcessedTime);
    if (arrived == 0) continue;
    days[static_cast<std::int32_t>(baseNumber + i)] = support::JulianDay(support::UnixToCalendar(arrived));
  }
  return de::kOk;
}

}  // namespace msgbase
