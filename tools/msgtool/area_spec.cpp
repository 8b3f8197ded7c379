/*
 * Turns the text of an area argument into a kind letter and a base path, and measures such a path
 * against the limit of its back-end. ParseAreaSpec tries the forms in a fixed order: the named
 * kinds, an unknown kind, '!' or '$', a board number, and at last a plain Fido folder. WithPath
 * and HudsonPath fill the spec only after their checks pass, so a refused text leaves it cleared.
 * PathFitsBackEnd is a step of its own on a filled spec; parsing does not call it.
 */
#include "tools/msgtool/area_spec.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "msgbase/new_message_base.h"
#include "platform/dos_file.h"
#include "reset/area_list.h"
#include "support/text.h"

namespace msgtool {

namespace {

constexpr std::size_t kBoardDigits = 3;
constexpr std::int32_t kHighestBoard = 200;

// Only `text` is lowered, so `word` must be given in lower case. The size test comes first because
// it guards the index of the colon: "JAM:X" matches "jam", a bare "jam" does not.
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
  if (!AllDigits(board) || !support::ParseNumber(board, number) || number < 1 || number > kHighestBoard) {
    problem = "a Hudson board is a number from 1 to 200, not '" + std::string(board) + "'";
    return false;
  }
  if (dir.empty()) {
    problem = "a Hudson area needs the folder of its message base";
    return false;
  }
  spec.kind = 'H';
  spec.basePath = support::PadLeft(std::to_string(number), '0', kBoardDigits) + support::WithBackslash(dir);
  return true;
}

// "X.JHR" names the base X, as "X.SQD" does for Squish; other dots are
// part of the name.
std::string_view WithoutJamExtension(std::string_view path) {
  // At least one character must stand before the dot, and it may not be a separator: "MAIL\X.JHR"
  // becomes "MAIL\X", while ".JHR" and "MAIL\.JHR" stay whole.
  if (path.size() < 5 || path[path.size() - 4] != '.') return path;
  const std::string_view name = path.substr(path.size() - 5);
  if (support::IsSeparator(name[0])) return path;
  const std::string extension = support::UpperText(path.substr(path.size() - 3));
  for (const char* known : {"JHR", "JDT", "JDX", "JLR"}) {
    if (extension == known) return path.substr(0, path.size() - 4);
  }
  return path;
}

bool WithPath(char kind, std::string_view path, AreaSpec& spec, std::string& problem) {
  if (kind == 'J') path = WithoutJamExtension(path);
  if (path.empty()) {
    problem = "the area has no path";
    return false;
  }
  spec.kind = kind;
  spec.basePath = kind == 'F' ? support::WithBackslash(path) : std::string(path);
  return true;
}

// "foo:" before a path is a kind we do not know; "C:" is a drive.
bool UnknownKind(std::string_view text, std::string& problem) {
  // A colon at index 1 is a drive's. A digit before the colon also clears the text, so "007C:\HMB"
  // gets through to the board test.
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon < 2) return false;
  for (std::size_t i = 0; i < colon; ++i) {
    if (!std::isalpha(static_cast<unsigned char>(text[i]))) return false;
  }
  problem = "unknown kind '" + std::string(text.substr(0, colon)) + "' (jam, squish, hudson or fido)";
  return true;
}

}  // namespace

bool PathFitsBackEnd(const AreaSpec& spec, std::string& problem) {
  const std::unique_ptr<msgbase::MessageBase> base = msgbase::NewMessageBase(spec.kind);
  // Without a back-end for the kind there is no limit to measure against.
  if (!base) return true;
  const msgbase::BaseDescription description = base->Describe();
  std::size_t length = spec.basePath.size();
  const std::size_t limit = description.longestPath;
  if (description.pathFromRoot) {
    // Kept whole from the root, without its extension.
    const std::string_view name = platform::FileNamePart(spec.basePath);
    // The search starts at 1, so a dot that opens the name does not count as the start of an
    // extension.
    const std::size_t dot = name.find('.', 1);
    if (dot != std::string_view::npos) length -= name.size() - dot;
    const bool drive = spec.basePath.size() >= 2 && spec.basePath[1] == ':';
    // A relative path is measured with the current folder in front, plus a separator unless the
    // folder ends in one: "MAIL\X" in "C:\BBS" counts 6 + 6 + 1 = 13.
    if (!drive && !spec.basePath.empty() && !support::IsSeparator(spec.basePath[0])) {
      const std::string folder = platform::CurrentDirectory();
      length += folder.size() + (!folder.empty() && support::IsSeparator(folder.back()) ? 0 : 1);
    }
  }
  // The board digits are no part of the path; the min keeps the unsigned length from wrapping
  // below 0.
  if (spec.kind == 'H') length -= std::min(length, kBoardDigits);
  if (length <= limit) return true;
  problem = "the path of the base is " + std::to_string(length) + " characters long; the " +
            std::string(KindName(spec.kind)) + " format takes at most " + std::to_string(limit);
  return false;
}

std::string_view KindName(char kind) {
  switch (kind) {
    case 'J':
      return "jam";
    case 'S':
      return "squish";
    case 'H':
      return "hudson";
    case 'F':
      return "fido";
    default:
      return "unknown";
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
    // The split is at the first colon after the kind, so the drive's colon in "hudson:7:C:\HMB"
    // stays with the folder.
    std::string_view rest = text.substr(7);
    std::size_t colon = rest.find(':');
    if (colon == std::string_view::npos) {
      problem = "a Hudson area is hudson:BOARD:DIR";
      return false;
    }
    return HudsonPath(rest.substr(0, colon), rest.substr(colon + 1), spec, problem);
  }
  if (UnknownKind(text, problem)) return false;
  // Tested only after the named kinds have returned, so a path with spaces can still be given as
  // "jam:C:\MY MAIL\X".
  if (text.find(' ') != std::string_view::npos) {
    problem = "an area is one word";
    return false;
  }
  // The first word of an area list line: '!' and '$' as the reset tool reads them.
  if (text[0] == '!' || text[0] == '$') {
    // The location carries the kind letter in front of the path.
    std::string location = reset::AreaLocation(text, "");
    return WithPath(location[0], std::string_view(location).substr(1), spec, problem);
  }
  if (reset::IsWholeNumber(text)) {
    problem = "a Hudson board in an area list is followed by the folder of its base";
    return false;
  }
  // "012C:\HMB" splits into board 12 and folder "C:\HMB"; HudsonPath still checks the range, so
  // "201C:\HMB" is refused.
  if (text.size() > kBoardDigits && AllDigits(text.substr(0, kBoardDigits))) {
    return HudsonPath(text.substr(0, kBoardDigits), text.substr(kBoardDigits), spec, problem);
  }
  // Refused rather than taken for a Fido folder; a folder whose name begins with a digit needs
  // "fido:" in front.
  if (std::isdigit(static_cast<unsigned char>(text[0]))) {
    problem = "a Hudson board is written with three digits: '" + std::string(text) + "'";
    return false;
  }
  // Anything else names a Fido folder, with or without *.MSG files in it yet.
  return WithPath('F', text, spec, problem);
}

}  // namespace msgtool
