// Files made without a name and named once written: a writer killed before
// the name is given leaves nothing behind in the folder.
#pragma once

#include <string_view>

#include "platform/dos_file.h"

namespace platform {

// A new empty file in the folder `directory` that has no name yet, open
// read-write, with the permission bits of any new file (0666 less the
// creation mask). 1 when the file system cannot make one (the caller makes a
// named temporary file instead); otherwise as CreateTempFile answers.
DosError CreateAnonymousFile(std::string_view directory, Handle& handle);

// Gives the file of `handle`, made by CreateAnonymousFile, the name `to` in
// one step that never replaces anything: 5 when `to` exists. A name that
// differs from `to` only in case refuses it too (5), as RenameFile does,
// unless the caller knows there is none (`othersKnownAbsent`), in which
// case only the exact name is looked for. The handle stays open.
DosError NameAnonymousFile(Handle handle, std::string_view to, bool othersKnownAbsent);

// Tests: while false, CreateAnonymousFile answers 1 as where none can be made.
void AllowAnonymousFiles(bool allowed);

}  // namespace platform
