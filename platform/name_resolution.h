// How DOS names become host paths; shared by the file services of this folder.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/dos_file.h"

namespace platform::detail {

// What the name is going to be used for: an existing object, or the name of a
// file or folder about to be created (which decides the case of a new name).
enum class NameUse { kExisting, kNewFile, kNewFolder };

struct ResolvedName {
  std::string hostPath;
  bool exists = false;             // the last component was found on disk
  bool trailingSeparator = false;  // the name ended in '\' or '/'
  std::string lastComponent;       // as found on disk, or as it would be created
  bool hasFolder = false;          // the last component is a name inside `folder`
  std::string folder;              // host folder holding it, as the listings key it
};

bool IsSeparator(char c);

// Drive mapping, then every component matched exactly first and then without
// regard to ASCII case. A missing folder along the way is 3.
DosError Resolve(std::string_view name, NameUse use, ResolvedName& out);
// The same for a name the caller has just found missing as written: the
// whole path is not looked at again before the walk.
DosError ResolveAfterMiss(std::string_view name, NameUse use, ResolvedName& out);

// The host path the name has when all of it is on disk exactly as written,
// for names of more than one component and without "." or ".."; false for
// other names. Nothing is looked at on disk.
bool PlainHostPath(std::string_view name, std::string& path);
// The name as written, when PlainHostPath gives it: its host path, folder
// (as the kept listings know it) and last component, taken as on disk.
bool ExactName(std::string_view name, ResolvedName& out);
// The host folder of the DOS folder `directory` ("." for none): as written
// when it is on disk so (unless `walk`), else walked.
DosError ResolveHostFolder(std::string_view directory, std::string& folder, bool walk = false);

// Whether the last name opened in the DOS folder of `name` was on disk in
// another spelling than written, so that trying it as written first would
// most likely miss again; told by NotePlainOutcome after each such open
// that was not found as written (`hostPath`: where it was found). Asked at
// the start of each open of such a name, which also forgets what
// FoundElsewhere told of the open before.
bool PlainMissedBefore(std::string_view name);
void NotePlainOutcome(std::string_view name, bool plainHeld, const std::string& hostPath);
// Whether the DOS folder of `name` was itself elsewhere on disk than
// written when a name in it was last opened so.
bool FolderMissedBefore(std::string_view name);

// The name a new file gets: as given, except that its extension takes the case
// of the name in front of it (upper only when that name is all upper case).
std::string WithExtensionCase(std::string_view fileName);

// The entry of `folder` (a host path, "" for the current folder) that stands
// for `component`. Of the names equal to it without regard to ASCII case:
// the exact name; else the spelling a new file of that name gets (so a live
// "b.jhr" written beside a stale "B.JHR" wins for "b.JHR"); else the first in
// byte order. 0 when found, 2 when none is, 3 when `folder` is no folder.
DosError FindComponent(const std::string& folder, std::string_view component, std::string& found);

// FindComponent for a component just found missing as written, which is
// not looked at again by itself.
DosError FindMissedComponent(const std::string& folder, std::string_view component, std::string& found);

// Whether the folder `path` is on the way to a listing the folder watch
// keeps current, and so there by that name: no look at it is needed.
bool WatchedFolderHeld(const std::string& path);

// The names of `folder` equal to `component` without regard to ASCII case,
// from the listing kept for the folder (read again when the folder changed).
// 0 with at least one name, 2 when none, 3 when `folder` is no folder.
DosError CaselessMatches(const std::string& folder, std::string_view component, std::vector<std::string>& names);

// The same from a listing already kept, read from disk and current, without
// a look at the name itself: `answered` false when there is none such (or a
// miss in it cannot be trusted), and nothing else was looked at but the
// folder's stamp. A listing that took in changes of ours is not used so:
// another program's change may hide behind one of them.
DosError KeptMatches(const std::string& folder, std::string_view component, std::vector<std::string>& names,
                     bool& answered);

// What a folder looked like before this process changes it. Begin before
// the change, End after it succeeded: the kept listing takes in the change
// instead of being read again, when nobody else changed the folder before.
struct FolderChange {
  std::string folder;
  bool listed = false;  // a listing is kept and was current just before
  struct Stamp {
    std::uint64_t device = 0, inode = 0;
    std::int64_t modifiedNs = 0, changedNs = 0, size = 0;
    bool operator==(const Stamp&) const = default;
  } before;
};
FolderChange BeginFolderChange(const std::string& folder);
void EndFolderChange(const FolderChange& change, std::string_view added, std::string_view removed = {});
// Forgets every kept listing (tests, and a listing cache grown too large).
void ForgetFolderListings();
// Whether the listing kept of `folder` is kept current by the folder watch (tests).
bool ListingWatched(const std::string& folder);

// Held while one name is looked up: the folder watch is looked at once for
// all its folders.
class ListingWalk {
 public:
  ListingWalk();
  ~ListingWalk();
  ListingWalk(const ListingWalk&) = delete;
  ListingWalk& operator=(const ListingWalk&) = delete;
};
// How many times a folder was read for its names (tests).
std::uint64_t FolderReadings();

// A host folder's stamp and the clock as a reading of it begins, and whether
// a reading begun then saw every change behind the stamp (a tick after it).
struct FolderMoment {
  bool taken = false;
  FolderChange::Stamp stamp;
  std::int64_t startNs = 0;
};
FolderMoment TakeFolderMoment(const std::string& folder);
bool MomentStillCurrent(const std::string& folder, const FolderMoment& moment);

// Entries of TALLIMO_DRIVES that cannot be used, one line of text each.
std::vector<std::string> DriveTableProblems();

bool EqualIgnoringAsciiCase(std::string_view a, std::string_view b);

// DOS wildcard match ('*', '?'), without regard to ASCII case. A pattern
// ending in ".*" also matches names without an extension, as on DOS.
bool MatchesDosPattern(std::string_view pattern, std::string_view name);
bool HasWildcards(std::string_view pattern);

// Joins a host folder and an entry name.
std::string JoinHostPath(const std::string& folder, std::string_view entry);

}  // namespace platform::detail
