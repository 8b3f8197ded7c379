// The check and repair by kind letter, and what the four checkers share.
#include "msgbase/base_check.h"

#include <algorithm>

#include "msgbase/base_check_parts.h"
#include "msgbase/status.h"
#include "platform/dos_file.h"

namespace msgbase {

namespace de = platform::dos_error;

// The switch has no default, so a compiler that warns of unhandled enum values points at a Damage
// added without a name here.
const char* DamageName(Damage damage) {
  switch (damage) {
    case Damage::kCount:
      return "count";
    case Damage::kChain:
      return "chain";
    case Damage::kPastEnd:
      return "past-end";
    case Damage::kNoText:
      return "no-text";
    case Damage::kNoHeader:
      return "no-header";
    case Damage::kOrder:
      return "order";
    case Damage::kTwice:
      return "twice";
    case Damage::kLockHeld:
      return "lock-held";
    case Damage::kRecord:
      return "record";
  }
  // Reached only by a value outside the enumerators.
  return "record";
}

// The letter is matched exactly: 'j' is refused like any unknown kind, with kInvalidParameter and
// an empty failedFile.
CheckResult CheckBase(char kind, const std::string& basePath) {
  switch (kind) {
    case 'J':
      return check::CheckJam(basePath);
    case 'S':
      return check::CheckSquish(basePath);
    case 'H':
      return check::CheckHudson(basePath);
    case 'F':
      return check::CheckFido(basePath);
    default:
      break;
  }
  CheckResult result;
  result.status = de::kInvalidParameter;
  return result;
}

RepairResult RepairBase(char kind, const std::string& basePath) {
  switch (kind) {
    case 'J':
      return check::RepairJam(basePath);
    case 'S':
      return check::RepairSquish(basePath);
    case 'H':
      return check::RepairHudson(basePath);
    case 'F': {
      // A folder of message files keeps no counter, index or chain: there
      // is nothing to mend that its files do not tell by themselves.
      RepairResult result;
      // `status` stays 0 even when this check could not read the folder; that failure is in
      // after.status.
      result.after = check::CheckFido(basePath);
      return result;
    }
    default:
      break;
  }
  // `after` is left as constructed, and its Clean() answers true, so a caller must look at
  // `status` before it trusts `after`. The early returns of RunRepair leave it the same way.
  RepairResult result;
  result.status = de::kInvalidParameter;
  result.problem = "no such kind of base";
  return result;
}

namespace check {

namespace {

// The most bytes one read or write call is given, 1 MiB, which keeps each count within 32 bits. A
// file of 2.5 MiB takes three calls.
constexpr std::uint32_t kChunk = 1u << 20;

// Stops at the first chunk that fails; the chunks before it stay written. A size of 0 writes
// nothing and answers kOk.
std::uint16_t WriteAll(support::BaseFile& file, std::int64_t at, const std::uint8_t* data, std::size_t size) {
  for (std::size_t done = 0; done < size;) {
    const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(kChunk, size - done));
    if (const std::uint16_t status = support::WriteAt(file, at + static_cast<std::int64_t>(done), data + done, count);
        status != de::kOk) {
      return status;
    }
    done += count;
  }
  return de::kOk;
}

// A new file of the first free backup name, made exclusively, with the
// bytes as they were read.
std::uint16_t BackUp(const WholeFile& file, std::string& backup) {
  support::BaseFile out;
  // Starting as "exists" lets the loop run its first turn. n = 0 tries NAME.bak, n = 1 NAME.1.bak,
  // up to NAME.99.bak. Any other failure ends the search at once, and kFileExists after the loop
  // means that all hundred names were taken.
  std::uint16_t status = de::kFileExists;
  for (int n = 0; n < 100 && status == de::kFileExists; ++n) {
    backup = file.name + (n == 0 ? std::string() : "." + std::to_string(n)) + ".bak";
    status = support::CreateShared(out, backup);
  }
  if (status != de::kOk) return status;
  // The copy comes from memory, not from the disk, so the file must have been read with
  // `bytesToo`; otherwise the backup would be empty.
  status = WriteAll(out, 0, file.bytes.data(), file.bytes.size());
  if (status == de::kOk) status = support::CommitFile(out);
  // Closed whatever happened before; the earlier failure is the one answered, and a failing close
  // counts only when all else went well.
  const std::uint16_t closed = support::CloseIfOpen(out);
  return status != de::kOk ? status : closed;
}

// The new bytes beside the old file, synced, then renamed over it.
std::uint16_t ReplaceWhole(const std::string& name, const Bytes& bytes) {
  support::BaseFile out;
  // Made in the target's own folder, so that the rename stays within one volume.
  std::uint16_t status = support::CreateUnique(out, platform::DirectoryPart(name), platform::TempAccess::kAsNewFile);
  if (status != de::kOk) return status;
  status = WriteAll(out, 0, bytes.data(), bytes.size());
  if (status == de::kOk) status = support::CommitFile(out);
  const std::uint16_t closed = support::CloseIfOpen(out);
  if (status == de::kOk) status = closed;
  // The rename comes only after the bytes are synced and the handle closed without error. Until
  // then the old file stands under its name, and a failure before that removes just the temporary
  // one.
  if (status == de::kOk) status = platform::ReplaceFile(out.name, name);
  if (status != de::kOk) platform::DeleteFile(out.name);
  return status;
}

}  // namespace

std::uint16_t ReadWhole(const std::string& name, bool required, WholeFile& file, CheckResult& result, bool bytesToo) {
  file.name = name;
  file.bytes.clear();
  file.present = false;
  support::BaseFile in;
  std::int64_t length = 0;
  std::uint16_t status =
      support::OpenShared(in, name, platform::kOpenReadDenyNone, support::Retry::kWhileDenied, length);
  if (status == de::kFileNotFound && !required) return de::kOk;
  if (status == de::kOk) {
    // Told and backed up by the name it has on disk.
    if (std::string host; platform::ResolveName(name, host) == de::kOk) file.name = host;
    file.present = true;
    file.size = length;
    // A length below zero counts as empty. Without `bytesToo` the buffer stays empty, the loop
    // below never runs, and `size` keeps the length found at the open.
    if (bytesToo) file.bytes.resize(static_cast<std::size_t>(std::max<std::int64_t>(length, 0)));
    std::size_t done = 0;
    while (status == de::kOk && done < file.bytes.size()) {
      std::uint32_t got = 0;
      const auto count = static_cast<std::uint32_t>(std::min<std::size_t>(kChunk, file.bytes.size() - done));
      status = support::ReadSomeAt(in, static_cast<std::int64_t>(done), file.bytes.data() + done, count, got);
      if (got == 0) break;  // shorter than at the open: what is there is checked
      done += got;
    }
    if (bytesToo) {
      file.bytes.resize(done);
      file.size = static_cast<std::int64_t>(done);
    }
    support::CloseIfOpen(in);
  }
  // Only the first failure is kept in `result`, so one CheckResult can go through several reads
  // and still name the file that failed first. The return value tells of this read alone.
  if (status != de::kOk && result.status == de::kOk) {
    result.status = status;
    result.failedFile = name;
  }
  return status;
}

void Add(CheckResult& result, Damage damage, const std::string& file, std::int64_t offset, std::string what,
         bool mendable) {
  result.findings.push_back({damage, file, offset, std::move(what), mendable});
}

// Only kLockViolation counts as held. A file that cannot be opened, or a lock refused for another
// reason, answers false. The whole-file lock is tried only when the range was free, and whatever
// is obtained is given back before the close.
bool LockHeldElsewhere(const std::string& name, std::int32_t offset, std::int32_t length, bool wholeFileToo) {
  support::BaseFile file;
  if (support::OpenShared(file, name, platform::kOpenReadDenyNone) != de::kOk) return false;
  bool held = false;
  const std::uint16_t range = support::LockRangeOnce(file, offset, length);
  if (range == de::kLockViolation) held = true;
  if (range == de::kOk) support::UnlockRange(file, offset, length);
  if (!held && wholeFileToo) {
    const std::uint16_t whole = platform::LockWholeFile(file.handle);
    if (whole == de::kLockViolation) held = true;
    if (whole == de::kOk) platform::UnlockWholeFile(file.handle);
  }
  support::CloseIfOpen(file);
  return held;
}

void AddLockFinding(CheckResult& result, const std::string& name, std::int32_t offset, std::int32_t length,
                    bool wholeFileToo) {
  if (!LockHeldElsewhere(name, offset, length, wholeFileToo)) return;
  Add(result, Damage::kLockHeld, name, offset,
      "the base's lock is held by another process (a writer at work, or one that hangs)", false);
}

WriterLock::~WriterLock() { Release(); }

// Takes the range first and the whole file second. When the second fails, Release gives the range
// back and closes the file, so a failed Take leaves nothing held.
std::uint16_t WriterLock::Take(const std::string& name, std::int32_t offset, std::int32_t length, bool wholeFileToo) {
  std::uint16_t status =
      support::OpenShared(file_, name, platform::kOpenReadWriteDenyNone, support::Retry::kWhileDenied);
  if (status != de::kOk) return status;
  offset_ = offset;
  length_ = length;
  status = support::LockRange(file_, offset, length);
  range_ = status == de::kOk;
  if (range_ && wholeFileToo) {
    status = support::LockWholeFile(file_);
    whole_ = status == de::kOk;
  }
  if (status != de::kOk) Release();
  return status;
}

// Undoes Take in reverse order, going by the flags, and clears them, so a second call does
// nothing: RunRepair releases early and the destructor calls it again.
void WriterLock::Release() {
  if (whole_) support::UnlockWholeFile(file_);
  if (range_) support::UnlockRange(file_, offset_, length_);
  whole_ = range_ = false;
  if (file_.IsOpen()) support::CloseIfOpen(file_);
}

// Two passes: no file is touched until every backup is written and synced.
bool ApplyChanges(const std::vector<FileChange>& changes, RepairResult& result) {
  auto fail = [&](std::uint16_t status, const std::string& what) {
    result.status = status;
    result.problem = what + " failed with status " + std::to_string(status);
    return false;
  };
  for (const FileChange& change : changes) {
    std::string backup;
    const std::uint16_t status = BackUp(*change.file, backup);
    if (status == de::kFileExists) return fail(status, "finding a free backup name for " + change.file->name);
    if (status != de::kOk) return fail(status, "writing the backup " + backup);
    result.backups.push_back(backup);
  }
  // A failure in this pass leaves the files already handled as changed; result.backups names the
  // copies of their former bytes.
  for (const FileChange& change : changes) {
    if (change.inPlace != nullptr) {
      for (const auto& [at, bytes] : change.patches) {
        if (const std::uint16_t status = WriteAll(*change.inPlace, at, bytes.data(), bytes.size()); status != de::kOk) {
          return fail(status, "writing " + change.file->name + " at " + std::to_string(at));
        }
      }
      // Patches go through the lock's own handle, so they must be synced before RunRepair releases
      // the lock and closes it.
      if (const std::uint16_t status = support::CommitFile(*change.inPlace); status != de::kOk) {
        return fail(status, "syncing " + change.file->name);
      }
    } else if (const std::uint16_t status = ReplaceWhole(change.file->name, change.replacement); status != de::kOk) {
      return fail(status, "putting a new " + change.file->name + " in place");
    }
  }
  return true;
}

RepairResult RunRepair(const LockPlace& place, const RepairPlan& plan, const std::function<CheckResult()>& checkAfter) {
  RepairResult result;
  WriterLock lock;
  if (const std::uint16_t status = lock.Take(place.file, place.offset, place.length, place.wholeFileToo); status != 0) {
    // Any failure of Take is told as kLockedOut, even a missing file; the DOS status itself is in
    // `problem`. Before "::" the name `status` means the namespace, not the local variable.
    result.status = status::kLockedOut;
    result.problem = "the lock of " + place.file + " could not be had (status " + std::to_string(status) + ")";
    return result;
  }
  std::vector<FileChange> changes;
  // The plan runs under the lock, so what it reads is what the changes are worked out from.
  // `changes` may point at the lock's file and must not be used after the release.
  if (CheckResult read; !plan(lock, read, result, changes)) {
    result.status = read.status;
    result.problem = read.failedFile + " could not be read (status " + std::to_string(read.status) + ")";
    return result;
  }
  // The answer is not needed, since `result` already carries the failure. The check below runs
  // even then, and shows the state the files were left in.
  if (!changes.empty()) ApplyChanges(changes, result);
  lock.Release();
  result.after = checkAfter();
  return result;
}

}  // namespace check

}  // namespace msgbase
