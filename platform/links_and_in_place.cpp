/*
 * Follows symbolic links by hand and overwrites an existing file through one descriptor.
 * LinkTarget turns a link into the path its chain ends in; WriteInPlace refuses a link at its
 * path, so a caller holding one resolves it first. The two share no state and report failures as
 * DOS error codes.
 */
#include "platform/links_and_in_place.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "platform/file_faults.h"

namespace platform::detail {

DosError LinkTarget(const std::string& link, std::string& final) {
  constexpr int kMaxLinks = 40;  // as the kernel allows
  std::string current = link;
  // Each round looks at one path, and a re-read uses up a round too, so a loop of links ends in
  // kPathNotFound.
  for (int i = 0; i < kMaxLinks; ++i) {
    struct stat entry {};
    if (::lstat(current.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) {
      final = std::move(current);
      return dos_error::kOk;
    }
    // One byte more than lstat told: a 5 byte target gets 6, and readlink filling all 6 means the
    // link has grown since.
    std::string to(static_cast<std::size_t>(entry.st_size > 0 ? entry.st_size : 255) + 1, '\0');
    const ssize_t length = ::readlink(current.c_str(), to.data(), to.size());
    if (length < 0) return ErrnoToDos(errno);
    if (static_cast<std::size_t>(length) >= to.size()) continue;  // changed meanwhile: read it again
    to.resize(static_cast<std::size_t>(length));
    if (to.empty()) return dos_error::kPathNotFound;
    // /a/b/c pointing to ../d becomes /a/b/../d; the ".." is left for the kernel to resolve.
    if (to.front() != '/') {
      const std::size_t slash = current.rfind('/');
      if (slash != std::string::npos) to = current.substr(0, slash + 1) + to;
    }
    current = std::move(to);
  }
  return dos_error::kPathNotFound;
}

DosError WriteInPlace(const std::string& path, const void* data, std::uint32_t size) {
  // Without O_TRUNC the old bytes stay until written over; O_RDWR because the same descriptor
  // reads them back.
  const int fd = ::open(path.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno == ELOOP ? dos_error::kAccessDenied : ErrnoToDos(errno);
  struct stat info {};
  DosError error = dos_error::kOk;
  if (::fstat(fd, &info) != 0) {
    error = ErrnoToDos(errno);
  } else if (!S_ISREG(info.st_mode)) {
    error = dos_error::kAccessDenied;  // put in its place since it was looked at
  }
  const auto* bytes = static_cast<const char*>(data);
  for (std::uint32_t done = 0; error == dos_error::kOk && done < size;) {
    const ssize_t put = ::pwrite(fd, bytes + done, size - done, static_cast<off_t>(done));
    if (put < 0 && errno == EINTR) continue;
    // A write of 0 bytes counts as a failure, else the loop would never end.
    if (put <= 0) error = put < 0 ? detail::WriteErrnoToDos(errno) : dos_error::kDiskWrite;
    if (put > 0) done += static_cast<std::uint32_t>(put);
  }
  // Old length 100, new 60: bytes 60 to 99 go only here, after the new ones are written.
  if (error == dos_error::kOk && ::ftruncate(fd, static_cast<off_t>(size)) != 0) error = detail::WriteErrnoToDos(errno);
  if (error == dos_error::kOk) detail::CountSync();
  if (error == dos_error::kOk && ::fsync(fd) != 0) error = detail::WriteErrnoToDos(errno);
  if (error == dos_error::kOk) {
    // One byte more than written: a longer file would show.
    std::string back(static_cast<std::size_t>(size) + 1, '\0');
    std::size_t got = 0;
    while (got < back.size()) {
      const ssize_t read = ::pread(fd, back.data() + got, back.size() - got, static_cast<off_t>(got));
      if (read < 0 && errno == EINTR) continue;
      if (read <= 0) break;
      got += static_cast<std::size_t>(read);
    }
    if (got != size || (size > 0 && std::memcmp(back.data(), bytes, size) != 0)) error = dos_error::kDiskWrite;
  }
  if (::close(fd) != 0 && error == dos_error::kOk) error = detail::WriteErrnoToDos(errno);
  return error;
}

}  // namespace platform::detail
