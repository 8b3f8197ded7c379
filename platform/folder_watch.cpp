#include "platform/folder_watch.h"

#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>

#include "platform/name_resolution.h"

namespace platform {
namespace {

bool watchesAllowed = true;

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

constexpr std::uint32_t kNewNames = IN_CREATE | IN_MOVED_TO;
constexpr std::uint32_t kFolderGone = IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT | IN_IGNORED | IN_Q_OVERFLOW;

}  // namespace

void FolderWatch::AllowWatches(bool allowed) { watchesAllowed = allowed; }

FolderWatch::~FolderWatch() { Disarm(); }

void FolderWatch::Disarm() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  quiet_ = false;
  folder_.clear();
  expected_.clear();
}

// The watch is armed on the folder as resolved now; the caller lists it
// only after this, so that nothing made between the two goes unheard.
bool FolderWatch::Arm(std::string_view folder, std::string_view pattern) {
  Disarm();
  if (!watchesAllowed) return false;
  detail::ResolvedName resolved;
  if (detail::Resolve(folder, detail::NameUse::kExisting, resolved) != dos_error::kOk || !resolved.exists) return false;
  const std::string host = resolved.hostPath.empty() ? std::string(".") : resolved.hostPath;
  if (!LocalFileSystem(host)) return false;
  const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  if (fd < 0) return false;  // no instance left for the user: the caller looks for itself
  // IN_ATTRIB without a name is the folder's own link count: replaced by a rename.
  if (::inotify_add_watch(fd, host.c_str(), kNewNames | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR) < 0) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  folder_ = std::string(folder);
  pattern_ = std::string(pattern);
  return true;
}

// Reads every event queued; false when one of them tells a change the
// caller must look at.
bool FolderWatch::Drain() {
  alignas(inotify_event) char buffer[4096];
  bool clean = true;
  bool gone = false;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      if (errno == EAGAIN) break;
      gone = true;
      break;
    }
    if (got == 0) break;
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= got;) {
      inotify_event event {};
      std::memcpy(&event, buffer + at, sizeof event);
      const char* text = buffer + at + sizeof(inotify_event);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event.len);
      const std::string_view name(text, event.len == 0 ? 0 : ::strnlen(text, event.len));
      if ((event.mask & kFolderGone) != 0) {
        clean = false;
        // Only a lost event leaves the watch of use; the rest end it.
        if ((event.mask & IN_Q_OVERFLOW) == 0) gone = true;
        continue;
      }
      if ((event.mask & IN_ATTRIB) != 0) {
        if (name.empty()) clean = false;
        continue;
      }
      if ((event.mask & kNewNames) == 0 || !detail::MatchesDosPattern(pattern_, name)) continue;
      const auto ours = std::find(expected_.begin(), expected_.end(), name);
      if (ours != expected_.end()) {
        expected_.erase(ours);
      } else {
        clean = false;
      }
    }
    // Room left for the longest event: the queue was empty, no second read.
    if (gone || static_cast<std::size_t>(got) + sizeof(inotify_event) + NAME_MAX + 1 <= sizeof buffer) break;
  }
  if (gone) Disarm();
  return clean && !gone;
}

bool FolderWatch::Settle() {
  if (fd_ < 0) return false;
  expected_.clear();
  Drain();
  expected_.clear();
  quiet_ = fd_ >= 0;
  return quiet_;
}

bool FolderWatch::Quiet() {
  if (fd_ < 0 || !quiet_) return false;
  if (!Drain()) quiet_ = false;
  return quiet_;
}

void FolderWatch::Expect(std::string_view name) {
  if (fd_ >= 0 && quiet_) expected_.emplace_back(name);
}

}  // namespace platform
