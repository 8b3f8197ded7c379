// The base side of a Hudson base: the board and folder of the path, the five
// files, open, close and creation, the lock, counts, last-read records and
// the operations only this back-end has.
#include "msgbase/hudson/hudson_base.h"

#include <algorithm>
#include <limits>
#include <new>

#include "msgbase/base_pack_files.h"
#include "platform/dos_file.h"
#include "support/byte_layout.h"
#include "support/shared_file.h"
#include "support/text.h"

namespace msgbase {

namespace de = platform::dos_error;
using namespace hudson;
using namespace support;

HudsonSettings& HudsonModuleSettings() {
  static HudsonSettings settings;
  return settings;
}

namespace {

// A non-empty folder setting gets its separator before a name is added.
std::string InFolder(const std::string& setting, const std::string& fallback, std::string_view name) {
  return (setting.empty() ? fallback : WithBackslash(setting)) + std::string(name);
}

}  // namespace

HudsonBase::HudsonBase() {
  chunk_.reset(new (std::nothrow) std::uint8_t[kChunkRecords * kIndexSize]());
  if (chunk_) names_.reset(new (std::nothrow) std::uint8_t[kSearchEntries * kNameIndexSize]());
  if (!names_) chunk_.reset();
  infoFile_.recordSize = kInfoSize;
  textFile_.recordSize = kBlockSize;
  headerFile_.recordSize = kHeaderSize;
  nameIndexFile_.recordSize = kNameIndexSize;
  indexFile_.recordSize = kIndexSize;
}

HudsonBase::~HudsonBase() { CloseFiles(); }

// The board is the first three characters and nothing else; the folder
// starts at the fourth. A board text that is no number leaves no usable
// path: "7C:\RA\" must not become a base in \RA\ of the current drive.
void HudsonBase::SetBasePath(const std::string& path) {
  const CheckedOnReturn checked(*this);
  std::int32_t board = 0;
  const bool numeric = ParseNumber(Slice(path, 0, 3), board);
  board_ = static_cast<std::uint16_t>(board);
  ForgetOrder();
  path_ = Slice(path, 3);
  EnsureBackslash(path_);
  pathStatus_ = de::kOk;
  if (!numeric) pathStatus_ = kBoardOutOfRange;
  // "\" alone is how the configuration says there is no Hudson base.
  if (path_.size() > kMaxBasePath || (path_.size() == 1 && IsSeparator(path_[0]))) pathStatus_ = de::kPathNotFound;
}

std::uint16_t HudsonBase::UsablePath() const { return pathStatus_; }

std::string HudsonBase::LastReadName() const {
  return InFolder(HudsonModuleSettings().lastReadDir, path_, kLastReadName);
}

namespace {

// A whole base: the information record, and as many headers as name
// entries and index records.
bool SizesAgree(std::int64_t info, std::int64_t headers, std::int64_t index, std::int64_t names) {
  const std::int64_t records = headers / static_cast<std::int64_t>(kHeaderSize);
  return info == static_cast<std::int64_t>(kInfoSize) && index / static_cast<std::int64_t>(kIndexSize) == records &&
         names / static_cast<std::int64_t>(kNameIndexSize) == records;
}

}  // namespace

std::uint8_t HudsonBase::CheckFiles() {
  std::uint8_t result = FileFound(FileName(kInfoName)) ? 0 : 1;
  for (std::string_view name : {kHeaderName, kTextName, kIndexName, kNameIndexName}) {
    const bool found = FileFound(FileName(name));
    if ((!found && result == 0) || (found && result == 1)) result = 2;
  }
  if (result == 0 && !SizesAgree(SizeByName(FileName(kInfoName)), SizeByName(FileName(kHeaderName)),
                                 SizeByName(FileName(kIndexName)), SizeByName(FileName(kNameIndexName)))) {
    result = 2;
  }
  return result;
}

void HudsonBase::CloseFiles() {
  for (RecordFile* file : {&indexFile_, &nameIndexFile_, &textFile_, &headerFile_, &infoFile_}) {
    if (file->file.IsOpen()) CloseIfOpen(file->file);
  }
}

// Every file is tried, the last failure is the answer; a failed open
// leaves none of them open. `missing` counts the files not there.
std::uint16_t HudsonBase::OpenFiles(int& missing) {
  std::uint16_t status = de::kOk;
  missing = 0;
  const std::pair<RecordFile*, std::string_view> files[] = {{&indexFile_, kIndexName},
                                                            {&nameIndexFile_, kNameIndexName},
                                                            {&textFile_, kTextName},
                                                            {&headerFile_, kHeaderName},
                                                            {&infoFile_, kInfoName}};
  for (const auto& [file, name] : files) {
    const std::uint16_t opened =
        OpenShared(file->file, FileName(name), platform::kOpenReadWriteDenyNone, Retry::kWhileDenied);
    file->position = 0;
    if (opened != de::kOk) status = opened;
    if (opened == de::kFileNotFound || opened == de::kPathNotFound) ++missing;
  }
  if (status != de::kOk) CloseFiles();
  return status;
}

std::uint16_t HudsonBase::ReadRecords(RecordFile& file, void* buffer, std::uint32_t count, std::uint32_t& done) {
  std::uint32_t bytes = 0;
  done = 0;
  const std::uint16_t status = ReadSomeAt(file.file, file.position, buffer, count * file.recordSize, bytes);
  if (status != de::kOk) return status;
  done = bytes / file.recordSize;
  file.position += static_cast<std::int64_t>(done) * file.recordSize;
  return de::kOk;
}

std::uint16_t HudsonBase::WriteRecords(RecordFile& file, const void* buffer, std::uint32_t count) {
  const std::uint16_t status = WriteAt(file.file, file.position, buffer, count * file.recordSize);
  const std::int64_t end = file.position + static_cast<std::int64_t>(count) * file.recordSize;
  change_.lengths.Wrote(file.file, end, status == de::kOk);
  if (status == de::kOk) file.position = end;
  return status;
}

std::uint16_t HudsonBase::ReadInfo() {
  std::array<std::uint8_t, kInfoSize> bytes{};
  infoFile_.position = 0;
  std::uint32_t done = 0;
  std::uint16_t status = ReadRecords(infoFile_, bytes.data(), 1, done);
  if (status == de::kOk && done != 1) status = de::kDiskRead;
  if (status == de::kOk) info_ = bytes;
  return status;
}

std::uint16_t HudsonBase::WriteInfo() {
  infoFile_.position = 0;
  return WriteRecords(infoFile_, info_.data(), 1);
}

// A header, and perhaps its name entry, past the last index record, bearing
// the number after the highest: what a save cut short before its index
// record leaves. No walk reaches them. `records` is the index's count.
bool HudsonBase::HeaderWithoutIndex(std::int64_t& records) {
  std::int64_t index = 0, names = 0, headers = 0;
  if (change_.lengths.LengthOf(indexFile_.file, index) != de::kOk ||
      change_.lengths.LengthOf(nameIndexFile_.file, names) != de::kOk ||
      change_.lengths.LengthOf(headerFile_.file, headers) != de::kOk) {
    return false;
  }
  records = index / static_cast<std::int64_t>(kIndexSize);
  const std::int64_t headerCount = headers / static_cast<std::int64_t>(kHeaderSize);
  const std::int64_t nameCount = names / static_cast<std::int64_t>(kNameIndexSize);
  if (headerCount != records + 1 || (nameCount != records && nameCount != records + 1) ||
      headers != headerCount * static_cast<std::int64_t>(kHeaderSize)) {
    return false;
  }
  std::uint16_t number = 0;
  return HeaderNumber(records, number) && number == static_cast<std::uint16_t>(InfoWord(kInfoHighest) + 1);
}

bool HudsonBase::HeaderNumber(std::int64_t record, std::uint16_t& number) {
  std::uint8_t bytes[2];
  if (ReadExactAt(headerFile_.file, record * static_cast<std::int64_t>(kHeaderSize) + kHdrNumber, bytes, 2) !=
      de::kOk) {
    return false;
  }
  number = GetU16(bytes, 0);
  return true;
}

// What a save cut short leaves, put right inside a change, once both locks
// are ours and the files are measured again under them: its writer is gone,
// the locks went with it. A save writes the text, the header, the name
// entry, the index record and last the information record, and gives its
// message the number after the highest; only what bears that number is
// taken for a save cut short (anything else is left for CheckFiles):
// - a header without an index record (HeaderWithoutIndex) is cut off;
// - every record written but the information record: the save is completed,
//   the highest number and the counts take the message in, so that its
//   number is never given out again.
void HudsonBase::RepairTornSave() {
  std::int64_t records = 0;
  if (HeaderWithoutIndex(records)) {
    change_.Cut(headerFile_.file, records * static_cast<std::int64_t>(kHeaderSize));
    change_.Cut(nameIndexFile_.file, records * static_cast<std::int64_t>(kNameIndexSize));
    return;
  }
  std::int64_t index = 0, names = 0, headers = 0;
  if (change_.lengths.LengthOf(indexFile_.file, index) != de::kOk ||
      change_.lengths.LengthOf(nameIndexFile_.file, names) != de::kOk ||
      change_.lengths.LengthOf(headerFile_.file, headers) != de::kOk) {
    return;
  }
  records = index / static_cast<std::int64_t>(kIndexSize);
  const std::uint16_t next = static_cast<std::uint16_t>(InfoWord(kInfoHighest) + 1);
  const std::int64_t headerCount = headers / static_cast<std::int64_t>(kHeaderSize);
  const std::int64_t nameCount = names / static_cast<std::int64_t>(kNameIndexSize);
  std::uint16_t number = 0;
  if (records == 0 || headerCount != records || nameCount != records) return;
  // As our last save left the base: no other writer's save was cut short.
  const bool asLeft = leftWhole_.known && leftWhole_.index == index && leftWhole_.names == names &&
                      leftWhole_.headers == headers && leftWhole_.info == info_;
  if (asLeft) return;
  std::uint8_t bytes[kIndexSize];
  if (ReadExactAt(indexFile_.file, (records - 1) * static_cast<std::int64_t>(kIndexSize), bytes, kIndexSize) != de::kOk)
    return;
  const IndexRecord last = DecodeIndexRecord(bytes);
  if (!last.IsLive() || last.number != next || next == kRemovedNumber || !BoardInRange(last.board) ||
      !HeaderNumber(records - 1, number) || number != next) {
    return;
  }
  const auto before = info_;
  SetInfoWord(kInfoHighest, next);
  SetInfoWord(kInfoMessageCount, static_cast<std::uint16_t>(std::min(InfoWord(kInfoMessageCount) + 1, 0xFFFF)));
  const std::size_t board = BoardCountOffset(last.board);
  SetInfoWord(board, static_cast<std::uint16_t>(std::min(InfoWord(board) + 1, 0xFFFF)));
  if (WriteInfo() != de::kOk) info_ = before;
}

// What a removal cut short leaves, put right by the first lock holder after
// an open (reading the whole index at every lock would make each change
// cost the size of the base). A removal writes the index record, the header,
// the name entry and last the information record, so its only mark is in
// the counts: messageCount and one board's count one above the live records
// of the index, every other board's count right, and a removed record of
// that board. The removal is completed: the header marked, the name entry
// cleared, the two counts lowered. Counts off in any other way are left.
void HudsonBase::RepairTornRemoval() {
  std::int64_t length = 0;
  if (change_.lengths.LengthOf(indexFile_.file, length) != de::kOk) return;
  const std::int64_t records = length / static_cast<std::int64_t>(kIndexSize);
  if (records == 0 || records > 0xFFFF) return;
  const auto bytes = static_cast<std::uint32_t>(records * static_cast<std::int64_t>(kIndexSize));
  std::unique_ptr<std::uint8_t[]> index(new (std::nothrow) std::uint8_t[bytes]);
  if (!index || ReadExactAt(indexFile_.file, 0, index.get(), bytes) != de::kOk) return;
  std::array<std::uint32_t, kBoards + 1> live{};
  std::uint32_t total = 0;
  for (std::int64_t r = 0; r < records; ++r) {
    const IndexRecord record = DecodeIndexRecord(index.get() + r * static_cast<std::int64_t>(kIndexSize));
    if (!record.IsLive()) continue;
    ++total;
    if (BoardInRange(record.board)) ++live[record.board];
  }
  if (InfoWord(kInfoMessageCount) != total + 1) return;
  std::uint16_t board = 0;
  for (std::uint16_t b = 1; b <= kBoards; ++b) {
    const std::uint32_t counted = InfoWord(BoardCountOffset(b));
    if (counted == live[b]) continue;
    if (counted != live[b] + 1 || board != 0) return;
    board = b;
  }
  if (board == 0) return;
  // The removed records of the board; at most one of them is unfinished.
  std::uint8_t cleared[kNameIndexSize];
  EncodeNameEntry(kDeletedEntry, cleared);
  std::int64_t unfinished = -1;
  bool removedThere = false;
  for (std::int64_t r = 0; r < records; ++r) {
    const IndexRecord record = DecodeIndexRecord(index.get() + r * static_cast<std::int64_t>(kIndexSize));
    if (record.IsLive() || record.board != board) continue;
    removedThere = true;
    std::uint8_t header[kHeaderSize];
    std::uint8_t name[kNameIndexSize];
    if (ReadExactAt(headerFile_.file, r * static_cast<std::int64_t>(kHeaderSize), header, kHeaderSize) != de::kOk ||
        ReadExactAt(nameIndexFile_.file, r * static_cast<std::int64_t>(kNameIndexSize), name, kNameIndexSize) !=
            de::kOk) {
      return;
    }
    if ((header[kHdrMessageFlags] & kMsgDeleted) != 0 && std::equal(name, name + kNameIndexSize, cleared)) continue;
    // Our removals are of numbers we gave out: 65,535 never is one.
    const std::uint16_t number = GetU16(header, kHdrNumber);
    if (unfinished >= 0 || number == kRemovedNumber || number > InfoWord(kInfoHighest)) return;
    unfinished = r;
  }
  if (!removedThere) return;
  if (unfinished >= 0) {
    std::uint8_t flags = 0;
    const std::int64_t at = unfinished * static_cast<std::int64_t>(kHeaderSize) + kHdrMessageFlags;
    if (ReadExactAt(headerFile_.file, at, &flags, 1) != de::kOk) return;
    flags |= kMsgDeleted;
    if (change_.Put(headerFile_.file, at, &flags, 1) != de::kOk ||
        change_.Put(nameIndexFile_.file, unfinished * static_cast<std::int64_t>(kNameIndexSize), cleared,
                    kNameIndexSize) != de::kOk) {
      return;
    }
  }
  const auto before = info_;
  SetInfoWord(kInfoMessageCount, static_cast<std::uint16_t>(total));
  SetInfoWord(BoardCountOffset(board), static_cast<std::uint16_t>(live[board]));
  if (WriteInfo() != de::kOk) info_ = before;
}

// The open files hold a whole base, measured through their handles.
bool HudsonBase::OpenFilesAgree() {
  std::int64_t info = 0, headers = 0, index = 0, names = 0;
  return change_.lengths.LengthOf(headerFile_.file, headers) == de::kOk &&
         change_.lengths.LengthOf(indexFile_.file, index) == de::kOk &&
         change_.lengths.LengthOf(nameIndexFile_.file, names) == de::kOk &&
         ByteLength(infoFile_.file, info) == de::kOk && SizesAgree(info, headers, index, names);
}

// The files are looked at through their handles once open: each name is
// looked up once.
constexpr int kLooksBeforeLock = 8;
std::uint16_t HudsonBase::OpenBase() {
  const CheckedOnReturn checked(*this);
  if (isOpen_) return de::kOk;
  std::uint16_t status = UsablePath();
  if (status != de::kOk) return status;
  lock_.Forget();
  // A pack cut short in its switch is finished before any file is opened
  // (the journal lies in the base folder; the board number is left out).
  status = FinishPack('H', "000" + path_);
  if (status != de::kOk) return status;
  int missing = 0;
  status = OpenFiles(missing);
  // No file of the base, or only some of them, all empty: none holds a
  // message (a create cut short leaves that), and the base is finished.
  if ((missing > 0 || (status == de::kOk && !OpenFilesAgree())) && HoldsNothing()) {
    CloseFiles();
    status = FinishBase(false);
    if (status == de::kOk) status = OpenFiles(missing);
  }
  const bool partial = missing > 0 && missing < 5;
  // A save in progress elsewhere writes its records within microseconds:
  // measuring again spares the locks, which busy writers may hold for long.
  bool check = !partial && status == de::kOk;
  for (int look = 0; check && look < kLooksBeforeLock; ++look) check = !OpenFilesAgree();
  // Counts that disagree may be another writer's save half done: they are
  // measured again once no writer of either kind holds the base. A reader
  // changes nothing: a save cut short before its index record is left for
  // the next change to put right, and the base opens, its index telling
  // what is there.
  if (partial || check) {
    bool usable = false;
    const auto info = info_;
    if (status == de::kOk && LockBytes() == de::kOk) {
      std::int64_t records = 0;
      usable = OpenFilesAgree() || (ReadInfo() == de::kOk && HeaderWithoutIndex(records));
      ReleaseBytes();
    }
    if (!usable) {
      info_ = info;
      CloseFiles();
      status = kBaseInconsistent;
    }
  }
  if (status == de::kOk && ReadInfo() != de::kOk) {
    status = de::kInvalidFunction;
    CloseFiles();
  }
  isOpen_ = status == de::kOk;
  countsChecked_ = false;
  change_.lengths.Release();
  textLengthSeen_ = -1;
  leftWhole_.known = false;
  commitPending_ = false;
  ForgetOrder();
  return status;
}

std::uint16_t HudsonBase::CloseBase() {
  const CheckedOnReturn checked(*this);
  if (!isOpen_) return de::kOk;
  std::uint16_t first = CommitPending();
  for (RecordFile* file : {&indexFile_, &nameIndexFile_, &textFile_, &headerFile_, &infoFile_}) {
    const std::uint16_t closed = CloseIfOpen(file->file);
    if (first == de::kOk) first = closed;
  }
  lock_.Forget();  // the lock went with the handle
  change_.lengths.Release();
  isOpen_ = false;
  return first;
}

// Every file of the base missing or empty.
bool HudsonBase::HoldsNothing() {
  for (std::string_view name : {kIndexName, kNameIndexName, kHeaderName, kTextName, kInfoName}) {
    if (SizeByName(FileName(name)) > 0) return false;
  }
  return true;
}

// Makes the missing files of a base whose record files hold nothing and
// writes a new information record, under both locks on MSGINFO.BBS (made
// first where missing, never cut), the files measured again under them: a
// writer that finished the base meanwhile may have saved into it. Over an
// information record (`overRecord`, as CreateBase does) the record files
// alone must be empty; otherwise MSGINFO.BBS too, and a base found holding
// something is left as it is (0: the open then takes it as it is).
std::uint16_t HudsonBase::FinishBase(bool overRecord) {
  if (!path_.empty() && !MakePath(path_)) return de::kInvalidFunction;
  const std::string infoName = FileName(kInfoName);
  std::uint16_t status = CreateShared(infoFile_.file, infoName, Retry::kWhileDenied);
  if (status == de::kFileExists) {
    status = OpenShared(infoFile_.file, infoName, platform::kOpenReadWriteDenyNone, Retry::kWhileDenied);
  }
  if (status != de::kOk) return status;
  status = WriteNewInfo(overRecord);
  const std::uint16_t closed = CloseIfOpen(infoFile_.file);
  return status != de::kOk ? status : closed;
}

// FinishBase's change, under both locks on the MSGINFO.BBS just opened.
std::uint16_t HudsonBase::WriteNewInfo(bool overRecord) {
  std::uint16_t lockStatus = de::kOk;
  LockingBy bytes([&] { return (lockStatus = LockBytes()) == de::kOk; }, [this] { ReleaseBytes(); });
  OwnChange change(bytes, {&infoFile_.file});
  if (!change.scope.Locked()) return lockStatus;
  std::uint16_t status = change.scope.Begin();
  if (status != de::kOk) return status;
  const std::int64_t infoLength = change.journal.LengthBefore(infoFile_.file);
  bool empty = overRecord || infoLength == 0;
  for (std::string_view name : {kIndexName, kNameIndexName, kHeaderName, kTextName}) {
    if (SizeByName(FileName(name)) > 0) empty = false;
  }
  std::array<std::uint8_t, kInfoSize> fresh{};
  PutU16(fresh.data(), kInfoLowest, 1);
  if (!empty) status = overRecord ? status::kBaseHoldsMessages : de::kOk;
  for (std::string_view name : {kIndexName, kNameIndexName, kHeaderName, kTextName}) {
    if (!empty || status != de::kOk) break;
    BaseFile file;
    status = CreateShared(file, FileName(name), Retry::kWhileDenied);
    if (status == de::kFileExists) status = de::kOk;
    const std::uint16_t closed = file.IsOpen() ? CloseIfOpen(file) : de::kOk;
    if (status == de::kOk) status = closed;
  }
  if (empty && status == de::kOk) status = change.journal.Put(infoFile_.file, 0, fresh.data(), kInfoSize);
  if (empty && status == de::kOk && infoLength > static_cast<std::int64_t>(kInfoSize))
    status = change.journal.Cut(infoFile_.file, kInfoSize);
  if (empty && status == de::kOk) status = CommitFile(infoFile_.file);
  if (status != de::kOk) return status;
  if (empty) info_ = fresh;
  change.scope.Commit();
  return status;
}

// A new base over one that holds messages would lose every board, so a
// base whose record files hold records is left alone; one that a create
// cut short left is finished.
std::uint16_t HudsonBase::CreateBase(std::uint16_t, std::uint16_t) {
  const CheckedOnReturn checked(*this);
  std::uint16_t status = UsablePath();
  if (status != de::kOk) return status;
  for (std::string_view name : {kIndexName, kNameIndexName, kHeaderName, kTextName}) {
    if (SizeByName(FileName(name)) > 0) return status::kBaseHoldsMessages;
  }
  return FinishBase(true);
}

bool HudsonBase::BaseExists() { return CheckFiles() != 1; }

// Both kinds of lock on the one handle of MSGINFO.BBS, the byte range first
// and then the whole file: other Hudson writers on Linux take only the
// whole-file lock, which the kernel keeps apart from the byte range, and on
// NFS a whole-file lock of another handle of ours would meet our own range.
std::uint16_t HudsonBase::LockBytes() {
  std::uint16_t status = LockRange(infoFile_.file, kLockOffset, kLockLength);
  if (status != de::kOk) return status;
  status = LockWholeFile(infoFile_.file);
  if (status != de::kOk) {
    if (UnlockRange(infoFile_.file, kLockOffset, kLockLength) != de::kOk) ReopenInfo();
    return status;
  }
  change_.lengths.Hold();
  return status;
}

// A lock that will not go goes with its handle: one left held would shut
// every other writer out for as long as this object keeps the base open.
void HudsonBase::ReopenInfo() {
  CloseIfOpen(infoFile_.file);
  OpenShared(infoFile_.file, FileName(kInfoName), platform::kOpenReadWriteDenyNone, Retry::kWhileDenied);
}

// In the reverse order of taking.
void HudsonBase::ReleaseBytes() {
  change_.lengths.Release();
  if (UnlockWholeFile(infoFile_.file) == de::kOk && UnlockRange(infoFile_.file, kLockOffset, kLockLength) == de::kOk) {
    return;
  }
  ReopenInfo();
}

// What changes cut short left, put right as one change inside the lock
// being taken. Each repair is made again by the next lock holder if it
// fails midway, so what a failed one wrote stays.
void HudsonBase::Repair() {
  ChangeScope scope(change_, ChangeScope::InsideLock::kTaken);
  scope.BeginOverwrite();
  RepairTornSave();
  if (!countsChecked_) RepairTornRemoval();
  countsChecked_ = true;
  scope.Commit();
}

// The counters are read again under the lock; if that fails the bytes go.
bool HudsonBase::LockBase() {
  const CheckedOnReturn checked(*this);
  if (!isOpen_) return false;
  return lock_.Lock([this] {
    if (LockBytes() != de::kOk) return false;
    if (ReadInfo() == de::kOk) {
      Repair();
      return true;
    }
    ReleaseBytes();
    return false;
  });
}

// The answer tells a failed write of the info record too: counters that
// did not reach the file would hand out the same numbers again.
bool HudsonBase::UnlockBase() {
  const CheckedOnReturn checked(*this);
  if (!lock_.Held()) return true;
  return lock_.Unlock([this] { return WriteInfo() == de::kOk && CommitPending() == de::kOk; },
                      [this] {
                        ReleaseBytes();
                        return true;
                      });
}

void HudsonBase::NoteLeftWhole() {
  leftWhole_.known = change_.lengths.LengthOf(indexFile_.file, leftWhole_.index) == de::kOk &&
                     change_.lengths.LengthOf(nameIndexFile_.file, leftWhole_.names) == de::kOk &&
                     change_.lengths.LengthOf(headerFile_.file, leftWhole_.headers) == de::kOk;
  leftWhole_.info = info_;
}

// Every file the saves since the caller's LockBase wrote.
std::uint16_t HudsonBase::CommitPending() {
  if (!commitPending_) return de::kOk;
  commitPending_ = false;
  std::uint16_t first = de::kOk;
  for (RecordFile* file : {&textFile_, &headerFile_, &nameIndexFile_, &indexFile_, &infoFile_}) {
    const std::uint16_t status = CommitFile(file->file);
    if (first == de::kOk) first = status;
  }
  return first;
}

std::uint16_t HudsonBase::InfoWord(std::size_t offset) const { return GetU16(info_.data(), offset); }
void HudsonBase::SetInfoWord(std::size_t offset, std::uint16_t value) { PutU16(info_.data(), offset, value); }

std::int32_t HudsonBase::GetHighestNumber() { return InfoWord(kInfoHighest); }
// The lowest number the index holds: other software leaves the word of the
// information record at 0, and removals leave it behind. Without a live
// record (or a base open) the word answers, and 1 for a word of 0.
std::int32_t HudsonBase::GetLowestNumber() {
  const CheckedOnReturn checked(*this);
  std::int32_t lowest = std::numeric_limits<std::int32_t>::max();
  std::uint8_t bytes[kChunkRecords * kIndexSize];
  for (std::int64_t offset = 0; isOpen_;) {
    std::uint32_t done = 0;
    const std::uint32_t records =
        ReadSomeAt(indexFile_.file, offset, bytes, sizeof bytes, done) == de::kOk ? done / kIndexSize : 0;
    if (records == 0) break;
    for (std::uint32_t i = 0; i < records; ++i) {
      const IndexRecord record = DecodeIndexRecord(bytes + i * kIndexSize);
      if (record.IsLive()) lowest = std::min<std::int32_t>(lowest, record.number);
    }
    offset += static_cast<std::int64_t>(records) * kIndexSize;
  }
  if (lowest != std::numeric_limits<std::int32_t>::max()) return lowest;
  return std::max<std::int32_t>(InfoWord(kInfoLowest), 1);
}
std::uint16_t HudsonBase::GetMessageCount() { return InfoWord(kInfoMessageCount); }
std::uint16_t HudsonBase::GetInfoLowNumber() { return InfoWord(kInfoLowest); }

// From the file, so that what other programs saved since the open counts.
bool HudsonBase::ReadBoardCounts(BoardTable& counts) {
  counts.fill(0);
  std::array<std::uint8_t, kInfoSize> bytes{};
  if (ReadFromFile(FileName(kInfoName), bytes.data(), kInfoSize) != de::kOk) return false;
  for (std::uint16_t board = 1; board <= kBoards; ++board)
    counts[board - 1u] = GetU16(bytes.data(), BoardCountOffset(board));
  return true;
}

std::int32_t HudsonBase::CountActive() {
  const CheckedOnReturn checked(*this);
  BoardTable counts{};
  if (!BoardInRange(board_) || !ReadBoardCounts(counts)) return 0;
  return counts[board_ - 1u];
}

std::uint16_t HudsonBase::CountIndexRecords() {
  if (path_.empty()) return 0;
  const std::int32_t size = SizeByName(FileName(kIndexName));
  return static_cast<std::uint16_t>(std::max(size, 0) / static_cast<std::int32_t>(kIndexSize));
}

namespace {

// The offset of a user's record, or -1 when the user is negative or the
// record would lie past what a DOS file offset can reach.
std::int64_t LastReadOffset(std::int32_t user) {
  if (user < 0) return -1;
  const std::int64_t end = (static_cast<std::int64_t>(user) + 1) * static_cast<std::int64_t>(kLastReadSize);
  if (end > std::numeric_limits<std::int32_t>::max()) return -1;
  return end - static_cast<std::int64_t>(kLastReadSize);
}

}  // namespace

void HudsonBase::ReadLastReadRecord(std::int32_t user, LastReadRecord& record) {
  record.fill(0);
  const std::int64_t offset = LastReadOffset(user);
  if (offset < 0 || SizeByName(LastReadName()) < offset + static_cast<std::int64_t>(kLastReadSize)) return;
  LastReadRecord bytes{};
  lastStatus_ = ReadFromFile(LastReadName(), bytes.data(), kLastReadSize, static_cast<std::int32_t>(offset));
  if (lastStatus_ == de::kOk) record = bytes;
}

std::int32_t HudsonBase::LoadLastRead(std::int32_t user) {
  const CheckedOnReturn checked(*this);
  lastStatus_ = de::kOk;
  if (!BoardInRange(board_)) return 0;
  LastReadRecord record{};
  ReadLastReadRecord(user, record);
  return GetU16(record.data(), 2 * (static_cast<std::size_t>(board_) - 1));
}

// Only this board's word is written back: the rest of the record may be
// changing under another program.
void HudsonBase::StoreLastRead(std::int32_t user, std::int32_t number) {
  const CheckedOnReturn checked(*this);
  lastStatus_ = de::kOk;
  const std::int64_t offset = LastReadOffset(user);
  if (!BoardInRange(board_) || offset < 0) return;
  const std::string name = LastReadName();
  const auto end = static_cast<std::int32_t>(offset + static_cast<std::int64_t>(kLastReadSize));
  if (SizeByName(name) < end) lastStatus_ = ExtendFile(name, end);
  LastReadRecord record{};
  if (lastStatus_ == de::kOk) {
    lastStatus_ = ReadFromFile(name, record.data(), kLastReadSize, static_cast<std::int32_t>(offset));
  }
  if (lastStatus_ != de::kOk) return;
  std::uint8_t word[2];
  PutU16(word, 0, static_cast<std::uint16_t>(number));
  const auto at = static_cast<std::int32_t>(offset + 2 * (static_cast<std::int64_t>(board_) - 1));
  lastStatus_ = WriteToFile(name, word, sizeof word, at);
}

std::uint16_t HudsonBase::MoveFilesToRecord(std::uint16_t record) {
  if (!isOpen_) return de::kInvalidHandle;
  for (RecordFile* file : {&indexFile_, &nameIndexFile_, &headerFile_}) {
    file->position = static_cast<std::int64_t>(record) * file->recordSize;
  }
  return de::kOk;
}

std::string HudsonBase::ExportListName(std::string_view name) const {
  return InFolder(HudsonModuleSettings().exportListDir, path_, name);
}

std::uint16_t HudsonBase::AppendExportEntry(std::string_view fileName, std::uint16_t record) {
  const std::string name = ExportListName(fileName);
  BaseFile file;
  // A list that another program makes between the search and the creation
  // is opened as it is.
  std::uint16_t status = FileFound(name) ? de::kFileExists : CreateShared(file, name, Retry::kWhileDenied);
  if (status == de::kFileExists) status = OpenShared(file, name, platform::kOpenReadWriteDenyNone, Retry::kWhileDenied);
  std::int64_t length = 0;
  if (status == de::kOk) status = ByteLength(file, length);
  std::uint8_t entry[kExportEntrySize];
  PutU16(entry, 0, record);
  // A torn entry at the end is written over, so that every entry stays whole.
  const std::int64_t end = length / static_cast<std::int64_t>(kExportEntrySize) * kExportEntrySize;
  if (status == de::kOk) status = WriteAt(file, end, entry, sizeof entry);
  const std::uint16_t closed = file.IsOpen() ? CloseIfOpen(file) : de::kOk;
  return status != de::kOk ? status : closed;
}

// Index records of a board outside 1 to 200 have no place in the table.
void HudsonBase::FindBoardHighs(BoardTable& table) {
  table.fill(0);
  BaseFile file;
  lastStatus_ = OpenShared(file, path_ + "MsgIdx.Bbs", platform::kOpenReadDenyNone, Retry::kWhileDenied);
  if (lastStatus_ != de::kOk) return;
  std::uint8_t bytes[kChunkRecords * kIndexSize];
  for (std::int64_t offset = 0;;) {
    std::uint32_t done = 0;
    lastStatus_ = ReadSomeAt(file, offset, bytes, sizeof bytes, done);
    const std::uint32_t records = done / kIndexSize;
    if (lastStatus_ != de::kOk || records == 0) break;
    for (std::uint32_t i = 0; i < records; ++i) {
      const IndexRecord record = DecodeIndexRecord(bytes + i * kIndexSize);
      if (!record.IsLive() || !BoardInRange(record.board)) continue;
      std::uint16_t& high = table[record.board - 1u];
      high = std::max(high, record.number);
    }
    offset += static_cast<std::int64_t>(records) * kIndexSize;
  }
  CloseIfOpen(file);
}

BaseDescription HudsonBase::Describe() {
  BaseDescription description;
  description.longestPath = kMaxBasePath;
  if (!BoardInRange(board_)) return description;
  for (std::string_view name : {kInfoName, kIndexName, kNameIndexName, kHeaderName, kTextName}) {
    AddFilesFound(FileName(name), true, description.files);
  }
  for (std::string_view name : {kEchoListName, kNetListName, kLastReadName}) {
    AddFilesFound(FileName(name), false, description.files);
  }
  BoardTable counts{};
  if (!ReadBoardCounts(counts)) return description;
  for (int board = 1; board <= kBoards; ++board) {
    const std::uint16_t count = counts[static_cast<std::size_t>(board - 1)];
    if (count != 0) description.boardCounts.emplace_back(board, count);
  }
  return description;
}

// ---- invariants ---------------------------------------------------------------

const char* HudsonBase::CheckInvariants() const {
  if (change_.Open()) return "Hudson: no change is left open after an operation";
  if (change_.lengths.Holding() != lock_.Held())
    return "Hudson: the files' lengths are kept exactly while the lock is held";
  if (lock_.Held() && !isOpen_) return "Hudson: a lock is held only on an open base";
  if (place_ < kNoPlace || place_ > 0xFFFF) return "Hudson: the place is a record of the index or none";
  return nullptr;
}

}  // namespace msgbase
