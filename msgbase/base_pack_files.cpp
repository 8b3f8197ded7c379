/*
 * Builds the new files of a pack beside the old ones and switches between the sets through a text
 * journal of tab-separated lines. PackSwitch logs each new file under "building" before making it;
 * Commit syncs the files and renames a "commit" journal over the first. FinishPack, called by
 * Commit, by Begin and by an open of the base, then carries out the lines and deletes the journal.
 * Until that rename a failure drops the new files; after it the journal must stay until its steps
 * are done.
 */
#include "msgbase/base_pack_files.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <string_view>

#include "msgbase/status.h"
#include "platform/clock.h"
#include "platform/dos_file.h"
#include "platform/open_elsewhere.h"
#include "support/dates.h"
#include "support/text.h"

namespace msgbase {

namespace de = platform::dos_error;
using support::BaseFile;

namespace {

// Reads and writes take a 32-bit count, so long runs go in pieces of 16 MiB; PackWriter gathers
// shorter pieces until it has 1 MiB.
constexpr std::uint32_t kReadChunk = 1u << 24;
constexpr std::size_t kWriteChunk = 1u << 20;
constexpr std::string_view kBuilding = "building";
constexpr std::string_view kCommit = "commit";
constexpr std::string_view kEnd = "end";

std::vector<std::string> Fields(std::string_view line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  // The turn at line.size() closes the last field. An empty line thus gives one empty field, so
  // fields[0] can be read without a check.
  for (std::size_t at = 0; at <= line.size(); ++at) {
    if (at == line.size() || line[at] == '\t') {
      fields.emplace_back(line.substr(start, at - start));
      start = at + 1;
    }
  }
  return fields;
}

// Text after the last newline is dropped: a line cut while being written does not count, and a
// last line "end" was written whole.
std::vector<std::string> Lines(const FileBytes& bytes) {
  std::vector<std::string> lines;
  std::string line;
  for (std::uint8_t byte : bytes) {
    if (byte == '\n') {
      lines.push_back(std::move(line));
      line.clear();
    } else {
      line.push_back(static_cast<char>(byte));
    }
  }
  return lines;
}

// Takes digits only, as the journal writes them, without a check: "64" goes 6, then 64. Empty text
// gives 0.
std::uint64_t NumberOf(const std::string& text) {
  std::uint64_t value = 0;
  for (char ch : text) value = value * 10 + static_cast<std::uint64_t>(ch - '0');
  return value;
}

// A removal is carried out only on the file the journal saw: after the
// switch a writer may have saved a new message under that name.
std::uint16_t RemoveIfSame(const std::string& name, std::uint64_t device, std::uint64_t inode) {
  platform::FileIdentity now;
  // A name that no longer answers counts as removed, so that a second run of the journal passes
  // over it.
  if (platform::GetFileIdentity(name, now) != de::kOk) return de::kOk;
  if (now.device != device || now.inode != inode) return de::kOk;
  const std::uint16_t status = platform::DeleteFile(name);
  return status == de::kFileNotFound ? de::kOk : status;
}

// The steps of a committed journal, each of which may have been done before.
// The folders are synced once, after their renames.
std::uint16_t CarryOut(const std::vector<std::string>& lines) {
  std::vector<std::string> folders;
  for (const std::string& line : lines) {
    const std::vector<std::string> fields = Fields(line);
    if (fields[0] == "replace" && fields.size() == 3) {
      const std::uint16_t status = platform::ReplaceFileUnsynced(fields[1], fields[2]);
      if (status == de::kOk) {
        const std::string folder(platform::DirectoryPart(fields[2]));
        if (std::find(folders.begin(), folders.end(), folder) == folders.end()) folders.push_back(folder);
      }
      // File not found means that an earlier run has already moved the new file to its final name;
      // any other failure stops here and keeps the journal for another try.
      if (status != de::kOk && status != de::kFileNotFound) return status;
    } else if (fields[0] == "remove" && fields.size() == 4) {
      if (const std::uint16_t status = RemoveIfSame(fields[1], NumberOf(fields[2]), NumberOf(fields[3]));
          status != de::kOk) {
        return status;
      }
    }
  }
  // Comes before FinishPack deletes the journal: the renames must be on disk before the record
  // that could repeat them goes.
  for (const std::string& folder : folders) platform::SyncFolderOf(folder + "x");
  return de::kOk;
}

}  // namespace

// Spelled one way whatever the base's spelling, so that every open looks
// for it with one look (a pack and an open may spell the base apart).
std::string PackJournalName(char kind, const std::string& basePath) {
  switch (kind) {
    case 'H':
      // The first three characters of a Hudson base path are not part of the folder; a path of
      // three or fewer gives an empty folder.
      return support::WithBackslash(basePath.size() > 3 ? basePath.substr(3) : std::string()) + "msgpack.pkj";
    case 'F':
      return support::WithBackslash(basePath) + "msgpack.pkj";
    default: {
      // Only the name part is put in lower case, the folder keeps its spelling: AREA gives
      // area.pkj in the same folder.
      const std::size_t folder = basePath.size() - platform::FileNamePart(basePath).size();
      std::string name = basePath.substr(folder);
      for (char& c : name) c = support::LowerChar(c);
      return basePath.substr(0, folder) + name + ".pkj";
    }
  }
}

std::uint16_t FinishPack(char kind, const std::string& basePath) {
  const std::string journal = PackJournalName(kind, basePath);
  if (!platform::MaybeExactFile(journal)) return de::kOk;
  FileBytes bytes;
  std::uint16_t status = ReadWholeFile(journal, bytes);
  if (status == de::kFileNotFound || status == de::kPathNotFound) return de::kOk;
  if (status != de::kOk) return status;
  std::vector<std::string> lines = Lines(bytes);
  // A pack still building: its files are opened once it is done, not the
  // old ones it is about to replace (a writer holding those would go on
  // writing into files no longer named). A journal of a pack that is gone
  // is left to the next pack.
  for (std::uint16_t tries = 0; !lines.empty() && lines.front() != kCommit; ++tries) {
    const std::vector<std::string> head = Fields(lines.front());
    const long pid = head.size() == 2 ? static_cast<long>(NumberOf(head[1])) : 0;
    // The wait ends with kOk, and the base opens as it stands, when the builder is this very
    // process, is gone, or outlasts the retries. Should the journal turn to "commit" during the
    // wait, the loop ends and the switch is carried out below.
    if (head[0] != kBuilding || pid == platform::ProcessNumber() || !platform::ProcessAlive(pid) ||
        tries >= support::RetryCount()) {
      return de::kOk;
    }
    platform::SleepMilliseconds(support::RetryDelay());
    status = ReadWholeFile(journal, bytes);
    if (status == de::kFileNotFound || status == de::kPathNotFound) return de::kOk;
    if (status != de::kOk) return status;
    lines = Lines(bytes);
  }
  // Without its closing line the list of steps may be incomplete, so none of it is carried out.
  if (lines.empty() || lines.back() != kEnd) return de::kOk;
  status = CarryOut(lines);
  if (status != de::kOk) return status;
  // Deleted only after every step worked. Not found here means that another process carried out
  // the same journal and deleted it first.
  status = platform::DeleteFile(journal);
  return status == de::kFileNotFound ? de::kOk : status;
}

std::int32_t DayOfPacked(std::uint32_t packed) {
  // The high word holds the date, and zero there means none. A high word of 0x5821 is 1 January
  // 2024: 44 years after 1980, month 1, day 1.
  if ((packed >> 16) == 0) return -1;
  const support::CalendarTime date = support::DosTimeToCalendar(packed);
  if (date.month < 1 || date.month > 12 || date.day < 1 || date.day > 31) return -1;
  return support::JulianDay(date);
}

std::uint16_t ReadWholeFile(const std::string& name, FileBytes& bytes) {
  bytes.clear();
  BaseFile file;
  std::int64_t length = 0;
  std::uint16_t status = support::OpenShared(file, name, platform::kOpenReadDenyNone, support::Retry::kOnce, length);
  if (status != de::kOk) return status;
  try {
    // The allocator of FileBytes leaves the new bytes unset; the loop below fills them, or cuts
    // the length to what was read.
    bytes.resize(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    support::CloseIfOpen(file);
    return status::kNoMemory;
  }
  for (std::int64_t at = 0; at < length && status == de::kOk;) {
    const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(kReadChunk, length - at));
    std::uint32_t done = 0;
    status = support::ReadSomeAt(file, at, bytes.data() + at, count, done);
    if (status == de::kOk && done == 0) {
      bytes.resize(static_cast<std::size_t>(at));  // cut by another program since the open
      break;
    }
    at += done;
  }
  const std::uint16_t closed = support::CloseIfOpen(file);
  // A failed read is reported before a failed close.
  return status != de::kOk ? status : closed;
}

// A run as long as the buffer goes out as it is, without a copy.
std::uint16_t PackWriter::Append(const void* data, std::size_t count) {
  const auto* bytes = static_cast<const std::uint8_t*>(data);
  if (count >= kWriteChunk) {
    // What is buffered belongs in front of this run, so it must be written first to keep the order
    // in the file.
    std::uint16_t status = Flush();
    for (std::size_t at = 0; at < count && status == de::kOk; at += kReadChunk) {
      const auto part = static_cast<std::uint32_t>(std::min<std::size_t>(kReadChunk, count - at));
      status = support::WriteAt(file_, written_, bytes + at, part);
      if (status == de::kOk) written_ += part;
    }
    return status;
  }
  buffer_.insert(buffer_.end(), bytes, bytes + count);
  // Both the buffer and the new piece are below 1 MiB here, so the buffer never passes 2 MiB. A
  // rest below 1 MiB stays in memory: the user of the writer must call Flush at the end.
  return buffer_.size() >= kWriteChunk ? Flush() : de::kOk;
}

std::uint16_t PackWriter::Flush() {
  if (buffer_.empty()) return de::kOk;
  const std::uint16_t status =
      support::WriteAt(file_, written_, buffer_.data(), static_cast<std::uint32_t>(buffer_.size()));
  // On failure the buffer and the offset stay as they were, so another Flush writes the same bytes
  // to the same place.
  if (status != de::kOk) return status;
  written_ += static_cast<std::int64_t>(buffer_.size());
  buffer_.clear();
  return de::kOk;
}

PackSwitch::PackSwitch(char kind, const std::string& basePath)
    : kind_(kind), basePath_(basePath), journal_(PackJournalName(kind, basePath)) {}

PackSwitch::~PackSwitch() {
  if (!committed_) DropNew();
}

// The journal goes last: a cut halfway leaves it naming the files that still have to be removed.
// It is deleted only if this object made it, so a refused Begin leaves the journal of the other
// pack alone.
void PackSwitch::DropNew() {
  for (BaseFile& file : newFiles_) {
    if (file.IsOpen()) support::CloseIfOpen(file);
  }
  for (const Replacement& each : replacements_) platform::DeleteFile(each.temporary);
  if (journalFile_.IsOpen()) support::CloseIfOpen(journalFile_);
  if (begun_) platform::DeleteFile(journal_);
  begun_ = false;
}

std::uint16_t PackSwitch::Begin() {
  FileBytes bytes;
  std::uint16_t status = ReadWholeFile(journal_, bytes);
  if (status == de::kOk) {
    const std::vector<std::string> lines = Lines(bytes);
    const std::vector<std::string> head = lines.empty() ? std::vector<std::string>{""} : Fields(lines.front());
    const long pid = head.size() == 2 ? static_cast<long>(NumberOf(head[1])) : 0;
    // The earlier pack had passed its switch, so its new files are the base now and must be put in
    // place, not removed.
    if (head[0] == kCommit) {
      status = FinishPack(kind_, basePath_);
    } else if (head[0] == kBuilding && pid != platform::ProcessNumber() && platform::ProcessAlive(pid)) {
      // Another pack is at work (a Fido folder has no lock to keep it out).
      holder_ = "process " + std::to_string(pid);
      return kPackBaseInUse;
    } else {
      // The pack that built these is gone.
      for (const std::string& line : lines) {
        const std::vector<std::string> fields = Fields(line);
        // The answer is ignored, because a name is logged before its file is made and the file may
        // not exist.
        if (fields.size() == 2 && fields[0] == "new") platform::DeleteFile(fields[1]);
      }
      status = platform::DeleteFile(journal_);
    }
    if (status != de::kOk) return status;
  } else if (status != de::kFileNotFound) {
    return status;
  }
  status = support::CreateShared(journalFile_, journal_);
  if (status != de::kOk) return status;
  // Set only once the journal is ours, since DropNew deletes by this flag.
  begun_ = true;
  journalEnd_ = 0;
  return Log(std::string(kBuilding) + "\t" + std::to_string(platform::ProcessNumber()));
}

std::uint16_t PackSwitch::Log(const std::string& line) {
  const std::string text = line + "\n";
  const std::uint16_t status =
      support::WriteAt(journalFile_, journalEnd_, text.data(), static_cast<std::uint32_t>(text.size()));
  // The end moves only after a full write, so the next line overwrites one that failed.
  if (status == de::kOk) journalEnd_ += static_cast<std::int64_t>(text.size());
  return status;
}

// Keeps the identity of the file, which InUse looks for in other processes. A file that is not
// there is not guarded, and the status tells the caller.
std::uint16_t PackSwitch::Guard(const std::string& name) {
  platform::FileIdentity identity;
  const std::uint16_t status = platform::GetFileIdentity(name, identity);
  if (status == de::kOk) {
    guarded_.push_back(identity);
    guardedNames_.push_back(name);
  }
  return status;
}

std::uint16_t PackSwitch::InUse() { return platform::OpenElsewhere(guarded_, holder_) ? kPackBaseInUse : de::kOk; }

std::uint16_t PackSwitch::Create(const std::string& finalName, BaseFile*& file) {
  file = nullptr;
  // The process number and a running count keep the names apart: process 4711 makes
  // area.pkj.4711.0, then area.pkj.4711.1.
  const std::string temporary =
      journal_ + "." + std::to_string(platform::ProcessNumber()) + "." + std::to_string(replacements_.size());
  // Logged before the file is made, so that a cut between the two cannot leave a file the next
  // pack does not know of.
  std::uint16_t status = Log("new\t" + temporary);
  if (status != de::kOk) return status;
  // Growing a deque at the end leaves its elements where they are, so the pointers given out by
  // earlier calls stay valid until Commit.
  newFiles_.emplace_back();
  replacements_.push_back({temporary, finalName});
  status = support::CreateShared(newFiles_.back(), temporary);
  // A file of that name is left from an earlier process with the same number; it is removed and
  // the creation tried once more.
  if (status == de::kFileExists && platform::DeleteFile(temporary) == de::kOk) {
    status = support::CreateShared(newFiles_.back(), temporary);
  }
  if (status != de::kOk) return status;
  file = &newFiles_.back();
  return de::kOk;
}

std::uint16_t PackSwitch::CreateWith(const std::string& finalName, const FileBytes& bytes) {
  support::BaseFile* file = nullptr;
  std::uint16_t status = Create(finalName, file);
  if (status != platform::dos_error::kOk) return status;
  PackWriter out(*file);
  status = out.Append(bytes.data(), bytes.size());
  // Short contents are still in the writer's buffer, which ends with this function, so they must
  // be flushed here.
  return status == platform::dos_error::kOk ? out.Flush() : status;
}

std::uint16_t PackSwitch::RemoveAtSwitch(const std::string& finalName) {
  platform::FileIdentity identity;
  const std::uint16_t status = platform::GetFileIdentity(finalName, identity);
  // The identity of now goes into the journal, and RemoveIfSame later spares a different file that
  // has taken the name.
  if (status == de::kOk) removals_.push_back({finalName, identity});
  return status;
}

std::uint16_t PackSwitch::Commit(std::string& problem) {
  // Asked at the end, when the new files are written, since another program may have opened the
  // base during the pack.
  if (InUse() != de::kOk) {
    problem = holder_ + " has the base open: it would go on using the old files";
    return kPackBaseInUse;
  }
  std::uint16_t status = de::kOk;
  // The new files must be on disk before a journal can order them over the old ones. After a
  // failure the loop still closes the rest, and the first error is the one answered.
  for (BaseFile& file : newFiles_) {
    if (status == de::kOk) status = support::CommitFile(file);
    const std::uint16_t closed = support::CloseIfOpen(file);
    if (status == de::kOk) status = closed;
  }
  if (status != de::kOk) return status;
  std::string text = std::string(kCommit) + "\n";
  for (const Replacement& each : replacements_) text += "replace\t" + each.temporary + "\t" + each.final + "\n";
  for (const Removal& each : removals_) {
    text += "remove\t" + each.final + "\t" + std::to_string(each.identity.device) + "\t" +
            std::to_string(each.identity.inode) + "\n";
  }
  text += std::string(kEnd) + "\n";
  // The committed journal replaces the building one in one step.
  BaseFile commit;
  const std::string commitName = journal_ + "." + std::to_string(platform::ProcessNumber()) + ".commit";
  // The building journal also names the commit file, so that the next pack removes it if this one
  // is cut before the rename.
  status = Log("new\t" + commitName);
  if (status == de::kOk) status = support::CreateShared(commit, commitName);
  if (status == de::kFileExists && platform::DeleteFile(commitName) == de::kOk) {
    status = support::CreateShared(commit, commitName);
  }
  if (status != de::kOk) return status;
  status = support::WriteAt(commit, 0, text.data(), static_cast<std::uint32_t>(text.size()));
  // Synced before the rename, so that the name of the journal never leads to steps not yet on
  // disk.
  if (status == de::kOk) status = support::CommitFile(commit);
  const std::uint16_t closed = support::CloseIfOpen(commit);
  if (status == de::kOk) status = closed;
  // The point of no return: before this rename the old base stands, after it the new files are put
  // in place by whoever finds the journal.
  if (status == de::kOk) status = platform::ReplaceFile(commitName, journal_);
  if (status != de::kOk) {
    platform::DeleteFile(commitName);
    return status;
  }
  support::CloseIfOpen(journalFile_);
  // Set before the steps run: if FinishPack fails, the destructor must not delete the new files
  // the journal still needs, and the next open goes on from there.
  committed_ = true;
  return FinishPack(kind_, basePath_);
}

}  // namespace msgbase
