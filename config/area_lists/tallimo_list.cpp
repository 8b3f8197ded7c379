// AREAS.TLM read by the reset tool's own reader, so that a tag names the
// base ptrreset visits for that line.
#include <cstdint>

#include "config/area_lists/list_text.h"
#include "platform/dos_file.h"
#include "reset/area_list.h"
#include "support/text.h"

namespace config::area_text {

namespace {

// The reset tool skips a folder without *.MSG files; a tag of such a line
// still names that folder when it is there (a new, empty Fido area).
bool EmptyFidoFolder(std::string_view word1) {
  return !word1.empty() && reset::AreaLocation(word1, "") == "XXX" && platform::DirectoryExists(word1);
}

}  // namespace

bool ReadTallimoList(const std::string& file, const AreaListSettings& settings, AreaList& list, ListPlace& where,
                     std::string& problem) {
  platform::Handle handle = platform::kNoHandle;
  if (const platform::DosError error = platform::OpenFile(file, platform::kOpenReadDenyNone, handle); error != 0) {
    problem = "cannot be opened (status " + std::to_string(error) + ")";
    return false;
  }
  reset::DosTextReader reader(handle);
  if (!reset::CheckAreaListHeader(reader)) {
    where.line = 2;
    problem = "does not begin with a title line and a line beginning with ';'";
    return false;
  }
  std::uint32_t count = 0;
  for (std::size_t number = 3; !reader.AtEnd(); ++number) {
    const reset::TextLine line = reader.ReadLine();
    const std::string word1 = reset::AreaWord(line.text, 1);
    ListedArea area;
    area.tag = reset::AreaWord(line.text, 2);
    area.place = {file, number};
    reset::AreaEntry entry;
    if (reset::ClassifyAreaLine(line, settings.hudsonFolder, count, entry)) {
      area.kind = entry.location[0];
      area.path = entry.location.substr(1);
      if (!entry.fits) area.problem = "the path of the base is longer than a path may be";
    } else if (EmptyFidoFolder(word1)) {
      area.kind = 'F';
      area.path = word1;
    } else {
      continue;
    }
    if (area.kind == 'H') {
      std::int32_t board = 0;
      support::ParseNumber(word1, board);
      area.board = board;
      area.path = settings.hudsonFolder;
      if (area.path.empty()) area.problem = "no folder of the Hudson base is known (TALLIMO.CFG names it)";
    }
    if (!area.tag.empty()) list.areas.push_back(std::move(area));
  }
  reader.Close();
  return true;
}

}  // namespace config::area_text
