#include "platform/anonymous_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "platform/file_faults.h"
#include "platform/file_handles.h"
#include "platform/name_resolution.h"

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

int LinkDescriptor(int fd, const char* to) {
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

int OpenAnonymousIn(const std::string& folder) {
  int fd;
  do {
    fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// The host folder last found for one DOS text: a run of saves makes and
// names every file in one folder. Only texts without a drive are kept, as
// those map by their text alone (a drive's root may change meanwhile).
struct FolderMemo {
  std::string dos;
  std::string host;
  bool known = false;

  bool Holds(std::string_view text) const { return known && dos == text; }
  void Keep(std::string_view text, const std::string& folder) {
    dos = text;
    host = folder;
    known = true;
  }
};

bool MapsByTextAlone(std::string_view name) { return !(name.size() >= 2 && name[1] == ':'); }

// The host folder of `directory` when it is on disk as written, as
// ResolveHostFolder gives it without a walk; false when it gives none so.
bool PlainFolder(std::string_view directory, std::string& folder) {
  thread_local FolderMemo memo;
  if (memo.Holds(directory)) {
    folder = memo.host;
    return true;
  }
  if (directory.empty() || !detail::PlainHostPath(directory, folder)) return false;
  if (MapsByTextAlone(directory)) memo.Keep(directory, folder);
  return true;
}

// detail::ExactName, with the host folder of the name's DOS folder kept: a
// name of the same folder then differs only in its last component.
bool ExactTarget(std::string_view name, detail::ResolvedName& out) {
  thread_local FolderMemo memo;
  std::size_t cut = name.size();
  while (cut > 0 && !detail::IsSeparator(name[cut - 1])) --cut;
  const std::string_view last = name.substr(cut);
  const bool simple = cut > 0 && !last.empty() && last != "." && last != ".." &&
                      last.find('\0') == std::string_view::npos && MapsByTextAlone(name);
  const std::string_view prefix = name.substr(0, cut);
  if (simple && memo.Holds(prefix)) {
    out.folder = memo.host;
    out.lastComponent = last;
    out.hostPath.reserve(memo.host.size() + 1 + last.size());
    out.hostPath = memo.host;
    out.hostPath += '/';
    out.hostPath += last;
    out.hasFolder = true;
    out.exists = true;
    return true;
  }
  if (!detail::ExactName(name, out)) return false;
  if (simple && out.lastComponent == last && out.folder.size() + 1 + last.size() == out.hostPath.size()) {
    memo.Keep(prefix, out.folder);
  }
  return true;
}

}  // namespace

void AllowAnonymousFiles(bool allowed) { anonymousAllowed = allowed; }

DosError CreateAnonymousFile(std::string_view directory, Handle& handle) {
  handle = kNoHandle;
  DosError fault = 0;
  if (detail::InjectedFault(fault)) return fault;
  if (!anonymousAllowed || !CanNameByDescriptor()) return dos_error::kInvalidFunction;
  std::string folder;
  DosError error = PlainFolder(directory, folder) ? dos_error::kOk : detail::ResolveHostFolder(directory, folder, false);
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
  const int result = LinkDescriptor(fd, target.hostPath.c_str());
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
  if (ExactTarget(to, target) && detail::WithExtensionCase(target.lastComponent) == target.lastComponent) {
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
