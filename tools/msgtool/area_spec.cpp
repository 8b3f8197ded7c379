/*
 * Turns the text naming an area into a kind letter and a base path. ParseAreaSpec tries the
 * prefixed forms first, then the area list forms, and treats what is left as a Fido folder.
 * HudsonPath and WithPath do the final checks and fill `spec`, so a refused text leaves it cleared
 * and a reason in `problem`.
 */
#include "tools/msgtool/area_spec.h"

#include <cctype>

#include "reset/area_list.h"
#include "support/text.h"

namespace msgtool {

namespace {

constexpr std::size_t kBoardDigits = 3;
constexpr std::int32_t kHighestBoard = 200;

// The case of `text` is ignored, but `word` must be given in lower case. The length test comes
// first so that the colon's place can be read.
bool StartsWithWord(std::string_view text, std::string_view word) {
  if (text.size() <= word.size() || text[word.size()] != ':') return false;
  for (std::size_t i = 0; i < word.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != word[i]) return false;
  }
  return true;
}

bool AllDigits(std::string_view text) {
  if (text.empty()) return false;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
  }
  return true;
}

// The Hudson back-end reads the first three characters as the board.
bool HudsonPath(std::string_view board, std::string_view dir, AreaSpec& spec, std::string& problem) {
  std::int32_t number = 0;
  // AllDigits keeps out signs and blanks before the number is parsed; "0" and "201" fail the
  // range.
  if (!AllDigits(board) || !support::ParseNumber(board, number) || number < 1 || number > kHighestBoard) {
    problem = "a Hudson board is a number from 1 to 200, not '" + std::string(board) + "'";
    return false;
  }
  if (dir.empty()) {
    problem = "a Hudson area needs the folder of its message base";
    return false;
  }
  spec.kind = 'H';
  // Board 7 with C:\RA\MSGBASE becomes "007C:\RA\MSGBASE\", whether it was typed as 7 or 007.
  spec.basePath = support::PadLeft(std::to_string(number), '0', kBoardDigits) + support::WithBackslash(dir);
  return true;
}

bool WithPath(char kind, std::string_view path, AreaSpec& spec, std::string& problem) {
  if (path.empty()) {
    problem = "the area has no path";
    return false;
  }
  spec.kind = kind;
  // A Fido path is a folder that file names are added to; JAM and Squish paths are stems that take
  // an extension, so they stay as typed.
  spec.basePath = kind == 'F' ? support::WithBackslash(path) : std::string(path);
  return true;
}

}  // namespace

std::string_view KindName(char kind) {
  switch (kind) {
    case 'J': return "jam";
    case 'S': return "squish";
    case 'H': return "hudson";
    case 'F': return "fido";
    default: return "unknown";
  }
}

bool ParseAreaSpec(std::string_view text, AreaSpec& spec, std::string& problem) {
  spec = AreaSpec{};
  if (text.empty()) {
    problem = "the area is empty";
    return false;
  }
  if (StartsWithWord(text, "jam")) return WithPath('J', text.substr(4), spec, problem);
  if (StartsWithWord(text, "squish")) return WithPath('S', text.substr(7), spec, problem);
  if (StartsWithWord(text, "fido")) return WithPath('F', text.substr(5), spec, problem);
  if (StartsWithWord(text, "hudson")) {
    std::string_view rest = text.substr(7);
    // The first colon ends the board, which leaves a drive's colon in the folder: "5:C:\RA" splits
    // into "5" and "C:\RA".
    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
      problem = "a Hudson area is hudson:BOARD:DIR";
      return false;
    }
    return HudsonPath(rest.substr(0, colon), rest.substr(colon + 1), spec, problem);
  }
  // Tested after the prefixed forms, whose paths may therefore contain blanks.
  if (text.find(' ') != std::string_view::npos) {
    problem = "an area is one word";
    return false;
  }
  // The first word of an area list line: '!' and '$' as the reset tool reads them.
  if (text[0] == '!' || text[0] == '$') {
    std::string location = reset::AreaLocation(text, "");
    return WithPath(location[0], std::string_view(location).substr(1), spec, problem);
  }
  if (reset::IsWholeNumber(text)) {
    problem = "a Hudson board in an area list is followed by the folder of its base";
    return false;
  }
  // Must come before the Fido fallback: "123mail" is board 123 in folder mail\. A Fido folder
  // whose name starts with a digit needs the fido: prefix.
  if (text.size() > kBoardDigits && AllDigits(text.substr(0, kBoardDigits))) {
    return HudsonPath(text.substr(0, kBoardDigits), text.substr(kBoardDigits), spec, problem);
  }
  if (std::isdigit(static_cast<unsigned char>(text[0]))) {
    problem = "a Hudson board is written with three digits: '" + std::string(text) + "'";
    return false;
  }
  // Anything else names a Fido folder, with or without *.MSG files in it yet.
  return WithPath('F', text, spec, problem);
}

}  // namespace msgtool
