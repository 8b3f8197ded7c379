// How DOS names become host paths; shared by the file services of this folder.
#pragma once

#include <string>
#include <string_view>

#include "platform/dos_file.h"

namespace platform::detail {

// What the name is going to be used for: an existing object, or the name of a
// file or folder about to be created (which decides the case of a new name).
enum class NameUse { kExisting, kNewFile, kNewFolder };

struct ResolvedName {
  std::string hostPath;
  bool exists = false;              // the last component was found on disk
  bool trailingSeparator = false;   // the name ended in '\' or '/'
  std::string lastComponent;        // as found on disk, or as it would be created
};

bool IsSeparator(char c);

// Drive mapping, then every component matched exactly first and then without
// regard to ASCII case. A missing folder along the way is 3.
DosError Resolve(std::string_view name, NameUse use, ResolvedName& out);

// The name a new file gets: as given, except that its extension takes the case
// of the name in front of it (upper only when that name is all upper case).
std::string WithExtensionCase(std::string_view fileName);

// The entry of `folder` (a host path, "" for the current folder) that stands
// for `component`: the exact name when it exists, else the first, in byte
// order, of those equal without regard to ASCII case. 0 when found, 2 when
// none is, 3 when `folder` is no folder.
DosError FindComponent(const std::string& folder, std::string_view component, std::string& found);

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// DOS wildcard match ('*', '?'), without regard to ASCII case. A pattern
// ending in ".*" also matches names without an extension, as on DOS.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);
bool HasWildcards(std::string_view pattern);

// Joins a host folder and an entry name.
std::string JoinHostPath(const std::string& folder, std::string_view entry);

}  // namespace platform::detail
