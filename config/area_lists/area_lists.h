// The area lists a board keeps for its tosser and tools, read for the areas
// they name: a tag, the kind of base and where it lives.
//
// Four forms, told from the file's content:
// - AREAS.TLM, our own: a title line, a line beginning with ';', then
//   `WORD1 TAG` lines as the reset tool reads them (its reader is used).
// - fidoconfig: `EchoArea TAG PATH [-b Squish|Jam|Msg] [-pass]`, also
//   NetmailArea, LocalArea, BadArea and DupeArea; `include FILE`; comments
//   from a word that begins with '#' (or the CommentChar); `set NAME=VALUE`
//   and `[NAME]` in later lines. Keywords in any case; Msg when -b is absent.
// - crashmail's prefs: `AREA "TAG" AKA [JAM|MSG "PATH"]`, also NETMAIL and
//   LOCALAREA; ';' comments; the DEFAULT templates are no areas.
// - AREAS.BBS: the origin and sysop line first, then `PATH TAG [nodes]`,
//   ';' comments, '!' before a JAM path, '$' before a Squish one, '#' before
//   a passthrough one, a number for a Hudson board, else a *.MSG folder.
// A line ends at CR, LF or CR LF; a Ctrl-Z ends the file. DOS paths stay as
// written: the file layer maps their drives (TALLIMO_DRIVES).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace config {

enum class AreaListForm { kTallimo, kFidoconfig, kCrashmail, kAreasBbs };

// "AREAS.TLM", "fidoconfig", "crashmail prefs", "AREAS.BBS".
std::string_view AreaListFormName(AreaListForm form);

// Where something stands: the file (an included one by its own name) and
// its line from 1 (0: the file as a whole).
struct ListPlace {
  std::string file;
  std::size_t line = 0;
};

// "FILE line N" or "FILE".
std::string PlaceText(const ListPlace& place);

struct ListedArea {
  std::string tag;
  // J, S, H or F; 0 for an area without a base of its own (passthrough).
  char kind = 0;
  // JAM and Squish: the base path without extension; Fido: the folder;
  // Hudson: the folder of the base, `board` the board.
  std::string path;
  int board = 0;
  ListPlace place;
  // Why the area cannot be opened although the list names it (a Hudson board
  // whose folder nothing names, a base type not known); empty otherwise.
  std::string problem;
};

struct AreaList {
  AreaListForm form = AreaListForm::kTallimo;
  std::string file;
  std::vector<ListedArea> areas;  // in the order the list gives them
};

struct AreaListSettings {
  // The folder of the Hudson base that board numbers name (AREAS.TLM and
  // AREAS.BBS keep none of their own); empty when none is known.
  std::string hudsonFolder;
};

// Reads the list `file`. False, with where and why, for a file that cannot
// be read, one of no known form (the first line that fits none), an include
// that cannot be read or includes itself, or a line of the form that is
// malformed.
bool ReadAreaList(const std::string& file, const AreaListSettings& settings, AreaList& list, ListPlace& where,
                  std::string& problem);

// The area tagged `tag`, compared without regard to case; nullptr when none.
// `second` is set to a second area of the same tag, if there is one.
const ListedArea* FindTag(const AreaList& list, std::string_view tag, const ListedArea** second = nullptr);

}  // namespace config
