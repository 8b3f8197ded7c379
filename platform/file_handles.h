// The handle table of the file services, for code of this folder only.
#pragma once

#include "platform/dos_file.h"

namespace platform::detail {

// Takes over an open descriptor and gives it a DOS handle.
Handle AdoptDescriptor(int fd, bool canRead, bool canWrite);
// The descriptor behind a handle; -1 when the handle is not open.
int DescriptorOf(Handle handle);

}  // namespace platform::detail
