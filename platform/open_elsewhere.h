// Whether another process has a file open: a program that replaces a file
// under a new inode asks first, since a process that holds the old one open
// goes on reading and writing it, unseen by everybody else.
#pragma once

#include <string>
#include <vector>

#include "platform/dos_file.h"

namespace platform {

// True when a process other than this one has one of `files` open; `holder`
// then says which (its number and program name). Processes this one may not
// look into are not seen: false then means none that could be seen. Not
// counted as a file operation.
bool OpenElsewhere(const std::vector<FileIdentity>& files, std::string& holder);

// This process's number, and whether process `pid` is still there (one that
// may not be signalled counts as there).
long ProcessNumber();
bool ProcessAlive(long pid);

}  // namespace platform
