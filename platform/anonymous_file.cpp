#include "platform/anonymous_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_faults.h"
#include "platform/file_handles.h"
#include "platform/name_resolution.h"
#include "platform/whole_file_steps.h"

namespace platform {
namespace {

// Naming a file by its descriptor goes through /proc without privileges;
// without /proc no anonymous file is made at all.
bool anonymousAllowed = true;

bool CanNameByDescriptor() {
  static const bool can = ::access("/proc/self/fd", X_OK) == 0;
  return can;
}

std::string DescriptorPath(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Naming by the descriptor itself spares the walk through /proc, but only a
// process allowed to search any folder may; once refused, it is not tried.
bool emptyPathRefused = false;

}  // namespace

int detail::LinkDescriptor(int fd, const char* to) {
  int result = -1;
  if (!emptyPathRefused) {
    do {
      result = ::linkat(fd, "", AT_FDCWD, to, AT_EMPTY_PATH);
    } while (result != 0 && errno == EINTR);
    if (result == 0 || errno != ENOENT) return result;
  }
  do {
    result = ::linkat(AT_FDCWD, DescriptorPath(fd).c_str(), AT_FDCWD, to, AT_SYMLINK_FOLLOW);
  } while (result != 0 && errno == EINTR);
  // The folder is there after all: the descriptor's own way was refused.
  if (result == 0 || errno != ENOENT) emptyPathRefused = true;
  return result;
}

namespace {

// Made as any new file is, so that a tosser or BBS of the group reads what
// we saved. Kernels before 6.0 left the creation mask off an unnamed file on
// file systems without ACLs, and hand back exactly the bits asked for: the
// mask is taken off here then, while the file has no name yet.
int OpenAnonymousIn(const std::string& folder) {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, detail::kNewFileMode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return fd;
  const mode_t mask = detail::CreationMask();
  // A folder whose file system took the mask off once does so every time:
  // the look is made once per folder in a row of files made there.
  static std::string maskedFolder;
  if (mask == 0 || folder == maskedFolder) return fd;
  struct stat info {};
  if (::fstat(fd, &info) != 0) return fd;
  if ((info.st_mode & 0777) == detail::kNewFileMode) {
    ::fchmod(fd, detail::kNewFileMode & ~mask);
  } else if ((info.st_mode & 0777) == (detail::kNewFileMode & ~mask)) {
    maskedFolder = folder;
  }
  return fd;
}

}  // namespace

void AllowAnonymousFiles(bool allowed) { anonymousAllowed = allowed; }

int detail::OpenUnnamedIn(const std::string& folder) {
  if (!anonymousAllowed || !CanNameByDescriptor()) {
    errno = EOPNOTSUPP;
    return -1;
  }
  return OpenAnonymousIn(folder.empty() ? std::string(".") : folder);
}

DosError CreateAnonymousFile(std::string_view directory, Handle& handle) {
  handle = kNoHandle;
  DosError fault = 0;
  if (detail::InjectedFault(fault)) return fault;
  if (!anonymousAllowed || !CanNameByDescriptor()) return dos_error::kInvalidFunction;
  std::string folder;
  DosError error = detail::ResolveHostFolder(directory, folder, false);
  if (error != dos_error::kOk) return error;
  int fd = OpenAnonymousIn(folder);
  if (fd < 0 && (errno == ENOENT || errno == ENOTDIR)) {
    // Not on disk as written (a folder in another case): walked.
    error = detail::ResolveHostFolder(directory, folder, true);
    if (error != dos_error::kOk) return error;
    fd = OpenAnonymousIn(folder);
  }
  if (fd < 0) {
    if (errno == ENOENT || errno == ENOTDIR) return dos_error::kPathNotFound;
    // Kernels and file systems without anonymous files.
    if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) return dos_error::kInvalidFunction;
    return ErrnoToDos(errno);
  }
  handle = detail::AdoptDescriptor(fd, true, true);
  return dos_error::kOk;
}

// 0, 5 when the name is there, or errno's answer.
DosError LinkAs(int fd, const detail::ResolvedName& target, int& failure) {
  detail::FolderChange change;
  if (target.hasFolder) change = detail::BeginFolderChange(target.folder);
  const int result = detail::LinkDescriptor(fd, target.hostPath.c_str());
  failure = result == 0 ? 0 : errno;
  if (result != 0) return errno == EEXIST ? dos_error::kAccessDenied : ErrnoToDos(errno);
  if (target.hasFolder) detail::EndFolderChange(change, target.lastComponent);
  return dos_error::kOk;
}

// A name on disk as written is asked of its folder once (or not at all when
// the caller knows); anything else (a folder in another case) takes the
// walk, which finds each folder and any name in another case.
DosError NameAnonymousFile(Handle handle, std::string_view to, bool othersKnownAbsent) {
  DosError fault = 0;
  if (detail::InjectedFault(fault)) return fault;
  const int fd = detail::DescriptorOf(handle);
  if (fd < 0) return dos_error::kInvalidHandle;
  detail::ResolvedName target;
  // A name whose extension a created file would spell otherwise takes the walk too.
  if (detail::ExactName(to, target) && detail::WithExtensionCase(target.lastComponent) == target.lastComponent) {
    DosError error = dos_error::kFileNotFound;
    if (!othersKnownAbsent) {
      std::vector<std::string> same;
      error = detail::CaselessMatches(target.folder, target.lastComponent, same);
      if (error == dos_error::kOk) return dos_error::kAccessDenied;
    }
    if (error == dos_error::kFileNotFound) {
      int failure = 0;
      error = LinkAs(fd, target, failure);
      if (failure != ENOENT && failure != ENOTDIR) return error;
    }
  }
  target = detail::ResolvedName{};
  const DosError error = detail::Resolve(to, detail::NameUse::kNewFile, target);
  if (error != dos_error::kOk) return error;
  if (target.exists) return dos_error::kAccessDenied;
  int failure = 0;
  return LinkAs(fd, target, failure);
}

}  // namespace platform
