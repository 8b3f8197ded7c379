/*
 * Maps a whole regular file read-only and owns that mapping until the next Map, an Unmap or
 * destruction. Map drops the old mapping before anything can fail, so after an error the object is
 * empty. Pointers taken from data() end with the mapping.
 */
#include "platform/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/file_faults.h"

namespace platform {

MappedFile::~MappedFile() { Unmap(); }

void MappedFile::Unmap() {
  if (data_ != nullptr) ::munmap(const_cast<std::uint8_t*>(data_), size_);
  data_ = nullptr;
  size_ = 0;
}

DosError MappedFile::Map(std::string_view name) {
  Unmap();
  DosError fault = 0;
  if (detail::InjectedFault(fault)) return fault;
  std::string path;
  if (const DosError error = ResolveName(name, path); error != dos_error::kOk) return error;
  // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; the S_ISREG test then turns
  // it down.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return ErrnoToDos(errno);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int error = errno;
    ::close(fd);
    return S_ISDIR(info.st_mode) ? dos_error::kAccessDenied : error != 0 ? ErrnoToDos(error) : dos_error::kFileNotFound;
  }
  // mmap refuses a length of zero, so an empty file succeeds with data_ null and size_ 0.
  if (info.st_size > 0) {
    void* at = ::mmap(nullptr, static_cast<std::size_t>(info.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (at == MAP_FAILED) {
      const int error = errno;
      ::close(fd);
      return error == ENOMEM ? dos_error::kNotEnoughMemory : ErrnoToDos(error);
    }
    ::madvise(at, static_cast<std::size_t>(info.st_size), MADV_SEQUENTIAL);
    data_ = static_cast<const std::uint8_t*>(at);
    size_ = static_cast<std::size_t>(info.st_size);
  }
  ::close(fd);
  return dos_error::kOk;
}

}  // namespace platform
