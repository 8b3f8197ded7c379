// DOS file services on Linux.
//
// Everything above this layer speaks DOS: names such as C:\FD\MAIL\17.MSG or
// plain host paths, numeric handles, DOS error numbers. This is the only code
// that talks to the kernel about files.
//
// Names: '\' and '/' both separate components. "X:..." is a DOS name whose
// drive is looked up in TALLIMO_DRIVES ("C=/srv/bbs/c,D=/mnt/d"); an unmapped
// drive is error 3. There is no current folder per drive: "C:NAME" is
// C:\NAME, and ".." never climbs above a drive's root (3). Any other name is
// a host path. Every component is matched exactly first and then without
// regard to ASCII case; of several names that differ only in case, the one
// spelled as a new file of that name would be, else the first in byte order.
// Listings read for that are kept per folder and read again when the folder
// changed. A missing folder along the path is 3, a missing last component 2.
// Only regular files are opened as files: a folder is 5, a pipe, device or
// socket is 2 (5 when created over), and opening one never blocks. An entry
// of TALLIMO_DRIVES that is not LETTER=FOLDER, or repeats a drive, is left
// out and told once on standard error when a program starts.
// A created file keeps the name as given, except that its extension takes the
// case of the name in front of it (lower unless that name is all upper case;
// a name without letters counts as lower case). A created folder keeps its
// name as given.
//
// Sharing: Linux has no deny modes, so every open shares with everybody.
// A file without write permission has the read-only attribute: it is not
// opened for writing nor re-created (5), not even for root, as on DOS.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using DosError = std::uint16_t;

// DOS and run-time error numbers used by this layer.
namespace dos_error {
constexpr DosError kOk = 0;
constexpr DosError kInvalidFunction = 1;
constexpr DosError kFileNotFound = 2;
constexpr DosError kPathNotFound = 3;
constexpr DosError kTooManyOpenFiles = 4;
constexpr DosError kAccessDenied = 5;
constexpr DosError kInvalidHandle = 6;
constexpr DosError kNotEnoughMemory = 8;
constexpr DosError kInvalidAccessCode = 12;
constexpr DosError kNotSameDevice = 17;
constexpr DosError kNoMoreFiles = 18;
constexpr DosError kLockViolation = 33;
constexpr DosError kSharingBufferExceeded = 36;
constexpr DosError kFileExists = 80;
constexpr DosError kInvalidParameter = 87;
constexpr DosError kDiskRead = 100;
constexpr DosError kDiskWrite = 101;
constexpr DosError kFileNotOpen = 103;
constexpr DosError kWriteProtected = 150;
constexpr DosError kHardwareFailure = 162;
}  // namespace dos_error

// Access-and-sharing byte of the DOS open service.
constexpr std::uint8_t kOpenReadWriteCompat = 0x02;
constexpr std::uint8_t kOpenReadDenyNone = 0x40;
constexpr std::uint8_t kOpenReadWriteDenyNone = 0x42;

// DOS file attributes.
constexpr std::uint8_t kAttrReadOnly = 0x01;
constexpr std::uint8_t kAttrHidden = 0x02;
constexpr std::uint8_t kAttrSystem = 0x04;
constexpr std::uint8_t kAttrVolume = 0x08;
constexpr std::uint8_t kAttrDirectory = 0x10;
constexpr std::uint8_t kAttrArchive = 0x20;

using Handle = int;
constexpr Handle kNoHandle = -1;

// Opening and creating. The handle is valid only when the result is 0.
DosError OpenFile(std::string_view name, std::uint8_t mode, Handle& handle);
// The same, with the file's length as the open found it (no second look).
DosError OpenFile(std::string_view name, std::uint8_t mode, Handle& handle, std::int64_t& length);
DosError CreateFile(std::string_view name, Handle& handle);     // create or truncate, read-write
DosError CreateNewFile(std::string_view name, Handle& handle);  // fails with 80 when it exists
DosError CloseFile(Handle handle);

// Reading and writing at the current position. A short read is not an error;
// `done` says how many bytes moved. A short write (disk full) is 101.
DosError ReadFile(Handle handle, void* buffer, std::uint32_t count, std::uint32_t& done);
DosError WriteFile(Handle handle, const void* buffer, std::uint32_t count, std::uint32_t& done);
DosError SeekFile(Handle handle, std::int64_t position);  // absolute byte position
// The same at an absolute byte position, in one call each; the current
// position stays where it was.
DosError ReadFileAt(Handle handle, std::int64_t position, void* buffer, std::uint32_t count, std::uint32_t& done);
DosError WriteFileAt(Handle handle, std::int64_t position, const void* buffer, std::uint32_t count,
                     std::uint32_t& done);
// ReadFileAt in one read of the kernel: an answer short of `count` is where
// the file ended as it was read (a regular file answers short only there),
// so a caller that asks for a byte past where it expects the end learns in
// the same call whether the file ends there. ReadFileAt asks once more to
// see the end.
DosError ReadFileAtOnce(Handle handle, std::int64_t position, void* buffer, std::uint32_t count, std::uint32_t& done);
DosError TellFile(Handle handle, std::int64_t& position);
DosError FileLength(Handle handle, std::int64_t& length);
// Where the next stored bytes lie at or after `position`: the hole of a
// sparse file reads as zeros that the disk does not hold. Answers
// `position` itself wherever the file system cannot tell.
std::int64_t DataFrom(Handle handle, std::int64_t position);
DosError TruncateFile(Handle handle);  // cut at the current position
DosError CommitFile(Handle handle);    // fsync

// Byte-range locks. Open-file-description locks, so two handles of one
// process exclude each other as two processes do. A conflict is 33. A handle
// opened read-only takes a shared lock: it keeps read-write handles from
// locking the range, but not other read-only ones. A length of 0 locks
// nothing; a lock goes away with the handle that holds it.
DosError LockRegion(Handle handle, std::int64_t offset, std::int64_t length);
DosError UnlockRegion(Handle handle, std::int64_t offset, std::int64_t length);
// The whole-file lock (flock) that other Hudson writers on Linux take. The
// kernel keeps it apart from the byte-range locks: neither excludes the
// other, so a writer that must exclude both kinds takes both. It belongs to
// the open file as those do; a holder elsewhere is 33. On NFS the kernel
// makes it a byte-range lock of the whole file, which the region locks of
// the same handle do not meet.
DosError LockWholeFile(Handle handle);
DosError UnlockWholeFile(Handle handle);

// Named-file services.
DosError DeleteFile(std::string_view name);
DosError RenameFile(std::string_view from, std::string_view to);  // never replaces; 5 when `to` exists
// RenameFile for names that are on disk as written (a file CreateTempFile
// made, moving to a new name in a folder written as it is on disk): the same
// answers, without walking either name. A name not on disk as written takes
// RenameFile's way.
DosError RenameExactFile(std::string_view from, std::string_view to);
// Puts the file `from` in the place of `to` in one step, so that other
// processes see either the old file or the new one. What `to` names is
// replaced, a symbolic link included (its target is left alone). The file
// takes the permission bits (and, where allowed, the owner) of the file `to`
// named, or those a created file gets when there was none; the folder entry
// is synced. A read-only `to` or a folder is 5, a missing `from` 2, folders
// on different drives 17.
DosError ReplaceFile(std::string_view from, std::string_view to);
// The same without the sync of the folder, for a caller that replaces
// several files of one folder and syncs it once after with SyncFolderOf
// (the folder of `name`; not counted as a file operation).
DosError ReplaceFileUnsynced(std::string_view from, std::string_view to);
void SyncFolderOf(std::string_view name);
// The whole of a small file written in one safe step: the bytes go to a new
// file beside `name`, are synced, take the old file's permissions, and the
// new file is renamed over the old and the folder synced. A folder or a
// read-only file is refused (5) before anything is written; on any failure
// the old file is as it was and no new file is left behind. A symbolic link
// is written through: the file it leads to is the one replaced (or made),
// and the link stays. A pipe, device or socket is refused (5) and left as
// it is. Where the folder takes no new file but the old file may be
// written, the bytes are written over it in place, synced and read back.
DosError ReplaceWholeFile(std::string_view name, const void* data, std::uint32_t size);

// Whole files replaced together, each as ReplaceWholeFile would, at the cost
// of one sync for all: the new bytes wait beside their files (without a name
// where the file system allows) until Commit makes them durable with one
// sync of each file system they are on, renames each over its file and
// syncs each folder once. A crash leaves every file with its old or its new
// bytes. Adding a file again (by any name of it) replaces what it is to get.
class WholeFileBatch {
 public:
  WholeFileBatch();
  ~WholeFileBatch();  // what was not put in place is dropped
  WholeFileBatch(const WholeFileBatch&) = delete;
  WholeFileBatch& operator=(const WholeFileBatch&) = delete;

  // Refuses what ReplaceWholeFile refuses, before anything is written.
  DosError Add(std::string_view name, const void* data, std::uint32_t size);
  // On a failure `failed` is the name it concerned: the files put in place
  // before it have their new bytes, the others their old ones, and no new
  // file is left behind. The batch is empty afterwards either way.
  DosError Commit(std::string& failed);

 private:
  struct Entry;
  void Drop();
  std::vector<Entry> entries_;
};
DosError MakeDirectory(std::string_view name);
DosError RemoveDirectory(std::string_view name);
DosError GetAttributes(std::string_view name, std::uint8_t& attributes);
bool DirectoryExists(std::string_view name);
// Whether a file is on disk under exactly this spelling: one look, no other
// spelling tried, for names only this program makes (true, to be looked up
// the usual way, where the name is no plain path).
bool MaybeExactFile(std::string_view name);

// Which file or folder an existing name is, after case matching and through
// symbolic links: the device and inode. Two names of equal identity are one
// file, whatever their spelling (another case, a relative path, a link, a
// hard link).
struct FileIdentity {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  bool operator==(const FileIdentity&) const = default;
};
DosError GetFileIdentity(std::string_view name, FileIdentity& identity);

struct DirEntry {
  std::string name;  // as stored on disk
  std::uint8_t attributes = 0;
  std::int64_t size = 0;
  std::uint32_t dosTime = 0;  // packed DOS date (high word) and time (low word), local time
};

// Directory search: the last component of `pattern` may hold '*' and '?',
// matched without regard to case, DOS style ("*.MSG" matches "17.msg").
// Entries whose attributes have bits outside `attributeMask` among
// hidden, system and directory are left out, as DOS does. Sorted by name.
// No match is 18; a missing folder is 3. A name without wildcards finds the
// one entry that opening it would open. "." and ".." are never listed; names
// starting with '.' are hidden, entries that are neither files nor folders
// are system entries, and a file without write permission is read-only.
DosError FindFiles(std::string_view pattern, std::uint8_t attributeMask, std::vector<DirEntry>& found);
// The names FindFiles(pattern, kAttrReadOnly | kAttrArchive) finds, in the
// folder's own order (not sorted), without sizes, times or attributes: the
// folder's entry types tell files from the rest, and only links and entries
// of unknown type are looked at.
DosError FindFileNames(std::string_view pattern, std::vector<std::string>& names);
// The first entry by name that FindFiles would give, without looking at the
// ones after it; 18 when there is none.
DosError FindFirstFile(std::string_view pattern, std::uint8_t attributeMask, DirEntry& entry);

// Creates a new file with a unique name in `directory` (exclusively, so no
// other process can take the name) and returns its full name and open handle.
// Scratch files are the owner's alone; a file that is to stay under another
// name is made as any new file is, 0666 less the creation mask.
enum class TempAccess : std::uint8_t { kOwnerOnly, kAsNewFile };
DosError CreateTempFile(std::string_view directory, std::string& name, Handle& handle,
                        TempAccess access = TempAccess::kOwnerOnly);

// The name `name` has on disk once created as a file: its last component
// spelled as a created file's is (above). Where a program's files were made
// so, opening this spelling first finds each with one look.
std::string CreatedName(std::string_view name);

// Whether the last open of `name` (a name of more than one component) found
// it on disk in another spelling than written, and the host path it opened.
bool FoundElsewhere(std::string_view name, std::string& hostPath);

// The host path that `name` stands for, after drive mapping and case
// matching; for a name that does not exist yet, the path it would be created
// as. 0 on success.
DosError ResolveName(std::string_view name, std::string& hostPath);

// The drive letter (upper case) of a DOS name "X:..." whose drive
// TALLIMO_DRIVES does not map; 0 for a mapped drive or a host path.
char UnmappedDrive(std::string_view name);

// The current folder of the process as a host path (empty when it cannot be
// told); not counted as a file operation.
std::string CurrentDirectory();

// The folder of `name` (everything up to and including its last separator,
// or the "C:" of "C:NAME"), and the text after it. Both separators count.
std::string_view DirectoryPart(std::string_view name);
std::string_view FileNamePart(std::string_view name);

// Maps an errno value to the DOS or run-time error number.
DosError ErrnoToDos(int errnoValue);
// The errno behind the answer of the last file operation, for the words a
// program tells: 0 when the operation worked or this layer refused by its
// own rule (a read-only attribute, a name it could not find).
int LastSystemError();

// Fault injection, for tests: the nth file operation from now (1 = the next)
// fails with `error` and does nothing. Counts every call of the functions above
// except ResolveName, CurrentDirectory, DirectoryPart, FileNamePart and
// ErrnoToDos.
void InjectFault(unsigned nth, DosError error);
// The same with an errno, answered as the failing call maps it: EIO is 100
// for a read and 101 for a write, ENOSPC 101. A close that fails has still
// given its handle up, as close(2) does.
void InjectErrno(unsigned nth, int errnoValue);
// The nth file operation from now ends the process at once, before it does
// anything, as a kill would: no handle is closed, nothing is put back. The
// exit code is kCrashExitCode.
inline constexpr int kCrashExitCode = 86;
void InjectCrash(unsigned nth);
void ClearFaults();
// Number of file operations performed since the last ClearFaults (or start).
unsigned FileOperationCount();
// Number of syncs (of a file, a folder or a whole file system) asked of the
// kernel since then.
unsigned SyncCount();

}  // namespace platform
