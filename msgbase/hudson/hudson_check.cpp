// The check of a Hudson base: the five files read as bytes against
// MSGINFO.BBS. MSGIDX.BBS, MSGTOIDX.BBS and MSGHDR.BBS must hold the same
// records; a live index record must agree with its header, and its name
// entry with the receiver; text blocks must lie inside MSGTXT.BBS; header
// numbers must ascend and stay at or below the highest; the counts (all
// boards and each board) must be the live records; the export lists must
// name records there. The board asked for does not matter: the files hold
// every board.
//
// The repair rebuilds the index records and name entries from the headers
// (a header past the index's records whose number is above the highest is
// a save cut short, and goes), cuts part records off, drops export entries
// past the records, and recounts.
#include <algorithm>
#include <array>

#include "msgbase/base_check_parts.h"
#include "msgbase/hudson/hudson_records.h"
#include "msgbase/status.h"
#include "support/byte_layout.h"

namespace msgbase::check {

namespace {

using namespace msgbase::hudson;
using support::GetCounted;
using support::GetU16;

// The check and the repair run the same pass over one of these. The files are read into memory,
// the records are compared and new index images built beside the old bytes, then the stored counts
// are held against what the records gave. The check hands back only the findings, while the repair
// turns the images and flags into file changes. The order is fixed: CheckRecords needs the stored
// highest number, and CheckCounts needs the live counts and the final record count that
// CheckRecords leaves.
struct HudsonFiles {
  WholeFile info, idx, toidx, hdr, txt, echo, net;
  std::size_t records = 0;  // the headers kept
  Bytes newIdx, newToidx;
  bool rebuild = false, cutHeaders = false;
  std::array<std::uint16_t, kBoards + 1> live{};  // 0: all boards
  std::uint16_t highest = 0, newHighest = 0;
  std::vector<const WholeFile*> listsToCut;
};

// Drops the three board characters and makes sure a separator ends the rest, so "001/bbs/base"
// gives "/bbs/base/". A path of three characters or fewer gives an empty folder, and the file
// names then stand alone.
std::string Folder(const std::string& basePath) {
  std::string folder = basePath.size() > 3 ? basePath.substr(3) : std::string();
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  return folder;
}

// The chain stops at the first file that ReadWhole gives a nonzero result for. The files after it
// stay unread, so callers must not analyse `f` when this returns false.
bool ReadHudson(const std::string& basePath, HudsonFiles& f, CheckResult& r) {
  const std::string folder = Folder(basePath);
  auto name = [&](std::string_view file) { return folder + std::string(file); };
  return ReadWhole(name(kInfoName), true, f.info, r) == 0 && ReadWhole(name(kIndexName), true, f.idx, r) == 0 &&
         ReadWhole(name(kNameIndexName), true, f.toidx, r) == 0 && ReadWhole(name(kHeaderName), true, f.hdr, r) == 0 &&
         ReadWhole(name(kTextName), true, f.txt, r, false) == 0 &&
         ReadWhole(name(kEchoListName), false, f.echo, r) == 0 && ReadWhole(name(kNetListName), false, f.net, r) == 0;
}

// The index record and name entry header `k` makes.
void FromHeader(HudsonFiles& f, std::size_t k) {
  const std::uint8_t* h = f.hdr.bytes.data() + k * kHeaderSize;
  const bool deleted = (h[kHdrMessageFlags] & kMsgDeleted) != 0;
  // A deleted header keeps its board but gets the removed number, so the rebuilt index record is
  // not live.
  EncodeIndexRecord({deleted ? kRemovedNumber : GetU16(h, kHdrNumber), h[kHdrBoard]}, f.newIdx.data() + k * kIndexSize);
  const std::string receiver = GetCounted(h, kHdrToName, kNameCapacity);
  // Deleted is tested before received: a message with both flags gets the deleted entry.
  const std::string_view entry = deleted                                     ? kDeletedEntry
                                 : (h[kHdrMessageFlags] & kMsgReceived) != 0 ? kReceivedEntry
                                                                             : std::string_view(receiver);
  // The slot may already hold the entry copied from the old file; clearing it leaves no tail of a
  // longer name behind a shorter one.
  std::fill_n(f.newToidx.data() + k * kNameIndexSize, kNameIndexSize, std::uint8_t{0});
  EncodeNameEntry(entry, f.newToidx.data() + k * kNameIndexSize);
}

void CheckRecords(HudsonFiles& f, CheckResult& r) {
  const std::size_t inIdx = f.idx.bytes.size() / kIndexSize, inToidx = f.toidx.bytes.size() / kNameIndexSize;
  const std::size_t inHdr = f.hdr.bytes.size() / kHeaderSize;
  for (const auto& [file, size] : {std::pair{&f.idx, kIndexSize}, {&f.toidx, kNameIndexSize}, {&f.hdr, kHeaderSize}}) {
    if (file->bytes.size() % size == 0) continue;
    f.rebuild = true;
    // Dividing and multiplying again rounds down to the start of the part record: 10 bytes of
    // 3-byte records give 10 / 3 * 3 = 9.
    Add(r, Damage::kRecord, file->name, static_cast<std::int64_t>(file->bytes.size() / size * size),
        "the file ends in a part of a record", true);
  }
  f.records = inHdr;
  // Headers past the index: a save cut short before its index record; one
  // never published (above the highest) goes with it.
  const std::size_t indexed = std::min(inIdx, inToidx);
  // A header counts as indexed only if both index files reach it. With 10 headers, 10 index
  // records and 9 name entries, header 9 (from 0) is handled here.
  if (inHdr > indexed) {
    const std::uint16_t first = GetU16(f.hdr.bytes.data(), indexed * kHeaderSize + kHdrNumber);
    // The first extra header decides for all of them. With a stored highest of 120, a first extra
    // number of 121 cuts them off, while 120 or less keeps them and has their index records made
    // from the headers.
    f.cutHeaders = first > f.highest;
    if (f.cutHeaders) f.records = indexed;
    f.rebuild = true;
    Add(r, Damage::kRecord, f.hdr.name, static_cast<std::int64_t>(indexed * kHeaderSize),
        std::to_string(inHdr - indexed) + " headers that no index record or name entry follows", true);
  }
  for (const auto& [file, count, size] : {std::tuple{&f.idx, inIdx, kIndexSize}, {&f.toidx, inToidx, kNameIndexSize}}) {
    if (count <= inHdr) continue;
    f.rebuild = true;
    Add(r, Damage::kNoHeader, file->name, static_cast<std::int64_t>(inHdr * size),
        std::to_string(count - inHdr) + " records past the last header", true);
  }
  f.newIdx.assign(f.records * kIndexSize, 0);
  f.newToidx.assign(f.records * kNameIndexSize, 0);
  // The old records are the starting point, so the ones that agree with their headers are written
  // back unchanged. The minimum covers both cases: a longer old file is cut to the kept records, a
  // shorter one leaves zeros that the loop below fills.
  std::copy_n(f.idx.bytes.begin(), std::min(f.newIdx.size(), inIdx * kIndexSize), f.newIdx.begin());
  std::copy_n(f.toidx.bytes.begin(), std::min(f.newToidx.size(), inToidx * kNameIndexSize), f.newToidx.begin());
  for (std::size_t k = indexed; k < f.records; ++k) FromHeader(f, k);
  // Whole blocks only: a part block at the end of the text file does not count as room for text.
  const std::size_t blocks = static_cast<std::size_t>(f.txt.size) / kBlockSize;
  std::uint32_t last = 0;
  f.newHighest = f.highest;
  for (std::size_t k = 0; k < std::min(indexed, inHdr); ++k) {
    const std::uint8_t* h = f.hdr.bytes.data() + k * kHeaderSize;
    const IndexRecord index = DecodeIndexRecord(f.idx.bytes.data() + k * kIndexSize);
    const std::uint16_t number = GetU16(h, kHdrNumber);
    const bool deleted = (h[kHdrMessageFlags] & kMsgDeleted) != 0;
    const auto at = static_cast<std::int64_t>(k * kHeaderSize);
    const std::string of = "the header of " + std::to_string(number);
    if (number == last) {
      Add(r, Damage::kTwice, f.hdr.name, at, "the number " + std::to_string(number) + " twice", false);
    } else if (number < last) {
      Add(r, Damage::kOrder, f.hdr.name, at, of + " follows that of " + std::to_string(last), false);
    }
    // The highest number so far is kept, not the previous one. In 5, 9, 6, 7 both 6 and 7 are
    // reported as following 9, and a second 5 after the 9 would be reported as out of order, not
    // as a repeat.
    last = std::max<std::uint32_t>(last, number);
    // Either mark is enough, in the index or in the header. The record is left out of the live
    // counts, though its number has already taken part in the order check.
    if (!index.IsLive() || deleted) continue;  // a removal: every reader passes it
    // FromHeader rewrites the name entry too, so a wrong name behind a wrong index record is also
    // put right, without a finding of its own.
    if (index.number != number || index.board != h[kHdrBoard]) {
      f.rebuild = true;
      FromHeader(f, k);
      Add(r, Damage::kNoHeader, f.idx.name, static_cast<std::int64_t>(k * kIndexSize),
          "the index record of " + std::to_string(index.number) + " (board " + std::to_string(index.board) +
              ") stands for " + of + " (board " + std::to_string(h[kHdrBoard]) + ")",
          true);
    } else if ((h[kHdrMessageFlags] & kMsgReceived) == 0 &&
               GetCounted(f.toidx.bytes.data(), k * kNameIndexSize, kNameCapacity) !=
                   GetCounted(h, kHdrToName, kNameCapacity)) {
      f.rebuild = true;
      FromHeader(f, k);
      Add(r, Damage::kRecord, f.toidx.name, static_cast<std::int64_t>(k * kNameIndexSize),
          "the name entry of " + std::to_string(number) + " is not its receiver", true);
    }
    // A text may end exactly at the last block: with 10 blocks, first block 8 and count 2 pass,
    // count 3 does not. The message still counts as live, and the repair changes nothing for this
    // finding.
    if (std::size_t{GetU16(h, kHdrFirstBlock)} + GetU16(h, kHdrBlockCount) > blocks) {
      Add(r, Damage::kNoText, f.hdr.name, at,
          "the text blocks of " + std::to_string(number) + " lie past the end of " + f.txt.name, false);
    }
    // The board indexes `live` below, so one out of range must leave the loop here. Such a message
    // is missing from the total as well, and does not raise the highest number.
    if (!BoardInRange(h[kHdrBoard])) {
      Add(r, Damage::kRecord, f.hdr.name, at + static_cast<std::int64_t>(kHdrBoard),
          of + " is on board " + std::to_string(h[kHdrBoard]), false);
      continue;
    }
    if (number > f.highest) {
      // Starts from the stored value and only rises: stored 100 with live messages 101 and 103
      // gives two findings and a new highest of 103.
      f.newHighest = std::max(f.newHighest, number);
      Add(r, Damage::kCount, f.info.name, kInfoHighest,
          "the highest number " + std::to_string(f.highest) + " is below " + std::to_string(number), true);
    }
    ++f.live[0];
    ++f.live[h[kHdrBoard]];
  }
  // The records made from headers count too, by the same tests. When the extra headers were cut,
  // `records` equals `indexed` and the loop does not run.
  for (std::size_t k = indexed; k < f.records; ++k) {
    const std::uint8_t* h = f.hdr.bytes.data() + k * kHeaderSize;
    if ((h[kHdrMessageFlags] & kMsgDeleted) != 0 || !BoardInRange(h[kHdrBoard])) continue;
    ++f.live[0];
    ++f.live[h[kHdrBoard]];
  }
}

void CheckCounts(HudsonFiles& f, CheckResult& r) {
  // Slot 0 is the total over all boards, so it is compared in the same loop as the boards.
  for (std::uint16_t board = 0; board <= kBoards; ++board) {
    const std::uint16_t stored = GetU16(f.info.bytes.data(), BoardCountOffset(board));
    if (stored == f.live[board]) continue;
    Add(r, Damage::kCount, f.info.name, static_cast<std::int64_t>(BoardCountOffset(board)),
        (board == 0 ? std::string("the message count ") : "the count of board " + std::to_string(board) + " ") +
            std::to_string(stored) + ", the records hold " + std::to_string(f.live[board]) + " live",
        true);
  }
  for (const WholeFile* list : {&f.echo, &f.net}) {
    for (std::size_t at = 0; at + kExportEntrySize <= list->bytes.size(); at += kExportEntrySize) {
      // Records count from 0: with 50 kept, 49 is the last valid entry and 50 is past the end.
      // Headers about to be cut are already left out of `records`.
      if (GetU16(list->bytes.data(), at) < f.records) continue;
      f.listsToCut.push_back(list);
      Add(r, Damage::kPastEnd, list->name, static_cast<std::int64_t>(at),
          "an entry names record " + std::to_string(GetU16(list->bytes.data(), at)) + ", past the last", true);
      // One bad entry is enough to put the list down for cutting, and leaving here keeps it from
      // being put down twice; the repair tests every entry again.
      break;
    }
  }
}

void AnalyseHudson(HudsonFiles& f, CheckResult& r) {
  // The offsets read below are only valid in a record of full size. With another size nothing is
  // analysed, and the repair makes no changes on the same condition.
  if (f.info.bytes.size() != kInfoSize) {
    Add(r, Damage::kRecord, f.info.name, 0,
        std::to_string(f.info.bytes.size()) + " bytes, not " + std::to_string(kInfoSize), false);
    return;
  }
  f.highest = GetU16(f.info.bytes.data(), kInfoHighest);
  CheckRecords(f, r);
  CheckCounts(f, r);
}

}  // namespace

CheckResult CheckHudson(const std::string& basePath) {
  CheckResult r;
  HudsonFiles f;
  if (!ReadHudson(basePath, f, r)) return r;
  AnalyseHudson(f, r);
  AddLockFinding(r, f.info.name, kLockOffset, kLockLength, true);
  return r;
}

RepairResult RepairHudson(const std::string& basePath) {
  // Lives outside the plan because the changes hold pointers to its files, which must stay valid
  // until RunRepair is done with them.
  HudsonFiles f;
  auto plan = [&](WriterLock& lock, CheckResult& read, RepairResult& result, std::vector<FileChange>& changes) {
    if (!ReadHudson(basePath, f, read)) return false;
    AnalyseHudson(f, read);
    if (f.info.bytes.size() == kInfoSize) {
      if (f.rebuild) {
        changes.push_back({&f.idx, nullptr, {}, f.newIdx});
        changes.push_back({&f.toidx, nullptr, {}, f.newToidx});
        result.changes.push_back(f.idx.name + " and " + f.toidx.name + ": rebuilt from the headers, " +
                                 std::to_string(f.records) + " records");
        // True both when unpublished headers are cut and when the file only ends in a part of a
        // header.
        if (f.hdr.bytes.size() != f.records * kHeaderSize) {
          changes.push_back(
              {&f.hdr,
               nullptr,
               {},
               Bytes(f.hdr.bytes.begin(), f.hdr.bytes.begin() + static_cast<std::ptrdiff_t>(f.records * kHeaderSize))});
          result.changes.push_back(f.hdr.name + ": cut to " + std::to_string(f.records) + " whole headers");
        }
      }
      for (const WholeFile* list : f.listsToCut) {
        Bytes kept;
        // The bound also drops a part entry at the end of the list.
        for (std::size_t at = 0; at + kExportEntrySize <= list->bytes.size(); at += kExportEntrySize) {
          if (GetU16(list->bytes.data(), at) < f.records)
            kept.insert(kept.end(), list->bytes.begin() + static_cast<std::ptrdiff_t>(at),
                        list->bytes.begin() + static_cast<std::ptrdiff_t>(at + kExportEntrySize));
        }
        changes.push_back({list, nullptr, {}, kept});
        result.changes.push_back(list->name + ": the entries past the last record dropped");
      }
      // A copy of the whole record, so that bytes other than the highest number and the counts go
      // back as they were read.
      Bytes info = f.info.bytes;
      support::PutU16(info.data(), kInfoHighest, f.newHighest);
      for (std::uint16_t board = 0; board <= kBoards; ++board)
        support::PutU16(info.data(), BoardCountOffset(board), f.live[board]);
      // The fields are set whether or not a finding was made; comparing the bytes avoids a write
      // that would change nothing.
      if (info != f.info.bytes) {
        // This change goes through the file the lock already has open, as a piece at offset 0. The
        // other changes name no open file and carry the full new contents instead.
        changes.push_back({&f.info, &lock.file(), {{0, info}}, {}});
        result.changes.push_back(f.info.name + ": the highest number and the counts set from the records (" +
                                 std::to_string(f.live[0]) + " live)");
      }
    }
    return true;
  };
  // The lock covers the same byte range of MSGINFO.BBS that CheckHudson looks at. The last
  // argument lets RunRepair run the full check again from the files.
  return RunRepair({Folder(basePath) + std::string(kInfoName), kLockOffset, kLockLength, true}, plan,
                   [&] { return CheckHudson(basePath); });
}

}  // namespace msgbase::check
