// Feeds hostile bytes to the reset tool's reader of AREAS.TLM: the header
// check, then every line classified as the tool does, within as many lines
// as the file has bytes. Folder names in the lines are only searched, never
// written to.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "platform/dos_file.h"
#include "reset/area_list.h"
#include "reset/reset_driver.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string name = fuzzing::ScratchPath("AREAS.TLM");
  fuzzing::WriteWholeFile(name, data, size);
  platform::Handle handle = platform::kNoHandle;
  if (platform::OpenFile(name, platform::kOpenReadWriteCompat, handle) != 0) return 0;
  reset::DosTextReader reader(handle);
  if (!reset::CheckAreaListHeader(reader)) return 0;
  std::uint32_t count = 0;
  std::size_t lines = 0;
  while (!reader.AtEnd()) {
    if (++lines > size + 1) fuzzing::Runaway("more lines than bytes");
    reset::TextLine line = reader.ReadLine();
    reset::AreaEntry entry;
    if (reset::ClassifyAreaLine(line, "HUDSON/", count, entry)) {
      if (entry.location.empty() || entry.number != count) fuzzing::Runaway("an area taken without its location");
      reset::PointerStem(entry.location.substr(1));
    }
  }
  reader.Close();
  return 0;
}
