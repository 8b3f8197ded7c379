// The stress checker of a Fido folder: every file read as bytes, without the
// back-end's code. A message file is named by a number with the extension
// MSG and holds a 190-byte header whose texts end inside their fields, then
// its body ended by a NUL as its last byte: a save renames a finished file,
// so a file without that end was written in place or cut short. A name of
// digits alone is a temporary file a save cut short left; two names for one
// number, or any other file, is damage.
#include <algorithm>
#include <cctype>
#include <map>
#include <string>

#include "helpers/test_board.h"
#include "stress/stress_checker.h"

namespace stress {

namespace {

using test_helpers::Bytes;

constexpr std::size_t kHeader = 190;

bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c) != 0; });
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The text of a zero-ended field; false when the field holds no NUL.
bool FieldText(const Bytes& b, std::size_t at, std::size_t size, std::string& text) {
  const auto begin = b.begin() + static_cast<std::ptrdiff_t>(at);
  const auto end = std::find(begin, begin + static_cast<std::ptrdiff_t>(size), 0);
  text.assign(begin, end);
  return end != begin + static_cast<std::ptrdiff_t>(size);
}

}  // namespace

BaseContents CheckFidoFiles(const std::string& basePath) {
  BaseContents c;
  std::string folder = basePath;
  while (!folder.empty() && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
  std::map<long, std::string> names;
  long files = 0;
  long highest = 0;
  for (const std::string& name : test_helpers::ListDir(folder)) {
    const std::size_t dot = name.find('.');
    const std::string stem = name.substr(0, dot);
    if (dot == std::string::npos && AllDigits(name)) {
      ++c.leftovers;  // the temporary file of a save cut short
      continue;
    }
    if (Upper(name) == "LASTREAD") continue;
    if (dot == std::string::npos || Upper(name.substr(dot)) != ".MSG" || !AllDigits(stem) || stem.size() > 5 ||
        std::stol(stem) < 1 || std::stol(stem) > 65535) {
      c.problems.push_back("a stray file " + name);
      continue;
    }
    const long number = std::stol(stem);
    if (!names.emplace(number, name).second) {
      c.problems.push_back("two files for " + std::to_string(number) + ": " + names[number] + " and " + name);
      continue;
    }
    ++files;
    highest = std::max(highest, number);
    const Bytes b = test_helpers::ReadBytes(folder + "/" + name);
    const std::string where = name + ": ";
    if (b.size() < kHeader) {
      c.problems.push_back(where + "shorter than its header");
      continue;
    }
    StoredMessage m;
    m.number = static_cast<std::int32_t>(number);
    std::string from, date;
    if (!FieldText(b, 0, 36, from) || !FieldText(b, 36, 36, m.toName) || !FieldText(b, 72, 72, m.subject) ||
        !FieldText(b, 144, 20, date)) {
      c.problems.push_back(where + "a header text without its end");
      continue;
    }
    const auto bodyEnd = std::find(b.begin() + kHeader, b.end(), 0);
    if (bodyEnd == b.end() || bodyEnd + 1 != b.end()) {
      c.problems.push_back(where + (bodyEnd == b.end() ? "a body without its NUL" : "bytes after the body's NUL"));
      continue;
    }
    m.text.assign(b.begin() + kHeader, bodyEnd);
    m.sent = (test_helpers::GetU16(b, 186) & 0x0008) != 0;
    c.live.push_back(m);
  }
  std::sort(c.live.begin(), c.live.end(),
            [](const StoredMessage& a, const StoredMessage& b) { return a.number < b.number; });
  c.figures = std::to_string(files) + " message files (highest " + std::to_string(highest) + "), " +
              std::to_string(c.live.size()) + " whole, " + std::to_string(c.leftovers) + " temporary files left";
  return c;
}

}  // namespace stress
