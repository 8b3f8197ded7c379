// Two steps of writing a whole file that look at nothing but host paths:
// following a chain of symbolic links, and writing a file over in place.
#pragma once

#include <cstdint>
#include <string>

#include "platform/dos_file.h"

namespace platform::detail {

// The file a chain of symbolic links starting at the host path `link` ends
// in (which may not exist yet); a relative link is taken from the folder
// holding it. 3 for a loop.
DosError LinkTarget(const std::string& link, std::string& final);

// The bytes of a whole file written over the old ones where its folder
// takes no new file (no write permission on the folder, a sticky folder of
// somebody else's) but the file itself may be written: cut to the new
// length, synced, then read back and compared. Not one step as a rename is:
// a crash in between can leave part of the old bytes.
DosError WriteInPlace(const std::string& path, const void* data, std::uint32_t size);

}  // namespace platform::detail
