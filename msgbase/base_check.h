// What is wrong in a message base, found by reading its files as bytes at
// their offsets (never through the reading paths, which pass damage by or
// mend it as they go), and the mends that need no guess.
//
// A finding is one damage: the file it lies in, the offset where one
// applies, what is wrong, and whether RepairBase can mend it. CheckBase
// writes nothing; it answers a status only when a file of the base cannot
// be read at all (the findings are then those made before).
//
// RepairBase mends, under the base's lock (both kinds for Hudson), what the
// records themselves tell: counters recounted, an index rebuilt from the
// headers, chains relinked from the index. It keeps every file it changes
// as NAME.bak first, made exclusively: where that name is taken, the first
// free NAME.1.bak, NAME.2.bak ... up to NAME.99.bak, else nothing is
// changed. The file that carries the lock is changed in place, as every
// writer changes it (a new file under that name would leave a waiting
// writer locking the old one); the others are written beside the old and
// put in place by rename. Afterwards the base is checked again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace msgbase {

enum class Damage : std::uint8_t {
  kCount,     // a counter against the records (active count, message count, board counts, highest number)
  kChain,     // a frame chain that breaks, loops or disagrees with the index
  kPastEnd,   // an offset or length past the end of its file
  kNoText,    // a header whose text is not there
  kNoHeader,  // an index record that names no header of its number
  kOrder,     // numbers out of order
  kTwice,     // a number, or a header, twice
  kLockHeld,  // another process holds the base's lock now
  kRecord,    // a record no writer makes: a part record, a bad signature, a field that cannot be
};

// "count", "chain", "past-end", "no-text", "no-header", "order", "twice", "lock-held", "record".
const char* DamageName(Damage damage);

struct Finding {
  Damage damage = Damage::kRecord;
  std::string file;          // as the base names it
  std::int64_t offset = -1;  // -1: no one place
  std::string what;
  bool mendable = false;
};

struct CheckResult {
  // 0, or the DOS status of the file that could not be read (failedFile).
  std::uint16_t status = 0;
  std::string failedFile;
  std::vector<Finding> findings;
  bool Clean() const { return status == 0 && findings.empty(); }
};

// `kind` J, S, H or F and `basePath` as NewMessageBase and SetBasePath take them.
CheckResult CheckBase(char kind, const std::string& basePath);

struct RepairResult {
  // 0, or why the repair stopped before changing anything more: the lock
  // not had (status::kLockedOut), a file not read or written, no free
  // backup name (platform::dos_error::kFileExists). `problem` says it.
  std::uint16_t status = 0;
  std::string problem;
  std::vector<std::string> changes;  // one line per mend
  std::vector<std::string> backups;  // the NAME.bak files made
  CheckResult after;                 // the base checked once the mends are in place
};

RepairResult RepairBase(char kind, const std::string& basePath);

}  // namespace msgbase
