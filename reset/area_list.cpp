#include "reset/area_list.h"

#include <vector>

#include "platform/dos_file.h"

namespace reset {

namespace {
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = 26;
constexpr std::size_t kMaxLine = 255;

bool IsAsciiLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

bool IsProcessedKind(char kind) { return kind == 'F' || kind == 'H' || kind == 'J' || kind == 'S'; }

// Directory search for ordinary files: hidden, system and folders are not matched.
bool HasMessageFiles(std::string_view word1) {
  std::vector<platform::DirEntry> found;
  std::string pattern = std::string(word1) + "*.MSG";
  return platform::FindFiles(pattern, 0, found) == platform::dos_error::kOk && !found.empty();
}
}  // namespace

DosTextReader::DosTextReader(std::string bytes) : bytes_(std::move(bytes)) {}

bool DosTextReader::AtEnd() const { return pos_ >= bytes_.size() || bytes_[pos_] == kCtrlZ; }

std::string DosTextReader::ReadLine() {
  std::string line;
  while (!AtEnd() && bytes_[pos_] != kCr) {
    if (line.size() < kMaxLine) line.push_back(bytes_[pos_]);
    ++pos_;
  }
  if (!AtEnd() && bytes_[pos_] == kCr) {
    ++pos_;
    if (pos_ < bytes_.size() && bytes_[pos_] == kLf) ++pos_;
  }
  return line;
}

char DosTextReader::ReadChar() {
  if (AtEnd()) return kCtrlZ;
  if (bytes_[pos_] == kCr) return kCr;  // stays for the line end
  return bytes_[pos_++];
}

bool CheckAreaListHeader(DosTextReader& reader) {
  reader.ReadLine();
  char first = reader.ReadChar();
  if (first != ';') return false;
  reader.ReadLine();
  return true;
}

std::string AreaWord(std::string_view line, std::size_t n) {
  std::size_t pos = 0;
  for (std::size_t word = 1;; ++word) {
    while (pos < line.size() && line[pos] == ' ') ++pos;
    if (pos >= line.size()) return {};
    std::size_t end = line.find(' ', pos);
    if (end == std::string_view::npos) end = line.size();
    if (word == n) return std::string(line.substr(pos, end - pos));
    pos = end;
  }
}

bool IsWholeNumber(std::string_view text) {
  std::size_t pos = 0;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) pos = 1;
  if (pos >= text.size()) return false;
  for (; pos < text.size(); ++pos) {
    if (text[pos] < '0' || text[pos] > '9') return false;
  }
  return true;
}

std::string AreaLocation(std::string_view word1, std::string_view hudsonPath) {
  if (word1.empty()) return {};
  if (IsWholeNumber(word1)) return "H" + std::string(word1) + std::string(hudsonPath);
  if (word1[0] == '!') return "J" + std::string(word1.substr(1));
  if (word1[0] == '$') return "S" + std::string(word1.substr(1));
  // A host path (/srv/..., ./...) is a folder name just like C:\FD\MAIL\.
  if (IsAsciiLetter(word1[0]) || word1[0] == '/' || word1[0] == '.') {
    return HasMessageFiles(word1) ? "F" + std::string(word1) : "XXX";
  }
  return std::string(word1);
}

bool ClassifyAreaLine(std::string_view line, std::string_view hudsonPath, std::uint32_t& count,
                      AreaEntry& entry) {
  std::string location = AreaLocation(AreaWord(line, 1), hudsonPath);
  if (location.empty() || !IsProcessedKind(location[0])) return false;
  if (location.size() > kMaxLine) location.resize(kMaxLine);
  std::string name = AreaWord(line, 2);
  if (name.size() > kAreaNameLength) name.resize(kAreaNameLength);
  ++count;
  entry = AreaEntry{name, count, location};
  return true;
}

}  // namespace reset
