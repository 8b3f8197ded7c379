/*
 * Keeps the latest file failure in a single slot and turns such a record into a sentence for
 * people. RecordFailure and RecordDamage overwrite the slot, LastFailure lends a pointer into it
 * and ForgetFailure empties it. FailureWords picks the sentence by the kind of call, taking the
 * file's name from HostName and the cause from ReasonWords, which prefers the errno to the DOS
 * status. Recording does no name lookup; that waits until the words are wanted.
 */
#include "support/file_failure.h"

#include <cerrno>
#include <optional>
#include <utility>

#include "platform/dos_file.h"

namespace support {

namespace de = platform::dos_error;

namespace {

std::optional<FileFailure> last;

// Decides how a disk-write status reads in ReasonWords: for these calls it is told as a full disk,
// for the others as an input/output error.
bool Writes(FileCall call) {
  return call == FileCall::kWrite || call == FileCall::kCut || call == FileCall::kSync || call == FileCall::kCreate ||
         call == FileCall::kCreateTemporary || call == FileCall::kOpenForWriting;
}

// One DOS number stands for several things the system told apart: the
// errno says which it was.
std::string SystemWords(int systemError) {
  switch (systemError) {
    case EISDIR:
      return "it is a folder, not a file";
    case ENOSPC:
      return "the disk is full";
    case EDQUOT:
      return "the disk quota is used up";
    case EFBIG:
      return "the file would grow past the largest size allowed";
    case EIO:
      return "input/output error";
    case EROFS:
      return "the file system is read-only";
    default:
      // Empty means the errno adds nothing, 0 included, and ReasonWords falls back to the DOS
      // status.
      return {};
  }
}

// Offset 0 is a real place and is told; a negative one, such as the default -1, adds no words.
std::string At(std::int64_t offset) { return offset >= 0 ? " at offset " + std::to_string(offset) : std::string(); }

// The file as it is on disk (case matched, drive mapped), which is what a
// person looks for; the name as given where it cannot be told. Looked up
// only when the words are asked for: a failure path opens nothing more.
std::string HostName(const std::string& name) {
  std::string host;
  // An empty name is looked up as ".", the current folder, because an empty folder is a valid
  // argument when a temporary file is made.
  return platform::ResolveName(name.empty() ? "." : name, host) == de::kOk ? host : name;
}

}  // namespace

void RecordFailure(FileFailure failure) { last = std::move(failure); }

// Count, done and systemError keep their zeros, since the bytes were read and only their content
// is wrong. The status is passed through untouched, so a caller can write return
// RecordDamage(...).
std::uint16_t RecordDamage(std::string_view file, std::int64_t offset, std::string_view finding, std::uint16_t status) {
  FileFailure failure;
  failure.call = FileCall::kDamage;
  failure.file.assign(file);
  failure.offset = offset;
  failure.finding.assign(finding);
  failure.status = status;
  last = std::move(failure);
  return status;
}

void ForgetFailure() { last.reset(); }

// The pointer leads into the slot itself: the next recorded failure changes what it shows, and
// ForgetFailure ends its life. Copy the record to keep it longer.
const FileFailure* LastFailure() { return last ? &*last : nullptr; }

std::string ReasonWords(std::uint16_t status, int systemError, FileCall call) {
  // The errno goes first because it is finer: status 5 with EROFS reads "the file system is
  // read-only" instead of "permission denied".
  if (std::string words = SystemWords(systemError); !words.empty()) return words;
  switch (status) {
    case de::kFileNotFound:
      return "not found";
    case de::kPathNotFound:
      return "its folder is not there";
    case de::kTooManyOpenFiles:
      return "too many files are open";
    case de::kAccessDenied:
      return "permission denied";
    case de::kInvalidHandle:
      return "the file is not open";
    case de::kNotEnoughMemory:
      return "out of memory";
    case de::kNotSameDevice:
      return "not on the same drive";
    case de::kLockViolation:
      return "locked by another program";
    case de::kSharingBufferExceeded:
      return "the system has no lock left to give";
    case de::kFileExists:
      return "it exists already";
    case de::kInvalidParameter:
      return "an offset or size the system refused";
    case de::kDiskRead:
      return "the file ends before the bytes asked for";
    case de::kDiskWrite:
      return Writes(call) ? "the disk is full" : "input/output error";
    case de::kFileNotOpen:
      return "the file is not open";
    case de::kWriteProtected:
      return "the disk is write-protected";
    case 152:
      return "the drive is not ready";
    default:
      // An unlisted status still shows its number, so the cause can be looked up.
      return "DOS error " + std::to_string(status);
  }
}

std::string FailureWords(const FileFailure& failure) {
  // Works on a copy, because the name is replaced by its host form and the caller's record must
  // keep the name as given.
  FileFailure f = failure;
  f.file = (f.temporary ? "the temporary file " : "") + HostName(f.file);
  const std::string reason = ReasonWords(f.status, f.systemError, f.call);
  switch (f.call) {
    case FileCall::kOpenForReading:
      return "cannot open " + f.file + " for reading: " + reason;
    case FileCall::kOpenForWriting:
      return "cannot open " + f.file + " for writing: " + reason;
    case FileCall::kCreate:
      return "cannot create " + f.file + ": " + reason;
    case FileCall::kCreateTemporary:
      return "cannot create a temporary file in " + f.file + ": " + reason;
    case FileCall::kRead:
      // A short read of a record that must be there: the file is cut short.
      if (f.status == de::kDiskRead && f.systemError == 0) {
        // Taken only without an errno, since with one the read itself failed and the file need not
        // be short. With count 28, offset 256 and done 10 it says the file ends inside the 28
        // bytes at offset 256 (10 there).
        return f.file + " is damaged: it ends inside the " + std::to_string(f.count) + " bytes at offset " +
               std::to_string(f.offset) + " (" + std::to_string(f.done) + " there)";
      }
      return "cannot read " + f.file + At(f.offset) + ": " + reason;
    case FileCall::kWrite:
      return "cannot write " + f.file + At(f.offset) + ": " + reason;
    case FileCall::kCut:
      // For a cut, the offset field carries the length the file was to get, so whoever records the
      // failure must put it there.
      return "cannot cut " + f.file + " to " + std::to_string(f.offset) + " bytes: " + reason;
    case FileCall::kLength:
      return "cannot tell the length of " + f.file + ": " + reason;
    case FileCall::kSync:
      return "cannot make " + f.file + " durable: " + reason;
    case FileCall::kLock:
      return "cannot lock " + f.file + ": " + reason;
    case FileCall::kClose:
      return "cannot close " + f.file + ": " + reason;
    case FileCall::kDamage:
      // Damage is told by its finding; the status does not appear in the words.
      return f.file + " is damaged" + At(f.offset) + ": " + f.finding;
  }
  // Reached only when call holds a value outside the enumeration, as each enumerator returns
  // above.
  return reason;
}

}  // namespace support
