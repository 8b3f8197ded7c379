// The base side of a Squish base: the path, files, open and close,
// creation, the uncounted lock, counts and last-read numbers. The index,
// the frames, the journal of a change and the repairs have files of their own.
#include "msgbase/squish/squish_base.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "msgbase/base_pack_files.h"
#include "platform/dos_file.h"
#include "platform/path_components.h"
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
  if (lock_.Held() && indexState_.dirtyFrom != kNone) SaveIndex();
  CloseDataFile();
  CloseIndexFile();
}

// A DOS name is made upper case with backslashes; a host path keeps its case
// and its slashes, because the case of the files a base creates is what
// other programs on the host see.
void SquishBase::SetBasePath(const std::string& path) {
  const CheckedOnReturn checked(*this);
  std::string full;
  if (platform::IsDriveName(path)) {
    full = UpperText(path.substr(0, 2)) + "\\";
    for (const std::string& part : platform::PathComponents(std::string_view(path).substr(2)))
      full += UpperText(part) + "\\";
    if (full.back() == '\\' && full.size() > 3) full.pop_back();
  } else {
    std::string absolute = path;
    if (absolute.empty() || !IsSeparator(absolute[0])) absolute = platform::CurrentDirectory() + "/" + path;
    full = "/";
    for (const std::string& part : platform::PathComponents(absolute)) full += part + "/";
    if (full.size() > 1) full.pop_back();
  }
  DropExtension(full);
  basePath_ = Slice(full, 0, kMaxBasePath);
  names_.SetBase(basePath_);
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
  return names_.Open(indexFile_, ".SQI", platform::kOpenReadWriteDenyNone, Retry::kWhileDenied);
}

// A header length or frame header size that no writer uses is refused: the
// first frame would lie inside the header, or frames inside each other.
std::uint16_t SquishBase::OpenDataFile() {
  if (dataFile_.IsOpen()) return de::kOk;
  std::uint16_t status = names_.Open(dataFile_, ".SQD", platform::kOpenReadWriteDenyNone, Retry::kWhileDenied);
  if (status != de::kOk) return status;
  std::uint8_t length[2];
  status = ReadExactAt(dataFile_, 0, length, sizeof length);
  if (status != de::kOk) return status;
  std::uint16_t stored = GetU16(length, 0);
  if (stored == 0) stored = headerLength_;
  if (stored < kBaseHeaderSize || stored > kMaxBaseHeaderSize) {
    return support::RecordDamage(dataFile_.name, 0, "a base header of " + std::to_string(stored) + " bytes",
                                 ss::kBadHeaderSize);
  }
  headerLength_ = stored;
  status = ReadBaseHeader();
  if (status == de::kOk && frameHeaderSize_ < kFrameHeaderSize) {
    status = support::RecordDamage(dataFile_.name, 0, "frame headers of " + std::to_string(frameHeaderSize_) + " bytes",
                                   ss::kBadHeaderSize);
  }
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
  const CheckedOnReturn checked(*this);
  lock_.Forget();
  // A pack cut short in its switch is finished before any file is opened.
  if (const std::uint16_t packed = FinishPack('S', basePath_); packed != de::kOk) return packed;
  // Both files open, with a whole header, are no half-made base: only an
  // open that failed asks after the files by name.
  const std::uint16_t indexStatus = OpenIndexFile();
  const std::uint16_t status = indexStatus == de::kOk ? OpenDataFile() : indexStatus;
  halfMade_ = status != de::kOk && HalfMade();
  if (halfMade_) {
    CloseDataFile();
    CloseIndexFile();
    // An empty base until a writer's lock finishes it; nothing is opened.
    header_.fill(0);
    NewHeader(header_.data(), 0, 0);
    seenHeader_ = header_;
    index_ = squish::IndexTable();
    indexState_.copy = IndexCopy::kValid;
    position_ = 0;
    return de::kOk;
  }
  if (indexStatus != de::kOk) return ss::kIndexNotOpened;
  // Read when first needed: opening for the highest number alone (the reset
  // tool) then costs the same for any size of base.
  indexState_.copy = IndexCopy::kPending;
  aheadValid_ = false;
  ForgetLengths(false);
  indexState_.dirtyFrom = kNone;
  indexState_.freshFrom = kNone;
  cacheValid_ = false;
  position_ = 0;
  return status;
}

std::uint16_t SquishBase::CloseBase() {
  const CheckedOnReturn checked(*this);
  // Closing gives the lock up: the header and records it still owed go first.
  if (lock_.Held()) SettleBatch();
  if (lock_.Held() && indexState_.dirtyFrom != kNone) SaveIndex();
  indexState_.dirtyFrom = kNone;
  ForgetLengths(false);
  CloseDataFile();
  CloseIndexFile();
  lock_.Forget();
  halfMade_ = false;
  return de::kOk;
}

// What a create cut short leaves (by a full disk, say): no index record, no
// last-read number, and a ".SQD" missing, shorter than a base header, or
// (without ".SQI") a header that counts no message and nothing after it.
// Some file of the base is there, but none that holds a message.
bool SquishBase::HalfMade() {
  const std::int32_t data = SizeByName(FileName(".SQD"));
  const std::int32_t index = SizeByName(FileName(".SQI"));
  const std::int32_t lastRead = SizeByName(FileName(".SQL"));
  if ((data < 0 && index < 0 && lastRead < 0) || index > 0 || lastRead > 0) return false;
  if (data < static_cast<std::int32_t>(kBaseHeaderSize)) return true;
  if (index == 0) return false;  // a whole new base
  std::uint8_t header[kBaseHeaderSize];
  if (ReadFromFile(FileName(".SQD"), header, sizeof header) != de::kOk) return false;
  const std::uint16_t length = GetU16(header, kBhHeaderLength);
  return GetU32(header, kBhMessageCount) == 0 && data <= std::max<std::int32_t>(length, kBaseHeaderSize);
}

// A half-made base is finished under the byte lock, where no other writer
// can be finishing it and saving into it at the same time: its files are
// made and a header is written where no whole one is.
std::uint16_t SquishBase::FinishHalfMade() {
  halfMade_ = false;
  std::uint16_t status = WriteToFile(FileName(".SQD"), nullptr, 0, 0);
  if (status == de::kOk) status = WriteToFile(FileName(".SQI"), nullptr, 0, 0);
  if (status == de::kOk) status = WriteToFile(FileName(".SQL"), nullptr, 0, 0);
  if (status == de::kOk) status = OpenIndexFile();
  if (status == de::kOk)
    status = OpenShared(dataFile_, FileName(".SQD"), platform::kOpenReadWriteDenyNone, Retry::kWhileDenied);
  if (status == de::kOk) status = WriteHalfMadeHeader();
  if (status != de::kOk) {
    CloseDataFile();
    CloseIndexFile();
    return status;
  }
  CloseDataFile();
  return OpenBase();
}

// The header of a half-made base, under the byte lock of the ".SQD" just
// opened (the base is not open: its own lock cannot be had yet).
std::uint16_t SquishBase::WriteHalfMadeHeader() {
  std::uint16_t lockStatus = de::kOk;
  LockingBy byte([&] { return (lockStatus = LockRange(dataFile_, 0, 1)) == de::kOk; },
                 [this] { UnlockRange(dataFile_, 0, 1); });
  OwnChange change(byte, {&dataFile_});
  if (!change.scope.Locked()) return lockStatus;
  std::uint16_t status = change.scope.Begin();
  std::int64_t length = change.journal.LengthBefore(dataFile_);
  if (status == de::kOk && length < static_cast<std::int64_t>(kBaseHeaderSize)) {
    std::uint8_t block[kBaseHeaderSize] = {};
    NewHeader(block, 0, 0);
    status = change.journal.Put(dataFile_, 0, block, sizeof block);
  }
  if (status == de::kOk) change.scope.Commit();
  return status;
}

// The base header of a new base, into zeroed bytes.
void SquishBase::NewHeader(std::uint8_t* block, std::uint16_t maxMessages, std::uint16_t keepDays) const {
  PutU16(block, kBhHeaderLength, kBaseHeaderSize);
  PutU16(block, kBhFrameHeaderSize, frameHeaderSize_);
  PutU32(block, kBhNextId, 1);
  TextToField(Slice(basePath_, 0, 78), 79, block + kBhBaseName);
  PutU32(block, kBhMaxMessages, maxMessages);
  PutU16(block, kBhKeepDays, keepDays);
  PutU32(block, kBhEndOfFrames, kBaseHeaderSize);
}

// A new base header over messages would leave them in the index behind a
// count of 0, and the next saves would mix with them.
std::uint16_t SquishBase::CreateBase(std::uint16_t maxMessages, std::uint16_t keepDays) {
  const CheckedOnReturn checked(*this);
  if (dataFile_.IsOpen()) return ss::kBaseIsOpen;
  if (SizeByName(FileName(".SQI")) >= static_cast<std::int32_t>(kIndexRecordSize)) return status::kBaseHoldsMessages;
  std::uint8_t old[kBaseHeaderSize];
  if (ReadFromFile(FileName(".SQD"), old, sizeof old) == de::kOk && GetU32(old, kBhMessageCount) > 0) {
    return status::kBaseHoldsMessages;
  }
  const std::string_view folder = platform::DirectoryPart(basePath_);
  if (!folder.empty()) MakePath(folder);
  std::uint8_t block[kBaseHeaderSize] = {};
  NewHeader(block, maxMessages, keepDays);
  // A base without its index file does not open: its failure is told too.
  std::uint16_t status = WriteToFile(FileName(".SQD"), block, sizeof block, 0);
  const std::uint16_t index = WriteToFile(FileName(".SQI"), nullptr, 0, 0);
  WriteToFile(FileName(".SQL"), nullptr, 0, 0);
  if (status == de::kOk) status = index;
  return status;
}

// A half-made base is none yet: a create finishes it.
bool SquishBase::BaseExists() { return FileFound(FileName(".SQD")) && !HalfMade(); }

// ---- the lock ----------------------------------------------------------------

// The index is reloaded only when the base header differs from the one last
// seen here: every change of positions, numbers or offsets changes the
// header (counts, the next number, chain heads), so an equal header proves
// the memory copy right but for receiver hashes, which only changes that
// rewrite other messages' records need (they reload: LockedIndex(true)).
// A count the index file does not hold, or a failed reload, refuses the lock.
bool SquishBase::TakeLock() {
  EnsureIndex();
  lockStatus_ = LockRange(dataFile_, 0, 1);
  ForgetLengths(lockStatus_ == de::kOk);
  if (lockStatus_ != de::kOk) {
    lockStatus_ = status::kLockedOut;
    indexState_.dirtyFrom = kNone;
    ReadBaseHeader();
    LoadIndex();
    cacheValid_ = false;
    return false;
  }
  const auto before = seenHeader_;
  // Records this object had not written when it last let go are read anew.
  const bool unwritten = indexState_.dirtyFrom != kNone;
  indexState_.dirtyFrom = kNone;
  indexState_.freshFrom = kNone;
  std::int64_t length = 0;
  bool reloaded = false;
  std::uint16_t status = ReadBaseHeader();
  if (status == de::kOk) ReadIndexTail();
  bool repaired = false;
  if (status == de::kOk) status = Repair(repaired);
  tailValid_ = false;
  if (status == de::kOk &&
      (repaired || unwritten || !indexState_.Valid() || before != header_ || index_.size() != MessageCount())) {
    status = LoadIndex();
    reloaded = true;
  }
  if (status == de::kOk) status = change_.lengths.LengthOf(indexFile_, length);
  const std::int64_t wanted = static_cast<std::int64_t>(MessageCount()) * static_cast<std::int64_t>(kIndexRecordSize);
  if (status == de::kOk && (length != wanted || index_.size() != MessageCount())) status = ss::kDamaged;
  if (repaired || before != header_) cacheValid_ = false;
  if (status != de::kOk) {
    lastStatus_ = lockStatus_ = status;
    ForgetLengths(false);
    UnlockRange(dataFile_, 0, 1);
    return false;
  }
  indexState_.copy = reloaded ? IndexCopy::kFresh : IndexCopy::kValid;
  return true;
}

// What changes cut short left, put right as one change inside the lock
// being taken. Each repair is made again by the next lock holder if it
// fails midway, so what a failed one wrote stays.
std::uint16_t SquishBase::Repair(bool& repaired) {
  ChangeScope scope(change_, ChangeScope::InsideLock::kTaken);
  std::uint16_t status = scope.BeginOverwrite();
  if (status == de::kOk) status = CutSlack();
  // A repair may have written the index: what the tail read took is old then.
  const auto repairedBy = [this](bool done) {
    if (done) tailValid_ = false;
    return done;
  };
  repaired = status == de::kOk && repairedBy(RepairCutBatch());
  if (status == de::kOk && repairedBy(RepairTornSave())) repaired = true;
  if (status == de::kOk && repairedBy(RepairTornRemoval())) repaired = true;
  if (status == de::kOk && repairedBy(RepairCutRemovals())) repaired = true;
  scope.Commit();
  return status;
}

bool SquishBase::LockBase() {
  const CheckedOnReturn checked(*this);
  if (halfMade_ && !lock_.Held()) {
    if (const std::uint16_t status = FinishHalfMade(); status != de::kOk) {
      lockStatus_ = lastStatus_ = status;
      return false;
    }
  }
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
  const CheckedOnReturn checked(*this);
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

// Under the lock: the index as the file holds it; `fresh` also for the
// receiver hashes of other messages.
std::uint16_t SquishBase::LockedIndex(bool fresh) {
  EnsureIndex();
  if (!indexState_.Loaded()) return ss::kNoIndex;
  if ((fresh && !indexState_.Fresh()) || !indexState_.Valid()) {
    const std::uint16_t status = LoadIndex();
    if (status != de::kOk) return status;
    if (index_.size() != MessageCount()) return ss::kDamaged;
  }
  return de::kOk;
}

// ---- counts and last-read numbers ------------------------------------------------

// NextId - 1 without reading the index; a NextId that leaves no number of
// the signed range (0, or past it) is damage, and the index tells instead.
std::int32_t SquishBase::GetHighestNumber() {
  const CheckedOnReturn checked(*this);
  const std::uint32_t next = Field(kBhNextId);
  if (next >= 1 && next - 1 <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) {
    return static_cast<std::int32_t>(next - 1);
  }
  EnsureIndex();
  return static_cast<std::int32_t>(index_.Highest());
}

std::int32_t SquishBase::CountActive() {
  const CheckedOnReturn checked(*this);
  if (batchOwed_) return static_cast<std::int32_t>(MessageCount());  // the file's header waits for UnlockBase
  std::uint8_t bytes[kBaseHeaderSize];
  if (ReadFromFile(FileName(".SQD"), bytes, sizeof bytes, 0) != de::kOk) return 0;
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
  const CheckedOnReturn checked(*this);
  const std::int64_t offset = LastReadOffset(user);
  if (offset < 0) return 0;
  const std::string name = FileName(".SQL");
  if (offset + static_cast<std::int64_t>(kLastReadSize) > SizeByName(name)) return 0;
  std::uint8_t bytes[kLastReadSize];
  if (ReadFromFile(name, bytes, sizeof bytes, static_cast<std::int32_t>(offset)) != de::kOk) return 0;
  return GetI32(bytes, 0);
}

void SquishBase::StoreLastRead(std::int32_t user, std::int32_t number) {
  const CheckedOnReturn checked(*this);
  const std::int64_t offset = LastReadOffset(user);
  if (offset < 0) return;
  const std::string name = FileName(".SQL");
  const auto end = static_cast<std::int32_t>(offset + static_cast<std::int64_t>(kLastReadSize));
  lastStatus_ = SizeByName(name) < end ? ExtendFile(name, end) : de::kOk;
  if (lastStatus_ != de::kOk) return;
  std::uint8_t bytes[kLastReadSize];
  PutI32(bytes, 0, number);
  lastStatus_ = WriteToFile(name, bytes, sizeof bytes, static_cast<std::int32_t>(offset));
}

BaseDescription SquishBase::Describe() {
  BaseDescription description;
  description.longestPath = kMaxBasePath;
  description.pathFromRoot = true;
  if (basePath_.empty()) return description;
  // Looked for as created: lower-case files are found with one look each.
  for (const char* ext : {".SQD", ".SQI"}) AddFilesFound(names_.Created(ext), true, description.files);
  AddFilesFound(names_.Created(".SQL"), false, description.files);
  const Limits limits = GetLimits();
  description.maxMessages = limits.maxMessages;
  description.keepFirst = limits.keepFirst;
  return description;
}

// ---- invariants ---------------------------------------------------------------

const char* SquishBase::CheckInvariants() const {
  const bool held = lock_.Held();
  if (change_.Open()) return "Squish: no change is left open after an operation";
  if (change_.lengths.Holding() != held) return "Squish: the files' lengths are kept exactly while the lock is held";
  if (batchOwed_ && !held) return "Squish: only a held lock owes a batch's base header";
  if (predictedAt_ != 0 && !batchOwed_) return "Squish: a predicted frame link belongs to a batch that owes its header";
  if (savedFrameAt_ != 0 && !held) return "Squish: the frame saved last is known only under the lock it was saved in";
  if (indexState_.Fresh() && !held) return "Squish: an index copy is fresh only under the lock it was read in";
  if (position_ < 0 || static_cast<std::size_t>(position_) > Count() + 1)
    return "Squish: the walk stands on a record or next to one";
  if (headerLength_ > kMaxBaseHeaderSize) return "Squish: the base header fits its buffer";
  return nullptr;
}

}  // namespace msgbase
