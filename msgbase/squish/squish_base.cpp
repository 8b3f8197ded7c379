// The base side of a Squish base: files, open and close, creation, the
// uncounted lock, the index, frame headers, the free chain and its cache,
// counts and last-read numbers, and the journal that undoes a failed change.
#include "msgbase/squish/squish_base.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <set>

#include "platform/dos_file.h"
#include "platform/runtime_exit.h"
#include "support/byte_layout.h"
#include "support/shared_file.h"
#include "support/text.h"

namespace msgbase {

namespace de = platform::dos_error;
namespace ss = squish_status;
using namespace squish;
using namespace support;

namespace {

// Components of a path: "." goes, ".." takes the one before it away (never
// the root's).
std::vector<std::string> Components(std::string_view path) {
  std::vector<std::string> parts;
  std::string part;
  auto take = [&] {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    part.clear();
  };
  for (char ch : path) {
    if (IsSeparator(ch)) {
      take();
    } else {
      part += ch;
    }
  }
  take();
  return parts;
}

bool IsDriveName(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// Cuts the extension of the last component, at its first '.' after the
// first character: "AREA.1" is AREA, ".bbs" stays.
void DropExtension(std::string& path) {
  const std::size_t start = path.size() - platform::FileNamePart(path).size();
  const std::size_t dot = path.find('.', start + 1);
  if (dot != std::string::npos) path.resize(dot);
}

}  // namespace

SquishBase::SquishBase() = default;

SquishBase::~SquishBase() {
  if (lock_.Held()) SettleBatch();
  if (lock_.Held() && indexDirtyFrom_ != kNone) SaveIndex();
  CloseDataFile();
  CloseIndexFile();
}

// A DOS name is made upper case with backslashes; a host path keeps its case
// and its slashes, because the case of the files a base creates is what
// other programs on the host see.
void SquishBase::SetBasePath(const std::string& path) {
  std::string full;
  if (IsDriveName(path)) {
    full = UpperText(path.substr(0, 2)) + "\\";
    for (const std::string& part : Components(std::string_view(path).substr(2))) full += UpperText(part) + "\\";
    if (full.back() == '\\' && full.size() > 3) full.pop_back();
  } else {
    std::string absolute = path;
    if (absolute.empty() || !IsSeparator(absolute[0])) absolute = platform::CurrentDirectory() + "/" + path;
    full = "/";
    for (const std::string& part : Components(absolute)) full += part + "/";
    if (full.size() > 1) full.pop_back();
  }
  DropExtension(full);
  basePath_ = Slice(full, 0, kMaxBasePath);
}

// ---- header fields -----------------------------------------------------------

std::uint32_t SquishBase::Field(std::size_t offset) const { return GetU32(header_.data(), offset); }
void SquishBase::SetField(std::size_t offset, std::uint32_t value) { PutU32(header_.data(), offset, value); }
std::uint32_t SquishBase::MessageCount() const { return Field(kBhMessageCount); }
std::size_t SquishBase::Count() const { return std::min<std::size_t>(MessageCount(), index_.size()); }
std::uint32_t SquishBase::GetFirstFrame() const { return Field(kBhFirstFrame); }
std::uint32_t SquishBase::GetHighWater() const { return Field(kBhHighWater); }

SquishBase::Limits SquishBase::GetLimits() const {
  return {Field(kBhMaxMessages), Field(kBhKeepFirst), GetU16(header_.data(), kBhKeepDays)};
}

// ---- files -----------------------------------------------------------------

std::uint16_t SquishBase::OpenIndexFile() {
  if (indexFile_.IsOpen()) return de::kOk;
  return OpenShared(indexFile_, basePath_ + ".SQI", platform::kOpenReadWriteDenyNone, Retry::kWhileDenied);
}

// A header length or frame header size that no writer uses is refused: the
// first frame would lie inside the header, or frames inside each other.
std::uint16_t SquishBase::OpenDataFile() {
  if (dataFile_.IsOpen()) return de::kOk;
  std::uint16_t status = OpenShared(dataFile_, basePath_ + ".SQD", platform::kOpenReadWriteDenyNone, Retry::kWhileDenied);
  if (status != de::kOk) return status;
  std::uint8_t length[2];
  status = ReadExactAt(dataFile_, 0, length, sizeof length);
  if (status != de::kOk) return status;
  std::uint16_t stored = GetU16(length, 0);
  if (stored == 0) stored = headerLength_;
  if (stored < kBaseHeaderSize || stored > kMaxBaseHeaderSize) return ss::kBadHeaderSize;
  headerLength_ = stored;
  status = ReadBaseHeader();
  if (status == de::kOk && frameHeaderSize_ < kFrameHeaderSize) status = ss::kBadHeaderSize;
  dataReady_ = status == de::kOk;
  return status;
}

void SquishBase::CloseDataFile() {
  CloseIfOpen(dataFile_);
  dataReady_ = false;
}
void SquishBase::CloseIndexFile() { CloseIfOpen(indexFile_); }

std::uint16_t SquishBase::ReadBaseHeader() {
  std::array<std::uint8_t, kMaxBaseHeaderSize> bytes{};
  lastStatus_ = ReadExactAt(dataFile_, 0, bytes.data(), headerLength_);
  if (lastStatus_ != de::kOk) return lastStatus_;
  header_ = bytes;
  seenHeader_ = bytes;
  const std::uint16_t size = GetU16(header_.data(), kBhFrameHeaderSize);
  if (size != 0) frameHeaderSize_ = size;
  return de::kOk;
}

std::uint16_t SquishBase::WriteBaseHeader() {
  lastStatus_ = Put(dataFile_, 0, header_.data(), headerLength_, seenHeader_.data());
  if (lastStatus_ == de::kOk) seenHeader_ = header_;
  return lastStatus_;
}

std::uint16_t SquishBase::OpenBase() {
  lock_.Forget();
  if (OpenIndexFile() != de::kOk) return ss::kIndexNotOpened;
  const std::uint16_t status = OpenDataFile();
  // Read when first needed: opening for the highest number alone (the reset
  // tool) then costs the same for any size of base.
  indexPending_ = true;
  aheadValid_ = false;
  ForgetLengths(false);
  indexDirtyFrom_ = kNone;
  freshFrom_ = kNone;
  cacheValid_ = false;
  position_ = 0;
  return status;
}

std::uint16_t SquishBase::CloseBase() {
  // Closing gives the lock up: the header and records it still owed go first.
  if (lock_.Held()) SettleBatch();
  if (lock_.Held() && indexDirtyFrom_ != kNone) SaveIndex();
  indexDirtyFrom_ = kNone;
  ForgetLengths(false);
  CloseDataFile();
  CloseIndexFile();
  lock_.Forget();
  return de::kOk;
}

// A new base header over messages would leave them in the index behind a
// count of 0, and the next saves would mix with them.
std::uint16_t SquishBase::CreateBase(std::uint16_t maxMessages, std::uint16_t keepDays) {
  if (dataFile_.IsOpen()) return ss::kBaseIsOpen;
  if (SizeByName(basePath_ + ".SQI") >= static_cast<std::int32_t>(kIndexRecordSize)) return status::kBaseHoldsMessages;
  std::uint8_t old[kBaseHeaderSize];
  if (ReadFromFile(basePath_ + ".SQD", old, sizeof old) == de::kOk && GetU32(old, kBhMessageCount) > 0) {
    return status::kBaseHoldsMessages;
  }
  const std::string_view folder = platform::DirectoryPart(basePath_);
  if (!folder.empty()) MakePath(folder);
  std::uint8_t block[kBaseHeaderSize] = {};
  PutU16(block, kBhHeaderLength, kBaseHeaderSize);
  PutU16(block, kBhFrameHeaderSize, frameHeaderSize_);
  PutU32(block, kBhNextId, 1);
  TextToField(Slice(basePath_, 0, 78), 79, block + kBhBaseName);
  PutU32(block, kBhMaxMessages, maxMessages);
  PutU16(block, kBhKeepDays, keepDays);
  PutU32(block, kBhEndOfFrames, kBaseHeaderSize);
  // A base without its index file does not open: its failure is told too.
  std::uint16_t status = WriteToFile(basePath_ + ".SQD", block, sizeof block, 0);
  const std::uint16_t index = WriteToFile(basePath_ + ".SQI", nullptr, 0, 0);
  WriteToFile(basePath_ + ".SQL", nullptr, 0, 0);
  if (status == de::kOk) status = index;
  return status;
}

bool SquishBase::BaseExists() { return FileFound(basePath_ + ".SQD"); }

// ---- the lock ----------------------------------------------------------------

// The index is reloaded only when the base header differs from the one last
// seen here: every change of positions, numbers or offsets changes the
// header (counts, the next number, chain heads), so an equal header proves
// the memory copy right but for receiver hashes, which only changes that
// rewrite other messages' records need (they reload: LockedIndex(true)).
// A count the index file does not hold, or a failed reload, refuses the lock.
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
bool SquishBase::TornFrame(std::uint32_t at) {
  FrameHeader frame;
  if (at == 0 || ReadCheckedFrame(at, frame, kMessageFrame) != de::kOk || frame.prevFrame != Field(kBhLastFrame)) return false;
  std::int64_t length = 0;
  if (lengths_.LengthOf(indexFile_, length) != de::kOk) return false;
  const std::size_t records = std::min<std::size_t>(MessageCount(), static_cast<std::size_t>(length) / kIndexRecordSize);
  std::vector<std::uint8_t> bytes(records * kIndexRecordSize);
  std::uint32_t done = 0;
  if (records > 0 && ReadSomeAt(indexFile_, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), done) != de::kOk) return false;
  for (std::size_t i = 0; i + kIndexRecordSize <= done; i += kIndexRecordSize) {
    if (DecodeIndexRecord(bytes.data() + i).frameOffset == at) return false;
  }
  return true;
}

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
  if (lengths_.LengthOf(indexFile_, length) == de::kOk && length == wanted + static_cast<std::int64_t>(kIndexRecordSize) &&
      IndexBytesAt(wanted, record, sizeof record) == de::kOk) {
    const IndexRecord extra = DecodeIndexRecord(record);
    if (extra.messageId == Field(kBhNextId) && TornFrame(extra.frameOffset) && lengths_.Cut(indexFile_, wanted) == de::kOk) {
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
    if (frame.nextFrame == 0 && lengths_.Holding()) {
      savedFrameAt_ = last;
      savedFrame_ = frame;
    }
  }
  const auto header = header_;
  std::uint32_t head = Field(kBhFirstFree), tail = Field(kBhLastFree);
  FrameHeader next;
  // The head taken: its successor no longer points back at it, or the head
  // is the torn frame itself (the rest of the chain is found from its tail).
  if (head != 0 && ReadCheckedFrame(head, frame, kFreeFrame) == de::kOk && frame.prevFrame == 0 && frame.nextFrame != 0 &&
      ReadCheckedFrame(frame.nextFrame, next, kFreeFrame) == de::kOk && next.prevFrame == 0) {
    if (head == tail) tail = frame.nextFrame;
    head = frame.nextFrame;
  } else if (head != 0 && TornFrame(head)) {
    if (tail == Field(kBhFirstFree) || TornFrame(tail)) {
      head = tail = 0;
    } else {
      head = 0;
      std::int64_t dataLength = 0;
      if (lengths_.LengthOf(dataFile_, dataLength) != de::kOk) return repaired;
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
  if (tail != 0 && ReadCheckedFrame(tail, frame, kFreeFrame) == de::kOk && frame.nextFrame == 0 && frame.prevFrame != 0 &&
      ReadCheckedFrame(frame.prevFrame, next, kFreeFrame) == de::kOk && next.nextFrame == 0) {
    tail = frame.prevFrame;
  } else if (tail != 0 && TornFrame(tail)) {
    tail = 0;
  }
  SetField(kBhFirstFree, head);
  SetField(kBhLastFree, tail);
  if (header_ != header) {
    if (WriteAt(dataFile_, 0, header_.data(), headerLength_) != de::kOk) {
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
  if (lengths_.LengthOf(dataFile_, dataLength) == de::kOk && dataLength > static_cast<std::int64_t>(end) && TornFrame(end) &&
      lengths_.Cut(dataFile_, end) == de::kOk) {
    repaired = true;
  }
  return repaired;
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

bool SquishBase::RepairTornRemoval() {
  std::int64_t length = 0;
  if (lengths_.LengthOf(indexFile_, length) != de::kOk || length % static_cast<std::int64_t>(kIndexRecordSize) != 0) return false;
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
  if (ReadSomeAt(indexFile_, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), done) != de::kOk || done != bytes.size()) {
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
  if (twice && lengths_.Cut(indexFile_, static_cast<std::int64_t>(records) * static_cast<std::int64_t>(kIndexRecordSize)) != de::kOk) {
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
  if (WriteAt(dataFile_, 0, header_.data(), headerLength_) == de::kOk) seenHeader_ = header_;
  return true;
}

// The links the message chain must have along `index`: the frames whose
// links differ, with the links they must have. False when a record names
// no message frame.
bool SquishBase::LinksAlong(const std::vector<IndexRecord>& index, std::vector<std::pair<std::uint32_t, FrameHeader>>& relink) {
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
  if (lengths_.LengthOf(dataFile_, dataLength) != de::kOk) return true;
  std::uint32_t at = Field(kBhLastFree);
  FrameHeader next;
  for (std::int64_t steps = dataLength / static_cast<std::int64_t>(kFrameHeaderSize); tailFrame.nextFrame != 0 && steps > 0; --steps) {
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
  if (lengths_.LengthOf(indexFile_, length) != de::kOk || length % static_cast<std::int64_t>(kIndexRecordSize) != 0) return false;
  const std::size_t records = static_cast<std::size_t>(length) / kIndexRecordSize;
  const std::size_t count = MessageCount();
  if (records <= count) return false;
  std::vector<std::uint8_t> bytes;
  std::vector<IndexRecord> index;
  try {
    bytes.resize(records * kIndexRecordSize);
    index.reserve(count + 1);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::uint32_t done = 0;
  if (ReadSomeAt(indexFile_, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), done) != de::kOk || done != bytes.size()) {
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
  if (WriteAt(dataFile_, 0, header_.data(), headerLength_) != de::kOk) return true;
  seenHeader_ = header_;
  std::size_t first = 0;
  while (first < index.size() && DecodeIndexRecord(bytes.data() + first * kIndexRecordSize) == index[first]) ++first;
  if (first < index.size()) {
    for (std::size_t i = first; i < index.size(); ++i) EncodeIndexRecord(index[i], bytes.data() + i * kIndexRecordSize);
    if (WriteAt(indexFile_, static_cast<std::int64_t>(first * kIndexRecordSize), bytes.data() + first * kIndexRecordSize,
                static_cast<std::uint32_t>((index.size() - first) * kIndexRecordSize)) != de::kOk) {
      return true;
    }
  }
  lengths_.Cut(indexFile_, static_cast<std::int64_t>(index.size() * kIndexRecordSize));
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
  if (lengths_.LengthOf(indexFile_, length) != de::kOk || length % static_cast<std::int64_t>(kIndexRecordSize) != 0) return false;
  const std::size_t count = MessageCount();
  const std::size_t records = static_cast<std::size_t>(length) / kIndexRecordSize;
  if (records <= count || lengths_.LengthOf(dataFile_, dataLength) != de::kOk) return false;
  const std::size_t extra = records - count;
  std::vector<std::uint8_t> bytes;
  try {
    bytes.resize(extra * kIndexRecordSize);
  } catch (const std::bad_alloc&) {
    return false;
  }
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
    if (frame.prevFrame != previous || frame.frameLength != frame.messageLength || frame.messageLength < kMessageHeaderSize ||
        frame.controlLength != 0 || end > static_cast<std::uint64_t>(dataLength) ||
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
  if (WriteAt(dataFile_, 0, header_.data(), headerLength_) != de::kOk) {
    header_ = seenHeader_;
    return true;
  }
  seenHeader_ = header_;
  if (static_cast<std::uint64_t>(dataLength) > at) lengths_.Cut(dataFile_, static_cast<std::int64_t>(at));
  return true;
}

// The last two records the header counts and one more, in one read once
// the lock is ours: the checks for a change cut short look at them, and an
// answer that ends where the count says the index ends tells that the file
// ends there (a read stops short only at the end of a file), so its length
// is not asked apart. Any other answer leaves the length to be asked: the
// checks then see what they saw before.
void SquishBase::ReadIndexTail() {
  tailValid_ = false;
  const std::size_t count = MessageCount();
  const std::size_t first = count >= 2 ? count - 2 : 0;
  const auto asked = static_cast<std::uint32_t>((count + 1 - first) * kIndexRecordSize);
  tailAt_ = static_cast<std::int64_t>(first * kIndexRecordSize);
  std::uint32_t done = 0;
  if (ReadToEndAt(indexFile_, tailAt_, tail_.data(), asked, done) != de::kOk) return;
  tailDone_ = done;
  tailValid_ = true;
  if (done == asked - kIndexRecordSize) lengths_.Learnt(indexFile_, tailAt_ + done);
}

// Index bytes as the tail read took them, or read now where it did not.
std::uint16_t SquishBase::IndexBytesAt(std::int64_t offset, std::uint8_t* bytes, std::uint32_t count) {
  if (tailValid_ && offset >= tailAt_ && offset + count <= tailAt_ + tailDone_) {
    std::memcpy(bytes, tail_.data() + (offset - tailAt_), count);
    return de::kOk;
  }
  return ReadExactAt(indexFile_, offset, bytes, count);
}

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
  if (done == asked - 1) lengths_.Learnt(dataFile_, end);
  if (done < kFrameHeaderSize) return lastStatus_ = de::kDiskRead;
  frame = DecodeFrameHeader(bytes.data());
  return CheckFrame(frame, kMessageFrame);
}

bool SquishBase::TakeLock() {
  EnsureIndex();
  lockStatus_ = LockRange(dataFile_, 0, 1);
  ForgetLengths(lockStatus_ == de::kOk);
  if (lockStatus_ != de::kOk) {
    lockStatus_ = status::kLockedOut;
    indexDirtyFrom_ = kNone;
    ReadBaseHeader();
    LoadIndex();
    cacheValid_ = false;
    return false;
  }
  const auto before = seenHeader_;
  // Records this object had not written when it last let go are read anew.
  const bool unwritten = indexDirtyFrom_ != kNone;
  indexDirtyFrom_ = kNone;
  freshFrom_ = kNone;
  std::int64_t length = 0;
  bool reloaded = false;
  std::uint16_t status = ReadBaseHeader();
  if (status == de::kOk) ReadIndexTail();
  // A repair may have written the index: what the tail read took is old then.
  const auto repairedBy = [this](bool done) {
    if (done) tailValid_ = false;
    return done;
  };
  bool repaired = status == de::kOk && repairedBy(RepairCutBatch());
  if (status == de::kOk && repairedBy(RepairTornSave())) repaired = true;
  if (status == de::kOk && repairedBy(RepairTornRemoval())) repaired = true;
  if (status == de::kOk && repairedBy(RepairCutRemovals())) repaired = true;
  tailValid_ = false;
  if (status == de::kOk &&
      (repaired || unwritten || !indexValid_ || before != header_ || index_.size() != MessageCount())) {
    status = LoadIndex();
    reloaded = true;
  }
  if (status == de::kOk) status = lengths_.LengthOf(indexFile_, length);
  const std::int64_t wanted = static_cast<std::int64_t>(MessageCount()) * static_cast<std::int64_t>(kIndexRecordSize);
  if (status == de::kOk && (length != wanted || index_.size() != MessageCount())) status = ss::kDamaged;
  if (repaired || before != header_) cacheValid_ = false;
  if (status != de::kOk) {
    lastStatus_ = lockStatus_ = status;
    ForgetLengths(false);
    UnlockRange(dataFile_, 0, 1);
    return false;
  }
  indexFresh_ = reloaded;
  return true;
}

bool SquishBase::LockBase() {
  if (!dataReady_ || !indexFile_.IsOpen()) {
    lockStatus_ = de::kInvalidHandle;
    return false;
  }
  return lock_.Lock([this] { return TakeLock(); });
}

// Every change has published its records already: what is left is a header
// that differs from the file's and an index file longer than the count. The
// byte is given up in any case, and only a failed write is answered false.
bool SquishBase::UnlockBase() {
  if (!lock_.Held()) return true;
  return lock_.Unlock(
      [this] {
        std::uint16_t status = SettleBatch();
        if (status == de::kOk && header_ != seenHeader_) status = WriteBaseHeader();
        if (status == de::kOk) status = SaveIndex();
        return status == de::kOk;
      },
      [this] {
        ForgetLengths(false);
        UnlockRange(dataFile_, 0, 1);
        return true;
      });
}

bool SquishBase::LockedHere(bool& lockedHere) {
  lockedHere = !lock_.Held();
  if (!lockedHere) return true;
  return LockBase();
}

void SquishBase::UnlockIfHere(bool lockedHere) {
  if (lockedHere) UnlockBase();
}

// Under the lock: the index as the file holds it; `fresh` also for the
// receiver hashes of other messages.
std::uint16_t SquishBase::LockedIndex(bool fresh) {
  EnsureIndex();
  if (!indexLoaded_) return ss::kNoIndex;
  if ((fresh && !indexFresh_) || !indexValid_) {
    const std::uint16_t status = LoadIndex();
    if (status != de::kOk) return status;
    if (index_.size() != MessageCount()) return ss::kDamaged;
  }
  return de::kOk;
}

// ---- the index ---------------------------------------------------------------

void SquishBase::EnsureIndex() {
  if (indexPending_) LoadIndex();
}

// Under the lock: the receiver hashes of the records from `first` on as the
// file holds them, for a change that rewrites those records. Only the part
// not known already is read (under one lock nobody else changes it);
// records that moved meanwhile make the whole index be read again.
std::uint16_t SquishBase::FreshFrom(std::size_t first) {
  const std::uint16_t status = LockedIndex(false);
  const std::size_t end = std::min(freshFrom_, Count());
  if (status != de::kOk || indexFresh_ || first >= end) return status;
  const std::size_t count = end - first;
  std::vector<std::uint8_t> bytes(count * kIndexRecordSize);
  std::uint32_t done = 0;
  // Records this object has not written yet lie from indexDirtyFrom_ on, at
  // or past `end`: the file below it holds the same records.
  const bool unwritten = indexDirtyFrom_ != kNone;
  if (ReadSomeAt(indexFile_, static_cast<std::int64_t>(first * kIndexRecordSize), bytes.data(),
                 static_cast<std::uint32_t>(bytes.size()), done) != de::kOk ||
      done != bytes.size()) {
    return unwritten ? lastStatus_ = ss::kDamaged : LockedIndex(true);
  }
  std::vector<IndexRecord> onDisk(count);
  const std::span<IndexRecord> held = index_.Run(first, count);
  for (std::size_t i = 0; i < count; ++i) {
    onDisk[i] = DecodeIndexRecord(bytes.data() + i * kIndexRecordSize);
    if (onDisk[i].frameOffset != held[i].frameOffset || onDisk[i].messageId != held[i].messageId) {
      return unwritten ? lastStatus_ = ss::kDamaged : LockedIndex(true);
    }
  }
  std::copy(onDisk.begin(), onDisk.end(), held.begin());
  freshFrom_ = first;
  return de::kOk;
}

// A failed load keeps what was loaded before, for reading.
std::uint16_t SquishBase::LoadIndex() {
  std::int64_t length = 0;
  std::uint16_t status = lengths_.LengthOf(indexFile_, length);
  const std::size_t records = status == de::kOk ? static_cast<std::size_t>(length) / kIndexRecordSize : 0;
  std::vector<std::uint8_t> bytes;
  std::vector<IndexRecord> loaded;
  try {
    bytes.resize(records * kIndexRecordSize);
    loaded.resize(records);
  } catch (const std::bad_alloc&) {
    status = ss::kNoIndex;
  }
  std::uint32_t done = 0;
  if (status == de::kOk && records > 0) {
    status = ReadSomeAt(indexFile_, 0, bytes.data(), static_cast<std::uint32_t>(bytes.size()), done);
  }
  if (status != de::kOk) {
    lastStatus_ = status;
    return status;
  }
  loaded.resize(done / kIndexRecordSize);
  for (std::size_t i = 0; i < loaded.size(); ++i) loaded[i] = DecodeIndexRecord(bytes.data() + i * kIndexRecordSize);
  index_ = squish::IndexTable(std::move(loaded));
  indexLoaded_ = true;
  indexPending_ = false;
  indexValid_ = index_.size() >= MessageCount();
  indexFresh_ = lock_.Held();
  return de::kOk;
}

// The file is made to hold records 1 to Count. The changes of this object
// have written their records as they went, so only a longer file is cut:
// records of other programs are never written over from an older copy.
std::uint16_t SquishBase::SaveIndex() {
  EnsureIndex();
  if (!indexLoaded_) return lastStatus_ = ss::kNoIndex;
  // A copy with fewer records than the count would cut records it never read.
  if (index_.size() < MessageCount()) return lastStatus_ = ss::kDamaged;
  const std::uint16_t status = WriteIndexFrom(std::min(Count(), indexDirtyFrom_));
  if (status != de::kOk) {
    lastStatus_ = status;
  } else {
    indexDirtyFrom_ = kNone;
  }
  return status;
}

// The records removals under the caller's lock left to write, inside a change.
std::uint16_t SquishBase::FlushIndex() {
  if (indexDirtyFrom_ == kNone) return de::kOk;
  const std::uint16_t status = WriteIndexFrom(indexDirtyFrom_);
  if (status == de::kOk) indexDirtyFrom_ = kNone;
  return status;
}

std::uint16_t SquishBase::WriteIndexFrom(std::size_t first) {
  const std::size_t count = Count();
  std::int64_t length = 0;
  std::uint16_t status = lengths_.LengthOf(indexFile_, length);
  const std::int64_t wanted = static_cast<std::int64_t>(count) * kIndexRecordSize;
  if (status != de::kOk) return status;
  // The records first and the cut after: a change cut short between them
  // leaves the last record twice, never a record lost.
  if (first + 1 == count) {  // a save's own record: no allocation
    std::uint8_t bytes[kIndexRecordSize];
    EncodeIndexRecord(index_[first], bytes);
    status = Put(indexFile_, static_cast<std::int64_t>(first) * kIndexRecordSize, bytes, sizeof bytes);
  } else if (first < count) {
    std::vector<std::uint8_t> bytes((count - first) * kIndexRecordSize);
    const std::span<const IndexRecord> records = index_.Run(first, count - first);
    for (std::size_t i = 0; i < records.size(); ++i) EncodeIndexRecord(records[i], bytes.data() + i * kIndexRecordSize);
    status = Put(indexFile_, static_cast<std::int64_t>(first) * kIndexRecordSize, bytes.data(),
                 static_cast<std::uint32_t>(bytes.size()));
  }
  if (status == de::kOk && length > wanted) status = CutIndex(wanted);
  return status;
}

std::int64_t SquishBase::GetCurrentFrameOffset() const {
  if (position_ < 1 || static_cast<std::size_t>(position_) > Count()) return -1;
  return index_[static_cast<std::size_t>(position_ - 1)].frameOffset;
}

std::uint32_t SquishBase::GetCurrentHash() const {
  if (position_ < 1 || static_cast<std::size_t>(position_) > Count()) return 0;
  return index_[static_cast<std::size_t>(position_ - 1)].nameHash;
}

std::uint32_t SquishBase::GetHighestId() {
  EnsureIndex();
  std::uint32_t highest = 0;
  for (std::size_t i = 0; i < Count(); ++i) highest = std::max(highest, index_[i].messageId);
  return highest;
}

std::uint32_t SquishBase::SquishNameHash(std::string_view text) { return squish::SquishNameHash(text); }

// ---- changes and their journal -------------------------------------------------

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
    try {
      undo.bytes.resize(kept);
    } catch (const std::bad_alloc&) {
      platform::RunError(status::kHeapOverflow);
    }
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
  if ((frame.prevFrame == 0) != (Field(kBhFirstFrame) == offset) || (frame.nextFrame == 0) != (Field(kBhLastFrame) == offset)) {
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

// ---- counts and last-read numbers ------------------------------------------------

std::int32_t SquishBase::GetHighestNumber() { return static_cast<std::int32_t>(Field(kBhNextId) - 1); }

std::int32_t SquishBase::CountActive() {
  if (batchOwed_) return static_cast<std::int32_t>(MessageCount());  // the file's header waits for UnlockBase
  std::uint8_t bytes[kBaseHeaderSize];
  if (ReadFromFile(basePath_ + ".SQD", bytes, sizeof bytes, 0) != de::kOk) return 0;
  return GetI32(bytes, kBhMessageCount);
}

namespace {

// The offset of a user's number, or -1 for a user that has none: a negative
// one, or one whose number would lie past what a DOS offset can reach.
std::int64_t LastReadOffset(std::int32_t user) {
  if (user < 0) return -1;
  const std::int64_t end = (static_cast<std::int64_t>(user) + 1) * static_cast<std::int64_t>(kLastReadSize);
  return end > std::numeric_limits<std::int32_t>::max() ? -1 : end - static_cast<std::int64_t>(kLastReadSize);
}

}  // namespace

std::int32_t SquishBase::LoadLastRead(std::int32_t user) {
  const std::int64_t offset = LastReadOffset(user);
  if (offset < 0) return 0;
  const std::string name = basePath_ + ".SQL";
  if (offset + static_cast<std::int64_t>(kLastReadSize) > SizeByName(name)) return 0;
  std::uint8_t bytes[kLastReadSize];
  if (ReadFromFile(name, bytes, sizeof bytes, static_cast<std::int32_t>(offset)) != de::kOk) return 0;
  return GetI32(bytes, 0);
}

void SquishBase::StoreLastRead(std::int32_t user, std::int32_t number) {
  const std::int64_t offset = LastReadOffset(user);
  if (offset < 0) return;
  const std::string name = basePath_ + ".SQL";
  const auto end = static_cast<std::int32_t>(offset + static_cast<std::int64_t>(kLastReadSize));
  lastStatus_ = SizeByName(name) < end ? ExtendFile(name, end) : de::kOk;
  if (lastStatus_ != de::kOk) return;
  std::uint8_t bytes[kLastReadSize];
  PutI32(bytes, 0, number);
  lastStatus_ = WriteToFile(name, bytes, sizeof bytes, static_cast<std::int32_t>(offset));
}

}  // namespace msgbase
