// Writing a whole small file of the programs' own (a pointer file, the
// configuration record, the demo area list). The bytes go to a new file
// beside the old one, are synced, and the new file then replaces the old in
// one step: a failure at any point leaves the old file as it was and no
// temporary file behind. A name that is a symbolic link is written through
// to the file it leads to; the link stays. A read-only file, a pipe, device
// or socket is refused (5) before anything is written. In a folder that
// takes no new file, a file that may be written is written in place and
// read back. Any failure is a run-time error reported at the caller's site,
// naming the file.
#pragma once

#include <cstdint>
#include <source_location>
#include <string_view>

#include "platform/dos_file.h"

namespace support {

void WriteWholeFile(std::string_view name, const void* data, std::uint32_t size,
                    std::source_location where = std::source_location::current());

// Whole files written together (the pointer files of a run), each as
// WriteWholeFile would, at the cost of one sync for them all. A file that
// cannot be added ends the run as WriteWholeFile's failure would, once the
// files added before it are put in place. Where the open-file limit is
// reached, the files waiting are put in place (one more sync) and the batch
// goes on.
class WholeFileSet {
 public:
  void Add(std::string_view name, const void* data, std::uint32_t size,
           std::source_location where = std::source_location::current());
  void Commit(std::source_location where = std::source_location::current());

 private:
  platform::WholeFileBatch batch_;
};

}  // namespace support
