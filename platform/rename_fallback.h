// Rename without replacing, for filesystems whose kernel lacks
// RENAME_NOREPLACE; its own header so tests can reach it directly.
#pragma once

namespace platform::detail {

// Host paths. 0 on success, else -1 with errno set (EEXIST when `to` exists).
int RenameByLinking(const char* from, const char* to);

}  // namespace platform::detail
