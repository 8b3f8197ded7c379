#include "support/whole_file.h"

#include <string>

#include "platform/dos_file.h"
#include "platform/runtime_exit.h"
#include "support/file_failure.h"

namespace support {

namespace {

// Recorded as any file failure is, then the run-time error that names it.
void Stop(platform::DosError error, std::string_view name, std::source_location where) {
  if (error != platform::dos_error::kOk) {
    RecordFailure({FileCall::kWrite, std::string(name), -1, 0, 0, error, platform::LastSystemError(), {}});
  }
  platform::CheckIo(error, name, where);
}

}  // namespace

void WriteWholeFile(std::string_view name, const void* data, std::uint32_t size, std::source_location where) {
  Stop(platform::ReplaceWholeFile(name, data, size), name, where);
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
  Stop(error, name, where);
}

void WholeFileSet::Commit(std::source_location where) {
  std::string failed;
  const platform::DosError error = batch_.Commit(failed);
  if (error != platform::dos_error::kOk) Stop(error, failed, where);
}

}  // namespace support
