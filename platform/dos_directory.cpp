// Named-file services: delete, rename, folders, attributes, search, temporary files.
#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <random>

#include "platform/dos_file.h"
#include "platform/file_faults.h"
#include "platform/file_handles.h"
#include "platform/links_and_in_place.h"
#include "platform/name_resolution.h"
#include "platform/rename_fallback.h"
#include "platform/whole_file_steps.h"

namespace platform {

unsigned detail::CreationMask() {
  static const unsigned mask = [] {
    const mode_t current = ::umask(0);
    ::umask(current);
    return static_cast<unsigned>(current);
  }();
  return mask;
}

namespace {

using detail::FolderChange;
using detail::InjectedFault;
using detail::NameUse;
using detail::ResolvedName;

constexpr int kTempNameAttempts = 1000;

std::uint8_t AttributesOf(std::string_view entryName, const std::string& path, const struct stat& info) {
  std::uint8_t attributes = 0;
  if (S_ISDIR(info.st_mode)) {
    attributes |= kAttrDirectory;
  } else if (S_ISREG(info.st_mode)) {
    attributes |= kAttrArchive;
  } else {
    attributes |= kAttrSystem;  // devices, pipes, sockets: never taken for plain files
  }
  bool noWriteBits = (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
  if (noWriteBits || ::access(path.c_str(), W_OK) != 0) attributes |= kAttrReadOnly;
  if (!entryName.empty() && entryName.front() == '.') attributes |= kAttrHidden;
  return attributes;
}

// Packed DOS date (high word) and time (low word) of a modification time,
// held to the range DOS can store (1980 to 2107).
std::uint32_t DosTimeOf(std::time_t when) {
  std::tm local{};
  if (::localtime_r(&when, &local) == nullptr) return (1u << 5 | 1u) << 16;
  int year = local.tm_year + 1900;
  if (year < 1980) return (1u << 5 | 1u) << 16;
  if (year > 2107) {
    year = 2107;
    local = std::tm{};
    local.tm_mon = 11;
    local.tm_mday = 31;
    local.tm_hour = 23;
    local.tm_min = 59;
    local.tm_sec = 59;
  }
  auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | ((local.tm_mon + 1) << 5) | local.tm_mday);
  auto time = static_cast<std::uint32_t>((local.tm_hour << 11) | (local.tm_min << 5) | (local.tm_sec / 2));
  return date << 16 | time;
}

bool Excluded(std::uint8_t attributes, std::uint8_t mask) {
  constexpr std::uint8_t kSelective = kAttrHidden | kAttrSystem | kAttrDirectory;
  return (attributes & kSelective & ~mask) != 0;
}

bool EntryOf(std::string_view entryName, const std::string& path, const struct stat& info, std::uint8_t mask,
             DirEntry& entry) {
  std::uint8_t attributes = AttributesOf(entryName, path, info);
  if (Excluded(attributes, mask)) return false;
  entry.name = entryName;
  entry.attributes = attributes;
  entry.size = S_ISDIR(info.st_mode) ? 0 : static_cast<std::int64_t>(info.st_size);
  entry.dosTime = DosTimeOf(info.st_mtime);
  return true;
}

bool EntryFor(const std::string& folder, const std::string& entryName, std::uint8_t mask, DirEntry& entry) {
  std::string path = detail::JoinHostPath(folder, entryName);
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return false;  // a dangling link is no entry
  return EntryOf(entryName, path, info, mask, entry);
}

DosError ResolveFolder(std::string_view name, std::string& hostFolder) {
  if (name.empty()) {
    hostFolder.clear();
    return dos_error::kOk;
  }
  ResolvedName resolved;
  DosError error = detail::Resolve(name, NameUse::kExisting, resolved);
  if (error != dos_error::kOk) return error;
  if (!resolved.exists) return dos_error::kPathNotFound;
  hostFolder = resolved.hostPath == "." ? std::string() : resolved.hostPath;
  return dos_error::kOk;
}

// Every entry matching, or only the first by name when `firstOnly`: the
// entries past it are not looked at.
// Every name in `folder` that `pattern` matches, with its entry type, handed
// to `take`; "." and ".." are left out: no caller wants them.
template <typename Take>
DosError EachMatch(const std::string& folder, std::string_view pattern, Take take) {
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (dir == nullptr) return (errno == ENOENT || errno == ENOTDIR) ? dos_error::kPathNotFound : ErrnoToDos(errno);
  while (const dirent* item = ::readdir(dir)) {
    std::string_view name = item->d_name;
    if (name == "." || name == "..") continue;
    if (detail::MatchesDosPattern(pattern, name)) take(name, item->d_type);
  }
  ::closedir(dir);
  return dos_error::kOk;
}

DosError SearchFolder(const std::string& folder, std::string_view pattern, std::uint8_t mask,
                      std::vector<DirEntry>& found, bool firstOnly) {
  std::vector<std::string> names;
  const DosError error =
      EachMatch(folder, pattern, [&](std::string_view name, unsigned char) { names.emplace_back(name); });
  if (error != dos_error::kOk) return error;
  if (firstOnly) std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    DirEntry entry;
    if (!EntryFor(folder, name, mask, entry)) continue;
    found.push_back(std::move(entry));
    if (firstOnly) break;
  }
  return dos_error::kOk;
}

// The one entry a name without wildcards stands for, chosen as opening it would.
DosError SearchOneName(const std::string& folder, std::string_view component, std::uint8_t mask,
                       std::vector<DirEntry>& found) {
  std::string onDisk;
  DosError error = detail::FindComponent(folder, component, onDisk);
  if (error == dos_error::kPathNotFound) return error;
  DirEntry entry;
  if (error == dos_error::kOk && EntryFor(folder, onDisk, mask, entry)) found.push_back(std::move(entry));
  return dos_error::kOk;
}

char SeparatorFor(std::string_view text) {
  bool slash = text.find('/') != std::string_view::npos;
  bool backslash = text.find('\\') != std::string_view::npos;
  return slash && !backslash ? '/' : '\\';
}

std::string WithSeparator(std::string_view directory) {
  std::string result(directory);
  if (result.empty() || detail::IsSeparator(result.back())) return result;
  if (result.size() == 2 && result[1] == ':') return result;
  result += SeparatorFor(directory);
  return result;
}

// getpid is a system call every time; the id is kept, and a forked child
// takes its own at once.
pid_t ProcessId() {
  static pid_t id = [] {
    ::pthread_atfork(nullptr, nullptr, [] { id = ::getpid(); });
    return ::getpid();
  }();
  return id;
}

std::string TempNameCandidate() {
  static std::mt19937_64 generator([] {
    std::random_device device;
    auto now = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    return (static_cast<std::uint64_t>(device()) << 32) ^ device() ^ now ^ static_cast<std::uint64_t>(ProcessId());
  }());
  // Forked processes share the generator's state; the process id keeps their
  // first guesses apart (O_EXCL settles any clash anyway).
  std::uint64_t value = generator() ^ (static_cast<std::uint64_t>(ProcessId()) * 0x9E3779B97F4A7C15ull);
  std::string name(8, '0');
  for (char& c : name) {
    c = static_cast<char>('0' + value % 10);
    value /= 10;
  }
  return name;
}

// A change to the folder holding a resolved name, told to its kept listing.
FolderChange BeginChange(const ResolvedName& name) {
  return name.hasFolder ? detail::BeginFolderChange(name.folder) : FolderChange{};
}

void EndChange(const FolderChange& change, const ResolvedName& name, std::string_view added, std::string_view removed) {
  if (name.hasFolder) detail::EndFolderChange(change, added, removed);
}

// A name moved from `source` to `target`, told to both folders' listings.
void EndMove(const FolderChange& leaving, const ResolvedName& source, const FolderChange& arriving,
             const ResolvedName& target) {
  if (source.hasFolder && target.hasFolder && source.folder == target.folder) {
    EndChange(leaving, source, target.lastComponent, source.lastComponent);
  } else {
    EndChange(leaving, source, {}, source.lastComponent);
    EndChange(arriving, target, target.lastComponent, {});
  }
}

int RenameNoReplace(const char* from, const char* to) {
  if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS) return -1;
  return detail::RenameByLinking(from, to);
}

// The existing entry a rename moves; 2 when there is none.
DosError ResolveSource(std::string_view from, ResolvedName& source) {
  DosError error = detail::Resolve(from, NameUse::kExisting, source);
  if (error != dos_error::kOk) return error;
  return source.exists ? dos_error::kOk : dos_error::kFileNotFound;
}

// The permission bits and owner of the file `old` stands for (only root may
// give a file away; anybody else keeps the group where allowed), or those of
// a newly created file.
using detail::CreationMask;

}  // namespace

mode_t detail::ReplacingMode(const struct stat* old) {
  return old != nullptr ? old->st_mode & 0777 : detail::kNewFileMode & ~CreationMask();
}

namespace {

using detail::ReplacingMode;

void TakeOverPermissions(const std::string& path, const struct stat* old) {
  ::chmod(path.c_str(), ReplacingMode(old));
  if (old != nullptr && ::chown(path.c_str(), old->st_uid, old->st_gid) != 0) {
    [[maybe_unused]] int ignored = ::chown(path.c_str(), static_cast<uid_t>(-1), old->st_gid);
  }
}

// The group a file created in the host folder `folder` gets: the folder's
// own in a set-group-id folder, else ours. Asked once per folder in a run;
// the folder of the last question is kept.
gid_t CreatedGroupIn(const std::string& folder) {
  static const gid_t ours = ::getegid();
  static std::string lastFolder;
  static gid_t lastGroup = ours;
  if (folder != lastFolder || lastFolder.empty()) {
    struct stat info {};
    const bool known = ::stat(folder.empty() ? "." : folder.c_str(), &info) == 0;
    lastGroup = known && (info.st_mode & S_ISGID) != 0 ? info.st_gid : ours;
    lastFolder = known ? folder : std::string();
  }
  return lastGroup;
}

// The same for a file just created in `folder`, open in `fd`, with the bits
// `created` asked for (less the mask): only what is not so yet is changed.
// The owner and group are changed only where the old file's differ from
// what the new file got.
}  // namespace

void detail::TakeOverPermissions(int fd, const std::string& folder, const struct stat* old, mode_t created) {
  using detail::CreationMask;
  static const uid_t us = ::geteuid();
  const mode_t wanted = ReplacingMode(old);
  if ((created & ~CreationMask()) != wanted) ::fchmod(fd, wanted);
  if (old == nullptr || (old->st_uid == us && old->st_gid == CreatedGroupIn(folder))) return;
  if (::fchown(fd, old->st_uid, old->st_gid) != 0) {
    [[maybe_unused]] int ignored = ::fchown(fd, static_cast<uid_t>(-1), old->st_gid);
  }
}

namespace {

// A regular file we may not write: without write bits (DOS keeps everybody
// off a read-only file, root too), or without one for us. The owner's bit
// decides for the owner and root writes any file with one, as the kernel
// would answer; for anybody else the kernel is asked.
bool ReadOnlyForUs(const std::string& path, const struct stat& info) {
  if ((info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0) return true;
  static const uid_t us = ::geteuid();
  if (us == 0) return false;
  if (us == info.st_uid) return (info.st_mode & S_IWUSR) == 0;
  return ::access(path.c_str(), W_OK) != 0;
}

// The existing name `to` stands for, or the one it would be created as, to
// be replaced by a file: a folder or a read-only file is refused (5). `old`
// is the file it names now, when `oldFile`. An existing file is looked at
// once, as written, before any walk.
// An existing regular file at host path `plain` as the target, with the
// status `info` it was found with.
DosError TargetAsFound(std::string plain, const struct stat& info, ResolvedName& target, struct stat& old,
                       bool& oldFile) {
  const std::size_t slash = plain.rfind('/');
  target = ResolvedName{};
  target.exists = true;
  target.hasFolder = true;
  target.folder.assign(plain, 0, slash);
  target.lastComponent.assign(plain, slash + 1);
  target.hostPath = std::move(plain);
  old = info;
  oldFile = true;
  return ReadOnlyForUs(target.hostPath, old) ? dos_error::kAccessDenied : dos_error::kOk;
}

DosError ResolveReplaced(std::string_view to, ResolvedName& target, struct stat& old, bool& oldFile) {
  std::string plain;
  oldFile = false;
  if (detail::PlainHostPath(to, plain) && ::stat(plain.c_str(), &old) == 0 && S_ISREG(old.st_mode)) {
    // On disk as written: the walk would choose it too.
    const struct stat found = old;
    return TargetAsFound(std::move(plain), found, target, old, oldFile);
  }
  DosError error = detail::Resolve(to, NameUse::kNewFile, target);
  if (error != dos_error::kOk) return error;
  struct stat entry {};
  if (::lstat(target.hostPath.c_str(), &entry) == 0 && S_ISDIR(entry.st_mode)) return dos_error::kAccessDenied;
  // A link is judged by the file it leads to, as opening it would be.
  oldFile = ::stat(target.hostPath.c_str(), &old) == 0 && S_ISREG(old.st_mode);
  return oldFile && ReadOnlyForUs(target.hostPath, old) ? dos_error::kAccessDenied : dos_error::kOk;
}

}  // namespace

// A whole file is written through a symbolic link: the file it leads to
// takes the new bytes (or is made, for a link to nothing yet) and the link
// stays as the sysop set it up. What is written must be a regular file: a
// pipe, device or socket in its place is refused (5) and left as it is.
DosError detail::WholeFileTarget(std::string_view name, ResolvedName& target, struct stat& old, bool& oldFile) {
  // A plain file there as written, else as we create it (what the walk would
  // choose when the written spelling is absent), is the target: one look.
  std::string plain;
  if (detail::PlainHostPath(name, plain) && plain.rfind('/') != std::string::npos) {
    const std::size_t slash = plain.rfind('/');
    for (int spelling = 0; spelling < 2; ++spelling) {
      if (spelling == 1) {
        std::string created = detail::WithExtensionCase(std::string_view(plain).substr(slash + 1));
        if (created == std::string_view(plain).substr(slash + 1)) break;
        plain.replace(slash + 1, std::string::npos, created);
      }
      struct stat entry {};
      if (::lstat(plain.c_str(), &entry) != 0) {
        if (errno == ENOENT) continue;
        break;
      }
      if (!S_ISREG(entry.st_mode)) break;  // a link or no file: the whole way below
      return TargetAsFound(std::move(plain), entry, target, old, oldFile);
    }
  }
  DosError error = ResolveReplaced(name, target, old, oldFile);
  if (error != dos_error::kOk) return error;
  if (!target.hasFolder) return dos_error::kAccessDenied;  // "." or "..": a folder
  struct stat entry {};
  if (::lstat(target.hostPath.c_str(), &entry) != 0) return dos_error::kOk;  // a new name
  if (S_ISLNK(entry.st_mode)) {
    std::string final;
    error = detail::LinkTarget(target.hostPath, final);
    if (error != dos_error::kOk) return error;
    const std::size_t slash = final.rfind('/');
    ResolvedName followed;
    followed.hasFolder = true;
    followed.folder = slash == std::string::npos ? std::string()
                      : slash == 0               ? std::string("/")
                                                 : final.substr(0, slash);
    followed.lastComponent = slash == std::string::npos ? final : final.substr(slash + 1);
    followed.hostPath = std::move(final);
    followed.exists = ::lstat(followed.hostPath.c_str(), &entry) == 0;
    target = std::move(followed);
    oldFile = false;
    if (!target.exists) return dos_error::kOk;
  }
  if (!S_ISREG(entry.st_mode)) return dos_error::kAccessDenied;
  old = entry;
  oldFile = true;
  return ReadOnlyForUs(target.hostPath, old) ? dos_error::kAccessDenied : dos_error::kOk;
}

DosError detail::RenameOver(const ResolvedName& source, const ResolvedName& target) {
  FolderChange leaving = BeginChange(source);
  FolderChange arriving = BeginChange(target);
  if (::rename(source.hostPath.c_str(), target.hostPath.c_str()) != 0) return ErrnoToDos(errno);
  EndMove(leaving, source, arriving, target);
  return dos_error::kOk;
}

// A folder that cannot be synced, on some network file systems, still holds
// the entry: nothing to answer.
void detail::SyncFolder(const std::string& folder) {
  const int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  CountSync();
  ::fsync(dir);
  ::close(dir);
}

namespace {

// A free name of the host folder taken by `take` (0, or -1 with errno).
template <typename Take>
DosError TakeFreeName(const std::string& folder, ResolvedName& made, Take take) {
  for (int attempt = 0; attempt < kTempNameAttempts; ++attempt) {
    // Digits only: a name without letters has no twin in another case, so
    // the exclusive create alone settles whether it is free, and a busy
    // folder is not listed again for every temporary file.
    std::string candidate = TempNameCandidate();
    std::string path = detail::JoinHostPath(folder, candidate);
    FolderChange change = detail::BeginFolderChange(folder);
    if (take(path) != 0) {
      if (errno == EEXIST || errno == EINTR) continue;
      return errno == ENOENT ? dos_error::kPathNotFound : ErrnoToDos(errno);
    }
    detail::EndFolderChange(change, candidate);
    made = ResolvedName{};
    made.hostPath = std::move(path);
    made.exists = true;
    made.hasFolder = true;
    made.folder = folder;
    made.lastComponent = std::move(candidate);
    return dos_error::kOk;
  }
  return dos_error::kAccessDenied;
}

}  // namespace

DosError detail::CreateTempIn(const std::string& folder, ResolvedName& made, int& fd, mode_t mode) {
  return TakeFreeName(folder, made, [&](const std::string& path) {
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    return fd < 0 ? -1 : 0;
  });
}

DosError detail::NameAsTemporary(int fd, const std::string& folder, ResolvedName& made) {
  return TakeFreeName(folder, made, [&](const std::string& path) { return LinkDescriptor(fd, path.c_str()); });
}

void detail::RemoveTemporary(const ResolvedName& temporary) {
  FolderChange change = BeginChange(temporary);
  if (::unlink(temporary.hostPath.c_str()) == 0) EndChange(change, temporary, {}, temporary.lastComponent);
}

// link then unlink never replaces either. Folders cannot be linked; they take
// the plain rename after a look at the target.
int detail::RenameByLinking(const char* from, const char* to) {
  struct stat info {};
  if (::lstat(from, &info) != 0) return -1;
  if (S_ISDIR(info.st_mode)) {
    if (::lstat(to, &info) == 0) {
      errno = EEXIST;
      return -1;
    }
    return ::rename(from, to);
  }
  if (::link(from, to) != 0) return -1;
  return ::unlink(from);
}

// A name on disk as written goes in one unlink, without a look first (the
// exact spelling is the one a walk would find); only a miss takes the walk,
// which finds the name in another case.
DosError DeleteFile(std::string_view name) {
  DosError fault = 0;
  if (InjectedFault(fault)) return fault;
  ResolvedName resolved;
  if (detail::ExactName(name, resolved)) {
    FolderChange change = BeginChange(resolved);
    if (::unlink(resolved.hostPath.c_str()) == 0) {
      EndChange(change, resolved, {}, resolved.lastComponent);
      return dos_error::kOk;
    }
    if (errno != ENOENT && errno != ENOTDIR) return ErrnoToDos(errno);
    resolved = ResolvedName{};
  }
  DosError error = detail::Resolve(name, NameUse::kExisting, resolved);
  if (error != dos_error::kOk) return error;
  FolderChange change = BeginChange(resolved);
  if (::unlink(resolved.hostPath.c_str()) != 0) return ErrnoToDos(errno);
  EndChange(change, resolved, {}, resolved.lastComponent);
  return dos_error::kOk;
}

namespace {

DosError RenameWalked(std::string_view from, std::string_view to) {
  ResolvedName source;
  DosError error = ResolveSource(from, source);
  if (error != dos_error::kOk) return error;
  struct stat info {};
  bool folder = ::stat(source.hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
  ResolvedName target;
  error = detail::Resolve(to, folder ? NameUse::kNewFolder : NameUse::kNewFile, target);
  if (error != dos_error::kOk) return error;
  // DOS refuses to rename onto an existing name, whatever its case.
  if (target.exists) return dos_error::kAccessDenied;
  FolderChange leaving = BeginChange(source);
  FolderChange arriving = BeginChange(target);
  if (RenameNoReplace(source.hostPath.c_str(), target.hostPath.c_str()) != 0) {
    return errno == EEXIST ? dos_error::kAccessDenied : ErrnoToDos(errno);
  }
  EndMove(leaving, source, arriving, target);
  return dos_error::kOk;
}

}  // namespace

DosError RenameFile(std::string_view from, std::string_view to) {
  DosError fault = 0;
  if (InjectedFault(fault)) return fault;
  return RenameWalked(from, to);
}

// What the walk would find is asked of the target's folder once: a name of
// any case there refuses the rename, and the kernel's no-replace rename
// settles a name made in the meantime. Whatever is not on disk as written
// (ENOENT, a folder in another case) goes the walking way, which tells it.
DosError RenameExactFile(std::string_view from, std::string_view to) {
  DosError fault = 0;
  if (InjectedFault(fault)) return fault;
  ResolvedName source, target;
  if (!detail::ExactName(from, source) || !detail::ExactName(to, target) || source.folder != target.folder ||
      detail::WithExtensionCase(target.lastComponent) != target.lastComponent) {
    return RenameWalked(from, to);
  }
  std::vector<std::string> same;
  const DosError error = detail::CaselessMatches(target.folder, target.lastComponent, same);
  if (error == dos_error::kOk) return dos_error::kAccessDenied;
  if (error != dos_error::kFileNotFound) return RenameWalked(from, to);
  FolderChange change = BeginChange(target);
  if (RenameNoReplace(source.hostPath.c_str(), target.hostPath.c_str()) != 0) {
    if (errno == EEXIST) return dos_error::kAccessDenied;
    return errno == ENOENT ? RenameWalked(from, to) : ErrnoToDos(errno);
  }
  EndChange(change, target, target.lastComponent, source.lastComponent);
  return dos_error::kOk;
}

DosError ReplaceFile(std::string_view from, std::string_view to) {
  const DosError error = ReplaceFileUnsynced(from, to);
  if (error == dos_error::kOk) SyncFolderOf(to);
  return error;
}

DosError ReplaceFileUnsynced(std::string_view from, std::string_view to) {
  DosError fault = 0;
  if (InjectedFault(fault)) return fault;
  ResolvedName source;
  DosError error = ResolveSource(from, source);
  if (error != dos_error::kOk) return error;
  ResolvedName target;
  struct stat old {};
  bool oldFile = false;
  error = ResolveReplaced(to, target, old, oldFile);
  if (error != dos_error::kOk) return error;
  TakeOverPermissions(source.hostPath, oldFile ? &old : nullptr);
  return detail::RenameOver(source, target);
}

void SyncFolderOf(std::string_view name) {
  std::string folder;
  if (ResolveFolder(DirectoryPart(name), folder) == dos_error::kOk) detail::SyncFolder(folder);
}

DosError MakeDirectory(std::string_view name) {
  DosError fault = 0;
  if (InjectedFault(fault)) return fault;
  if (name.empty()) return dos_error::kPathNotFound;
  ResolvedName resolved;
  DosError error = detail::Resolve(name, NameUse::kNewFolder, resolved);
  if (error != dos_error::kOk) return error;
  FolderChange change = BeginChange(resolved);
  if (::mkdir(resolved.hostPath.c_str(), 0777) != 0) {
    // DOS answers access denied for a folder that exists.
    if (errno == EEXIST) return dos_error::kAccessDenied;
    return errno == ENOENT ? dos_error::kPathNotFound : ErrnoToDos(errno);
  }
  EndChange(change, resolved, resolved.lastComponent, {});
  return dos_error::kOk;
}

DosError RemoveDirectory(std::string_view name) {
  DosError fault = 0;
  if (InjectedFault(fault)) return fault;
  if (name.empty()) return dos_error::kPathNotFound;
  ResolvedName resolved;
  DosError error = detail::Resolve(name, NameUse::kExisting, resolved);
  if (error != dos_error::kOk) return error;
  FolderChange change = BeginChange(resolved);
  if (::rmdir(resolved.hostPath.c_str()) != 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? dos_error::kPathNotFound : ErrnoToDos(errno);
  }
  EndChange(change, resolved, {}, resolved.lastComponent);
  return dos_error::kOk;
}

namespace {

// An existing name matched and looked at through links: one counted file
// operation.
DosError StatExisting(std::string_view name, ResolvedName& resolved, struct stat& info) {
  DosError fault = 0;
  if (InjectedFault(fault)) return fault;
  DosError error = detail::Resolve(name, NameUse::kExisting, resolved);
  if (error != dos_error::kOk) return error;
  return ::stat(resolved.hostPath.c_str(), &info) == 0 ? dos_error::kOk : ErrnoToDos(errno);
}

}  // namespace

DosError GetAttributes(std::string_view name, std::uint8_t& attributes) {
  attributes = 0;
  ResolvedName resolved;
  struct stat info {};
  const DosError error = StatExisting(name, resolved, info);
  if (error != dos_error::kOk) return error;
  attributes = AttributesOf(resolved.lastComponent, resolved.hostPath, info);
  return dos_error::kOk;
}

DosError GetFileIdentity(std::string_view name, FileIdentity& identity) {
  identity = {};
  ResolvedName resolved;
  struct stat info {};
  const DosError error = StatExisting(name, resolved, info);
  if (error != dos_error::kOk) return error;
  identity.device = static_cast<std::uint64_t>(info.st_dev);
  identity.inode = static_cast<std::uint64_t>(info.st_ino);
  return dos_error::kOk;
}

bool DirectoryExists(std::string_view name) {
  DosError fault = 0;
  if (InjectedFault(fault)) return false;
  ResolvedName resolved;
  if (detail::Resolve(name, NameUse::kExisting, resolved) != dos_error::kOk) return false;
  struct stat info {};
  return ::stat(resolved.hostPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MaybeExactFile(std::string_view name) {
  DosError fault = 0;
  if (InjectedFault(fault)) return true;
  std::string path;
  if (!detail::PlainHostPath(name, path)) return true;
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 || errno != ENOENT;
}

namespace {

// Where a search looks: the pattern's folder on disk and its last component.
DosError SearchPlace(std::string_view pattern, std::string& folder, std::string_view& last) {
  DosError error = ResolveFolder(DirectoryPart(pattern), folder);
  if (error != dos_error::kOk) return error;
  last = FileNamePart(pattern);
  return last.empty() ? dos_error::kNoMoreFiles : dos_error::kOk;
}

DosError Search(std::string_view pattern, std::uint8_t attributeMask, std::vector<DirEntry>& found, bool firstOnly) {
  found.clear();
  DosError fault = 0;
  if (InjectedFault(fault)) return fault;
  // A name on disk as written is what the walk would find: one look at it
  // answers, without resolving its folders first.
  std::string plain;
  struct stat info {};
  if (!detail::HasWildcards(pattern) && detail::PlainHostPath(pattern, plain) && ::stat(plain.c_str(), &info) == 0) {
    DirEntry entry;
    if (!EntryOf(FileNamePart(pattern), plain, info, attributeMask, entry)) return dos_error::kNoMoreFiles;
    found.push_back(std::move(entry));
    return dos_error::kOk;
  }
  std::string folder;
  std::string_view last;
  DosError error = SearchPlace(pattern, folder, last);
  if (error != dos_error::kOk) return error;
  error = detail::HasWildcards(last) ? SearchFolder(folder, last, attributeMask, found, firstOnly)
                                     : SearchOneName(folder, last, attributeMask, found);
  if (error != dos_error::kOk) return error;
  if (found.empty()) return dos_error::kNoMoreFiles;
  std::sort(found.begin(), found.end(), [](const DirEntry& a, const DirEntry& b) { return a.name < b.name; });
  return dos_error::kOk;
}

}  // namespace

DosError FindFiles(std::string_view pattern, std::uint8_t attributeMask, std::vector<DirEntry>& found) {
  return Search(pattern, attributeMask, found, false);
}

DosError FindFirstFile(std::string_view pattern, std::uint8_t attributeMask, DirEntry& entry) {
  std::vector<DirEntry> found;
  DosError error = Search(pattern, attributeMask, found, true);
  if (error == dos_error::kOk) entry = std::move(found.front());
  return error;
}

DosError FindFileNames(std::string_view pattern, std::vector<std::string>& names) {
  names.clear();
  DosError fault = 0;
  if (InjectedFault(fault)) return fault;
  std::string folder;
  std::string_view last;
  DosError error = SearchPlace(pattern, folder, last);
  if (error != dos_error::kOk) return error;
  if (!detail::HasWildcards(last)) {
    std::vector<DirEntry> found;
    error = SearchOneName(folder, last, kAttrReadOnly | kAttrArchive, found);
    for (DirEntry& entry : found) names.push_back(std::move(entry.name));
    return error != dos_error::kOk ? error : names.empty() ? dos_error::kNoMoreFiles : dos_error::kOk;
  }
  error = EachMatch(folder, last, [&](std::string_view name, unsigned char type) {
    if (name.front() == '.') return;  // hidden
    bool file = type == DT_REG;
    if (type == DT_LNK || type == DT_UNKNOWN) {
      // A link counts as what it leads to; a dangling one is no entry.
      struct stat info {};
      file = ::stat(detail::JoinHostPath(folder, name).c_str(), &info) == 0 && S_ISREG(info.st_mode);
    }
    if (file) names.emplace_back(name);
  });
  if (error != dos_error::kOk) return error;
  return names.empty() ? dos_error::kNoMoreFiles : dos_error::kOk;
}

DosError CreateTempFile(std::string_view directory, std::string& name, Handle& handle, TempAccess access) {
  name.clear();
  handle = kNoHandle;
  DosError fault = 0;
  if (InjectedFault(fault)) return fault;
  std::string folder;
  DosError error = ResolveFolder(directory, folder);
  if (error != dos_error::kOk) return error;
  ResolvedName made;
  int fd = -1;
  error = detail::CreateTempIn(folder, made, fd, access == TempAccess::kAsNewFile ? detail::kNewFileMode : 0600);
  if (error != dos_error::kOk) return error;
  handle = detail::AdoptDescriptor(fd, true, true);
  name = WithSeparator(directory) + made.lastComponent;
  return dos_error::kOk;
}

DosError ResolveName(std::string_view name, std::string& hostPath) {
  hostPath.clear();
  ResolvedName resolved;
  DosError error = detail::Resolve(name, NameUse::kNewFile, resolved);
  if (error == dos_error::kOk) hostPath = resolved.hostPath;
  return error;
}

namespace {

std::size_t NamePartStart(std::string_view name) {
  std::size_t separator = name.find_last_of("\\/");
  if (separator != std::string_view::npos) return separator + 1;
  if (name.size() >= 2 && name[1] == ':') return 2;  // "C:NAME"
  return 0;
}

}  // namespace

std::string CurrentDirectory() {
  char* path = ::getcwd(nullptr, 0);
  if (path == nullptr) return {};
  std::string result = path;
  std::free(path);
  return result;
}

std::string_view DirectoryPart(std::string_view name) { return name.substr(0, NamePartStart(name)); }

std::string_view FileNamePart(std::string_view name) { return name.substr(NamePartStart(name)); }

}  // namespace platform
