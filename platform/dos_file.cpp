// Handles, reading, writing, seeking and byte-range locks.
#include "platform/dos_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "platform/file_faults.h"
#include "platform/file_handles.h"
#include "platform/name_resolution.h"

namespace platform {
namespace {

using detail::InjectedFault;

// DOS hands out 5 and up; 0 to 4 are its standard devices.
constexpr Handle kFirstHandle = 5;

// The DOS position of a handle lives here, not in the kernel: every read
// and write goes by pread/pwrite at it, so a seek or a tell asks nothing,
// and the kernel's own offset is free for the length query (SEEK_END costs a
// bare call where fstat gathers the whole status). Only regular files are
// opened, and no handle is shared by dup, so nothing else moves it (a child
// made by fork goes on from its own copy of the position).
struct OpenSlot {
  int fd = -1;
  bool canRead = false;
  bool canWrite = false;
  std::int64_t position = 0;
};

// The programs are single-threaded; the table needs no lock.
std::vector<OpenSlot>& Slots() {
  static std::vector<OpenSlot> slots;
  return slots;
}

Handle Register(int fd, bool canRead, bool canWrite) {
  std::vector<OpenSlot>& slots = Slots();
  std::size_t index = 0;
  while (index < slots.size() && slots[index].fd >= 0) ++index;
  if (index == slots.size()) slots.emplace_back();
  slots[index] = OpenSlot{fd, canRead, canWrite, 0};
  return static_cast<Handle>(index) + kFirstHandle;
}

OpenSlot* Find(Handle handle) {
  std::vector<OpenSlot>& slots = Slots();
  if (handle < kFirstHandle) return nullptr;
  std::size_t index = static_cast<std::size_t>(handle - kFirstHandle);
  if (index >= slots.size() || slots[index].fd < 0) return nullptr;
  return &slots[index];
}

// DOS keeps writers off a file with the read-only attribute, whoever they
// are; Linux lets root write anything, so look at the permission bits too.
bool HasReadOnlyAttribute(const struct stat& info) { return (info.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0; }

bool ExistingFileIsReadOnly(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && HasReadOnlyAttribute(info);
}

int OpenRetryingInterrupts(const std::string& path, int flags, mode_t mode = 0) {
  int fd;
  do {
    fd = ::open(path.c_str(), flags | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

// On DOS a name in a folder is a file or a folder; pipes, devices and sockets
// are neither. They are opened without blocking (a FIFO with no writer would
// wait for ever), looked at through the handle itself, and refused: a folder
// with 5 as DOS answers, anything else as no file (2), or 5 when it was to
// be created over. A regular file keeps the flag: it changes nothing for one.
DosError OpenResolved(const std::string& path, int flags, bool canRead, bool canWrite, Handle& handle,
                      std::int64_t* length = nullptr) {
  int fd = OpenRetryingInterrupts(path, flags | O_NONBLOCK | O_NOCTTY, detail::kNewFileMode);
  bool creating = (flags & O_CREAT) != 0;
  if (fd < 0) {
    // O_CREAT answers ENOENT only when the folder went away underneath us.
    if (errno == ENOENT && creating) return dos_error::kPathNotFound;
    // A FIFO without a reader opened for writing, a socket, a missing device.
    if (errno == ENXIO) return creating ? dos_error::kAccessDenied : dos_error::kFileNotFound;
    return ErrnoToDos(errno);
  }
  struct stat info {};
  DosError error = dos_error::kOk;
  if (::fstat(fd, &info) != 0) {
    error = ErrnoToDos(errno);
  } else if (S_ISDIR(info.st_mode)) {
    error = dos_error::kAccessDenied;
  } else if (!S_ISREG(info.st_mode)) {
    error = creating ? dos_error::kAccessDenied : dos_error::kFileNotFound;
  } else if (canWrite && !creating && HasReadOnlyAttribute(info)) {
    // Told by the handle's own file: nothing was written, and no name
    // could change between a look and the open.
    error = dos_error::kAccessDenied;
  }
  // Only special files are refused above, and without blocking or not is all
  // one to the reads, writes and locks of a regular file: the flag stays.
  if (error != dos_error::kOk) {
    ::close(fd);
    return error;
  }
  handle = Register(fd, canRead, canWrite);
  if (length != nullptr) *length = static_cast<std::int64_t>(info.st_size);
  return dos_error::kOk;
}

DosError CreateWithFlags(std::string_view name, int extraFlags, Handle& handle) {
  handle = kNoHandle;
  detail::ResolvedName resolved;
  DosError error = detail::Resolve(name, detail::NameUse::kNewFile, resolved);
  if (error != dos_error::kOk) return error;
  if (resolved.exists && ExistingFileIsReadOnly(resolved.hostPath)) {
    return (extraFlags & O_EXCL) != 0 ? dos_error::kFileExists : dos_error::kAccessDenied;
  }
  if (resolved.exists || !resolved.hasFolder) {
    return OpenResolved(resolved.hostPath, O_RDWR | O_CREAT | extraFlags, true, true, handle);
  }
  detail::FolderChange change = detail::BeginFolderChange(resolved.folder);
  error = OpenResolved(resolved.hostPath, O_RDWR | O_CREAT | extraFlags, true, true, handle);
  if (error == dos_error::kOk) detail::EndFolderChange(change, resolved.lastComponent);
  return error;
}

DosError LockRequest(Handle handle, std::int64_t offset, std::int64_t length, short type) {
  DosError fault = 0;
  if (InjectedFault(fault)) return fault;
  OpenSlot* slot = Find(handle);
  if (slot == nullptr) return dos_error::kInvalidHandle;
  if (offset < 0 || length < 0) return dos_error::kInvalidParameter;
  // fcntl takes a length of 0 as "to the end of the file"; DOS locks nothing.
  if (length == 0) return dos_error::kOk;
  // A write lock needs a handle open for writing; a read-only handle takes a
  // read lock, which still keeps every writer's lock off the range.
  if (type == F_WRLCK && !slot->canWrite) type = F_RDLCK;
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_start = static_cast<off_t>(offset);
  lock.l_len = static_cast<off_t>(length);
  lock.l_pid = 0;  // required for open-file-description locks
  int result;
  do {
    result = ::fcntl(slot->fd, F_OFD_SETLK, &lock);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return dos_error::kOk;
  if (errno == EACCES || errno == EAGAIN) return dos_error::kLockViolation;
  return ErrnoToDos(errno);
}

}  // namespace

// The descriptors adopted are new files: the position starts at 0.
Handle detail::AdoptDescriptor(int fd, bool canRead, bool canWrite) { return Register(fd, canRead, canWrite); }

int detail::DescriptorOf(Handle handle) {
  const OpenSlot* slot = Find(handle);
  return slot == nullptr ? -1 : slot->fd;
}

namespace {

// Linux has no deny modes: the sharing bits of the mode byte (0x70) are
// accepted and ignored, so every other program always shares the file.
DosError OpenWithLength(std::string_view name, std::uint8_t mode, Handle& handle, std::int64_t* length) {
  handle = kNoHandle;
  DosError fault = 0;
  if (InjectedFault(fault)) return fault;
  int access = mode & 0x07;
  if (access > 2) return dos_error::kInvalidAccessCode;
  bool canRead = access != 1;
  bool canWrite = access != 0;
  int flags = access == 0 ? O_RDONLY : access == 1 ? O_WRONLY : O_RDWR;
  // The name as written first: where it is on disk so, the walk would
  // choose it too. A miss walks the components without regard to case.
  // A folder whose names were in another spelling last time (files of a
  // tosser on Linux, in lower case) goes to the walk at once.
  // One string serves every open (the programs are single-threaded): a
  // reader of a file per message opens one after another.
  static std::string plain;
  const bool hasPlain = detail::PlainHostPath(name, plain);
  if (hasPlain && !detail::PlainMissedBefore(name)) {
    DosError error = OpenResolved(plain, flags, canRead, canWrite, handle, length);
    if (error != dos_error::kFileNotFound && error != dos_error::kPathNotFound) return error;
  }
  detail::ResolvedName resolved;
  DosError error = hasPlain ? detail::ResolveAfterMiss(name, detail::NameUse::kExisting, resolved)
                            : detail::Resolve(name, detail::NameUse::kExisting, resolved);
  if (error != dos_error::kOk) return error;
  if (hasPlain) detail::NotePlainOutcome(name, resolved.hostPath == plain, resolved.hostPath);
  return OpenResolved(resolved.hostPath, flags, canRead, canWrite, handle, length);
}

}  // namespace

DosError OpenFile(std::string_view name, std::uint8_t mode, Handle& handle) {
  return OpenWithLength(name, mode, handle, nullptr);
}

DosError OpenFile(std::string_view name, std::uint8_t mode, Handle& handle, std::int64_t& length) {
  length = 0;
  return OpenWithLength(name, mode, handle, &length);
}

DosError CreateFile(std::string_view name, Handle& handle) {
  handle = kNoHandle;
  DosError fault = 0;
  if (InjectedFault(fault)) return fault;
  return CreateWithFlags(name, O_TRUNC, handle);
}

DosError CreateNewFile(std::string_view name, Handle& handle) {
  handle = kNoHandle;
  DosError fault = 0;
  if (InjectedFault(fault)) return fault;
  return CreateWithFlags(name, O_EXCL, handle);
}

DosError CloseFile(Handle handle) {
  DosError fault = 0;
  const bool injected = detail::InjectedWriteFault(fault);
  OpenSlot* slot = Find(handle);
  if (slot == nullptr) return injected ? fault : dos_error::kInvalidHandle;
  int fd = slot->fd;
  slot->fd = -1;
  // The descriptor is gone after close even when it reports EINTR or EIO;
  // an injected failure gives it up too.
  if (::close(fd) != 0 && errno != EINTR && !injected) return detail::WriteErrnoToDos(errno);
  return injected ? fault : dos_error::kOk;
}

namespace {

// The slot of a handle for a transfer at `position`, after the fault check
// (`writeFault`: one that answers as a write); `writing` asks for a handle
// open for writing, else one for reading.
DosError SlotForTransfer(Handle handle, std::int64_t position, bool writing, OpenSlot*& slot, bool writeFault = false) {
  DosError fault = 0;
  if (writeFault ? detail::InjectedWriteFault(fault) : InjectedFault(fault)) return fault;
  slot = Find(handle);
  if (slot == nullptr) return dos_error::kInvalidHandle;
  if (position < 0) return dos_error::kInvalidParameter;
  if (!(writing ? slot->canWrite : slot->canRead)) return dos_error::kAccessDenied;
  return dos_error::kOk;
}

// `once` stops at the first answer that moved bytes.
DosError ReadAt(const OpenSlot& slot, std::int64_t position, void* buffer, std::uint32_t count, std::uint32_t& done,
                bool once = false) {
  auto* bytes = static_cast<std::uint8_t*>(buffer);
  while (done < count) {
    ssize_t got = ::pread(slot.fd, bytes + done, count - done, static_cast<off_t>(position + done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return ErrnoToDos(errno);
    if (got == 0) break;  // end of file: a short read, not an error
    done += static_cast<std::uint32_t>(got);
    if (once) break;
  }
  return dos_error::kOk;
}

DosError WriteAt(const OpenSlot& slot, std::int64_t position, const void* buffer, std::uint32_t count,
                 std::uint32_t& done) {
  const auto* bytes = static_cast<const std::uint8_t*>(buffer);
  while (done < count) {
    ssize_t put = ::pwrite(slot.fd, bytes + done, count - done, static_cast<off_t>(position + done));
    if (put < 0 && errno == EINTR) continue;
    if (put < 0) return detail::WriteErrnoToDos(errno);
    if (put == 0) return dos_error::kDiskWrite;  // nothing moved: the disk is full
    done += static_cast<std::uint32_t>(put);
  }
  return dos_error::kOk;
}

}  // namespace

DosError ReadFileAt(Handle handle, std::int64_t position, void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  OpenSlot* slot = nullptr;
  if (DosError error = SlotForTransfer(handle, position, false, slot); error != dos_error::kOk) return error;
  return ReadAt(*slot, position, buffer, count, done);
}

DosError ReadFileAtOnce(Handle handle, std::int64_t position, void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  OpenSlot* slot = nullptr;
  if (DosError error = SlotForTransfer(handle, position, false, slot); error != dos_error::kOk) return error;
  return ReadAt(*slot, position, buffer, count, done, true);
}

DosError WriteFileAt(Handle handle, std::int64_t position, const void* buffer, std::uint32_t count,
                     std::uint32_t& done) {
  done = 0;
  OpenSlot* slot = nullptr;
  if (DosError error = SlotForTransfer(handle, position, true, slot); error != dos_error::kOk) return error;
  return WriteAt(*slot, position, buffer, count, done);
}

// What moved moves the position, a failure part way included, as the
// kernel's offset would.
DosError ReadFile(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  OpenSlot* slot = nullptr;
  if (DosError error = SlotForTransfer(handle, 0, false, slot); error != dos_error::kOk) return error;
  const DosError error = ReadAt(*slot, slot->position, buffer, count, done);
  slot->position += done;
  return error;
}

DosError WriteFile(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t& done) {
  done = 0;
  OpenSlot* slot = nullptr;
  if (DosError error = SlotForTransfer(handle, 0, true, slot, true); error != dos_error::kOk) return error;
  const DosError error = WriteAt(*slot, slot->position, buffer, count, done);
  slot->position += done;
  return error;
}

DosError SeekFile(Handle handle, std::int64_t position) {
  DosError fault = 0;
  if (InjectedFault(fault)) return fault;
  OpenSlot* slot = Find(handle);
  if (slot == nullptr) return dos_error::kInvalidHandle;
  if (position < 0) return dos_error::kInvalidParameter;
  slot->position = position;
  return dos_error::kOk;
}

DosError TellFile(Handle handle, std::int64_t& position) {
  position = 0;
  DosError fault = 0;
  if (InjectedFault(fault)) return fault;
  OpenSlot* slot = Find(handle);
  if (slot == nullptr) return dos_error::kInvalidHandle;
  position = slot->position;
  return dos_error::kOk;
}

DosError FileLength(Handle handle, std::int64_t& length) {
  length = 0;
  DosError fault = 0;
  if (InjectedFault(fault)) return fault;
  OpenSlot* slot = Find(handle);
  if (slot == nullptr) return dos_error::kInvalidHandle;
  const off_t end = ::lseek(slot->fd, 0, SEEK_END);
  if (end < 0) return ErrnoToDos(errno);
  length = end;
  return dos_error::kOk;
}

// ENXIO: no data after `position`, only a hole up to the end.
std::int64_t DataFrom(Handle handle, std::int64_t position) {
  OpenSlot* slot = Find(handle);
  if (slot == nullptr) return position;
  const off_t data = ::lseek(slot->fd, static_cast<off_t>(position), SEEK_DATA);
  if (data >= position) return data;
  if (data < 0 && errno == ENXIO) {
    const off_t end = ::lseek(slot->fd, 0, SEEK_END);
    if (end > position) return end;
  }
  return position;
}

DosError TruncateFile(Handle handle) {
  DosError fault = 0;
  if (detail::InjectedWriteFault(fault)) return fault;
  OpenSlot* slot = Find(handle);
  if (slot == nullptr) return dos_error::kInvalidHandle;
  if (!slot->canWrite) return dos_error::kAccessDenied;
  int result;
  do {
    result = ::ftruncate(slot->fd, static_cast<off_t>(slot->position));
  } while (result != 0 && errno == EINTR);
  return result == 0 ? dos_error::kOk : detail::WriteErrnoToDos(errno);
}

DosError CommitFile(Handle handle) {
  DosError fault = 0;
  if (detail::InjectedWriteFault(fault)) return fault;
  OpenSlot* slot = Find(handle);
  if (slot == nullptr) return dos_error::kInvalidHandle;
  detail::CountSync();
  if (::fsync(slot->fd) == 0) return dos_error::kOk;
  // Files that have nothing to flush (pipes, some special files) say EINVAL.
  if (errno == EINVAL || errno == EROFS) return dos_error::kOk;
  return detail::WriteErrnoToDos(errno);
}

DosError LockRegion(Handle handle, std::int64_t offset, std::int64_t length) {
  return LockRequest(handle, offset, length, F_WRLCK);
}

DosError UnlockRegion(Handle handle, std::int64_t offset, std::int64_t length) {
  return LockRequest(handle, offset, length, F_UNLCK);
}

namespace {

// flock locks belong to the open file, as the region locks do: they go with
// the handle, and two handles of one process exclude each other. A holder
// answers EWOULDBLOCK, which is the lock violation of DOS.
DosError WholeFileRequest(Handle handle, int operation) {
  DosError fault = 0;
  if (InjectedFault(fault)) return fault;
  OpenSlot* slot = Find(handle);
  if (slot == nullptr) return dos_error::kInvalidHandle;
  int result;
  do {
    result = ::flock(slot->fd, operation | LOCK_NB);
  } while (result != 0 && errno == EINTR);
  if (result == 0) return dos_error::kOk;
  if (errno == EWOULDBLOCK) return dos_error::kLockViolation;
  return ErrnoToDos(errno);
}

}  // namespace

DosError LockWholeFile(Handle handle) { return WholeFileRequest(handle, LOCK_EX); }
DosError UnlockWholeFile(Handle handle) { return WholeFileRequest(handle, LOCK_UN); }

}  // namespace platform
