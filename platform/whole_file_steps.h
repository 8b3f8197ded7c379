// The steps of replacing small files whole, shared by the named-file
// services and the batch that replaces many at one sync.
#pragma once

#include <sys/stat.h>

#include <string>
#include <string_view>

#include "platform/dos_file.h"
#include "platform/name_resolution.h"

namespace platform::detail {

// The file a whole-file write of `name` replaces (or makes): through a
// symbolic link, the file it leads to. A folder, a read-only file, a pipe,
// device or socket is refused (5). `old` is the file there now, when `oldFile`.
DosError WholeFileTarget(std::string_view name, ResolvedName& target, struct stat& old, bool& oldFile);

// The permission bits a file replacing `old` (or a new one) gets, and those
// and the owner given to the new file open in `fd`, made in `folder` with `created`.
mode_t ReplacingMode(const struct stat* old);
void TakeOverPermissions(int fd, const std::string& folder, const struct stat* old, mode_t created);

// A new file of a free name in the host folder, open in `fd`, created with
// the permission bits `mode` (less the mask).
DosError CreateTempIn(const std::string& folder, ResolvedName& made, int& fd, mode_t mode = 0600);
// The unnamed file open in `fd` given a free name in the host folder.
DosError NameAsTemporary(int fd, const std::string& folder, ResolvedName& made);
void RemoveTemporary(const ResolvedName& temporary);

// `source` renamed over `target`, both folders' listings told; the folder
// is not synced.
DosError RenameOver(const ResolvedName& source, const ResolvedName& target);
void SyncFolder(const std::string& folder);

// An unnamed new file in the host folder (-1 with errno; EOPNOTSUPP where
// none may be made), and a name given to it in one step.
int OpenUnnamedIn(const std::string& folder);
int LinkDescriptor(int fd, const char* to);

}  // namespace platform::detail
