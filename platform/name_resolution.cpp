#include "platform/name_resolution.h"

#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <unordered_set>
#include <vector>

#include "platform/path_components.h"

namespace platform::detail {
namespace {

constexpr const char* kDriveTableVariable = "TALLIMO_DRIVES";

char AsciiLower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }
bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The host path last made for one DOS text: a run of saves asks for the
// same folder again and again. Only texts without a drive are kept, as
// those map by their text alone (a drive's root may change meanwhile).
struct TextMemo {
  std::string dos, host;
  bool known = false;

  bool Holds(std::string_view text) const { return known && dos == text; }
  void Keep(std::string_view text, const std::string& mapped) {
    if (IsDriveName(text)) return;
    dos = text;
    host = mapped;
    known = true;
  }
};

std::string_view Trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

struct DriveTable {
  std::array<std::string, 26> roots;  // by letter; empty when not mapped
  std::vector<std::string> problems;
};

// "C=/srv/bbs/c,D=/mnt/d": entries apart by commas, blanks around the parts
// ignored, "C:=" as good as "C=". An entry that is not LETTER=FOLDER, or
// names a drive already given, is left out and told in `problems`.
DriveTable ParseDriveTable(std::string_view rest) {
  DriveTable table;
  while (!rest.empty()) {
    std::size_t comma = rest.find(',');
    std::string_view entry = Trimmed(rest.substr(0, comma));
    rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
    if (entry.empty()) continue;
    std::size_t equals = entry.find('=');
    std::string_view drive = Trimmed(entry.substr(0, equals));
    if (drive.size() == 2 && drive[1] == ':') drive.remove_suffix(1);
    std::string root(equals == std::string_view::npos ? std::string_view() : Trimmed(entry.substr(equals + 1)));
    // A ';' is taken for a separator written by mistake, not for part of a folder.
    bool usable =
        drive.size() == 1 && IsAsciiLetter(drive[0]) && !root.empty() && entry.find(';') == std::string_view::npos;
    std::string quoted = "TALLIMO_DRIVES: entry '" + std::string(entry) + "' ";
    if (!usable) {
      table.problems.push_back(quoted + "is not LETTER=FOLDER");
      continue;
    }
    std::string& slot = table.roots[static_cast<std::size_t>(AsciiUpper(drive[0]) - 'A')];
    if (!slot.empty()) {
      table.problems.push_back(quoted + "gives drive " + AsciiUpper(drive[0]) + " twice");
      continue;
    }
    while (root.size() > 1 && root.back() == '/') root.pop_back();
    slot = std::move(root);
  }
  return table;
}

// Looked at on every call, so a changed setting applies; parsed again only
// when its text changed.
const DriveTable& CurrentDriveTable() {
  static std::string parsedText;
  static DriveTable table;
  static bool parsed = false;
  const char* value = std::getenv(kDriveTableVariable);
  const std::string_view text = value == nullptr ? std::string_view() : std::string_view(value);
  if (!parsed || text != parsedText) {
    table = ParseDriveTable(text);
    parsedText = text;
    parsed = true;
  }
  return table;
}

// The host folder of a drive letter; empty when the drive is not mapped.
const std::string& DriveRoot(char letter) {
  return CurrentDriveTable().roots[static_cast<std::size_t>(AsciiUpper(letter) - 'A')];
}

}  // namespace

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (AsciiLower(a[i]) != AsciiLower(b[i])) return false;
  }
  return true;
}

namespace {

// JoinHostPath in place.
void AppendEntry(std::string& folder, std::string_view entry) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  folder += entry;
}

}  // namespace

std::string JoinHostPath(const std::string& folder, std::string_view entry) {
  std::string joined;
  joined.reserve(folder.size() + entry.size() + 1);
  joined = folder;
  AppendEntry(joined, entry);
  return joined;
}

namespace {

DosError FindIn(const std::string& folder, std::string_view component, std::string& found, bool exactMissed) {
  std::vector<std::string> names;
  bool answered = false;
  // A current listing read from disk holds the exact name too, when it is there.
  DosError error = KeptMatches(folder, component, names, answered);
  if (!answered) {
    std::string exact = JoinHostPath(folder, component);
    // A folder on the way to a watched listing is there as named.
    if (!exactMissed && WatchedFolderHeld(exact)) {
      found = std::string(component);
      return dos_error::kOk;
    }
    struct stat info {};
    if (!exactMissed && ::lstat(exact.c_str(), &info) == 0) {
      found = std::string(component);
      return dos_error::kOk;
    }
    if (!exactMissed && errno == ENOTDIR) return dos_error::kPathNotFound;
    error = CaselessMatches(folder, component, names);
  }
  if (error != dos_error::kOk) return error;
  if (names.size() == 1) {
    found = std::move(names.front());
    return dos_error::kOk;
  }
  // Every program of ours picks the same one of names that differ in case.
  std::string created = WithExtensionCase(component);
  const std::string* choice = nullptr;
  for (const std::string& name : names) {
    if (name == component) {
      choice = &name;
      break;
    }
    if (name == created) {
      choice = &name;
    } else if (choice == nullptr || (*choice != created && name < *choice)) {
      choice = &name;
    }
  }
  found = *choice;
  return dos_error::kOk;
}

}  // namespace

DosError FindComponent(const std::string& folder, std::string_view component, std::string& found) {
  return FindIn(folder, component, found, false);
}

DosError FindMissedComponent(const std::string& folder, std::string_view component, std::string& found) {
  return FindIn(folder, component, found, true);
}

std::string WithExtensionCase(std::string_view fileName) {
  std::size_t dot = fileName.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::string(fileName);
  std::string_view base = fileName.substr(0, dot);
  bool hasLetter = false;
  bool hasLower = false;
  for (char c : base) {
    hasLetter = hasLetter || IsAsciiLetter(c);
    hasLower = hasLower || (c >= 'a' && c <= 'z');
  }
  bool upper = hasLetter && !hasLower;
  std::string result(fileName);
  for (std::size_t i = dot + 1; i < result.size(); ++i) {
    result[i] = upper ? AsciiUpper(result[i]) : AsciiLower(result[i]);
  }
  return result;
}

namespace {

DosError ResolveName(std::string_view name, NameUse use, ResolvedName& out, bool wholeMissing) {
  const ListingWalk walk;
  out = ResolvedName{};
  if (name.empty()) return dos_error::kFileNotFound;
  if (name.find('\0') != std::string_view::npos) return dos_error::kPathNotFound;

  std::string prefix;  // host folder the components are relative to
  bool dosName = IsDriveName(name);
  std::string_view rest = name;
  if (dosName) {
    prefix = DriveRoot(name[0]);
    if (prefix.empty()) return dos_error::kPathNotFound;
    // No current folder per drive here: "C:NAME" is taken from the drive's root.
    rest = name.substr(2);
  } else if (IsSeparator(name.front())) {
    prefix = "/";
  }
  out.trailingSeparator = !rest.empty() && IsSeparator(rest.back());

  std::vector<std::string_view> parts = SplitPath(rest);
  std::vector<std::string> onDisk;
  onDisk.reserve(parts.size());
  out.exists = true;
  // A name whose every component is on disk exactly as written resolves to
  // itself (the exact name wins at every step of the walk): one look at the
  // whole path instead of one per component.
  // Else, for a name about to be made, a folder on disk exactly as written
  // leaves only the last component to find. (An existing name that misses
  // is more often one in another case, folders and all.)
  // A folder written with its closing separator is looked at the same way.
  // (A name of the caller's, just found missing as written, has nothing to gain here.)
  std::string whole;
  std::string_view asWritten = name;
  while (out.trailingSeparator && asWritten.size() > 1 && IsSeparator(asWritten.back())) asWritten.remove_suffix(1);
  const bool missedAsWritten = wholeMissing && use == NameUse::kExisting;
  if (missedAsWritten && !out.trailingSeparator && parts.size() >= 2 && !FolderMissedBefore(name) &&
      PlainHostPath(asWritten, whole)) {
    // The folder as written, when it is there, holds the name or nothing:
    // its exact spelling wins at every step above, which are not walked.
    std::string folder = prefix;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) AppendEntry(folder, parts[i]);
    std::string found;
    const DosError error = FindMissedComponent(folder, parts.back(), found);
    if (error != dos_error::kPathNotFound) {
      for (std::size_t i = 0; i + 1 < parts.size(); ++i) onDisk.emplace_back(parts[i]);
      out.exists = error == dos_error::kOk;
      onDisk.push_back(out.exists ? std::move(found) : std::string(parts.back()));
      out.hasFolder = true;
      out.folder = folder;
    }
  } else if (!missedAsWritten && PlainHostPath(asWritten, whole)) {
    struct stat info {};
    std::string folder = prefix;
    for (std::size_t i = 0; i + 1 < parts.size(); ++i) folder = JoinHostPath(folder, parts[i]);
    if (!wholeMissing && ::lstat(whole.c_str(), &info) == 0) {
      out.hasFolder = true;
      out.folder = folder;
      for (std::string_view part : parts) onDisk.emplace_back(part);
    } else if (use != NameUse::kExisting && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
      for (std::size_t i = 0; i + 1 < parts.size(); ++i) onDisk.emplace_back(parts[i]);
    }
  }
  // The host folder of the components found so far, grown as they are.
  std::string folder = prefix;
  std::size_t joined = 0;
  const auto joinFound = [&]() {
    for (; joined < onDisk.size(); ++joined) AppendEntry(folder, onDisk[joined]);
  };
  for (std::size_t i = onDisk.size(); i < parts.size(); ++i) {
    std::string_view part = parts[i];
    bool last = i + 1 == parts.size();
    if (part == ".") continue;
    if (part == ".." && dosName) {
      // A DOS name never climbs above its drive's root.
      if (onDisk.empty()) return dos_error::kPathNotFound;
      onDisk.pop_back();
      if (joined > onDisk.size()) {  // joined again from the start
        folder = prefix;
        joined = 0;
      }
      continue;
    }
    if (part == "..") {
      onDisk.emplace_back(part);
      continue;
    }
    joinFound();
    if (last) {
      out.hasFolder = true;
      out.folder = folder;
    }
    std::string found;
    DosError error = FindComponent(folder, part, found);
    if (error == dos_error::kPathNotFound) return error;
    if (error != dos_error::kOk) {
      if (!last) return dos_error::kPathNotFound;
      out.exists = false;
      bool newFile = use == NameUse::kNewFile && !out.trailingSeparator;
      found = newFile ? WithExtensionCase(part) : std::string(part);
    }
    onDisk.push_back(std::move(found));
  }

  joinFound();
  std::string path = std::move(folder);
  if (path.empty()) path = ".";
  if (out.trailingSeparator && !onDisk.empty()) path += '/';
  out.lastComponent = onDisk.empty() ? std::string() : onDisk.back();
  // A last "." or ".." names no entry of a folder.
  out.hasFolder = out.hasFolder && !parts.empty() && parts.back() != "." && parts.back() != "..";
  out.hostPath = std::move(path);
  return dos_error::kOk;
}

}  // namespace

DosError Resolve(std::string_view name, NameUse use, ResolvedName& out) { return ResolveName(name, use, out, false); }

DosError ResolveAfterMiss(std::string_view name, NameUse use, ResolvedName& out) {
  return ResolveName(name, use, out, true);
}

// Built in one string, without a list of the components: every open of a
// name asks this first.
DosError ResolveHostFolder(std::string_view directory, std::string& folder, bool walk) {
  if (directory.empty()) {
    folder = ".";
    return dos_error::kOk;
  }
  if (!walk) {
    static TextMemo memo;
    if (memo.Holds(directory)) {
      folder = memo.host;
      return dos_error::kOk;
    }
    if (PlainHostPath(directory, folder)) {
      memo.Keep(directory, folder);
      return dos_error::kOk;
    }
  }
  ResolvedName resolved;
  const DosError error = Resolve(directory, NameUse::kExisting, resolved);
  if (error != dos_error::kOk) return error;
  if (!resolved.exists) return dos_error::kPathNotFound;
  folder = resolved.hostPath;
  return dos_error::kOk;
}

bool PlainHostPath(std::string_view name, std::string& path) {
  if (name.empty() || name.find('\0') != std::string_view::npos) return false;
  std::string_view rest = name;
  if (IsDriveName(name)) {
    const std::string& root = DriveRoot(name[0]);
    if (root.empty()) return false;
    path = root;
    rest = name.substr(2);
  } else {
    path = IsSeparator(name.front()) ? "/" : "";
  }
  if (!rest.empty() && IsSeparator(rest.back())) return false;
  path.reserve(path.size() + rest.size() + 1);
  std::size_t parts = 0;
  const char* p = rest.data();
  const char* const end = p + rest.size();
  while (p < end) {
    if (IsSeparator(*p)) {
      ++p;
      continue;
    }
    const char* q = p;
    while (q < end && !IsSeparator(*q)) ++q;
    const auto length = static_cast<std::size_t>(q - p);
    if (p[0] == '.' && (length == 1 || (length == 2 && p[1] == '.'))) return false;
    if (!path.empty() && path.back() != '/') path.push_back('/');
    path.append(p, length);
    ++parts;
    p = q;
  }
  return parts >= 2;
}

// A name of the folder asked last differs from the one before only in its
// last component: the host folder is kept for its DOS text.
bool ExactName(std::string_view name, ResolvedName& out) {
  static TextMemo memo;
  std::size_t cut = name.size();
  while (cut > 0 && !IsSeparator(name[cut - 1])) --cut;
  const std::string_view folderText = name.substr(0, cut), last = name.substr(cut);
  const bool simple =
      cut > 0 && !last.empty() && last != "." && last != ".." && last.find('\0') == std::string_view::npos;
  if (simple && memo.Holds(folderText)) {
    out.folder = memo.host;
    out.lastComponent = last;
    out.hostPath.reserve(memo.host.size() + 1 + last.size());
    out.hostPath = memo.host;
    out.hostPath += '/';
    out.hostPath += last;
    out.hasFolder = true;
    out.exists = true;
    return true;
  }
  if (!PlainHostPath(name, out.hostPath)) return false;
  const std::size_t slash = out.hostPath.find_last_of('/');
  out.folder = slash == std::string::npos ? std::string() : out.hostPath.substr(0, slash);
  if (slash == 0) out.folder = "/";
  out.lastComponent = slash == std::string::npos ? out.hostPath : out.hostPath.substr(slash + 1);
  out.hasFolder = true;
  out.exists = true;
  if (simple && out.lastComponent == last && out.folder.size() + 1 + last.size() == out.hostPath.size()) {
    memo.Keep(folderText, out.folder);
  }
  return true;
}

namespace {

// DOS folders (as written, up to the last separator) whose last name opened
// lay elsewhere on disk than written. Only a hint: the walk finds the exact
// name first either way.
constexpr std::size_t kMaxMissedFolders = 4096;

std::unordered_set<std::string>& MissedFolders() {
  static std::unordered_set<std::string> folders;
  return folders;
}

std::string_view DosFolderOf(std::string_view name) {
  std::size_t separator = name.find_last_of("\\/");
  return name.substr(0, separator == std::string_view::npos ? 0 : separator);
}

// Of those, the DOS folders that are themselves elsewhere on disk than
// written (an upper-case area list over lower-case folders): a name missed
// there is not looked for in the folder as written.
std::unordered_set<std::string>& FoldersElsewhere() {
  static std::unordered_set<std::string> folders;
  return folders;
}

std::string_view HostFolderPart(std::string_view path) {
  const std::size_t slash = path.find_last_of('/');
  return path.substr(0, slash == std::string_view::npos ? 0 : slash);
}

}  // namespace

bool FolderMissedBefore(std::string_view name) {
  const std::unordered_set<std::string>& folders = FoldersElsewhere();
  return !folders.empty() && folders.count(std::string(DosFolderOf(name))) != 0;
}

// The folder asked about last and its answer: the files of one area are
// opened one after another.
struct LastFolder {
  bool known = false;
  bool missed = false;
  std::string folder;
};

LastFolder& Last() {
  static LastFolder last;
  return last;
}

// The last open that found its name in another spelling, until the next open.
struct Elsewhere {
  bool known = false;
  std::string name, host;
};

Elsewhere& LastElsewhere() {
  static Elsewhere last;
  return last;
}

bool PlainMissedBefore(std::string_view name) {
  LastElsewhere().known = false;
  const std::unordered_set<std::string>& folders = MissedFolders();
  if (folders.empty()) return false;
  LastFolder& last = Last();
  const std::string_view folder = DosFolderOf(name);
  if (last.known && last.folder == folder) return last.missed;
  last.folder = std::string(folder);
  last.missed = folders.count(last.folder) != 0;
  last.known = true;
  return last.missed;
}

void NotePlainOutcome(std::string_view name, bool plainHeld, const std::string& hostPath) {
  Elsewhere& elsewhere = LastElsewhere();
  elsewhere.known = !plainHeld;
  if (!plainHeld) {
    elsewhere.name.assign(name);
    elsewhere.host = hostPath;
  }
  std::unordered_set<std::string>& folders = MissedFolders();
  LastFolder& last = Last();
  const std::string_view folder = DosFolderOf(name);
  std::unordered_set<std::string>& elsewhereFolders = FoldersElsewhere();
  std::string plain;
  const bool folderHeld =
      plainHeld || (PlainHostPath(name, plain) && HostFolderPart(plain) == HostFolderPart(hostPath));
  if (folderHeld != (elsewhereFolders.count(std::string(folder)) == 0)) {
    if (folderHeld) {
      elsewhereFolders.erase(std::string(folder));
    } else {
      if (elsewhereFolders.size() >= kMaxMissedFolders) elsewhereFolders.clear();
      elsewhereFolders.emplace(folder);
    }
  }
  if (last.known && last.folder == folder && last.missed == !plainHeld) return;
  last.known = false;
  if (plainHeld) {
    if (!folders.empty()) folders.erase(std::string(folder));
    return;
  }
  if (folders.size() >= kMaxMissedFolders) folders.clear();
  folders.emplace(folder);
}

std::vector<std::string> DriveTableProblems() { return CurrentDriveTable().problems; }

}  // namespace platform::detail

namespace platform {

bool FoundElsewhere(std::string_view name, std::string& hostPath) {
  const detail::Elsewhere& last = detail::LastElsewhere();
  if (!last.known || last.name != name) return false;
  hostPath = last.host;
  return true;
}

std::string CreatedName(std::string_view name) {
  std::string created(DirectoryPart(name));
  created += detail::WithExtensionCase(FileNamePart(name));
  return created;
}

char UnmappedDrive(std::string_view name) {
  if (!IsDriveName(name) || !detail::DriveRoot(name[0]).empty()) return 0;
  return detail::AsciiUpper(name[0]);
}

}  // namespace platform

namespace platform::detail {

bool HasWildcards(std::string_view pattern) { return pattern.find_first_of("*?") != std::string_view::npos; }

namespace {

// Iterative glob with one backtracking point for the last '*'.
bool GlobMatch(std::string_view pattern, std::string_view name) {
  std::size_t p = 0, n = 0;
  std::size_t starP = std::string_view::npos, starN = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
      ++p;
      ++n;
    } else if (starP != std::string_view::npos) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesDosPattern(std::string_view pattern, std::string_view name) {
  if (GlobMatch(pattern, name)) return true;
  bool anyExtension = pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == ".*";
  return anyExtension && name.find('.') == std::string_view::npos &&
         GlobMatch(pattern.substr(0, pattern.size() - 2), name);
}

}  // namespace platform::detail
