/*
 * Keeps a folder open by descriptor and reaches its entries by single names relative to it, so the
 * work stays in that folder even if its path is renamed meanwhile. MailFolder checks each name
 * with PlainName before the system call; AppendFile gathers bytes in memory and writes them at the
 * end of one file. Both reading paths go through ReadAll, which enforces the size limit. A
 * MailFolder must be opened before its entries are used, and an AppendFile must be closed by its
 * caller to learn whether the last bytes arrived.
 */
#include "platform/mail_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace platform {

namespace {

constexpr std::size_t kAppendBuffer = 1 << 20;

std::string Problem(const char* call, const std::string& name, int error) {
  return std::string(call) + " " + name + ": " + std::strerror(error);
}

// Goes on after short writes and interrupted calls; empty input succeeds without a call. Callers
// read errno right after a false, before another call can change it.
bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t done = ::write(fd, bytes.data(), bytes.size());
    if (done < 0 && errno == EINTR) continue;
    if (done <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(done));
  }
  return true;
}

bool ReadAll(int fd, const std::string& name, std::size_t limit, std::string& bytes, std::string& problem) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    problem = Problem("fstat", name, errno);
    return false;
  }
  if (!S_ISREG(info.st_mode)) {
    problem = name + " is not a plain file";
    return false;
  }
  // Refuses by the told size before reading anything; a file of exactly `limit` bytes passes.
  if (static_cast<std::uint64_t>(info.st_size) > limit) {
    problem = name + " is larger than " + std::to_string(limit) + " bytes";
    return false;
  }
  bytes.clear();
  bytes.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    const ssize_t done = ::read(fd, buffer, sizeof buffer);
    if (done < 0 && errno == EINTR) continue;
    if (done < 0) {
      problem = Problem("read", name, errno);
      return false;
    }
    if (done == 0) return true;
    // Checked again because the file can grow while it is read: with a limit of 100, one told as
    // 90 bytes may deliver 120. On this failure `bytes` keeps the part read so far.
    if (bytes.size() + static_cast<std::size_t>(done) > limit) {
      problem = name + " is larger than " + std::to_string(limit) + " bytes";
      return false;
    }
    bytes.append(buffer, static_cast<std::size_t>(done));
  }
}

// A single name inside a folder: no separator, not "." or "..".
bool PlainName(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

}  // namespace

MailFolder::~MailFolder() {
  if (fd_ >= 0) ::close(fd_);
}

// The descriptor has one owner: the source is set to -1 so that its destructor does not close the
// folder moved here.
MailFolder::MailFolder(MailFolder&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

MailFolder& MailFolder::operator=(MailFolder&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

bool MailFolder::Open(const std::string& path, bool create, std::string& problem) {
  // EEXIST is no failure here; should something other than a folder have the name, O_DIRECTORY
  // below refuses it.
  if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = Problem("mkdir", path, errno);
    return false;
  }
  const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    problem = Problem("open", path, errno);
    return false;
  }
  // The old folder is given up only once the new one is open, so a failed Open leaves this object
  // as it was.
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  path_ = path;
  return true;
}

bool MailFolder::OpenSub(const std::string& name, bool create, MailFolder& sub, std::string& problem) const {
  const std::string shown = path_ + "/" + name;
  if (!PlainName(name)) {
    problem = "'" + name + "' is no name inside a folder";
    return false;
  }
  if (create && ::mkdirat(fd_, name.c_str(), 0700) != 0 && errno != EEXIST) {
    problem = Problem("mkdir", shown, errno);
    return false;
  }
  // O_NOFOLLOW: a link planted at the subfolder's name is not gone through.
  const int fd = ::openat(fd_, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // Opening a link with both O_DIRECTORY and O_NOFOLLOW can fail with either error, so both get
    // the same message.
    problem = errno == ELOOP || errno == ENOTDIR ? shown + " is a link or no folder: not written through"
                                                 : Problem("open", shown, errno);
    return false;
  }
  // Closed only after the openat above, so `sub` may even be this folder itself.
  if (sub.fd_ >= 0) ::close(sub.fd_);
  sub.fd_ = fd;
  sub.path_ = shown;
  return true;
}

bool MailFolder::HasSub(const std::string& name) const {
  struct stat info {};
  // A link to a folder counts as none, in line with OpenSub, which would refuse it.
  return PlainName(name) && ::fstatat(fd_, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(info.st_mode);
}

bool MailFolder::WriteNew(const std::string& name, std::string_view bytes, bool sync, std::string& problem) const {
  const std::string shown = path_ + "/" + name;
  if (!PlainName(name)) {
    problem = "'" + name + "' is no name inside a folder";
    return false;
  }
  // O_EXCL fails on anything at the name, a dangling link too.
  const int fd = ::openat(fd_, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    problem = Problem("create", shown, errno);
    return false;
  }
  bool ok = WriteAll(fd, bytes);
  // Kept at once, since the close and unlink below can overwrite errno.
  int error = errno;
  if (ok && sync && ::fsync(fd) != 0) {
    ok = false;
    error = errno;
  }
  // A close can still report a write that failed late; an earlier error is the one told.
  if (::close(fd) != 0 && ok) {
    ok = false;
    error = errno;
  }
  // Takes the partial file away, so the name is free for another try and no reader finds half a
  // message.
  if (!ok) {
    ::unlinkat(fd_, name.c_str(), 0);
    problem = Problem("write", shown, error);
  }
  return ok;
}

bool MailFolder::MoveNew(const std::string& name, const MailFolder& to, const std::string& newName,
                         std::string& problem) const {
  if (!PlainName(name) || !PlainName(newName)) {
    problem = "'" + newName + "' is no name inside a folder";
    return false;
  }
  // A hard link never replaces: the name taken since is told, not lost.
  if (::linkat(fd_, name.c_str(), to.fd_, newName.c_str(), 0) != 0) {
    problem = Problem("link", to.path_ + "/" + newName, errno);
    return false;
  }
  ::unlinkat(fd_, name.c_str(), 0);
  return true;
}

bool MailFolder::MoveOver(const std::string& name, const std::string& newName, std::string& problem) const {
  if (!PlainName(name) || !PlainName(newName)) {
    problem = "'" + newName + "' is no name inside a folder";
    return false;
  }
  // A rename is one step: whoever opens `newName` gets either the old file or the new one whole.
  if (::renameat(fd_, name.c_str(), fd_, newName.c_str()) != 0) {
    problem = Problem("rename", path_ + "/" + newName, errno);
    return false;
  }
  return true;
}

void MailFolder::Remove(const std::string& name) const {
  if (PlainName(name)) ::unlinkat(fd_, name.c_str(), 0);
}

bool MailFolder::ListFiles(std::vector<std::string>& names, std::string& problem) const {
  names.clear();
  // Opens the folder afresh because closedir closes the descriptor given to fdopendir, and fd_
  // must outlive the listing. The new descriptor also has its own read position, so each listing
  // starts at the first entry.
  const int fd = ::openat(fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  DIR* dir = fd < 0 ? nullptr : ::fdopendir(fd);
  if (dir == nullptr) {
    if (fd >= 0) ::close(fd);
    problem = Problem("opendir", path_, errno);
    return false;
  }
  while (const dirent* entry = ::readdir(dir)) {
    struct stat info {};
    // Also drops "." and "..", which are folders, and an entry removed since readdir told it.
    if (::fstatat(fd_, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode)) {
      names.emplace_back(entry->d_name);
    }
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return true;
}

bool MailFolder::ReadFile(const std::string& name, std::size_t limit, std::string& bytes, std::string& problem) const {
  const std::string shown = path_ + "/" + name;
  const int fd = PlainName(name) ? ::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
  if (fd < 0) {
    problem = Problem("open", shown, errno);
    return false;
  }
  const bool ok = ReadAll(fd, shown, limit, bytes, problem);
  ::close(fd);
  return ok;
}

void MailFolder::Sync() const {
  // Puts the folder's entries on disk, that is names made, moved or removed. After MoveNew into
  // another folder, each of the two needs its own Sync.
  if (fd_ >= 0) ::fsync(fd_);
}

// Last resort for a file never closed: writes what is buffered but neither syncs nor tells a
// failure. After Close fd_ is -1 and nothing happens here.
AppendFile::~AppendFile() {
  if (fd_ >= 0) {
    std::string ignored;
    Flush(ignored);
    ::close(fd_);
  }
}

bool AppendFile::Open(const std::string& path, std::string& problem) {
  // O_APPEND makes the kernel put each write at the current end, even if another program has
  // lengthened the file meanwhile.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    problem = errno == ELOOP ? path + " is a link: not written through" : Problem("open", path, errno);
    return false;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    problem = path + " is not a plain file";
    return false;
  }
  fd_ = fd;
  path_ = path;
  startLength_ = info.st_size;
  buffer_.reserve(kAppendBuffer);
  return true;
}

bool AppendFile::Flush(std::string& problem) {
  if (buffer_.empty()) return true;
  const bool ok = WriteAll(fd_, buffer_);
  if (!ok) problem = Problem("write", path_, errno);
  // Emptied after a failure too: part of the bytes may be in the file already, and a second try by
  // Close or the destructor would write them twice. So the failure is told just once.
  buffer_.clear();
  return ok;
}

bool AppendFile::Append(std::string_view bytes, std::string& problem) {
  buffer_.append(bytes);
  // The bytes are taken in whole before the size is tested. With 1,048,000 bytes held, 1,000 more
  // make 1,049,000, past the 1,048,576 of kAppendBuffer, and all are written out.
  return buffer_.size() < kAppendBuffer || Flush(problem);
}

bool AppendFile::Close(std::string& problem) {
  if (fd_ < 0) return true;
  bool ok = Flush(problem);
  // Syncs only when the flush succeeded, but the descriptor is closed in any case and the first
  // error is the one told. Closing again returns true.
  if (ok && ::fsync(fd_) != 0) {
    problem = Problem("fsync", path_, errno);
    ok = false;
  }
  if (::close(fd_) != 0 && ok) {
    problem = Problem("close", path_, errno);
    ok = false;
  }
  fd_ = -1;
  return ok;
}

bool ReadMailFile(const std::string& path, std::size_t limit, std::string& bytes, std::string& problem) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    problem = Problem("open", path, errno);
    return false;
  }
  const bool ok = ReadAll(fd, path, limit, bytes, problem);
  ::close(fd);
  return ok;
}

bool IsFolder(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool IsPlainFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

UniqueParts UniqueNameParts() {
  UniqueParts parts;
  timeval now{};
  ::gettimeofday(&now, nullptr);
  parts.seconds = now.tv_sec;
  parts.microseconds = now.tv_usec;
  parts.processId = static_cast<int>(::getpid());
  char host[256] = {};
  // The array starts zeroed and its last byte is never offered, so the name ends in a zero even
  // when cut short.
  if (::gethostname(host, sizeof host - 1) != 0) std::strcpy(host, "localhost");
  for (const char* c = host; *c != '\0'; ++c) {
    // A '/' would split the file name into a path, and maildir puts ':' before the flags: host
    // "a:b" becomes "a\072b".
    if (*c == '/')
      parts.host += "\\057";
    else if (*c == ':')
      parts.host += "\\072";
    else
      parts.host += *c;
  }
  return parts;
}

}  // namespace platform
