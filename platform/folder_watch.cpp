#include "platform/folder_watch.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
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
  return !folder.empty() && detail::ResolveHostFolder(folder, host) == dos_error::kOk;
}

constexpr std::uint32_t kNewNames = IN_CREATE | IN_MOVED_TO;
constexpr std::uint32_t kNamesGone = IN_DELETE | IN_MOVED_FROM;
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED;
// IN_ATTRIB without a name is the folder's own: its link count, when a
// rename replaced it. Both kinds of watch add to what a folder's watch
// hears (a second inotify_add_watch would otherwise replace the mask).
constexpr std::uint32_t kMask = kNewNames | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;
// The folders of kept listings leave IN_ATTRIB out: with it, the kernel
// takes every open, read and close of a file in the folder to the watch (a
// cost on each call, for every program); a folder replaced by a rename is
// heard in the folder above.
constexpr std::uint32_t kPathMask = kNewNames | kNamesGone | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_MASK_ADD;

// Folders watched for kept listings, this many at most (the user's watches
// are shared with every other program).
constexpr std::size_t kMaxPathWatches = 8192;

// A folder on the way to (or of) a kept listing.
struct PathNode {
  std::string path;
  int wd = -1;  // -1: above the listed folders' file system and not heard
  dev_t device = 0;
  PathNode* parent = nullptr;
  std::string nameInParent;
  std::vector<PathNode*> children;
  bool listed = false;
};

}  // namespace

// The process's one instance and who listens to each of its watches. The
// programs are single-threaded; this needs no lock.
struct WatchEvents {
  int fd = -1;
  std::uint64_t owner = 0;   // the forks counted when made: a child does not read its parent's queue
  std::uint64_t serial = 0;  // of the instance, so watches of an old one are known
  std::unordered_map<int, std::vector<FolderWatch*>> listeners;

  static WatchEvents& Get() {
    static WatchEvents events;
    return events;
  }

  // The instance of this process, made when first needed; -1 when none can be.
  int Instance() {
    static const bool counting = ::pthread_atfork(nullptr, nullptr, CountFork) == 0;
    // Registered after the instance's owner was made, so run before it is gone.
    static const bool hooked = std::atexit(RemoveWatchesAtExit) == 0;
    if (!counting || !hooked) return -1;
    if (fd >= 0 && owner == forks) return fd;
    if (fd >= 0) ::close(fd);  // the parent's: it stays open there
    listeners.clear();
    LoseAllPaths();
    CloseLook();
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
        inotify_event event{};
        std::memcpy(&event, buffer + at, sizeof event);
        const char* text = buffer + at + sizeof(inotify_event);
        at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
        const std::string_view name(text, event.len == 0 ? 0 : ::strnlen(text, event.len));
        if ((event.mask & IN_Q_OVERFLOW) != 0) {
          EveryoneUnsure();
          continue;
        }
        if (!nodesOfWd.empty()) PathEvent(event.wd, event.mask, name);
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
    LoseAllPaths();
  }

  void Add(int wd, FolderWatch* watch) { listeners[wd].push_back(watch); }

  // An instance closed with watches still on it keeps the exiting process
  // waiting for the kernel to free them (some 10 ms); one with none does
  // not. Each removal queues IN_IGNORED, so a look made after this still
  // drops what the watches vouched for.
  static void RemoveWatchesAtExit() {
    const WatchEvents& events = Get();
    if (events.fd < 0 || events.owner != forks) return;  // a child leaves the parent's alone
    for (const auto& [wd, nodes] : events.nodesOfWd) ::inotify_rm_watch(events.fd, wd);
    for (const auto& [wd, watches] : events.listeners) {
      if (events.nodesOfWd.count(wd) == 0) ::inotify_rm_watch(events.fd, wd);
    }
  }

  void Remove(int wd, FolderWatch* watch) {
    const auto found = listeners.find(wd);
    if (found == listeners.end()) return;
    std::vector<FolderWatch*>& watches = found->second;
    watches.erase(std::remove(watches.begin(), watches.end(), watch), watches.end());
    if (!watches.empty()) return;
    listeners.erase(found);
    if (nodesOfWd.count(wd) == 0) ::inotify_rm_watch(fd, wd);
  }

  // ---- the folders of kept listings ----

  int look = -1;  // epoll over the instance and the mount table: one call looks at both
  std::uint64_t mountChanges = 0;
  int mounts = -1;  // the mount table, which tells any mount or unmount
  std::unordered_map<std::string, std::unique_ptr<PathNode>> nodes;
  std::unordered_map<int, std::vector<PathNode*>> nodesOfWd;  // a folder reached by two paths has one watch

  void CloseLook() {
    if (look >= 0) ::close(look);
    if (mounts >= 0) ::close(mounts);
    look = mounts = -1;
  }

  bool LookReady() {
    if (Instance() < 0) return false;
    if (look >= 0) return true;
    look = ::epoll_create1(EPOLL_CLOEXEC);
    mounts = ::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
    epoll_event queue{};
    queue.events = EPOLLIN;
    queue.data.fd = fd;
    epoll_event table{};
    table.events = EPOLLPRI;
    table.data.fd = mounts;
    if (look < 0 || mounts < 0 || ::epoll_ctl(look, EPOLL_CTL_ADD, fd, &queue) != 0 ||
        ::epoll_ctl(look, EPOLL_CTL_ADD, mounts, &table) != 0) {
      CloseLook();
      return false;
    }
    return true;
  }

  void Look() {
    if (nodes.empty()) return;
    if (owner != forks) {  // the parent's watches: they vouch for nothing here
      LoseAllPaths();
      return;
    }
    epoll_event ready[2];
    int count = 0;
    do {
      count = ::epoll_wait(look, ready, 2, 0);
    } while (count < 0 && errno == EINTR);
    if (count < 0) {
      LoseAllPaths();
      return;
    }
    bool queued = false;
    for (int i = 0; i < count; ++i) {
      if (ready[i].data.fd == mounts) {
        ++mountChanges;
        LoseAllPaths();  // a folder on the way may lead elsewhere now
      } else {
        queued = true;
      }
    }
    if (queued) Drain();
  }

  void PathEvent(int wd, std::uint32_t mask, std::string_view name) {
    const auto found = nodesOfWd.find(wd);
    if (found == nodesOfWd.end()) return;
    std::vector<std::string> paths;
    for (const PathNode* node : found->second) paths.push_back(node->path);
    for (const std::string& path : paths) {
      const auto it = nodes.find(path);
      if (it == nodes.end() || it->second->wd != wd) continue;
      PathNode* node = it->second.get();
      if ((mask & kFolderGone) != 0 || ((mask & IN_ATTRIB) != 0 && name.empty())) {
        Lose(node);
        continue;
      }
      if (name.empty() || (mask & (kNewNames | kNamesGone)) == 0) continue;
      // A folder on the way named so was made, removed or replaced.
      std::vector<PathNode*> replaced;
      for (PathNode* child : node->children) {
        if (child->nameInParent == name) replaced.push_back(child);
      }
      for (PathNode* child : replaced) Lose(child);
      if (!node->listed) continue;
      if ((mask & kNewNames) != 0) {
        detail::ListedNameAdded(path, name);
      } else {
        detail::ListedNameRemoved(path, name);
      }
    }
  }

  // Drops a node with no children.
  void Erase(PathNode* node) {
    if (node->parent != nullptr) {
      std::vector<PathNode*>& siblings = node->parent->children;
      siblings.erase(std::remove(siblings.begin(), siblings.end(), node), siblings.end());
    }
    if (node->wd >= 0) {
      const auto users = nodesOfWd.find(node->wd);
      if (users != nodesOfWd.end()) {
        std::vector<PathNode*>& same = users->second;
        same.erase(std::remove(same.begin(), same.end(), node), same.end());
        if (same.empty()) {
          nodesOfWd.erase(users);
          if (listeners.count(node->wd) == 0 && fd >= 0 && owner == forks) ::inotify_rm_watch(fd, node->wd);
        }
      }
    }
    nodes.erase(node->path);
  }

  // A folder no longer known to be the one its path names: it and every
  // folder below it are given up, and their listings told.
  void Lose(PathNode* node) {
    std::vector<PathNode*> order{node};
    for (std::size_t i = 0; i < order.size(); ++i) {
      for (PathNode* child : order[i]->children) order.push_back(child);
    }
    std::vector<std::string> lost;
    for (auto it = order.rbegin(); it != order.rend(); ++it) {
      if ((*it)->listed) lost.push_back((*it)->path);
      Erase(*it);
    }
    for (const std::string& path : lost) detail::ListedFolderLost(path);
  }

  void LoseAllPaths() {
    std::vector<std::string> lost;
    for (const auto& [path, node] : nodes) {
      if (node->listed) lost.push_back(path);
      if (node->wd >= 0 && listeners.count(node->wd) == 0 && fd >= 0 && owner == forks) {
        ::inotify_rm_watch(fd, node->wd);
      }
    }
    nodes.clear();
    nodesOfWd.clear();
    for (const std::string& path : lost) detail::ListedFolderLost(path);
  }

  // The node of `path`, armed now when new; null when it cannot be heard
  // though it must be (it is on the listed folder's device).
  PathNode* NodeOf(const std::string& path, PathNode* parent, std::string_view nameInParent, dev_t device) {
    const auto found = nodes.find(path);
    if (found != nodes.end()) {
      // Not heard when made for a folder of another file system, but must be now.
      PathNode* known = found->second.get();
      return known->wd < 0 && known->device == device ? nullptr : known;
    }
    if (nodes.size() >= kMaxPathWatches) return nullptr;
    // A link on the way is not watched: the folders above where it leads
    // could be replaced unheard. Such a path keeps the status checks.
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return nullptr;
    const bool mustHear = info.st_dev == device;
    int wd = ::inotify_add_watch(fd, path.c_str(), kPathMask);
    if (wd < 0 && mustHear) return nullptr;
    auto node = std::make_unique<PathNode>();
    node->path = path;
    node->wd = wd;
    node->device = info.st_dev;
    node->parent = parent;
    node->nameInParent = std::string(nameInParent);
    PathNode* made = node.get();
    nodes.emplace(path, std::move(node));
    if (parent != nullptr) parent->children.push_back(made);
    if (wd >= 0) nodesOfWd[wd].push_back(made);
    return made;
  }

  // Nodes made for a folder that could not be watched, with nothing below.
  void Prune(PathNode* node) {
    while (node != nullptr && !node->listed && node->children.empty()) {
      PathNode* parent = node->parent;
      Erase(node);
      node = parent;
    }
  }
};

void FolderWatch::AllowWatches(bool allowed) {
  watchesAllowed = allowed;
  if (!allowed) WatchEvents::Get().LoseAllPaths();
}

void FolderWatch::ForShortProcess() { AllowWatches(false); }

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

namespace detail {

// The path is split by its separators; each folder along it is armed before
// the next, so a folder replaced after its parent was armed is heard there.
// A folder above the listed one's file system is heard where it can be: it
// can change only by a mount (heard) or a rename of a folder holding a
// mount point.
bool WatchListedFolder(const std::string& folder) {
  if (!watchesAllowed || folder.empty() || folder.front() != '/') return false;
  if (folder.size() > 1 && folder.back() == '/') return false;
  WatchEvents& events = WatchEvents::Get();
  const auto known = events.nodes.find(folder);
  if (known != events.nodes.end() && known->second->wd >= 0 && events.owner == forks) {
    known->second->listed = true;
    return true;
  }
  std::size_t at = 1;
  while (at < folder.size()) {
    std::size_t end = folder.find('/', at);
    if (end == std::string::npos) end = folder.size();
    const std::string_view part(folder.data() + at, end - at);
    if (part.empty() || part == "." || part == "..") return false;
    at = end + 1;
  }
  if (!LocalFileSystem(folder) || !events.LookReady()) return false;
  struct stat info {};
  if (::stat(folder.c_str(), &info) != 0) return false;
  PathNode* node = events.NodeOf("/", nullptr, {}, info.st_dev);
  for (at = 1; node != nullptr && at < folder.size();) {
    std::size_t end = folder.find('/', at);
    if (end == std::string::npos) end = folder.size();
    node = events.NodeOf(folder.substr(0, end), node, std::string_view(folder).substr(at, end - at), info.st_dev);
    at = end + 1;
  }
  if (node == nullptr) {
    // The folders armed on the way, with no listing below them, are given up.
    for (std::size_t end = folder.size(); end > 0; end = folder.rfind('/', end - 1)) {
      const auto it = events.nodes.find(folder.substr(0, end));
      if (it != events.nodes.end()) {
        events.Prune(it->second.get());
        break;
      }
    }
    const auto root = events.nodes.find("/");
    if (root != events.nodes.end()) events.Prune(root->second.get());
    return false;
  }
  node->listed = true;
  return true;
}

// A folder moved, removed or replaced loses its node when its event is
// taken in; what is left was there by its name when last looked at.
bool FolderOnWatchedWay(const std::string& path) {
  const WatchEvents& events = WatchEvents::Get();
  if (events.nodes.empty() || events.owner != forks) return false;
  const auto found = events.nodes.find(path);
  return found != events.nodes.end() && found->second->wd >= 0;
}

void UnwatchListedFolder(const std::string& folder) {
  WatchEvents& events = WatchEvents::Get();
  const auto found = events.nodes.find(folder);
  if (found == events.nodes.end()) return;
  found->second->listed = false;
  events.Prune(found->second.get());
}

void UnwatchListedFolders() { WatchEvents::Get().LoseAllPaths(); }

void TakeListedFolderChanges() { WatchEvents::Get().Look(); }

std::uint64_t MountChangesHeard() { return WatchEvents::Get().mountChanges; }

}  // namespace detail

}  // namespace platform
