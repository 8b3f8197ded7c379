#include <cerrno>

#include "platform/dos_file.h"
#include "platform/file_faults.h"

namespace platform {
namespace {

struct ErrnoMapping {
  int errnoValue;
  DosError dos;
};

// errno -> DOS / run-time error number. The mapping, as DOS would have
// answered the same situation:
//   ENOENT            2  file not found (a missing folder along the path is
//                        found while the name is resolved and answers 3)
//   ENOTDIR, ENAMETOOLONG, ELOOP
//                     3  path not found
//   EMFILE, ENFILE    4  too many open files
//   EACCES, EPERM     5  access denied
//   EISDIR            5  a folder opened or deleted as a file
//   ENOTEMPTY, EBUSY, ETXTBSY
//                     5  DOS refuses these with access denied
//   EBADF             6  invalid handle
//   ENOMEM            8  insufficient memory
//   EXDEV            17  not the same device (rename across drives)
//   EAGAIN, EDEADLK  33  lock violation (a range held by another handle)
//   ENOLCK           36  sharing buffer exceeded (no lock slots left)
//   EEXIST           80  file exists
//   EINVAL           87  invalid parameter
//   EIO             100  disk read error (101 when the failing call wrote)
//   ENOSPC, EDQUOT, EFBIG
//                   101  disk write error (no room)
//   EROFS           150  disk is write protected
//   ENXIO, ENODEV, ENOMEDIUM
//                   152  drive not ready
//   anything else   162  hardware failure
constexpr ErrnoMapping kErrnoTable[] = {
    {ENOENT, dos_error::kFileNotFound},
    {ENOTDIR, dos_error::kPathNotFound},
    {ENAMETOOLONG, dos_error::kPathNotFound},
    {ELOOP, dos_error::kPathNotFound},
    {EMFILE, dos_error::kTooManyOpenFiles},
    {ENFILE, dos_error::kTooManyOpenFiles},
    {EACCES, dos_error::kAccessDenied},
    {EPERM, dos_error::kAccessDenied},
    {EISDIR, dos_error::kAccessDenied},
    {ENOTEMPTY, dos_error::kAccessDenied},
    {EBUSY, dos_error::kAccessDenied},
    {ETXTBSY, dos_error::kAccessDenied},
    {EBADF, dos_error::kInvalidHandle},
    {ENOMEM, dos_error::kNotEnoughMemory},
    {EXDEV, dos_error::kNotSameDevice},
    {EAGAIN, dos_error::kLockViolation},
    {EDEADLK, dos_error::kLockViolation},
    {ENOLCK, dos_error::kSharingBufferExceeded},
    {EEXIST, dos_error::kFileExists},
    {EINVAL, dos_error::kInvalidParameter},
    {EIO, dos_error::kDiskRead},
    {ENOSPC, dos_error::kDiskWrite},
    {EDQUOT, dos_error::kDiskWrite},
    {EFBIG, dos_error::kDiskWrite},
    {EROFS, dos_error::kWriteProtected},
    {ENXIO, 152},
    {ENODEV, 152},
    {ENOMEDIUM, 152},
};

}  // namespace

DosError ErrnoToDos(int errnoValue) {
  if (errnoValue == 0) return dos_error::kOk;
  detail::NoteSystemError(errnoValue);
  for (const ErrnoMapping& m : kErrnoTable) {
    if (m.errnoValue == errnoValue) return m.dos;
  }
  return dos_error::kHardwareFailure;
}

namespace detail {

DosError WriteErrnoToDos(int errnoValue) {
  if (errnoValue != EIO) return ErrnoToDos(errnoValue);
  NoteSystemError(errnoValue);
  return dos_error::kDiskWrite;
}

}  // namespace detail
}  // namespace platform
