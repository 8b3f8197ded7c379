// A Hudson base packed: the records of live messages, of every board, in
// place order in new files; their text blocks end to end; the counts and the
// export lists made right. Renumbered, the messages take 1..N across the
// base and the links and last-read numbers follow.
#include <algorithm>
#include <array>

#include "msgbase/base_pack_files.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_records.h"
#include "msgbase/status.h"
#include "support/byte_layout.h"
#include "support/text.h"

namespace msgbase {

namespace de = platform::dos_error;
using namespace hudson;
using support::GetU16;
using support::PutU16;

namespace {

// The name of a file of the base as it is on disk, whatever its case.
std::string OnDisk(const std::string& folder, std::string_view name) {
  // The search gives the spelling found on disk. A name that is not found comes back as it was
  // asked for, so the read of it later meets the missing file and decides what that means.
  platform::DirEntry entry;
  const std::string wanted = folder + std::string(name);
  if (platform::FindFirstFile(wanted, platform::kAttrReadOnly | platform::kAttrArchive, entry) != de::kOk) {
    return wanted;
  }
  return folder + entry.name;
}

// Creates one new file through the switch and writes all the bytes. The flush runs only after a
// good append, and the first failure is the one returned.
template <typename Bytes>
std::uint16_t Write(PackSwitch& files, const std::string& name, const Bytes& bytes) {
  support::BaseFile* file = nullptr;
  std::uint16_t status = files.Create(name, file);
  if (status != de::kOk) return status;
  PackWriter out(*file);
  status = out.Append(bytes.data(), bytes.size());
  return status == de::kOk ? out.Flush() : status;
}

}  // namespace

// Everything is read, checked and built in memory before the first new file is created, so a base
// found damaged returns with none written. The header file decides how many records there are;
// places in it tie together the index, the names and the export lists.
std::uint16_t PackHudson(const std::string& basePath, const PackOptions& options, PackSwitch& files,
                         PackResult& result) {
  // The folder is what follows the first three characters of the path; a path of three or fewer
  // leaves it empty.
  const std::string folder = support::WithBackslash(basePath.size() > 3 ? basePath.substr(3) : std::string());
  const HudsonSettings& settings = HudsonModuleSettings();
  const std::string exportFolder =
      settings.exportListDir.empty() ? folder : support::WithBackslash(settings.exportListDir);
  const std::string lastReadFolder =
      settings.lastReadDir.empty() ? folder : support::WithBackslash(settings.lastReadDir);
  const std::string infoName = OnDisk(folder, kInfoName), indexName = OnDisk(folder, kIndexName),
                    namesName = OnDisk(folder, kNameIndexName), headerName = OnDisk(folder, kHeaderName),
                    textName = OnDisk(folder, kTextName), echoName = OnDisk(exportFolder, kEchoListName),
                    netName = OnDisk(exportFolder, kNetListName), lastReadName = OnDisk(lastReadFolder, kLastReadName);
  for (const std::string* name : {&infoName, &indexName, &namesName, &headerName, &textName}) {
    if (const std::uint16_t status = files.Guard(*name); status != de::kOk) return status;
  }
  for (const std::string* name : {&echoName, &netName, &lastReadName}) files.Guard(*name);

  MappedBytes index, names, headers, texts;
  FileBytes info, echo, net, lastRead;
  std::uint16_t status = ReadWholeFile(infoName, info);
  if (status == de::kOk) status = ReadWholeFile(indexName, index);
  if (status == de::kOk) status = ReadWholeFile(namesName, names);
  if (status == de::kOk) status = ReadWholeFile(headerName, headers);
  if (status == de::kOk) status = ReadWholeFile(textName, texts);
  if (status != de::kOk) return status;
  // These three may be missing: their bytes then stay empty, and an empty one is not written
  // below. Any other read failure ends the pack.
  for (auto [name, bytes] : {std::pair{&echoName, &echo}, {&netName, &net}, {&lastReadName, &lastRead}}) {
    status = ReadWholeFile(*name, *bytes);
    if (status != de::kOk && status != de::kFileNotFound) return status;
  }
  // The new info record is copied from the first 406 bytes, so a shorter file cannot be used.
  if (info.size() < kInfoSize) return status::kBaseDamaged;
  const std::size_t records = headers.size() / kHeaderSize;
  // Index and names are read at every header place, so they may be longer than the headers but not
  // shorter.
  if (index.size() / kIndexSize < records || names.size() / kNameIndexSize < records) return status::kBaseDamaged;
  result.bytesBefore = static_cast<std::int64_t>(info.size() + index.size() + names.size() + headers.size() +
                                                 texts.size() + echo.size() + net.size());

  const std::size_t blocks = texts.size() / kBlockSize;
  std::vector<std::size_t> kept;
  // Old place to new place, -1 for a dropped record. With four records and the second dropped,
  // kept is 0, 2, 3 and newPlace is 0, -1, 1, 2.
  std::vector<std::int32_t> newPlace(records, -1);
  for (std::size_t i = 0; i < records; ++i) {
    const IndexRecord record = DecodeIndexRecord(index.data() + i * kIndexSize);
    const std::uint8_t* header = headers.data() + i * kHeaderSize;
    // Either mark is enough to drop a record: the removed number in the index or the deleted flag
    // in the header.
    if (!record.IsLive() || (header[kHdrMessageFlags] & kMsgDeleted) != 0) continue;
    // The sum is taken in size_t, so two words cannot wrap round. The copy of the text blocks
    // further down relies on this check and makes none of its own.
    if (std::size_t{GetU16(header, kHdrFirstBlock)} + GetU16(header, kHdrBlockCount) > blocks) {
      return status::kBaseDamaged;
    }
    newPlace[i] = static_cast<std::int32_t>(kept.size());
    kept.push_back(i);
  }
  result.kept = static_cast<std::int32_t>(kept.size());
  result.dropped = static_cast<std::int32_t>(records - kept.size());
  // The table is filled for all kept messages before any link is translated, because a link may
  // name a message at a later place.
  if (options.renumber) {
    for (std::size_t k = 0; k < kept.size(); ++k) {
      result.numbers[GetU16(headers.data() + kept[k] * kHeaderSize, kHdrNumber)] = static_cast<std::int32_t>(k + 1);
    }
  }
  std::size_t liveBlocks = 0;
  for (std::size_t i : kept) liveBlocks += GetU16(headers.data() + i * kHeaderSize, kHdrBlockCount);
  // Nothing is written when numbers may stay, no record goes, and the live blocks add up to the
  // whole text file with no part block at its end.
  if (!options.renumber && result.dropped == 0 && liveBlocks == blocks && texts.size() % kBlockSize == 0) {
    result.nothingToDo = true;
    result.bytesAfter = result.bytesBefore;
    return de::kOk;
  }
  // Messages that share blocks each get their own copy, so the sum can exceed what the old file
  // held; a first block past 65535 would not fit its word.
  if (liveBlocks > kMaxBlocks) return status::kBaseDamaged;

  std::vector<std::uint8_t> newIndex, newNames, newHeaders, newTexts;
  newIndex.reserve(kept.size() * kIndexSize);
  newNames.reserve(kept.size() * kNameIndexSize);
  newHeaders.reserve(kept.size() * kHeaderSize);
  newTexts.reserve(liveBlocks * kBlockSize);
  std::array<std::uint16_t, kBoards + 1> counts{};
  std::uint16_t lowest = 0;
  for (std::size_t k = 0; k < kept.size(); ++k) {
    const std::size_t i = kept[k];
    std::array<std::uint8_t, kHeaderSize> header;
    std::copy_n(headers.data() + i * kHeaderSize, kHeaderSize, header.data());
    const std::size_t first = GetU16(header.data(), kHdrFirstBlock), count = GetU16(header.data(), kHdrBlockCount);
    // Set before the blocks are appended, while the size still tells where this message starts:
    // messages of 3 and 2 blocks start at 0 and 3, and the next at 5.
    PutU16(header.data(), kHdrFirstBlock, static_cast<std::uint16_t>(newTexts.size() / kBlockSize));
    newTexts.insert(newTexts.end(), texts.begin() + static_cast<std::ptrdiff_t>(first * kBlockSize),
                    texts.begin() + static_cast<std::ptrdiff_t>((first + count) * kBlockSize));
    std::array<std::uint8_t, kIndexSize> record;
    std::copy_n(index.data() + i * kIndexSize, kIndexSize, record.data());
    // Header and index both carry the number and must change together.
    if (options.renumber) {
      const auto number = static_cast<std::uint16_t>(k + 1);
      PutU16(header.data(), kHdrNumber, number);
      PutU16(record.data(), kIdxNumber, number);
      PutU16(header.data(), kHdrRepliesTo, RenumberedLink(result.numbers, GetU16(header.data(), kHdrRepliesTo)));
      PutU16(header.data(), kHdrFirstReply, RenumberedLink(result.numbers, GetU16(header.data(), kHdrFirstReply)));
    }
    const std::uint16_t number = GetU16(header.data(), kHdrNumber);
    // The first message sets the value; an empty base keeps 0.
    if (k == 0 || number < lowest) lowest = number;
    const std::uint8_t board = header[kHdrBoard];
    // A message on a board outside 1 to 200 is kept and is part of the total, but has no board
    // count; the test also keeps the array index in range.
    if (BoardInRange(board)) ++counts[board];
    newHeaders.insert(newHeaders.end(), header.begin(), header.end());
    newIndex.insert(newIndex.end(), record.begin(), record.end());
    newNames.insert(newNames.end(), names.begin() + static_cast<std::ptrdiff_t>(i * kNameIndexSize),
                    names.begin() + static_cast<std::ptrdiff_t>((i + 1) * kNameIndexSize));
  }
  std::vector<std::uint8_t> newInfo(info.begin(), info.begin() + kInfoSize);
  PutU16(newInfo.data(), kInfoLowest, lowest);
  // Without a renumber the highest stays: no number is given out twice.
  if (options.renumber) PutU16(newInfo.data(), kInfoHighest, static_cast<std::uint16_t>(kept.size()));
  PutU16(newInfo.data(), kInfoMessageCount, static_cast<std::uint16_t>(kept.size()));
  for (std::uint16_t board = 1; board <= kBoards; ++board)
    PutU16(newInfo.data(), BoardCountOffset(board), counts[board]);

  // The export lists name header places: each entry follows its message,
  // and one whose message went goes too.
  auto remapList = [&](const FileBytes& list) {
    std::vector<std::uint8_t> out;
    for (std::size_t at = 0; at + kExportEntrySize <= list.size(); at += kExportEntrySize) {
      const std::uint16_t place = GetU16(list.data(), at);
      // The range test comes first, since newPlace has no element for such a place. With newPlace
      // 0, -1, 1, 2, a list of 0, 1, 3 becomes 0, 2.
      if (place >= records || newPlace[place] < 0) continue;
      std::uint8_t entry[kExportEntrySize];
      PutU16(entry, 0, static_cast<std::uint16_t>(newPlace[place]));
      out.insert(out.end(), entry, entry + kExportEntrySize);
    }
    return out;
  };
  const std::vector<std::uint8_t> newEcho = remapList(echo), newNet = remapList(net);

  // The first failure stops the writes after it, so the info file with the new counts is created
  // only once the others are written.
  status = Write(files, textName, newTexts);
  if (status == de::kOk) status = Write(files, headerName, newHeaders);
  if (status == de::kOk) status = Write(files, namesName, newNames);
  if (status == de::kOk) status = Write(files, indexName, newIndex);
  // The old list is tested, not the new one: a list that lost all its entries must still be
  // replaced, by an empty file.
  if (status == de::kOk && !echo.empty()) status = Write(files, echoName, newEcho);
  if (status == de::kOk && !net.empty()) status = Write(files, netName, newNet);
  // Last-read words hold message numbers, so they change only with a renumber.
  if (status == de::kOk && options.renumber && !lastRead.empty()) {
    for (std::size_t at = 0; at + 2 <= lastRead.size(); at += 2) {
      PutU16(lastRead.data(), at,
             static_cast<std::uint16_t>(RenumberedPointer(result.numbers, GetU16(lastRead.data(), at))));
    }
    status = Write(files, lastReadName, lastRead);
  }
  if (status == de::kOk) status = Write(files, infoName, newInfo);
  // Last-read is left out here as in bytesBefore; its size does not change.
  result.bytesAfter = static_cast<std::int64_t>(newInfo.size() + newIndex.size() + newNames.size() + newHeaders.size() +
                                                newTexts.size() + newEcho.size() + newNet.size());
  return status;
}

}  // namespace msgbase
