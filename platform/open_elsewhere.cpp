#include "platform/open_elsewhere.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fstream>

namespace platform {

namespace {

bool AllDigits(const char* name) {
  if (*name == '\0') return false;
  for (; *name != '\0'; ++name) {
    if (!std::isdigit(static_cast<unsigned char>(*name))) return false;
  }
  return true;
}

std::string ProgramName(const std::string& pid) {
  std::ifstream comm("/proc/" + pid + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

bool HoldsOne(const std::string& pid, const std::vector<FileIdentity>& files) {
  const std::string folder = "/proc/" + pid + "/fd";
  DIR* fds = ::opendir(folder.c_str());
  if (fds == nullptr) return false;
  bool found = false;
  while (const dirent* entry = ::readdir(fds)) {
    if (!AllDigits(entry->d_name)) continue;
    struct stat info {};
    if (::fstatat(::dirfd(fds), entry->d_name, &info, 0) != 0 || !S_ISREG(info.st_mode)) continue;
    const FileIdentity identity{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino)};
    if (std::find(files.begin(), files.end(), identity) != files.end()) {
      found = true;
      break;
    }
  }
  ::closedir(fds);
  return found;
}

}  // namespace

bool OpenElsewhere(const std::vector<FileIdentity>& files, std::string& holder) {
  holder.clear();
  if (files.empty()) return false;
  DIR* processes = ::opendir("/proc");
  if (processes == nullptr) return false;
  const std::string self = std::to_string(::getpid());
  bool found = false;
  while (const dirent* entry = ::readdir(processes)) {
    if (!AllDigits(entry->d_name) || self == entry->d_name) continue;
    if (HoldsOne(entry->d_name, files)) {
      holder = "process " + std::string(entry->d_name) + " (" + ProgramName(entry->d_name) + ")";
      found = true;
      break;
    }
  }
  ::closedir(processes);
  return found;
}

long ProcessNumber() { return static_cast<long>(::getpid()); }

bool ProcessAlive(long pid) {
  if (pid <= 0) return false;
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
}

}  // namespace platform
