// The statuses of the message-base library, and which failures are answered
// as a status and which stop the program.
//
// A status is a 16-bit number: 0 success, otherwise a DOS or input/output
// error number as the file services gave it (2 file not found, 3 path not
// found, 5 access denied, 100 fewer bytes than asked for, 101 disk full ...)
// or one of the codes below. Operations that answer nothing (ReadHeader,
// UpdateHeader, RemoveMessage, the last-read calls, the walks) leave theirs
// in MessageBase::LastStatus().
//
// Answered as a status, never stopping the program:
// - every failure of a file call on the base's own files, in open, close,
//   create, lock, save, update, removal, reading headers and texts, and the
//   last-read calls;
// - the base lock held by another writer past the retries (kLockedOut);
// - a fixed block of memory a back-end asks for by name (kNoMemory);
// - a message changed without its header loaded for it (kHeaderNotLoaded);
// - a body whose temporary file could not be made or written (kTempFileFailed);
// - a base whose records cannot be right: counters that leave no number for
//   a new message, a chain that loops (kBaseDamaged).
// Getters on a missing message answer empty texts or 0.
//
// Stopping the program with the run-time error (platform::RunError):
// - memory that grows with what the base holds (a subfield area, a header
//   read back) running out: kHeapOverflow;
// - a failure inside an operation whose answer is a number with no room for
//   a status, where any number would be taken as the truth: the size query
//   of GetHighestNumber, with the DOS error of that query.
#pragma once

#include <cstdint>
#include <new>
#include <string>

#include "platform/dos_file.h"
#include "platform/runtime_exit.h"

namespace msgbase::status {

inline constexpr std::uint16_t kOk = 0;
// The base-wide lock could not be had: another writer holds it.
inline constexpr std::uint16_t kLockedOut = platform::dos_error::kAccessDenied;
// A header or message was not loaded for the current message (or the current
// number has no message), so there is nothing to write back; the value is
// that of a read that came up short.
inline constexpr std::uint16_t kHeaderNotLoaded = platform::dos_error::kDiskRead;
// "File exists": CreateBase over a base that holds messages, which a new
// base header would make unreachable.
inline constexpr std::uint16_t kBaseHoldsMessages = platform::dos_error::kFileExists;
// The base's own records cannot be right (the DOS number of invalid data):
// counters that would give a save a number past the signed range, where no
// walk or query reaches it, a save whose offsets would pass 32 bits, or a
// frame, chain or count that is not what it should be. Nothing is written.
inline constexpr std::uint16_t kBaseDamaged = 13;
// A fixed block of memory (a base header being built) could not be had.
inline constexpr std::uint16_t kNoMemory = 500;
// A temporary file for a message being built could not be made or written;
// LastStatus() holds the DOS error.
inline constexpr std::uint16_t kTempFileFailed = 1001;
// The run-time error of memory that ran out.
inline constexpr std::uint16_t kHeapOverflow = platform::kHeapOverflow;

// Runs `grow`, which asks for memory: Allocated answers false where there
// was none to have; GrowOrStop, for memory that grows with what the base
// holds, stops the program with kHeapOverflow (never a quietly shorter
// record).
template <typename Grow>
bool Allocated(Grow grow) {
  try {
    grow();
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}
template <typename Grow>
void GrowOrStop(Grow grow) {
  if (!Allocated(grow)) platform::RunError(kHeapOverflow);
}

// What a status means where no failure was recorded for it. Where two
// meanings share a number, the one left is the one nothing records: 100
// is a header not loaded (a short read is recorded with its file), 1001 a
// temporary file (a Squish header of a wrong size is recorded as damage).
std::string Words(std::uint16_t status);

}  // namespace msgbase::status
