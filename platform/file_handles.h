// The handle table of the file services and what their new files are
// made with, for code of this folder only.
#pragma once

#include "platform/dos_file.h"

namespace platform::detail {

// Takes over an open descriptor and gives it a DOS handle.
Handle AdoptDescriptor(int fd, bool canRead, bool canWrite);
// The descriptor behind a handle; -1 when the handle is not open.
int DescriptorOf(Handle handle);

// The permission bits every file we create asks for; the kernel takes the
// process's creation mask off.
inline constexpr unsigned kNewFileMode = 0666;
// The process's file-creation mask, read once: nothing here changes it.
unsigned CreationMask();

}  // namespace platform::detail
