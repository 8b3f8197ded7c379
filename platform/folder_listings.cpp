// The listings kept of folders read for names that differ in case.
//
// A board keeps thousands of base files in one folder; finding each DOS name
// among lower-case files must not read the whole folder every time. A
// listing is used while the folder's stamp (inode, modification and change
// times to the nanosecond, size) is what it was when the listing was taken.
//
// Timestamps move in ticks (the kernel's clock tick, or whole seconds on
// some filesystems): two changes inside one tick leave the same stamp. So a
// listing whose reading began less than a tick after the folder's last
// change is not trusted to be complete: a name found in it is used, but a
// miss reads the folder again. Once a reading starts after the tick has
// passed, any later change shows as a new stamp.
//
// This process's own creations, renames and removals are written into the
// listing (with the stamp they leave) when the folder was unchanged just
// before, so making many files in one folder does not read it each time.
// What stays open there: another program's change landing between our look
// at the folder and our own change, or (on kernels that still give a folder
// coarse timestamps) in the same tick just after it, is taken as ours. Only
// names in another case can be missed so, until the folder changes again:
// every lookup tries the exact name on disk first.
//
// Where the process's folder watch can hear a folder (and every folder on
// the way to it), its listing is kept current by the watch instead: armed
// before the folder is read, so every change after the reading began is
// heard, and each event names what it adds or takes away. Such a listing is
// exact, needs no stamp, and takes in our own changes as anyone's; one look
// at the watch's queue per name looked up stands for a look at each folder.
#include <dirent.h>
#include <sys/stat.h>

#include <cerrno>
#include <ctime>
#include <unordered_map>

#include "platform/folder_watch.h"
#include "platform/name_resolution.h"

namespace platform::detail {
namespace {

// Well above a kernel clock tick (at most 10 ms) for filesystems that keep
// fractions of a second; whole-second stamps (2 s on FAT) need seconds.
constexpr std::int64_t kFineTickNs = 50'000'000;
constexpr std::int64_t kCoarseTickNs = 2'000'000'000;
// Past this many names in all listings, they are all dropped and read anew.
constexpr std::size_t kMaxKeptNames = 1u << 21;

using Stamp = FolderChange::Stamp;

struct Listing {
  Stamp stamp;
  bool trusted = false;
  bool patched = false;  // took in a change of ours instead of being read again
  bool watched = false;  // kept current by the folder watch: no stamp is looked at
  std::size_t count = 0;
  // Folded (lower-case) name -> the names on disk that fold to it.
  std::unordered_map<std::string, std::vector<std::string>> byFolded;
};

struct Listings {
  std::unordered_map<std::string, Listing> folders;
  std::size_t names = 0;
};

// The programs are single-threaded; the cache needs no lock.
Listings& Kept() {
  static Listings kept;
  return kept;
}

std::string Folded(std::string_view name) {
  std::string folded(name);
  for (char& c : folded) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
  return folded;
}

std::int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

Stamp StampOf(const struct stat& info) {
  return Stamp{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
               Nanoseconds(info.st_mtim), Nanoseconds(info.st_ctim), static_cast<std::int64_t>(info.st_size)};
}

const char* HostFolder(const std::string& folder) { return folder.empty() ? "." : folder.c_str(); }

// 0 with the folder's stamp; 3 when it is no folder, 2 when it cannot be looked at.
DosError StampFolder(const std::string& folder, Stamp& stamp) {
  struct stat info {};
  if (::stat(HostFolder(folder), &info) != 0) {
    return (errno == ENOENT || errno == ENOTDIR) ? dos_error::kPathNotFound : dos_error::kFileNotFound;
  }
  if (!S_ISDIR(info.st_mode)) return dos_error::kPathNotFound;
  stamp = StampOf(info);
  return dos_error::kOk;
}

void Forget(const std::string& folder, bool unwatch = true) {
  Listings& kept = Kept();
  auto it = kept.folders.find(folder);
  if (it == kept.folders.end()) return;
  if (it->second.watched && unwatch) UnwatchListedFolder(folder);
  kept.names -= it->second.count;
  kept.folders.erase(it);
}

// The folder watch is looked at once for all the folders of one name.
int walks = 0;
bool lookedInWalk = false;

// What the watch heard is taken in once per name looked up.
void LookAtWatch() {
  if (walks > 0 && lookedInWalk) return;
  TakeListedFolderChanges();
  lookedInWalk = walks > 0;
}

// The listing of `folder` when the watch keeps it current, after what the
// watch heard was taken in; null when there is none such.
Listing* WatchedListing(const std::string& folder) {
  Listings& kept = Kept();
  auto it = kept.folders.find(folder);
  if (it == kept.folders.end() || !it->second.watched) return nullptr;
  LookAtWatch();
  it = kept.folders.find(folder);
  if (it == kept.folders.end() || !it->second.watched) return nullptr;
  return &it->second;
}

DosError Answer(const Listing& listing, std::string_view folded, std::vector<std::string>& names) {
  auto match = listing.byFolded.find(std::string(folded));
  if (match == listing.byFolded.end()) return dos_error::kFileNotFound;
  names = match->second;
  return dos_error::kOk;
}

void AddName(Listing& listing, std::string_view name) {
  std::vector<std::string>& same = listing.byFolded[Folded(name)];
  for (const std::string& known : same) {
    if (known == name) return;
  }
  same.emplace_back(name);
  ++listing.count;
  ++Kept().names;
}

void RemoveName(Listing& listing, std::string_view name) {
  auto it = listing.byFolded.find(Folded(name));
  if (it == listing.byFolded.end()) return;
  std::vector<std::string>& same = it->second;
  for (std::size_t i = 0; i < same.size(); ++i) {
    if (same[i] != name) continue;
    same.erase(same.begin() + static_cast<std::ptrdiff_t>(i));
    --listing.count;
    --Kept().names;
    break;
  }
  if (same.empty()) listing.byFolded.erase(it);
}

std::uint64_t folderReadings = 0;

std::int64_t NowNs() {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return Nanoseconds(now);
}

// A reading that starts at `startNs` has seen every change behind `stamp`.
bool ReadingTrusted(const Stamp& stamp, std::int64_t startNs) {
  std::int64_t tick = stamp.modifiedNs % 1'000'000'000 == 0 ? kCoarseTickNs : kFineTickNs;
  return startNs - stamp.modifiedNs > tick;
}

// A folder that is changing now (a tosser saving into it) would give a
// listing that cannot be trusted for a miss, and so would be read again at
// every miss: a name with few letters is looked up by trying each of its
// spellings instead, which costs the same however large the folder is.
// False when the name has too many spellings for that.
constexpr int kMaxProbedLetters = 4;

bool ProbeSpellings(const std::string& folder, std::string_view component, std::vector<std::string>& names) {
  std::vector<std::size_t> letters;
  for (std::size_t i = 0; i < component.size(); ++i) {
    const char c = component[i];
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z')) letters.push_back(i);
  }
  if (letters.size() > kMaxProbedLetters) return false;
  std::string spelling = Folded(component);
  for (std::uint32_t mask = 0; mask < (1u << letters.size()); ++mask) {
    for (std::size_t bit = 0; bit < letters.size(); ++bit) {
      char& c = spelling[letters[bit]];
      const char lower = static_cast<char>(c | 0x20);
      c = (mask >> bit) & 1 ? static_cast<char>(lower - 'a' + 'A') : lower;
    }
    struct stat info {};
    if (::lstat(JoinHostPath(folder, spelling).c_str(), &info) == 0) names.push_back(spelling);
  }
  return true;
}

// Reads the folder whose stamp, taken just before, is `stamp`; `watched`
// when its watch was armed before that.
DosError ReadListing(const std::string& folder, const Stamp& stamp, bool watched, Listing*& out) {
  const std::int64_t startedAt = NowNs();
  ++folderReadings;
  DIR* dir = ::opendir(HostFolder(folder));
  if (dir == nullptr) {
    if (watched) UnwatchListedFolder(folder);
    return (errno == ENOENT || errno == ENOTDIR) ? dos_error::kPathNotFound : dos_error::kFileNotFound;
  }
  Forget(folder, false);
  Listings& kept = Kept();
  Listing& listing = kept.folders[folder];
  listing.stamp = stamp;
  listing.watched = watched;
  listing.trusted = watched || ReadingTrusted(stamp, startedAt);
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") AddName(listing, name);
  }
  ::closedir(dir);
  out = &listing;
  return dos_error::kOk;
}

}  // namespace

DosError CaselessMatches(const std::string& folder, std::string_view component, std::vector<std::string>& names) {
  names.clear();
  if (const Listing* watched = WatchedListing(folder)) return Answer(*watched, Folded(component), names);
  Stamp stamp;
  DosError error = StampFolder(folder, stamp);
  if (error != dos_error::kOk) {
    Forget(folder);
    return error;
  }
  Listings& kept = Kept();
  std::string folded = Folded(component);
  auto it = kept.folders.find(folder);
  if (it != kept.folders.end() && it->second.stamp == stamp) {
    error = Answer(it->second, folded, names);
    if (error == dos_error::kOk || it->second.trusted) return error;
  }
  if (kept.names > kMaxKeptNames) ForgetFolderListings();
  // A watched listing is exact however lately the folder changed.
  const bool watched = WatchListedFolder(folder);
  if (!watched && !ReadingTrusted(stamp, NowNs()) && ProbeSpellings(folder, component, names)) {
    return names.empty() ? dos_error::kFileNotFound : dos_error::kOk;
  }
  Listing* listing = nullptr;
  error = ReadListing(folder, stamp, watched, listing);
  if (error != dos_error::kOk) return error;
  return Answer(*listing, folded, names);
}

DosError KeptMatches(const std::string& folder, std::string_view component, std::vector<std::string>& names,
                     bool& answered) {
  names.clear();
  answered = false;
  if (const Listing* watched = WatchedListing(folder)) {
    answered = true;
    return Answer(*watched, Folded(component), names);
  }
  Listings& kept = Kept();
  auto it = kept.folders.find(folder);
  if (it == kept.folders.end() || it->second.patched) return dos_error::kOk;
  Stamp stamp;
  if (StampFolder(folder, stamp) != dos_error::kOk || !(it->second.stamp == stamp)) return dos_error::kOk;
  const DosError error = Answer(it->second, Folded(component), names);
  answered = error == dos_error::kOk || it->second.trusted;
  return error;
}

bool WatchedFolderHeld(const std::string& path) {
  if (Kept().folders.empty()) return false;
  LookAtWatch();
  return FolderOnWatchedWay(path);
}

FolderChange BeginFolderChange(const std::string& folder) {
  FolderChange change;
  change.folder = folder;
  auto it = Kept().folders.find(folder);
  if (it == Kept().folders.end()) return change;
  // The watch tells the listing of the change, as of anyone's.
  if (it->second.watched) return change;
  change.listed = StampFolder(folder, change.before) == dos_error::kOk && change.before == it->second.stamp;
  return change;
}

void EndFolderChange(const FolderChange& change, std::string_view added, std::string_view removed) {
  auto it = Kept().folders.find(change.folder);
  if (it == Kept().folders.end() || it->second.watched) return;
  Stamp after;
  if (!change.listed || StampFolder(change.folder, after) != dos_error::kOk) {
    Forget(change.folder);
    return;
  }
  Listing& listing = it->second;
  if (!removed.empty()) RemoveName(listing, removed);
  if (!added.empty()) AddName(listing, added);
  listing.stamp = after;
  listing.patched = true;
}

std::uint64_t FolderReadings() { return folderReadings; }

FolderMoment TakeFolderMoment(const std::string& folder) {
  FolderMoment moment;
  moment.taken = StampFolder(folder, moment.stamp) == dos_error::kOk;
  moment.startNs = NowNs();
  return moment;
}

// Unchanged since, and read late enough to have seen the last change.
bool MomentStillCurrent(const std::string& folder, const FolderMoment& moment) {
  Stamp now;
  return moment.taken && ReadingTrusted(moment.stamp, moment.startNs) && StampFolder(folder, now) == dos_error::kOk &&
         now == moment.stamp;
}

void ForgetFolderListings() {
  UnwatchListedFolders();
  Kept().folders.clear();
  Kept().names = 0;
}

bool ListingWatched(const std::string& folder) {
  const auto it = Kept().folders.find(folder);
  return it != Kept().folders.end() && it->second.watched;
}

ListingWalk::ListingWalk() {
  if (walks++ == 0) lookedInWalk = false;
}
ListingWalk::~ListingWalk() { --walks; }

void ListedNameAdded(const std::string& folder, std::string_view name) {
  auto it = Kept().folders.find(folder);
  if (it != Kept().folders.end() && it->second.watched) AddName(it->second, name);
}

void ListedNameRemoved(const std::string& folder, std::string_view name) {
  auto it = Kept().folders.find(folder);
  if (it != Kept().folders.end() && it->second.watched) RemoveName(it->second, name);
}

void ListedFolderLost(const std::string& folder) {
  auto it = Kept().folders.find(folder);
  if (it != Kept().folders.end() && it->second.watched) Forget(folder, false);
}

}  // namespace platform::detail
