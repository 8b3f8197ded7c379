/*
 * Finds out which of four forms an area list has and hands it to the reader for that form.
 * ReadAreaList loads and splits the file once, FormOf picks the form from those lines, and the
 * chosen reader appends to the caller's list while keeping `where` at the line it is on. FindTag
 * then searches the result, so it needs a list that has been read.
 */
#include "config/area_lists/area_lists.h"

#include "config/area_lists/list_text.h"
#include "support/text.h"

namespace config {

namespace {

using area_text::Line;

// The form of a list from its lines: a line only fidoconfig or crashmail
// writes tells those; else a line list, AREAS.TLM when its second line is
// the ';' line our reader asks for.
AreaListForm FormOf(const std::vector<Line>& lines) {
  // A crashmail line is just remembered, because a fidoconfig line further down still decides for
  // fidoconfig.
  bool crashmail = false;
  for (const Line& line : lines) {
    if (area_text::IsFidoconfigLine(line.text)) return AreaListForm::kFidoconfig;
    crashmail = crashmail || area_text::IsCrashmailAreaLine(line.text);
  }
  if (crashmail) return AreaListForm::kCrashmail;
  if (lines.size() >= 2 && !lines[1].text.empty() && lines[1].text[0] == ';') return AreaListForm::kTallimo;
  return AreaListForm::kAreasBbs;
}

}  // namespace

std::string_view AreaListFormName(AreaListForm form) {
  switch (form) {
    case AreaListForm::kTallimo:
      return "AREAS.TLM";
    case AreaListForm::kFidoconfig:
      return "fidoconfig";
    case AreaListForm::kCrashmail:
      return "crashmail prefs";
    case AreaListForm::kAreasBbs:
      return "AREAS.BBS";
  }
  return "area list";
}

std::string PlaceText(const ListPlace& place) {
  return place.line == 0 ? place.file : place.file + " line " + std::to_string(place.line);
}

bool ReadAreaList(const std::string& file, const AreaListSettings& settings, AreaList& list, ListPlace& where,
                  std::string& problem) {
  // Areas of an earlier read are dropped here. After a failure the list may still hold the areas
  // read before the bad line.
  list = AreaList{};
  list.file = file;
  where = ListPlace{file, 0};
  std::string bytes;
  if (!area_text::ReadListFile(file, bytes, problem)) return false;
  const std::vector<Line> lines = area_text::SplitLines(bytes);
  if (lines.empty()) {
    problem = "empty: no area list of a form msgtool reads (AREAS.TLM, AREAS.BBS, fidoconfig, crashmail prefs)";
    return false;
  }
  list.form = FormOf(lines);
  switch (list.form) {
    case AreaListForm::kTallimo:
      // This reader gets no lines because it opens the file again by name.
      return area_text::ReadTallimoList(file, settings, list, where, problem);
    case AreaListForm::kFidoconfig:
      return area_text::ReadFidoconfig(file, lines, list, where, problem);
    case AreaListForm::kCrashmail:
      return area_text::ReadCrashmailPrefs(file, lines, list, where, problem);
    case AreaListForm::kAreasBbs:
      return area_text::ReadAreasBbs(file, lines, settings, list, where, problem);
  }
  return false;
}

// The pointers lead into list.areas, so they hold as long as that vector is not changed.
const ListedArea* FindTag(const AreaList& list, std::string_view tag, const ListedArea** second) {
  const ListedArea* found = nullptr;
  if (second != nullptr) *second = nullptr;
  for (const ListedArea& area : list.areas) {
    if (!support::SameTextAnyCase(area.tag, tag)) continue;
    if (found == nullptr) {
      found = &area;
    } else {
      // The search ends at the second match; a third area of the same tag is not reported.
      if (second != nullptr) *second = &area;
      break;
    }
  }
  return found;
}

}  // namespace config
