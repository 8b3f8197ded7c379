// The base side of a Fido message directory: the folder, the number table,
// positioning, and the "LastRead" words.
#include "msgbase/fido/fido_base.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <vector>

#include "msgbase/base_pack_files.h"
#include "msgbase/change_scope.h"
#include "platform/dos_file.h"
#include "support/byte_layout.h"
#include "support/shared_file.h"
#include "support/text.h"

namespace msgbase {

namespace de = platform::dos_error;
using namespace fido;
using namespace support;

FidoBase::FidoBase() = default;

FidoBase::~FidoBase() {
  if (messageOpen_) CloseMessage();
  DiscardTemp();
}

void FidoBase::SetBasePath(const std::string& path) {
  const CheckedOnReturn checked(*this);
  path_ = Slice(path, 0, kMaxBasePath);
  EnsureBackslash(path_);
  savedNumber_ = 0;
  tempFolder_ = FolderOfPath(path_);
  // What was noted of another folder is of no use here until the next listing.
  watch_.Disarm();
  watchTried_ = true;
}

bool FidoBase::IsMember(std::int32_t number) const {
  if (number < 1 || number > kHighestNumber) return false;
  return (table_[static_cast<std::size_t>(number) / 8] >> (number % 8)) & 1;
}

void FidoBase::SetMember(std::int32_t number, bool on) {
  if (number < 1 || number > kHighestNumber) return;
  std::uint8_t& byte = table_[static_cast<std::size_t>(number) / 8];
  const auto bit = static_cast<std::uint8_t>(1u << (number % 8));
  byte = on ? static_cast<std::uint8_t>(byte | bit) : static_cast<std::uint8_t>(byte & ~bit);
  if (on) {
    highest_ = std::max(highest_, number);
  } else {
    names_.erase(number);
    if (number == highest_) highest_ = HighestBelow(static_cast<std::size_t>(number) / 8 + 1);
  }
}

// Empty stretches of the table are passed eight bytes at a time; only the
// removal of the highest member asks, and only from there down.
std::int32_t FidoBase::HighestBelow(std::size_t end) const {
  std::size_t i = std::min(end, table_.size());
  while (i >= sizeof(std::uint64_t)) {
    std::uint64_t word = 0;
    std::memcpy(&word, table_.data() + i - sizeof word, sizeof word);
    if (word != 0) break;
    i -= sizeof word;
  }
  while (i-- > 0) {
    if (table_[i] != 0) return static_cast<std::int32_t>(i * 8 + 7 - std::countl_zero(table_[i]));
  }
  return 0;
}

void FidoBase::ClearTable() {
  table_.fill(0);
  names_.clear();
  highest_ = 0;
}

namespace {

// A save spells the extension so (a name without letters gets it in lower
// case), so that the host finds the file without a search in another case.
constexpr std::string_view kSavedExtension = ".msg";

// The saved name of `number` after what `to` holds.
void AppendSavedName(std::string& to, std::int32_t number) {
  char digits[16];
  const auto made = std::to_chars(digits, digits + sizeof digits, number);
  to.append(digits, made.ptr).append(kSavedExtension);
}

}  // namespace

// The spelling a save leaves on disk; names spelt otherwise are kept in `names_`.
std::string FidoBase::SavedName(std::int32_t number) {
  std::string name;
  AppendSavedName(name, number);
  return name;
}

// Made in one string: a reader asks for one per message.
std::string FidoBase::FileOf(std::int32_t number) const {
  const auto found = names_.find(number);
  if (found != names_.end()) return found->second;
  std::string name;
  name.reserve(path_.size() + 16);
  name.append(path_);
  AppendSavedName(name, number);
  return name;
}

namespace {

// N.msg as a save spells it: no leading zero, the extension in lower case.
bool IsSavedSpelling(std::string_view name) {
  const std::size_t dot = name.find('.');
  return dot != std::string_view::npos && name.front() != '0' && name.substr(dot) == kSavedExtension;
}

}  // namespace

// Hidden and system entries and folders are not seen; of two names for one
// number the first in byte order counts, whatever order the folder lists
// them in. The listing's status: 3 when there is no folder, 18 when it
// holds no message.
std::uint16_t FidoBase::RebuildTable() {
  ClearTable();
  // A watch already armed hears from now on; else the folder's moment is
  // noted, and the first save arms one (an open that never saves costs a
  // look at the folder, not a watch).
  if (watch_.Armed()) {
    watch_.Settle();
  } else {
    watch_.NoteListing(TempFolder());
    watchTried_ = false;
  }
  std::vector<std::string> found;
  const std::uint16_t status = platform::FindFileNames(path_ + "*.MSG", found);
  if (status != de::kOk && status != de::kNoMoreFiles) {
    watch_.Disarm();
    watchTried_ = true;
  }
  for (const std::string& name : found) {
    const std::int32_t number = NumberOfName(name);
    if (number == 0) continue;
    if (IsMember(number)) {
      const auto known = names_.find(number);
      const std::string kept = known != names_.end() ? known->second.substr(path_.size()) : SavedName(number);
      if (name >= kept) continue;
    }
    SetMember(number, true);
    if (IsSavedSpelling(name)) {
      names_.erase(number);
    } else {
      names_[number] = path_ + name;
    }
  }
  return status;
}

// A folder that could be listed exists; only another failure asks again.
std::uint16_t FidoBase::OpenBase() {
  const CheckedOnReturn checked(*this);
  // A renumber cut short in its switch is finished before the listing.
  if (const std::uint16_t packed = FinishPack('F', path_); packed != de::kOk && packed != de::kPathNotFound) {
    return packed;
  }
  const std::uint16_t listed = RebuildTable();
  current_ = 0;
  pastLast_ = false;
  if (listed == de::kOk || listed == de::kNoMoreFiles) return de::kOk;
  if (listed == de::kPathNotFound || !BaseExists()) return kFolderMissing;
  // A folder that is there but could not be read is no empty area: an empty
  // table answered with 0 would reset its pointer to 0.
  return listed == de::kFileNotFound ? de::kOk : listed;
}

// The base folder without its last separator, so that the temporary file's
// folder is looked at in one step when it is on disk as written.
std::string FidoBase::FolderOfPath(const std::string& path) {
  std::string folder = path;
  if (folder.size() > 1 && IsSeparator(folder.back())) {
    folder.pop_back();
    if (folder.back() == ':' || IsSeparator(folder.back())) folder = path;
  }
  return folder;
}

// The watch is given back: the user's watches are few.
std::uint16_t FidoBase::CloseBase() {
  const CheckedOnReturn checked(*this);
  watch_.Disarm();
  return de::kOk;
}

std::uint16_t FidoBase::CreateBase(std::uint16_t, std::uint16_t) {
  const CheckedOnReturn checked(*this);
  return MakePath(path_) && BaseExists() ? de::kOk : 1;
}

// The folder itself is asked for: a look for its "Nul" device would try
// every spelling of that name first.
bool FidoBase::BaseExists() { return platform::DirectoryExists(path_.empty() ? std::string_view(".") : path_); }

// Kept by every change of the table: every save asks for it.
std::int32_t FidoBase::GetHighestNumber() { return highest_; }

std::int32_t FidoBase::CountActive() {
  const CheckedOnReturn checked(*this);
  std::int32_t count = 0;
  for (std::uint8_t byte : table_) count += std::popcount(byte);
  return count;
}

void FidoBase::GoToNumber(std::int32_t number) {
  const CheckedOnReturn checked(*this);
  current_ = number < 1 ? 0 : std::min(number, kHighestNumber + 1) - 1;
  GoNext();
}

// Whole empty bytes of the table are passed in one step. Run off the end,
// the walk is after the last message, where GoPrevious finds it again.
void FidoBase::GoNext() {
  const CheckedOnReturn checked(*this);
  pastLast_ = false;
  std::int32_t n = current_ + 1;
  while (n <= kHighestNumber) {
    if (n % 8 == 0 && table_[static_cast<std::size_t>(n) / 8] == 0) {
      n += 8;
      continue;
    }
    if (IsMember(n)) {
      current_ = n;
      return;
    }
    ++n;
  }
  current_ = 0;
  pastLast_ = true;
}

void FidoBase::GoPrevious() {
  const CheckedOnReturn checked(*this);
  if (current_ == 0 && pastLast_) current_ = kHighestNumber + 1;
  pastLast_ = false;
  std::int32_t n = std::min(current_, kHighestNumber + 1) - 1;
  while (n > 0) {
    if (n % 8 == 7 && table_[static_cast<std::size_t>(n) / 8] == 0) {
      n -= 8;
      continue;
    }
    if (IsMember(n)) break;
    --n;
  }
  current_ = n > 0 ? n : 0;
}

bool FidoBase::OnMessage() { return current_ != 0; }
std::int32_t FidoBase::GetNumber() { return current_; }
std::int32_t FidoBase::GetPlace() { return GetNumber(); }
void FidoBase::SetPlace(std::int32_t place) {
  const CheckedOnReturn checked(*this);
  current_ = place;
  pastLast_ = false;
}
void FidoBase::SetDefaultZone(std::uint16_t zone) { defaultZone_ = zone; }

namespace {

constexpr std::size_t kLastReadWord = 2;

// The user's word of "LastRead", in 64 bits: 2 × user passes the signed range.
bool LastReadOffset(std::int32_t user, std::int64_t& offset) {
  if (user < 0) return false;
  offset = static_cast<std::int64_t>(user) * kLastReadWord;
  return true;
}

}  // namespace

std::int32_t FidoBase::LoadLastRead(std::int32_t user) {
  const CheckedOnReturn checked(*this);
  std::int64_t offset = 0;
  if (!LastReadOffset(user, offset)) {
    lastStatus_ = de::kInvalidParameter;
    return 0;
  }
  BaseFile file;
  lastStatus_ = OpenShared(file, path_ + "LastRead", platform::kOpenReadDenyNone, Retry::kWhileDenied);
  if (lastStatus_ != de::kOk) {
    if (lastStatus_ == de::kFileNotFound) lastStatus_ = de::kOk;  // nobody has read anything yet
    return 0;
  }
  std::uint8_t word[kLastReadWord] = {};
  std::uint32_t done = 0;
  std::uint16_t status = ReadSomeAt(file, offset, word, sizeof word, done);
  const std::uint16_t closed = CloseIfOpen(file);
  lastStatus_ = status != de::kOk ? status : closed;
  return status == de::kOk && done == sizeof word ? GetU16(word, 0) : 0;
}

// A file too short for the user grows with zeros up to and including the
// user's word; the word of a user already there must read back first.
void FidoBase::StoreLastRead(std::int32_t user, std::int32_t number) {
  const CheckedOnReturn checked(*this);
  std::int64_t offset = 0;
  if (!LastReadOffset(user, offset)) {
    lastStatus_ = de::kInvalidParameter;
    return;
  }
  const std::string name = path_ + "LastRead";
  lastStatus_ = WriteToFile(name, nullptr, 0);
  if (lastStatus_ != de::kOk) return;
  BaseFile file;
  lastStatus_ = OpenShared(file, name, platform::kOpenReadWriteDenyNone, Retry::kWhileDenied);
  if (lastStatus_ != de::kOk) return;
  std::uint16_t status = de::kOk;
  {
    // No lock, as other programs write the file; a failed write puts back
    // the word it replaced.
    NoLocking none;
    OwnChange change(none, {});
    std::int64_t length = 0;
    status = change.scope.BeginOverwrite();
    if (status == de::kOk) status = ByteLength(file, length);
    std::uint8_t word[kLastReadWord] = {};
    if (status == de::kOk && length >= offset + static_cast<std::int64_t>(kLastReadWord)) {
      status = ReadExactAt(file, offset, word, sizeof word);
    }
    if (status == de::kOk) {
      const std::array<std::uint8_t, kLastReadWord> old = std::to_array(word);
      PutU16(word, 0, static_cast<std::uint16_t>(number));
      status = change.journal.Put(file, offset, word, sizeof word,
                                  length >= offset + static_cast<std::int64_t>(kLastReadWord) ? old.data() : nullptr);
    }
    if (status == de::kOk) change.scope.Commit();
  }
  const std::uint16_t closed = CloseIfOpen(file);
  lastStatus_ = status != de::kOk ? status : closed;
}

BaseDescription FidoBase::Describe() {
  BaseDescription description;
  description.longestPath = kMaxBasePath;
  if (path_.empty()) return description;
  std::vector<BaseDescription::File> messages;
  AddFilesFound(path_ + "*.MSG", true, messages);
  description.messageFiles = static_cast<std::int32_t>(messages.size());
  AddFilesFound(path_ + "LASTREAD", false, description.files);
  return description;
}

// ---- invariants ---------------------------------------------------------------

const char* FidoBase::CheckInvariants() const {
  if (highest_ < 0 || highest_ > fido::kHighestNumber)
    return "Fido: the highest number is 0 or a number a file can bear";
  if (highest_ > 0 && !IsMember(highest_)) return "Fido: the highest number is a member of the table";
  if (pastLast_ && current_ != 0) return "Fido: a walk that ran off the end stands on no message";
  if (messageOpen_ && openNumber_ <= 0) return "Fido: the reader holds a numbered message's file";
  return nullptr;
}

}  // namespace msgbase
