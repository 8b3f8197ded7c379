// The areas of an AREAS.BBS: the origin and sysop line, then one area a line.
#include <cstdint>

#include "config/area_lists/list_text.h"
#include "support/text.h"

namespace config::area_text {

namespace {

// The message for a bad board spells out this limit as text, so both change together.
constexpr std::int32_t kHighestBoard = 200;

bool AllDigits(std::string_view word) {
  if (word.empty()) return false;
  for (char ch : word) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

// A path as AREAS.BBS users write it: a prefix of the kind, or a folder
// with its separators (a drive too).
bool LooksLikePath(std::string_view word) {
  if (word.empty()) return false;
  // A mark alone names nothing: "!" is refused, "!C:\JAM\GEN" is taken.
  if (word[0] == '!' || word[0] == '$' || word[0] == '#') return word.size() > 1;
  // "12" passes as a board and "C:\MAIL" as a folder; a plain word such as "MAIL" fails, which
  // makes the reader refuse the whole file.
  return AllDigits(word) || word.find_first_of("/\\:") != std::string_view::npos;
}

}  // namespace

bool IsAreasBbsAreaLine(std::string_view line) {
  const char mark = FirstMark(line);
  // FirstMark gives 0 for a blank line, so blank lines and comments fall out together.
  return mark != 0 && mark != ';';
}

bool ReadAreasBbs(const std::string& file, const std::vector<Line>& lines, const AreaListSettings& settings,
                  AreaList& list, ListPlace& where, std::string& problem) {
  for (const Line& line : lines) {
    if (line.number == 1 || !IsAreasBbsAreaLine(line.text)) continue;
    where = {file, line.number};
    // Quotes are ordinary characters in this form.
    const std::vector<std::string> words = Words(line.text, false);
    if (words.size() < 2 || !LooksLikePath(words[0])) {
      problem = "not a line of any area list msgtool reads (AREAS.TLM, AREAS.BBS, fidoconfig, crashmail prefs): '" +
                support::Slice(line.text, 0, 60) + "'";
      return false;
    }
    ListedArea area;
    area.tag = words[1];
    area.place = where;
    const std::string& path = words[0];
    // LooksLikePath has refused an empty word, so path[0] exists. "!C:\JAM\GEN GENERAL" becomes
    // kind J, path C:\JAM\GEN and tag GENERAL.
    switch (path[0]) {
      case '!':
        area.kind = 'J';
        area.path = path.substr(1);
        break;
      case '$':
        area.kind = 'S';
        area.path = path.substr(1);
        break;
      case '#':
        area.kind = 0;
        break;  // passthrough: no base here
      default:
        if (AllDigits(path)) {
          std::int32_t board = 0;
          // A board out of range does not end the read: "250" is listed as a Hudson area with its
          // problem set, so the other areas stay usable.
          if (!support::ParseNumber(path, board) || board < 1 || board > kHighestBoard) {
            area.problem = "a Hudson board is a number from 1 to 200, not " + path;
          }
          area.kind = 'H';
          area.board = board;
          area.path = settings.hudsonFolder;
          // The first problem is kept; a missing folder is reported just for a board number that
          // was good.
          if (area.path.empty() && area.problem.empty()) {
            area.problem = "no folder of the Hudson base is known (TALLIMO.CFG names it)";
          }
        } else {
          area.kind = 'F';
          area.path = path;
        }
    }
    list.areas.push_back(std::move(area));
  }
  return true;
}

}  // namespace config::area_text
