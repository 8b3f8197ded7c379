// The areas of crashmail's prefs.
#include "config/area_lists/list_text.h"

namespace config::area_text {

namespace {

// Expects a word already in lower case.
bool IsAreaKeyword(std::string_view lower) { return lower == "area" || lower == "netmail" || lower == "localarea"; }

// DEFAULT and DEFAULT_<groups> are the templates of areas crashmail adds.
bool IsTemplate(std::string_view tag) {
  const std::string lower = Lower(tag);
  // rfind from position 0 tests the beginning alone: "default_a" is a template, "defaults" is an
  // ordinary tag.
  return lower == "default" || lower.rfind("default_", 0) == 0;
}

}  // namespace

// The address in third place is what separates this form from fidoconfig, whose LocalArea has a
// path there.
bool IsCrashmailAreaLine(std::string_view line) {
  const std::vector<std::string> words = Words(line, true, ';');
  return words.size() >= 3 && IsAreaKeyword(Lower(words[0])) && LooksLikeAddress(words[2]);
}

// AREA TAG AKA [TYPE PATH]: no type is a passthrough area.
bool ReadCrashmailPrefs(const std::string& file, const std::vector<Line>& lines, AreaList& list, ListPlace& where,
                        std::string& problem) {
  for (const Line& line : lines) {
    if (FirstMark(line.text) == ';') continue;
    const std::vector<std::string> words = Words(line.text, true);
    // Other keywords of the prefs are passed over without an error.
    if (words.empty() || !IsAreaKeyword(Lower(words[0]))) continue;
    where = {file, line.number};
    // Three words are a passthrough area and five or more carry type and path. Four would be a
    // type without its path.
    if (words.size() < 3 || words.size() == 4) {
      problem = "an area line is " + words[0] + " \"TAG\" AKA [JAM|MSG \"PATH\"]";
      return false;
    }
    // Tested after the word count, so a malformed template line still fails the read.
    if (IsTemplate(words[1])) continue;
    ListedArea area;
    area.tag = words[1];
    area.place = where;
    if (words.size() > 4) {
      const std::string type = Lower(words[3]);
      area.path = words[4];
      if (type == "jam") {
        area.kind = 'J';
      } else if (type == "msg") {
        area.kind = 'F';
      } else {
        // The area stays in the list with kind 0 and its problem, so its tag can still be found.
        area.problem = "the base type '" + words[3] + "' is not one msgtool reads (JAM or MSG)";
      }
    }
    list.areas.push_back(std::move(area));
  }
  return true;
}

}  // namespace config::area_text
