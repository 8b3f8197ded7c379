// What the readers of the area lists share: the file as lines, words with
// their quotes, and the few tests of a word's shape.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "config/area_lists/area_lists.h"

namespace config::area_text {

struct Line {
  std::size_t number = 0;  // from 1
  std::string text;
};

// The whole file; false with the reason when it cannot be read or is
// larger than an area list can be.
bool ReadListFile(const std::string& name, std::string& bytes, std::string& problem);

// Lines ended by CR, LF or CR LF (mixed too); a Ctrl-Z ends the file.
std::vector<Line> SplitLines(std::string_view bytes);

// Words separated by blanks and tabs; with `quotes`, "two words" is one
// word without its quotes. `commentChar` (0: none) at the start of a word
// outside quotes ends the line.
std::vector<std::string> Words(std::string_view line, bool quotes, char commentChar = 0);

std::string Lower(std::string_view text);

// The first character that is neither blank nor tab (0 for none).
char FirstMark(std::string_view line);

// zone:net/node[.point][@domain], the form an AKA is written in.
bool LooksLikeAddress(std::string_view word);

// The readers of each form, after the form was told.
bool ReadTallimoList(const std::string& file, const AreaListSettings& settings, AreaList& list, ListPlace& where,
                     std::string& problem);
bool ReadFidoconfig(const std::string& file, const std::vector<Line>& lines, AreaList& list, ListPlace& where,
                    std::string& problem);
bool ReadCrashmailPrefs(const std::string& file, const std::vector<Line>& lines, AreaList& list, ListPlace& where,
                        std::string& problem);
bool ReadAreasBbs(const std::string& file, const std::vector<Line>& lines, const AreaListSettings& settings,
                  AreaList& list, ListPlace& where, std::string& problem);

// What tells each form: a line only that form writes.
bool IsFidoconfigLine(std::string_view line);
bool IsCrashmailAreaLine(std::string_view line);
// An AREAS.BBS line that names an area (not a comment or blank line).
bool IsAreasBbsAreaLine(std::string_view line);

// The folder that holds `file` ("" for a bare name), with its separator.
std::string FolderOf(std::string_view file);

}  // namespace config::area_text
