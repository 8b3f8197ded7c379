// What the checkers of the four formats share: whole files read as bytes,
// findings told, the lock looked at or taken, and a repair's changes put
// in place (backups first, then the lock's file in place and the others by
// rename). Each format's checker is msgbase/<format>/<format>_check.cpp.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/base_check.h"
#include "support/base_file.h"

namespace msgbase::check {

using Bytes = std::vector<std::uint8_t>;

struct WholeFile {
  std::string name;  // as on disk
  Bytes bytes;
  std::int64_t size = 0;
  bool present = false;
};

// Reads all of `name` (only its size unless `bytesToo`: a file of texts
// whose offsets alone are checked). A missing file is no failure unless
// `required` (present stays false); any other failure is its DOS status,
// also left in `result` with the file's name.
std::uint16_t ReadWhole(const std::string& name, bool required, WholeFile& file, CheckResult& result,
                        bool bytesToo = true);

void Add(CheckResult& result, Damage damage, const std::string& file, std::int64_t offset, std::string what,
         bool mendable);

// Another process holds the byte range (a writer's lock) of `name`, or,
// with `wholeFileToo`, its whole-file lock. Looked at without waiting:
// the range through a read-only handle (a shared lock, given back at once).
bool LockHeldElsewhere(const std::string& name, std::int32_t offset, std::int32_t length, bool wholeFileToo);
void AddLockFinding(CheckResult& result, const std::string& name, std::int32_t offset, std::int32_t length,
                    bool wholeFileToo);

// The base's lock as its writers take it, held while in scope.
class WriterLock {
 public:
  WriterLock() = default;
  WriterLock(const WriterLock&) = delete;
  WriterLock& operator=(const WriterLock&) = delete;
  ~WriterLock();
  // Retried as every writer retries; answers the DOS status (33 or
  // status::kLockedOut when another holds it).
  std::uint16_t Take(const std::string& name, std::int32_t offset, std::int32_t length, bool wholeFileToo);
  void Release();
  support::BaseFile& file() { return file_; }

 private:
  support::BaseFile file_;
  std::int32_t offset_ = 0, length_ = 0;
  bool range_ = false, whole_ = false;
};

// One file a repair changes: either written in place through `inPlace`
// (the lock's handle) at the patches' offsets, or replaced whole.
struct FileChange {
  const WholeFile* file = nullptr;  // its bytes as read: the backup
  support::BaseFile* inPlace = nullptr;
  std::vector<std::pair<std::int64_t, Bytes>> patches;
  Bytes replacement;
};

// Backs up every file first (nothing is changed when one backup cannot be
// made), then writes each. False, with result.status and problem, on a
// failure.
bool ApplyChanges(const std::vector<FileChange>& changes, RepairResult& result);

// Where a format's writers take its lock.
struct LockPlace {
  std::string file;
  std::int32_t offset = 0, length = 0;
  bool wholeFileToo = false;
};

// A repair as every format makes it: the lock taken; `plan` reads the
// files under it and adds the changes and the lines telling them (false
// when the files could not be read: `read` says why); the changes put in
// place; the lock given up; the base checked again.
using RepairPlan =
    std::function<bool(WriterLock& lock, CheckResult& read, RepairResult& result, std::vector<FileChange>& changes)>;
RepairResult RunRepair(const LockPlace& place, const RepairPlan& plan, const std::function<CheckResult()>& checkAfter);

// The formats' own checkers and repairs.
CheckResult CheckJam(const std::string& basePath);
RepairResult RepairJam(const std::string& basePath);
CheckResult CheckSquish(const std::string& basePath);
RepairResult RepairSquish(const std::string& basePath);
CheckResult CheckHudson(const std::string& basePath);
RepairResult RepairHudson(const std::string& basePath);
CheckResult CheckFido(const std::string& basePath);

}  // namespace msgbase::check
