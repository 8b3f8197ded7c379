// AREAS.TLM, the area list, as the reset tool reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file.h"

namespace reset {

inline constexpr std::string_view kAreaListName = "AREAS.TLM";
inline constexpr std::size_t kAreaNameLength = 20;

// Characters that count in a line, and that a base path may hold.
inline constexpr std::size_t kMaxLineLength = 255;

struct AreaEntry {
  std::string name;      // word 2, at most 20 characters
  std::uint32_t number;  // sequence number among the areas taken, from 1
  std::string location;  // kind letter J, S, H or F, then the base path
  // False when the base path is longer than a path may be (or was cut with
  // its line): the area fails rather than open a base of a shorter name.
  bool fits = true;
  // Not 0 for a Fido folder whose search failed (one we may not list): the
  // area fails with it rather than count as a folder without messages.
  platform::DosError searchError = platform::dos_error::kOk;
};

// One line of a text file: the characters that count, and whether the line
// went on past them without a blank in between (its last word was cut).
struct TextLine {
  std::string text;
  bool cutInWord = false;
};

// A text file read as a stream from an open handle, one buffer at a time,
// so memory does not grow with the file: a line ends at CR, at LF, or at CR
// LF (one line end, never two lines joined), Ctrl-Z or the physical end ends
// the file, the rest of a line past 255 characters is skipped. The reader
// owns the handle; a read failure is a run-time error.
class DosTextReader {
 public:
  explicit DosTextReader(platform::Handle handle);
  ~DosTextReader();
  DosTextReader(const DosTextReader&) = delete;
  DosTextReader& operator=(const DosTextReader&) = delete;

  bool AtEnd();
  TextLine ReadLine();
  // The next character without leaving the line (CR or LF at a line end, Ctrl-Z at the end).
  char ReadChar();
  // Closes the handle; the status of the close.
  platform::DosError Close();

 private:
  // The byte at the reading position, reading the next buffer when needed;
  // false at the physical end.
  bool Peek(char& ch);

  platform::Handle handle_;
  std::vector<char> buffer_;
  std::size_t pos_ = 0;
  std::size_t fill_ = 0;
};

// Whether line 2 begins with ';' (line 1 is a title and is dropped).
bool CheckAreaListHeader(DosTextReader& reader);

// Word n (from 1) of an area line; words are separated by blanks (32) only.
std::string AreaWord(std::string_view line, std::size_t n);

// Whether the text is a whole decimal number with an optional leading sign.
bool IsWholeNumber(std::string_view text);

// The location of an area line (kind letter and base path), "XXX" for a
// directory without *.MSG files (or none at all), or word 1 unchanged for
// anything else. Empty for a line without any word. A folder whose search
// failed otherwise is taken as Fido, with the error in `searchError`.
std::string AreaLocation(std::string_view word1, std::string_view hudsonPath,
                         platform::DosError* searchError = nullptr);

// The entry for one line, or false when the line is skipped. `count` is the
// number of areas taken so far and grows by one for a line that is taken.
bool ClassifyAreaLine(const TextLine& line, std::string_view hudsonPath, std::uint32_t& count, AreaEntry& entry);

}  // namespace reset
