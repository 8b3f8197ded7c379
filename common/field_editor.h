// The single-line field editors of the configuration form, and the small
// text operations around them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace common {

// Navigation codes: where the form goes after an edit.
inline constexpr std::uint8_t kNavNext = 0;
inline constexpr std::uint8_t kNavPrevious = 1;
inline constexpr std::uint8_t kNavFirst = 3;
inline constexpr std::uint8_t kNavLast = 4;
inline constexpr std::uint8_t kNavAccept = 6;
inline constexpr std::uint8_t kNavStay = 8;
inline constexpr std::uint8_t kNavAbandon = 27;

// The light shade shown in the empty cells of a field.
inline constexpr char kFieldFill = static_cast<char>(176);

// Cursor scan lines of the two typing modes.
inline constexpr std::uint8_t kInsertCursorStart = 8, kInsertCursorEnd = 9;
inline constexpr std::uint8_t kOverwriteCursorStart = 5, kOverwriteCursorEnd = 9;

// Edits a text of up to `maxLength` characters in as many cells from the
// cursor, in the current colours.
void EditField(std::string& result, std::string_view initial, std::uint8_t maxLength, std::uint8_t& nav);
// Edits a path of up to `maxLength` characters through a window of `width`
// cells that scrolls sideways; a path left with a key ends in a separator
// (the one ClosingSeparator picks, when it had none).
void EditPath(std::string& result, std::string_view initial, std::uint8_t maxLength, std::uint8_t width,
              std::uint8_t& nav);

std::string Spaces(std::size_t n);
std::string UpperAscii(std::string_view text);
std::string StripTrailing(std::string_view text, char c);

// Paths: DOS folders ("C:\\FD\\") and host folders ("/srv/bbs/") alike.
bool IsPathSeparator(char c);
// The separator that closes `path`: '/' for one written with '/' and no '\\'
// (a host folder), else the backslash of DOS.
char ClosingSeparator(std::string_view path);
// A path as the form keeps it: upper case, as DOS names are, except a host
// path (one from '/'), whose case names another folder on the host.
std::string PathCase(std::string_view path);

}  // namespace common
