#include "platform/folder_watch.h"

#include <pthread.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <unordered_map>

#include "platform/name_resolution.h"

namespace platform {
namespace {

bool watchesAllowed = true;

// Counts forks on the child's side: the instance of a parent is not the
// child's to read (getpid() would ask the kernel at every save).
std::uint64_t forks = 0;
void CountFork() { ++forks; }

// File systems whose every change passes through this kernel, so that a
// watch hears other programs' changes too. Network and stacked file systems
// are not among them.
bool LocalFileSystem(const std::string& folder) {
  struct statfs info {};
  if (::statfs(folder.c_str(), &info) != 0) return false;
  switch (static_cast<std::uint32_t>(info.f_type)) {
    case 0x01021994u:  // tmpfs
    case 0x858458F6u:  // ramfs
    case 0x0000EF53u:  // ext2, ext3, ext4
    case 0x58465342u:  // xfs
    case 0x9123683Eu:  // btrfs
    case 0xF2F52010u:  // f2fs
    case 0x3153464Au:  // jfs
    case 0x52654973u:  // reiserfs
      return true;
    default:
      return false;
  }
}

// The host folder of a DOS folder name; false when there is none.
bool HostFolderOf(std::string_view folder, std::string& host) {
  if (detail::PlainHostPath(folder, host)) return true;
  detail::ResolvedName resolved;
  if (detail::Resolve(folder, detail::NameUse::kExisting, resolved) != dos_error::kOk || !resolved.exists) return false;
  host = resolved.hostPath.empty() ? std::string(".") : resolved.hostPath;
  return true;
}

constexpr std::uint32_t kNewNames = IN_CREATE | IN_MOVED_TO;
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
// IN_ATTRIB without a name is the folder's own: its link count, when a
// rename replaced it.
constexpr std::uint32_t kMask = kNewNames | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

}  // namespace

// The process's one instance and who listens to each of its watches. The
// programs are single-threaded; this needs no lock.
struct WatchEvents {
  int fd = -1;
  std::uint64_t owner = 0;  // the forks counted when made: a child does not read its parent's queue
  std::uint64_t serial = 0;  // of the instance, so watches of an old one are known
  std::unordered_map<int, std::vector<FolderWatch*>> listeners;

  static WatchEvents& Get() {
    static WatchEvents events;
    return events;
  }

  // The instance of this process, made when first needed; -1 when none can be.
  int Instance() {
    static const bool counting = ::pthread_atfork(nullptr, nullptr, CountFork) == 0;
    if (!counting) return -1;
    if (fd >= 0 && owner == forks) return fd;
    if (fd >= 0) ::close(fd);  // the parent's: it stays open there
    listeners.clear();
    fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    owner = forks;
    ++serial;
    return fd;
  }

  bool Current(const FolderWatch& watch) const {
    return watch.wd_ >= 0 && fd >= 0 && watch.instance_ == serial && owner == forks;
  }

  // Every queued event to the watches it concerns.
  void Drain() {
    if (fd < 0 || owner != forks) return;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
      const ssize_t got = ::read(fd, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) {
        if (got < 0 && errno != EAGAIN) EveryoneUnsure();
        return;
      }
      for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
        inotify_event event {};
        std::memcpy(&event, buffer + at, sizeof event);
        const char* text = buffer + at + sizeof(inotify_event);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        const std::string_view name(text, event.len == 0 ? 0 : ::strnlen(text, event.len));
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
          EveryoneUnsure();
          continue;
        }
        const auto found = listeners.find(event.wd);
        if (found == listeners.end()) continue;
        for (FolderWatch* watch : found->second) watch->Take(event.mask, name);
      }
      // Room left for the longest event: the queue was empty, no second read.
      if (static_cast<std::size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) return;
    }
  }

  void EveryoneUnsure() {
    for (auto& [wd, watches] : listeners) {
      for (FolderWatch* watch : watches) watch->quiet_ = false;
    }
  }

  void Add(int wd, FolderWatch* watch) { listeners[wd].push_back(watch); }

  void Remove(int wd, FolderWatch* watch) {
    const auto found = listeners.find(wd);
    if (found == listeners.end()) return;
    std::vector<FolderWatch*>& watches = found->second;
    watches.erase(std::remove(watches.begin(), watches.end(), watch), watches.end());
    if (!watches.empty()) return;
    listeners.erase(found);
    ::inotify_rm_watch(fd, wd);
  }
};

void FolderWatch::AllowWatches(bool allowed) { watchesAllowed = allowed; }

FolderWatch::~FolderWatch() { Disarm(); }

bool FolderWatch::Armed() const { return !gone_ && WatchEvents::Get().Current(*this); }

void FolderWatch::Disarm() {
  WatchEvents& events = WatchEvents::Get();
  if (events.Current(*this)) events.Remove(wd_, this);
  wd_ = -1;
  quiet_ = false;
  fresh_ = false;
  gone_ = false;
  expected_.clear();
}

// The watch is armed on the folder as it is on disk now; the caller lists
// it only after this, so that nothing made between the two goes unheard.
bool FolderWatch::Arm(std::string_view folder, std::string_view pattern) {
  Disarm();
  if (!watchesAllowed) return false;
  std::string host;
  if (!HostFolderOf(folder, host)) return false;
  // A folder not on disk as written fails here: no watch, the caller looks
  // for itself.
  if (!LocalFileSystem(host)) return false;
  WatchEvents& events = WatchEvents::Get();
  const int fd = events.Instance();
  if (fd < 0) return false;  // no instance left for the user
  // Events still queued for an earlier watch of the same number are taken
  // as this one's: they can only make it less sure.
  const int wd = ::inotify_add_watch(fd, host.c_str(), kMask);
  if (wd < 0) return false;
  wd_ = wd;
  fresh_ = true;
  instance_ = events.serial;
  pattern_ = std::string(pattern);
  events.Add(wd, this);
  return true;
}

void FolderWatch::NoteListing(std::string_view folder) {
  listed_ = detail::FolderMoment{};
  listedFolder_ = std::string(folder);
  std::string host;
  if (!watchesAllowed || !HostFolderOf(folder, host)) return;
  listed_ = detail::TakeFolderMoment(host);
}

bool FolderWatch::ArmAfterListing(std::string_view pattern) {
  const detail::FolderMoment listed = listed_;
  const std::string folder = listedFolder_;
  if (!listed.taken || !Arm(folder, pattern)) return false;
  std::string host;
  // Armed first, looked at after: a change between the two shows in one or the other.
  const bool current = HostFolderOf(folder, host) && detail::MomentStillCurrent(host, listed);
  if (!current) return false;
  return Settle();
}

void FolderWatch::Take(std::uint32_t mask, std::string_view name) {
  if ((mask & kFolderGone) != 0) {
    gone_ = true;
    quiet_ = false;
    return;
  }
  if ((mask & IN_ATTRIB) != 0) {
    if (name.empty()) quiet_ = false;
    return;
  }
  if ((mask & kNewNames) == 0 || !detail::MatchesDosPattern(pattern_, name)) return;
  const auto ours = std::find(expected_.begin(), expected_.end(), name);
  if (ours != expected_.end()) {
    expected_.erase(ours);
  } else {
    quiet_ = false;
  }
}

// What a watch just armed hears before it is settled is left for Quiet(),
// where it can only make the answer false: no read of the queue per open.
bool FolderWatch::Settle() {
  if (!fresh_) WatchEvents::Get().Drain();
  fresh_ = false;
  expected_.clear();
  quiet_ = Armed();
  return quiet_;
}

bool FolderWatch::Quiet() {
  if (!quiet_ || !Armed()) return false;
  WatchEvents::Get().Drain();
  return quiet_ && Armed();
}

void FolderWatch::Expect(std::string_view name) {
  if (quiet_) expected_.emplace_back(name);
}

}  // namespace platform
