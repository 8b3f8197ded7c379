// The base side of a JAM base: files, open and close, creation, the counted
// lock, counts and last-read records.
#include "msgbase/jam/jam_base.h"

#include <algorithm>
#include <limits>
#include <new>

#include "msgbase/base_pack_files.h"
#include "platform/dos_file.h"
#include "platform/runtime_exit.h"
#include "support/byte_layout.h"
#include "support/dates.h"
#include "support/shared_file.h"
#include "support/text.h"

namespace msgbase {

namespace de = platform::dos_error;
using namespace jam;
using namespace support;

namespace {

constexpr std::uint32_t kLastReadBlock = 100;  // records per read of ".JLR"

}  // namespace

JamBase::JamBase() {
  indexWindow_.reset(new (std::nothrow) std::uint8_t[kWindowRecords * kIndexRecordSize + 8]());
  if (indexWindow_)
    textBuffer_.reset(new (std::nothrow) std::uint8_t[kReadBufferSize + 1]);  // only bytes read are used
  if (!textBuffer_) {
    indexWindow_.reset();
    return;
  }
  if (!status::Allocated([&] { subfields_.reserve(kTextBufferSize); })) {
    indexWindow_.reset();
    textBuffer_.reset();
  }
}

JamBase::~JamBase() {
  CloseIfOpen(headerFile_);
  CloseIfOpen(textFile_);
  CloseIfOpen(indexFile_);
}

void JamBase::SetBasePath(const std::string& path) {
  basePath_ = Slice(path, 0, kMaxBasePath);
  names_.SetBase(basePath_);
}

std::uint16_t JamBase::OpenBaseFile(BaseFile& file, const char* extension) {
  return names_.Open(file, extension, platform::kOpenReadWriteDenyNone, support::Retry::kOnce);
}

// Byte 0 is left out on open: the signature is never tested.
std::uint16_t JamBase::ReadBaseHeader(std::size_t from) {
  return ReadExactAt(headerFile_, static_cast<std::int64_t>(from), baseHeader_.data() + from,
                     static_cast<std::uint32_t>(kBaseHeaderSize - from));
}

std::uint16_t JamBase::WriteBaseHeader(const std::uint8_t* old) {
  return change_.Put(headerFile_, 0, baseHeader_.data(), kBaseHeaderSize, old);
}

std::uint16_t JamBase::OpenBase() {
  const CheckedOnReturn checked(*this);
  lock_.Forget();
  change_.lengths.Release();  // the lock went with the old handles
  // A pack cut short in its switch is finished before any file is opened.
  std::uint16_t status = FinishPack('J', basePath_);
  if (status == de::kOk) status = OpenBaseFile(headerFile_, ".JHR");
  if (status == de::kOk) status = ReadBaseHeader(1);
  if (status == de::kOk) status = OpenBaseFile(textFile_, ".JDT");
  if (status == de::kOk) status = OpenBaseFile(indexFile_, ".JDX");
  // Asked only of an open that failed: a good open costs no more lookups.
  if (status != de::kOk && HalfMade()) status = de::kFileNotFound;
  windowFirst_ = -10;
  windowCount_ = 0;
  bufferStart_ = -10;
  bufferFill_ = 0;
  textFileLength_ = -1;
  indexLength_ = -1;
  return status;
}

std::uint16_t JamBase::CloseBase() {
  const CheckedOnReturn checked(*this);
  std::uint16_t first = CloseIfOpen(headerFile_);
  std::uint16_t text = CloseIfOpen(textFile_);
  std::uint16_t index = CloseIfOpen(indexFile_);
  if (first == de::kOk) first = text;
  if (first == de::kOk) first = index;
  return first;
}

// A new base header over messages would leave them in the index behind
// counters that say "empty", and the next saves would mix with them.
std::uint16_t JamBase::CreateBase(std::uint16_t, std::uint16_t) {
  const CheckedOnReturn checked(*this);
  if (SizeByName(FileName(".JDX")) >= static_cast<std::int32_t>(kIndexRecordSize) ||
      SizeByName(FileName(".JHR")) > static_cast<std::int32_t>(kBaseHeaderSize)) {
    return status::kBaseHoldsMessages;
  }
  const std::string_view folder = platform::DirectoryPart(basePath_);
  if (!folder.empty()) MakePath(folder);
  std::unique_ptr<std::uint8_t[]> block(new (std::nothrow) std::uint8_t[kBaseHeaderSize]());
  if (!block) return status::kNoMemory;
  std::copy(kSignature.begin(), kSignature.end(), block.get() + kBaseSignature);
  support::PutU32(block.get(), kBaseBaseNumber, 1);
  support::PutU32(block.get(), kBaseCreatedTime, support::DosTimeToUnix(support::CurrentDosTime()));
  support::PutU32(block.get(), kBasePasswordHash, kNoPassword);
  std::uint16_t status = WriteToFile(FileName(".JHR"), block.get(), kBaseHeaderSize, 0);
  block.reset();
  for (const char* extension : {".JLR", ".JDT", ".JDX"}) {
    if (status != de::kOk) break;
    status = WriteToFile(FileName(extension), nullptr, 0, 0);
  }
  return status;
}

// A base half made is no base yet: CreateBase finishes it.
bool JamBase::BaseExists() { return FileFound(FileName(".JHR")) && !HalfMade(); }

// What a create cut short leaves (a full disk, a kill): some files of the
// base, each missing or empty, ".JHR" holding at most a base header, so no
// message anywhere, but not the whole empty base. Other programs' bases
// often lack ".JLR": that is no gap.
bool JamBase::HalfMade() const {
  const std::int32_t header = SizeByName(FileName(".JHR"));
  const std::int32_t text = SizeByName(FileName(".JDT"));
  const std::int32_t index = SizeByName(FileName(".JDX"));
  const bool found = header >= 0 || text >= 0 || index >= 0 || SizeByName(FileName(".JLR")) >= 0;
  const bool holdsNoMessage = header <= static_cast<std::int32_t>(kBaseHeaderSize) && text <= 0 && index <= 0;
  const bool whole = header == static_cast<std::int32_t>(kBaseHeaderSize) && text == 0 && index == 0;
  return found && holdsNoMessage && !whole;
}

std::uint16_t JamBase::LockByte() {
  const std::uint16_t status = LockRange(headerFile_, 0, 1);
  if (status == de::kOk) change_.lengths.Hold();
  return status;
}

std::uint16_t JamBase::ReleaseByte() {
  change_.lengths.Release();
  return UnlockRange(headerFile_, 0, 1);
}

// The outermost lock reloads the counters; if that fails the byte goes again.
bool JamBase::LockBase() {
  const CheckedOnReturn checked(*this);
  return lock_.Lock([this] {
    if (LockByte() != de::kOk) return false;
    if (ReadBaseHeader(0) == de::kOk) return true;
    ReleaseByte();
    return false;
  });
}

bool JamBase::UnlockBase() {
  const CheckedOnReturn checked(*this);
  return lock_.Unlock([this] { return WriteBaseHeader() == de::kOk; }, [this] { return ReleaseByte() == de::kOk; });
}

// A change that took the lock writes the changed counters while it holds
// the byte; under the caller's lock that waits for its UnlockBase. `old`
// are the counters the file holds, kept for a rollback.
std::uint16_t JamBase::PublishCounters(const ChangeScope& scope, const std::uint8_t* old) {
  return scope.TookLock() ? WriteBaseHeader(old) : de::kOk;
}

bool JamBase::EnterChange() { return LockBase(); }
// The change published its counters itself: only the byte goes.
void JamBase::LeaveChange() {
  lock_.Leave(de::kOk, [this] { ReleaseByte(); });
}

std::uint32_t JamBase::BaseNumber() const { return support::GetU32(baseHeader_.data(), kBaseBaseNumber); }

// A number past the signed range is a damaged base, never one that wrapped
// round to a small number another base could have.
std::int32_t JamBase::HighestOf(std::int64_t indexLength) const {
  const std::int64_t highest = indexLength / static_cast<std::int64_t>(kIndexRecordSize) + BaseNumber() - 1;
  if (highest > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(highest);
}

std::int32_t JamBase::HighestNumber(std::uint16_t& status) {
  std::int64_t length = 0;
  status = change_.lengths.LengthOf(indexFile_, length);
  indexLength_ = status == de::kOk ? length : -1;
  return HighestOf(length);
}

// Only the last record of an index can go again: a save that fails cuts
// back the record it appended, under the lock, before the next save may
// append; every record before the last one a size query found belongs to a
// save that was over, and stays. So the size is asked again only for the
// last record known or a number past it.
std::int32_t JamBase::HighestReaching(std::int64_t number, std::uint16_t& status) {
  if (indexLength_ >= 0) {
    const std::int32_t known = HighestOf(indexLength_);
    if (known != std::numeric_limits<std::int32_t>::min() && number < known) {
      status = de::kOk;
      return known;
    }
  }
  return HighestNumber(status);
}

// A size query that fails is a run-time error, as every file failure the
// caller cannot see is: answering BaseNumber - 1 would tell the reset tool
// that the base is empty and start the next report over from nothing.
std::int32_t JamBase::GetHighestNumber() {
  const CheckedOnReturn checked(*this);
  std::uint16_t status = 0;
  std::int32_t highest = HighestNumber(status);
  platform::CheckIo(status);
  return highest;
}

// A count larger than the index can hold is not believed (a tosser on
// Linux is known to store such counts): the live records are counted then.
// The header keeps what it holds.
std::int32_t JamBase::CountActive() {
  const CheckedOnReturn checked(*this);
  const std::uint32_t stored = GetU32(baseHeader_.data(), kBaseActiveCount);
  std::int64_t length = 0;
  if (ByteLength(indexFile_, length) != de::kOk) return static_cast<std::int32_t>(stored);
  const std::int64_t records = length / static_cast<std::int64_t>(kIndexRecordSize);
  if (stored <= records) return static_cast<std::int32_t>(stored);
  std::int64_t live = 0;
  for (std::int64_t first = 0; first < records; first += kWindowRecords) {
    std::uint32_t done = 0;
    if (ReadSomeAt(indexFile_, first * static_cast<std::int64_t>(kIndexRecordSize), indexWindow_.get(),
                   kWindowRecords * kIndexRecordSize, done) != de::kOk ||
        done == 0) {
      break;
    }
    for (std::uint32_t i = 0; i + kIndexRecordSize <= done; i += kIndexRecordSize) {
      if (DecodeIndexRecord(indexWindow_.get() + i).IsLive()) ++live;
    }
  }
  windowCount_ = 0;  // the window now holds what this count read
  return static_cast<std::int32_t>(live);
}

namespace {

// Position of the last record with the key in the first block that has one;
// -1 when none. A read failure is left in `status`.
std::int32_t FindLastRead(BaseFile& file, std::uint32_t key, std::uint16_t& status) {
  std::uint8_t block[kLastReadBlock * kLastReadRecordSize];
  std::int64_t offset = 0;
  status = de::kOk;
  for (;;) {
    std::uint32_t done = 0;
    status = ReadSomeAt(file, offset, block, sizeof block, done);
    std::uint32_t records = done / kLastReadRecordSize;
    if (status != de::kOk || records == 0) return -1;
    std::int32_t found = -1;
    for (std::uint32_t i = 0; i < records; ++i) {
      if (DecodeLastReadRecord(block + i * kLastReadRecordSize).userKey == key) found = static_cast<std::int32_t>(i);
    }
    std::int32_t first = static_cast<std::int32_t>(offset / kLastReadRecordSize);
    if (found >= 0) return first + found;
    offset += static_cast<std::int64_t>(records) * kLastReadRecordSize;
  }
}

}  // namespace

// Bases that other programs write often have no ".JLR" until a reader
// stores a record: a missing file holds no record.
std::int32_t JamBase::LoadLastRead(std::int32_t user) {
  const CheckedOnReturn checked(*this);
  BaseFile file;
  lastStatus_ = OpenShared(file, FileName(".JLR"));
  if (lastStatus_ == de::kFileNotFound) {
    lastStatus_ = de::kOk;
    return 0;
  }
  if (lastStatus_ != de::kOk) return 0;
  std::uint16_t status = de::kOk;
  std::int32_t position = FindLastRead(file, static_cast<std::uint32_t>(user), status);
  std::int32_t answer = 0;
  if (status == de::kOk && position >= 0) {
    std::uint8_t bytes[kLastReadRecordSize];
    status = ReadExactAt(file, static_cast<std::int64_t>(position) * kLastReadRecordSize, bytes, sizeof bytes);
    if (status == de::kOk) answer = static_cast<std::int32_t>(DecodeLastReadRecord(bytes).highestRead);
  }
  std::uint16_t closed = CloseIfOpen(file);
  lastStatus_ = status != de::kOk ? status : closed;
  return answer;
}

// A lookup that could not read the file writes nothing: a record appended
// behind an unread one would never be found again.
// A missing ".JLR" is made by the first store; one that another program
// made meanwhile is opened.
void JamBase::StoreLastRead(std::int32_t user, std::int32_t number) {
  const CheckedOnReturn checked(*this);
  BaseFile file;
  const std::string name = FileName(".JLR");
  lastStatus_ = OpenShared(file, name);
  if (lastStatus_ == de::kFileNotFound) lastStatus_ = CreateShared(file, name);
  if (lastStatus_ == de::kFileExists) lastStatus_ = OpenShared(file, name);
  if (lastStatus_ != de::kOk) return;
  const std::uint16_t status =
      WriteLastRead(file, static_cast<std::uint32_t>(user), static_cast<std::uint32_t>(number));
  std::uint16_t closed = CloseIfOpen(file);
  lastStatus_ = status != de::kOk ? status : closed;
}

// One record rewritten or appended, as other programs do it, without a
// lock; a write that fails puts back the bytes it replaced.
std::uint16_t JamBase::WriteLastRead(BaseFile& file, std::uint32_t key, std::uint32_t value) {
  NoLocking none;
  OwnChange change(none, {});
  std::uint16_t status = change.scope.BeginOverwrite();
  std::int32_t position = -1;
  if (status == de::kOk) position = FindLastRead(file, key, status);
  std::uint8_t bytes[kLastReadRecordSize];
  if (status == de::kOk && position >= 0) {
    const std::int64_t offset = static_cast<std::int64_t>(position) * kLastReadRecordSize;
    status = ReadExactAt(file, offset, bytes, sizeof bytes);
    if (status == de::kOk) {
      const std::array<std::uint8_t, kLastReadRecordSize> old = std::to_array(bytes);
      LastReadRecord record = DecodeLastReadRecord(bytes);
      record.lastReadNumber = value;
      record.highestRead = value;
      EncodeLastReadRecord(record, bytes);
      status = change.journal.Put(file, offset, bytes, sizeof bytes, old.data());
    }
  } else if (status == de::kOk) {
    std::int64_t length = 0;
    status = ByteLength(file, length);
    EncodeLastReadRecord({key, key, value, value}, bytes);
    const std::int64_t end = length / kLastReadRecordSize * kLastReadRecordSize;
    if (status == de::kOk) status = change.journal.Put(file, end, bytes, sizeof bytes);
  }
  if (status == de::kOk) change.scope.Commit();
  return status;
}

BaseDescription JamBase::Describe() {
  BaseDescription description;
  description.longestPath = kMaxBasePath;
  if (basePath_.empty()) return description;
  // Looked for as created: lower-case files are found with one look each.
  for (const char* ext : {".JHR", ".JDT", ".JDX"}) AddFilesFound(names_.Created(ext), true, description.files);
  AddFilesFound(names_.Created(".JLR"), false, description.files);
  return description;
}

// ---- invariants ---------------------------------------------------------------

const char* JamBase::CheckInvariants() const {
  if (change_.Open()) return "JAM: no change is left open after an operation";
  if (change_.lengths.Holding() != lock_.Held())
    return "JAM: the files' lengths are kept exactly while the lock is held";
  if (windowCount_ > kWindowRecords) return "JAM: the index window holds no more records than it has room for";
  if (indexLength_ < -1) return "JAM: the index length is known or -1";
  return nullptr;
}

}  // namespace msgbase
