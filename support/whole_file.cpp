#include "support/whole_file.h"

#include <string>

#include "platform/dos_file.h"
#include "platform/runtime_exit.h"

namespace support {

void WriteWholeFile(std::string_view name, const void* data, std::uint32_t size, std::source_location where) {
  platform::CheckIo(platform::ReplaceWholeFile(name, data, size), name, where);
}

void WholeFileSet::Add(std::string_view name, const void* data, std::uint32_t size, std::source_location where) {
  platform::DosError error = batch_.Add(name, data, size);
  if (error == platform::dos_error::kOk) return;
  // Each waiting file holds a descriptor: where the limit is lower than the
  // areas of a run, what waits is put in place and the batch begins again.
  if (error == platform::dos_error::kTooManyOpenFiles) {
    Commit(where);
    error = batch_.Add(name, data, size);
    if (error == platform::dos_error::kOk) return;
  }
  Commit(where);
  platform::CheckIo(error, name, where);
}

void WholeFileSet::Commit(std::source_location where) {
  std::string failed;
  const platform::DosError error = batch_.Commit(failed);
  if (error != platform::dos_error::kOk) platform::CheckIo(error, failed, where);
}

}  // namespace support
