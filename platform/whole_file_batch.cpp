// Small files replaced whole: one at a time, or many at one sync.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos_file.h"
#include "platform/file_faults.h"
#include "platform/file_handles.h"
#include "platform/links_and_in_place.h"
#include "platform/whole_file_steps.h"

namespace platform {

struct WholeFileBatch::Entry {
  std::string name;  // as the caller gave it: the one a failure names
  detail::ResolvedName target;
  struct stat old {};
  bool oldFile = false;
  int fd = -1;                      // the new bytes; no name until put in place, where allowed
  detail::ResolvedName temporary;   // the name of `fd` when it has one
  bool inPlace = false;             // the folder takes no new file: written over the old at Commit
  std::vector<std::uint8_t> bytes;  // for an in-place write
};

namespace {

// Every new file of a batch is open until Commit: a run over thousands of
// areas takes the hard limit rather than the soft one.
void RaiseOpenFileLimit() {
  static const bool raised = [] {
    struct rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return false;
    limit.rlim_cur = limit.rlim_max;
    return ::setrlimit(RLIMIT_NOFILE, &limit) == 0;
  }();
  (void)raised;
}

// A file just made is empty: only bytes written again over earlier ones can
// leave a longer tail to cut.
DosError WriteAll(int fd, const void* data, std::uint32_t size, bool fresh) {
  DosError fault = 0;
  if (detail::InjectedWriteFault(fault)) return fault;
  const auto* bytes = static_cast<const char*>(data);
  for (std::uint32_t done = 0; done < size;) {
    const ssize_t put = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return put < 0 ? detail::WriteErrnoToDos(errno) : dos_error::kDiskWrite;
    done += static_cast<std::uint32_t>(put);
  }
  if (!fresh && ::ftruncate(fd, static_cast<off_t>(size)) != 0) return detail::WriteErrnoToDos(errno);
  return dos_error::kOk;
}

// A sync answers EINVAL or EROFS where there is nothing it could flush.
DosError SyncAnswer(int result) {
  if (result == 0 || errno == EINVAL || errno == EROFS) return dos_error::kOk;
  return detail::WriteErrnoToDos(errno);
}

}  // namespace

WholeFileBatch::WholeFileBatch() = default;
WholeFileBatch::~WholeFileBatch() { Drop(); }

void WholeFileBatch::Drop() {
  for (Entry& entry : entries_) {
    if (entry.fd >= 0) ::close(entry.fd);
    if (!entry.temporary.hostPath.empty()) detail::RemoveTemporary(entry.temporary);
  }
  entries_.clear();
}

DosError WholeFileBatch::Add(std::string_view name, const void* data, std::uint32_t size) {
  DosError fault = 0;
  if (detail::InjectedFault(fault)) return fault;
  Entry entry;
  entry.name.assign(name);
  DosError error = detail::WholeFileTarget(name, entry.target, entry.old, entry.oldFile);
  if (error != dos_error::kOk) return error;
  for (Entry& added : entries_) {
    if (added.target.hostPath != entry.target.hostPath) continue;
    if (added.inPlace) {
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      added.bytes.assign(bytes, bytes + size);
      return dos_error::kOk;
    }
    return WriteAll(added.fd, data, size, false);
  }
  RaiseOpenFileLimit();
  const struct stat* old = entry.oldFile ? &entry.old : nullptr;
  const std::string& folder = entry.target.folder;
  mode_t created = detail::kNewFileMode;
  entry.fd = detail::OpenUnnamedIn(folder);
  if (entry.fd < 0 && (errno == ENOENT || errno == ENOTDIR)) return dos_error::kPathNotFound;
  if (entry.fd < 0) {
    // Made with the bits the file is to have: nobody gets at it that could
    // not get at the file it replaces.
    created = detail::ReplacingMode(old);
    error = detail::CreateTempIn(folder, entry.temporary, entry.fd, created);
    if (error == dos_error::kAccessDenied && entry.oldFile) {
      const auto* bytes = static_cast<const std::uint8_t*>(data);
      entry.bytes.assign(bytes, bytes + size);
      entry.inPlace = true;
      entries_.push_back(std::move(entry));
      return dos_error::kOk;
    }
    if (error != dos_error::kOk) return error;
  }
  error = WriteAll(entry.fd, data, size, true);
  if (error == dos_error::kOk) detail::TakeOverPermissions(entry.fd, folder, old, created);
  entries_.push_back(std::move(entry));
  if (error != dos_error::kOk) {
    Entry failed = std::move(entries_.back());
    entries_.pop_back();
    if (failed.fd >= 0) ::close(failed.fd);
    if (!failed.temporary.hostPath.empty()) detail::RemoveTemporary(failed.temporary);
  }
  return error;
}

DosError WholeFileBatch::Commit(std::string& failed) {
  failed.clear();
  if (entries_.empty()) return dos_error::kOk;
  DosError error = dos_error::kOk;
  // Durable together: one file is synced as itself, more by one sync of
  // each file system they are on.
  if (detail::InjectedWriteFault(error)) {
    failed = entries_.front().name;
  } else {
    std::vector<dev_t> synced;
    std::vector<const std::string*> seenFolders;  // new files of one folder are on one file system
    for (const Entry& entry : entries_) {
      if (entry.inPlace) continue;  // synced as it is written
      const std::string& folder = entry.target.folder;
      if (std::any_of(seenFolders.begin(), seenFolders.end(), [&](const std::string* f) { return *f == folder; }))
        continue;
      seenFolders.push_back(&folder);
      struct stat info {};
      if (::fstat(entry.fd, &info) != 0) {
        error = ErrnoToDos(errno);
      } else if (std::find(synced.begin(), synced.end(), info.st_dev) == synced.end()) {
        synced.push_back(info.st_dev);
        detail::CountSync();
        error = SyncAnswer(entries_.size() == 1 ? ::fsync(entry.fd) : ::syncfs(entry.fd));
      }
      if (error != dos_error::kOk) {
        failed = entry.name;
        break;
      }
    }
  }
  std::vector<std::string> folders;
  for (std::size_t i = 0; error == dos_error::kOk && i < entries_.size(); ++i) {
    Entry& entry = entries_[i];
    if (detail::InjectedFault(error)) {
      failed = entry.name;
      break;
    }
    if (entry.inPlace) {
      error = detail::WriteInPlace(entry.target.hostPath, entry.bytes.data(),
                                   static_cast<std::uint32_t>(entry.bytes.size()));
    } else {
      // An unnamed file takes a free name only for the rename over its file.
      if (entry.temporary.hostPath.empty())
        error = detail::NameAsTemporary(entry.fd, entry.target.folder, entry.temporary);
      if (error == dos_error::kOk) error = detail::RenameOver(entry.temporary, entry.target);
      if (error == dos_error::kOk) {
        entry.temporary = detail::ResolvedName{};
        if (std::find(folders.begin(), folders.end(), entry.target.folder) == folders.end()) {
          folders.push_back(entry.target.folder);
        }
      }
    }
    if (error != dos_error::kOk) failed = entry.name;
  }
  // The new entries themselves must survive a crash too.
  for (const std::string& folder : folders) detail::SyncFolder(folder);
  Drop();
  return error;
}

DosError ReplaceWholeFile(std::string_view name, const void* data, std::uint32_t size) {
  WholeFileBatch one;
  DosError error = one.Add(name, data, size);
  std::string failed;
  if (error == dos_error::kOk) error = one.Commit(failed);
  return error;
}

}  // namespace platform
