// Whether anything in one folder got a new name since a moment of ours,
// told by a kernel watch on the folder. Where no watch can be had (the
// user's watches used up, a network file system whose other clients the
// kernel does not hear) the answer is always "maybe", and the caller looks
// for itself as it would without a watch.
//
// All watches of a process share one kernel instance, kept for the life of
// the process: an instance costs milliseconds to give back, and the user
// has few of them. A child made by fork makes its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/name_resolution.h"

namespace platform {

class FolderWatch {
 public:
  FolderWatch() = default;
  ~FolderWatch();
  FolderWatch(const FolderWatch&) = delete;
  FolderWatch& operator=(const FolderWatch&) = delete;

  // Watches the folder `folder` (a DOS name) for new names that match the
  // DOS pattern `pattern`. False when it cannot be watched.
  bool Arm(std::string_view folder, std::string_view pattern);
  void Disarm();
  bool Armed() const;

  // Notes the folder `folder` as a listing of it begins, for a watch armed
  // only later, when it is first needed. Costs one look at the folder.
  void NoteListing(std::string_view folder);
  // Arms the watch on the folder noted: true, and quiet from now on, when
  // the folder did not change since the listing began (so the listing still
  // holds); else false, armed or not: a caller that still wants a quiet
  // watch lists the folder again and settles.
  bool ArmAfterListing(std::string_view pattern);

  // Forgets what happened so far; true when armed. Quiet() answers for what
  // happens from now on.
  bool Settle();
  // True when, since the last Settle, no name matching the pattern appeared
  // in the folder except those told to Expect (each once), the folder was
  // neither moved nor removed, and no event was lost. Once false, false until
  // the next Settle.
  bool Quiet();
  // A name this process gives (or just gave) an entry of the folder.
  void Expect(std::string_view name);

  // Tests: no watch can be armed while false.
  static void AllowWatches(bool allowed);
  // A process that opens a base or two and exits arms no watch from now on:
  // closing an instance that held watches keeps the exiting process waiting
  // for the kernel (some 10 ms), more than the watches save it. Its kept
  // listings go by the folders' stamps, its Fido saves the way without one.
  static void ForShortProcess();

 private:
  friend struct WatchEvents;
  void Take(std::uint32_t mask, std::string_view name);

  int wd_ = -1;
  std::uint64_t instance_ = 0;  // the shared instance the watch belongs to
  bool quiet_ = false;
  bool gone_ = false;
  bool fresh_ = false;  // armed and not settled since
  std::string pattern_;
  std::vector<std::string> expected_;
  detail::FolderMoment listed_;
  std::string listedFolder_;
};

namespace detail {

// Kept listings of folders (absolute host paths) made current by the same
// watch: each name made, moved in, removed or moved out is told to the
// listing by its event, and the listing is dropped when its folder, or any
// folder on the way to it, is moved, removed or replaced, a file system is
// mounted or unmounted anywhere, or an event is lost. So one look at the
// queue stands for a look at every watched folder.
//
// Arms a watch on `folder` and on every folder above it, from the top
// down, before the caller reads the folder: a change made after this is
// heard. False when it cannot be watched (watches not allowed, none left,
// a file system whose changes this kernel does not all hear).
bool WatchListedFolder(const std::string& folder);
// Whether the folder `path` is watched on the way to a kept listing, as of
// the last TakeListedFolderChanges: it is then on disk under that very name.
bool FolderOnWatchedWay(const std::string& path);
// Gives up the watch of a listing forgotten.
void UnwatchListedFolder(const std::string& folder);
// Gives up every listing's watch (the listings are told each folder lost).
void UnwatchListedFolders();
// Takes in what the watch heard since the last look: one call when nothing
// was heard.
void TakeListedFolderChanges();
// How many times a mount or unmount anywhere dropped the listings (tests:
// another program's mount makes the folders be read again).
std::uint64_t MountChangesHeard();

// Told by TakeListedFolderChanges; the listings define them.
void ListedNameAdded(const std::string& folder, std::string_view name);
void ListedNameRemoved(const std::string& folder, std::string_view name);
void ListedFolderLost(const std::string& folder);

}  // namespace detail

}  // namespace platform
