#include "reset/area_list.h"

#include <algorithm>
#include <vector>

#include "platform/dos_file.h"
#include "platform/runtime_exit.h"

namespace reset {

namespace {
constexpr char kCr = '\r';
constexpr char kLf = '\n';
constexpr char kCtrlZ = 26;
constexpr std::size_t kMaxLine = kMaxLineLength;
constexpr std::size_t kBufferSize = 64 * 1024;

// A list edited on Linux ends its lines with LF, one from DOS with CR LF,
// an old Mac one with CR; all three are taken, mixed too, and CR LF is one
// line end.
bool IsLineEnd(char ch) { return ch == kCr || ch == kLf; }

bool IsAsciiLetter(char ch) { return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z'); }

// A host path (/srv/..., ./...) is a folder name just like C:\FD\MAIL\.
bool MayNameFidoFolder(std::string_view word) { return IsAsciiLetter(word[0]) || word[0] == '/' || word[0] == '.'; }

bool IsProcessedKind(char kind) { return kind == 'F' || kind == 'H' || kind == 'J' || kind == 'S'; }

// Directory search for ordinary files: hidden, system and folders are not matched.
// The folder's entry types tell them: a folder of thousands of messages is
// not looked at file by file. 0 when some are found, 18 when none, 3 (or 2)
// when there is no such folder, else why the folder could not be searched.
platform::DosError SearchMessageFiles(std::string_view word1) {
  std::vector<std::string> names;
  return platform::FindFileNames(std::string(word1) + "*.MSG", names);
}

bool FolderWithoutMessages(platform::DosError error) {
  return error == platform::dos_error::kNoMoreFiles || error == platform::dos_error::kPathNotFound ||
         error == platform::dos_error::kFileNotFound;
}
}  // namespace

DosTextReader::DosTextReader(platform::Handle handle) : handle_(handle), buffer_(kBufferSize) {}

DosTextReader::~DosTextReader() { Close(); }

platform::DosError DosTextReader::Close() {
  if (handle_ == platform::kNoHandle) return platform::dos_error::kOk;
  platform::Handle handle = handle_;
  handle_ = platform::kNoHandle;
  return platform::CloseFile(handle);
}

bool DosTextReader::Peek(char& ch) {
  if (pos_ == fill_) {
    if (handle_ == platform::kNoHandle) return false;
    std::uint32_t done = 0;
    platform::DosError error =
        platform::ReadFile(handle_, buffer_.data(), static_cast<std::uint32_t>(buffer_.size()), done);
    if (error != platform::dos_error::kOk) {
      Close();
      platform::RunError(error);
    }
    pos_ = 0;
    fill_ = done;
    if (fill_ == 0) return false;
  }
  ch = buffer_[pos_];
  return true;
}

bool DosTextReader::AtEnd() {
  char ch = 0;
  return !Peek(ch) || ch == kCtrlZ;
}

TextLine DosTextReader::ReadLine() {
  TextLine line;
  char ch = 0;
  bool cutChecked = false;
  // One run of ordinary characters per buffer: a huge line costs a scan, not a call per byte.
  while (Peek(ch) && ch != kCtrlZ && !IsLineEnd(ch)) {
    const char* begin = buffer_.data() + pos_;
    const char* end = buffer_.data() + fill_;
    const char* stop = std::find_if(begin, end, [](char c) { return IsLineEnd(c) || c == kCtrlZ; });
    std::size_t run = static_cast<std::size_t>(stop - begin);
    std::size_t kept = std::min(run, kMaxLine - line.text.size());
    line.text.append(begin, kept);
    if (kept < run && !cutChecked) {
      // The first character past the ones that count.
      line.cutInWord = begin[kept] != ' ' && !line.text.empty() && line.text.back() != ' ';
      cutChecked = true;
    }
    pos_ += run;
  }
  if (Peek(ch) && IsLineEnd(ch)) {
    ++pos_;
    char next = 0;
    if (ch == kCr && Peek(next) && next == kLf) ++pos_;
  }
  return line;
}

char DosTextReader::ReadChar() {
  char ch = 0;
  if (!Peek(ch) || ch == kCtrlZ) return kCtrlZ;
  if (IsLineEnd(ch)) return ch;  // stays for the line end
  ++pos_;
  return ch;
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

std::string AreaLocation(std::string_view word1, std::string_view hudsonPath, platform::DosError* searchError) {
  if (searchError != nullptr) *searchError = platform::dos_error::kOk;
  if (word1.empty()) return {};
  if (IsWholeNumber(word1)) return "H" + std::string(word1) + std::string(hudsonPath);
  if (word1[0] == '!') return "J" + std::string(word1.substr(1));
  if (word1[0] == '$') return "S" + std::string(word1.substr(1));
  if (MayNameFidoFolder(word1)) {
    const platform::DosError error = SearchMessageFiles(word1);
    if (FolderWithoutMessages(error)) return "XXX";
    if (searchError != nullptr) *searchError = error;
    return "F" + std::string(word1);
  }
  return std::string(word1);
}

bool ClassifyAreaLine(const TextLine& line, std::string_view hudsonPath, std::uint32_t& count, AreaEntry& entry) {
  std::string word1 = AreaWord(line.text, 1);
  if (word1.empty()) return false;
  // Word 1 ran on past the characters that count: whatever is left of it
  // names some other path, so the area is taken by its kind and fails.
  bool wordCut = line.cutInWord && line.text.find(' ', line.text.find_first_not_of(' ')) == std::string::npos;
  std::string location;
  platform::DosError searchError = platform::dos_error::kOk;
  if (wordCut && MayNameFidoFolder(word1)) {
    location = "F" + word1;  // not searched: the search would look at another folder
  } else {
    location = AreaLocation(word1, hudsonPath, &searchError);
  }
  if (location.empty() || !IsProcessedKind(location[0])) return false;
  std::string name = AreaWord(line.text, 2);
  if (name.size() > kAreaNameLength) name.resize(kAreaNameLength);
  ++count;
  entry = AreaEntry{name, count, location, !wordCut && location.size() - 1 <= kMaxLine, searchError};
  return true;
}

}  // namespace reset
