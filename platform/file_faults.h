// The fault-injection hook of the file services (tests set it, everybody pays
// one increment and one empty-vector test per operation).
#pragma once

#include "platform/dos_file.h"

namespace platform::detail {

// Counts one file operation; true (with the error to answer) when a test has
// asked this operation to fail.
bool InjectedFault(DosError& error);
// The same for a call that writes: an injected errno answers as a failed
// write maps it (EIO is 101 there).
bool InjectedWriteFault(DosError& error);

// What LastSystemError answers: set where an errno is mapped.
void NoteSystemError(int errnoValue);

// Counts one sync asked of the kernel (a file, a folder or a file system).
void CountSync();

// errno of a failed write: EIO there is a write error, not a read error.
DosError WriteErrnoToDos(int errnoValue);

}  // namespace platform::detail
