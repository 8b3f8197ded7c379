// Feeds hostile bytes to the readers of the area lists (the form told from
// the bytes, then read as that form): a list that includes itself or names
// files that are not there, any line ends, quotes left open. Every area
// read must carry a tag and a line of the file.
#include <cstddef>
#include <cstdint>
#include <string>

#include "config/area_lists/area_lists.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string name = fuzzing::ScratchPath("areas");
  fuzzing::WriteWholeFile(name, data, size);
  config::AreaListSettings settings;
  settings.hudsonFolder = "HUDSON/";
  config::AreaList list;
  config::ListPlace where;
  std::string problem;
  if (!config::ReadAreaList(name, settings, list, where, problem)) {
    if (problem.empty()) fuzzing::Runaway("a list refused without a reason");
    return 0;
  }
  for (const config::ListedArea& area : list.areas) {
    if (area.place.line == 0) fuzzing::Runaway("an area without its line");
    if (area.kind != 0 && area.kind != 'J' && area.kind != 'S' && area.kind != 'H' && area.kind != 'F') {
      fuzzing::Runaway("an area of no kind");
    }
    config::FindTag(list, area.tag);
  }
  return 0;
}
