// AREAS.TLM, the area list, as the reset tool reads it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace reset {

inline constexpr std::string_view kAreaListName = "AREAS.TLM";
inline constexpr std::size_t kAreaNameLength = 20;

struct AreaEntry {
  std::string name;      // word 2, at most 20 characters
  std::uint32_t number;  // sequence number among the areas taken, from 1
  std::string location;  // kind letter J, S, H or F, then the base path
};

// A DOS text file held in memory: lines end at CR (an LF right after it
// belongs to the line end), Ctrl-Z or the physical end ends the file, a bare
// LF is an ordinary character, a line is at most 255 characters.
class DosTextReader {
 public:
  explicit DosTextReader(std::string bytes);
  bool AtEnd() const;
  std::string ReadLine();
  // The next character without leaving the line (CR at a line end, Ctrl-Z at the end).
  char ReadChar();

 private:
  std::string bytes_;
  std::size_t pos_ = 0;
};

// Whether line 2 begins with ';' (line 1 is a title and is dropped).
bool CheckAreaListHeader(DosTextReader& reader);

// Word n (from 1) of an area line; words are separated by blanks (32) only.
std::string AreaWord(std::string_view line, std::size_t n);

// Whether the text is a whole decimal number with an optional leading sign.
bool IsWholeNumber(std::string_view text);

// The location of an area line (kind letter and base path), "XXX" for a
// directory without *.MSG files, or word 1 unchanged for anything else.
// Empty for a line without any word.
std::string AreaLocation(std::string_view word1, std::string_view hudsonPath);

// The entry for one line, or false when the line is skipped. `count` is the
// number of areas taken so far and grows by one for a line that is taken.
bool ClassifyAreaLine(std::string_view line, std::string_view hudsonPath, std::uint32_t& count,
                      AreaEntry& entry);

}  // namespace reset
