/*
 * Turns the bytes of a list file into numbered lines and words for the readers of the single
 * forms. ReadListFile fetches the whole file, SplitLines cuts it, and Words cuts one line under
 * the quote and comment rules its caller chooses. The small tests of a word's shape help to tell
 * the forms apart. No state is kept between calls.
 */
#include "config/area_lists/list_text.h"

#include <cstdint>

#include "platform/dos_file.h"
#include "support/text.h"

namespace config::area_text {

namespace {

constexpr char kCtrlZ = 26;
// A list of ten thousand areas is well under a megabyte.
constexpr std::int64_t kLargestList = 16 * 1024 * 1024;

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }
bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }

// Digits from `at`; false when there are none.
bool SkipDigits(std::string_view text, std::size_t& at) {
  // `at` moves past the digits found, so calls can follow one another through a word.
  const std::size_t start = at;
  while (at < text.size() && IsDigit(text[at])) ++at;
  return at > start;
}

}  // namespace

bool ReadListFile(const std::string& name, std::string& bytes, std::string& problem) {
  platform::Handle handle = platform::kNoHandle;
  std::int64_t length = 0;
  if (const platform::DosError error = platform::OpenFile(name, platform::kOpenReadDenyNone, handle, length);
      error != 0) {
    problem = error == platform::dos_error::kFileNotFound || error == platform::dos_error::kPathNotFound
                  ? "there is no such file"
                  : "cannot be opened (status " + std::to_string(error) + ")";
    return false;
  }
  // Checked before the buffer is made, so a huge file costs no memory and its length fits the
  // 32-bit count of the read.
  if (length > kLargestList) {
    platform::CloseFile(handle);
    problem = std::to_string(length) + " bytes, larger than an area list can be";
    return false;
  }
  bytes.assign(static_cast<std::size_t>(length), '\0');
  std::uint32_t done = 0;
  // An empty file succeeds with no bytes; ReadAreaList reports it when it finds no lines.
  const platform::DosError error =
      length == 0 ? platform::dos_error::kOk
                  : platform::ReadFile(handle, bytes.data(), static_cast<std::uint32_t>(length), done);
  platform::CloseFile(handle);
  if (error != 0) {
    problem = "cannot be read (status " + std::to_string(error) + ")";
    return false;
  }
  // Cuts off the zero bytes of the buffer that the read did not fill.
  bytes.resize(done);
  return true;
}

std::vector<Line> SplitLines(std::string_view bytes) {
  // Without a Ctrl-Z, find gives npos and substr keeps everything.
  bytes = bytes.substr(0, bytes.find(kCtrlZ));
  std::vector<Line> lines;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find_first_of("\r\n", at);
    if (end == std::string_view::npos) end = bytes.size();
    lines.push_back({lines.size() + 1, std::string(bytes.substr(at, end - at))});
    // CR LF counts as one end; LF CR counts as two.
    if (end < bytes.size() && bytes[end] == '\r' && end + 1 < bytes.size() && bytes[end + 1] == '\n') ++end;
    at = end + 1;
  }
  return lines;
}

std::vector<std::string> Words(std::string_view line, bool quotes, char commentChar) {
  std::vector<std::string> words;
  std::size_t at = 0;
  while (true) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    // The comment character counts at the start of a word: "a#b" stays whole, "a #b" ends after
    // "a".
    if (at >= line.size() || (commentChar != 0 && line[at] == commentChar)) return words;
    std::string word;
    if (quotes && line[at] == '"') {
      // A quote that is not closed runs to the end of the line.
      const std::size_t close = line.find('"', at + 1);
      const std::size_t end = close == std::string_view::npos ? line.size() : close;
      // A pair of quotes with nothing between them yields an empty word, so a caller cannot assume
      // that a word has a first character.
      word = line.substr(at + 1, end - at - 1);
      at = end == line.size() ? end : end + 1;
    } else {
      // A quote inside a word is kept as an ordinary character.
      const std::size_t start = at;
      while (at < line.size() && !IsBlank(line[at])) ++at;
      word = line.substr(start, at - start);
    }
    words.push_back(std::move(word));
  }
}

std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& ch : lower) ch = support::LowerChar(ch);
  return lower;
}

char FirstMark(std::string_view line) {
  for (char ch : line) {
    if (!IsBlank(ch)) return ch;
  }
  return 0;
}

// "1:2/3.4@net" passes part by part: zone, net, node, then an optional point. What follows '@' is
// not examined.
bool LooksLikeAddress(std::string_view word) {
  std::size_t at = 0;
  if (!SkipDigits(word, at) || at >= word.size() || word[at++] != ':') return false;
  if (!SkipDigits(word, at) || at >= word.size() || word[at++] != '/') return false;
  if (!SkipDigits(word, at)) return false;
  // A dot needs digits behind it, so "1:2/3." is refused.
  if (at < word.size() && word[at] == '.' && !SkipDigits(word, ++at)) return false;
  return at == word.size() || word[at] == '@';
}

std::string FolderOf(std::string_view file) {
  const std::string_view folder = platform::DirectoryPart(file);
  return std::string(folder);
}

}  // namespace config::area_text
