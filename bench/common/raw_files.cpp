/*
 * Times plain system calls that move as many bytes as a base's files hold, for comparison with the
 * back-ends, and reads the process's memory figures from /proc. FilesOf lists a base's files with
 * their sizes; the write and read baselines take that list and split each file into one share per
 * message. When the files number more than half the messages, they instead handle each file whole,
 * with its own open and close. Buffers and filler text are made ready before the clock starts, so
 * the answers cover the calls and the line scan.
 */
#include "bench/common/raw_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>

#include "bench/common/message_generator.h"

namespace bench {
namespace fs = std::filesystem;

namespace {

// Bytes to write: the generator's bodies one after the other, so the
// baseline writes text of the same kind as the back-ends.
const std::string& Filler() {
  // At least 80,000 bytes, four times the longest body, so successive writes take different
  // stretches of text.
  static const std::string filler = [] {
    std::string text;
    for (std::uint32_t i = 0; text.size() < 4 * kMaxBody; ++i) text += MessageAt(i).body;
    return text;
  }();
  return filler;
}

// The share of call `i` of `calls` in `total` bytes.
std::uint64_t Share(std::uint64_t total, std::uint64_t calls, std::uint64_t i) {
  // The remainder goes one byte each to the first calls, so the shares add up to the total: 10
  // bytes in 4 calls are 3, 3, 2, 2.
  return total / calls + (i < total % calls ? 1 : 0);
}

std::uint64_t Field(const char* key) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t keyLength = std::strlen(key);
  while (std::getline(status, line)) {
    // strtoull skips the blanks after the key and stops at the unit, so the answer is the bare
    // number of kB. A key that is not found gives 0.
    if (line.compare(0, keyLength, key) == 0) return std::strtoull(line.c_str() + keyLength, nullptr, 10);
  }
  return 0;
}

// A base of about a file per message (a Fido folder): its baseline makes or
// opens each file, moves its bytes in one call and closes it.
bool FilePerMessage(std::size_t files, std::uint64_t messages) { return files * 2 > messages; }

// `renamed`: each file as a base read by other programs while it is written
// must make it: under a temporary name of its own, written and closed, its
// final name looked for (a file of the number must not be replaced), then
// renamed onto that name.
double WriteFilePerMessage(const std::string& folder, const std::vector<FileSize>& sizes, bool renamed) {
  const std::string& filler = Filler();
  const std::string temporary = folder + "/baseline.tmp";
  struct stat info {};
  const double start = Seconds();
  std::uint64_t offset = 0;
  for (std::size_t f = 0; f < sizes.size(); ++f) {
    const std::string name = folder + "/baseline" + std::to_string(f);
    // O_EXCL demands that the temporary name is free; the rename at the end of each round frees it
    // for the next.
    const int fd = renamed ? ::open(temporary.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644)
                           : ::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    // Capped at the filler's size, so that after the wrap on the next line the source range lies
    // within it.
    std::uint64_t count = std::min<std::uint64_t>(sizes[f].size, filler.size());
    if (offset + count > filler.size()) offset = 0;
    if (::pwrite(fd, filler.data() + offset, count, 0) != static_cast<ssize_t>(count)) std::perror("baseline pwrite");
    offset += count;
    ::close(fd);
    // A stat that succeeds means the name is taken, and the rename is then not tried, as it would
    // replace that file.
    if (renamed && (::stat(name.c_str(), &info) == 0 || ::rename(temporary.c_str(), name.c_str()) != 0)) {
      std::perror("baseline rename");
    }
  }
  return Seconds() - start;
}

std::uint64_t CountLines(const char* p, ssize_t got) {
  std::uint64_t lines = 0;
  // `got` is signed because a failed pread answers -1, which counts no lines. For "ab\rcd" the
  // first round finds the CR and leaves 2 bytes, the second finds none, and the answer is 1.
  while (got > 0) {
    const char* end = static_cast<const char*>(std::memchr(p, '\r', static_cast<std::size_t>(got)));
    if (end == nullptr) break;
    ++lines;
    got -= end + 1 - p;
    p = end + 1;
  }
  return lines;
}

// `checked`: each file's name looked at first, as a reader that tells a
// missing message from one it cannot open must, and its length taken so.
double ReadFilePerMessage(const std::vector<FileSize>& files, bool checked) {
  std::uint64_t largest = 1;
  for (const FileSize& file : files) largest = std::max(largest, file.size);
  std::unique_ptr<char[]> buffer(new char[largest]);
  std::uint64_t lines = 0;
  struct stat info {};
  const double start = Seconds();
  for (const FileSize& file : files) {
    std::size_t length = file.size;
    if (checked) {
      if (::stat(file.path.c_str(), &info) != 0) continue;
      // The smaller of the two sizes is read: a file that grew since it was listed must not
      // overrun the buffer, which was sized from the list.
      length = std::min<std::size_t>(length, static_cast<std::size_t>(info.st_size));
    }
    const int fd = ::open(file.path.c_str(), O_RDONLY | O_CLOEXEC);
    lines += CountLines(buffer.get(), ::pread(fd, buffer.get(), length, 0));
    ::close(fd);
  }
  const double elapsed = Seconds() - start;
  return lines == static_cast<std::uint64_t>(-1) ? 0 : elapsed;
}

}  // namespace

ScratchFolder::ScratchFolder(const std::string& tag) {
  static unsigned serial = 0;
  // The process number keeps runs side by side apart, the serial keeps folders of the same tag
  // within one process apart.
  path_ = (fs::temp_directory_path() /
           ("tallimo-bench-" + std::to_string(::getpid()) + "-" + tag + "-" + std::to_string(++serial)))
              .string();
  // Clears what an earlier process with the same number may have left.
  fs::remove_all(path_);
  fs::create_directories(path_);
}

ScratchFolder::~ScratchFolder() {
  // With an error code remove_all reports a failure instead of throwing it, which in a destructor
  // would end the program.
  std::error_code ignored;
  fs::remove_all(path_, ignored);
}

std::vector<FileSize> FilesOf(const std::string& folder) {
  std::vector<FileSize> files;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    if (entry.is_regular_file()) files.push_back({entry.path().string(), entry.file_size()});
  }
  // A directory is listed in no set order; sorting gives the same order of files each time.
  std::sort(files.begin(), files.end(), [](const FileSize& a, const FileSize& b) { return a.path < b.path; });
  return files;
}

void CopyFolder(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  // Files of the same name are replaced, but others already in `to` stay.
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

double WriteBaseline(const std::string& folder, const std::vector<FileSize>& sizes, std::uint64_t messages) {
  // Zero messages with at least one file also go this way, since files * 2 > 0, so they do not
  // reach the divisions by `messages`.
  if (FilePerMessage(sizes.size(), messages)) return WriteFilePerMessage(folder, sizes, false);
  // Fetched before the clock starts, because the first call builds the text.
  const std::string& filler = Filler();
  std::vector<int> fds;
  // The append position of each file, kept here because pwrite leaves the descriptor's own offset
  // alone.
  std::vector<std::uint64_t> ends(sizes.size(), 0);
  for (std::size_t f = 0; f < sizes.size(); ++f) {
    const std::string name = folder + "/baseline" + std::to_string(f);
    fds.push_back(::open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  }
  const double start = Seconds();
  std::uint64_t offset = 0;
  for (std::uint64_t i = 0; i < messages; ++i) {
    for (std::size_t f = 0; f < sizes.size(); ++f) {
      std::uint64_t count = Share(sizes[f].size, messages, i);
      // A file of fewer bytes than there are messages gets calls of one byte until it is used up,
      // then none: 3 bytes over 5 messages make 3 calls.
      if (count == 0) continue;
      if (offset + count > filler.size()) offset = 0;
      if (::pwrite(fds[f], filler.data() + offset, count, static_cast<off_t>(ends[f])) != static_cast<ssize_t>(count)) {
        std::perror("baseline pwrite");
      }
      ends[f] += count;
      offset += count;
    }
  }
  // Closing is inside the measured time here, while opening is not; ReadBaseline leaves out both.
  for (int fd : fds) ::close(fd);
  return Seconds() - start;
}

double ReadBaseline(const std::vector<FileSize>& files, std::uint64_t messages) {
  if (FilePerMessage(files.size(), messages)) return ReadFilePerMessage(files, false);
  std::vector<int> fds;
  std::uint64_t largest = 0;
  for (const FileSize& file : files) {
    fds.push_back(::open(file.path.c_str(), O_RDONLY | O_CLOEXEC));
    // Share adds at most one byte to the quotient, so this holds the largest single read of any
    // file.
    largest = std::max(largest, file.size / messages + 1);
  }
  std::unique_ptr<char[]> buffer(new char[largest]);
  std::vector<std::uint64_t> at(files.size(), 0);
  std::uint64_t lines = 0;
  const double start = Seconds();
  for (std::uint64_t i = 0; i < messages; ++i) {
    for (std::size_t f = 0; f < files.size(); ++f) {
      std::uint64_t count = Share(files[f].size, messages, i);
      if (count == 0) continue;
      lines += CountLines(buffer.get(), ::pread(fds[f], buffer.get(), count, static_cast<off_t>(at[f])));
      at[f] += count;
    }
  }
  const double elapsed = Seconds() - start;
  for (int fd : fds) ::close(fd);
  // The scan is used, so no compiler drops it.
  return lines == static_cast<std::uint64_t>(-1) ? 0 : elapsed;
}

double WriteSharedBaseline(const std::string& folder, const std::vector<FileSize>& sizes, std::uint64_t messages) {
  // The 0 says that there is no such baseline for these files, not that it took no time.
  return FilePerMessage(sizes.size(), messages) ? WriteFilePerMessage(folder, sizes, true) : 0;
}

double ReadSharedBaseline(const std::vector<FileSize>& files, std::uint64_t messages) {
  return FilePerMessage(files.size(), messages) ? ReadFilePerMessage(files, true) : 0;
}

double OpenBaseline(const std::vector<std::string>& files, std::uint32_t readBytes, std::uint64_t areas) {
  // `files` must name at least one file: the read goes to the first descriptor and the seek to the
  // last.
  std::vector<int> fds(files.size(), -1);
  char buffer[4096];
  const double start = Seconds();
  for (std::uint64_t a = 0; a < areas; ++a) {
    for (std::size_t f = 0; f < files.size(); ++f) fds[f] = ::open(files[f].c_str(), O_RDWR | O_CLOEXEC);
    // Reads from offset 1, and no more than the buffer's 4,096 bytes even when `readBytes` is
    // larger.
    if (readBytes > 0 && ::pread(fds[0], buffer, std::min<std::size_t>(readBytes, sizeof buffer), 1) < 0) {
      std::perror("baseline pread");
    }
    // The size asked as the file services ask it: a seek to the end.
    ::lseek(fds.back(), 0, SEEK_END);
    for (int fd : fds) ::close(fd);
  }
  return Seconds() - start;
}

double UnlinkBaseline(const std::vector<FileSize>& files) {
  const double start = Seconds();
  // The list was gathered beforehand, so no directory walk is timed. The files are gone
  // afterwards, and a second run needs a new list.
  for (const FileSize& file : files) {
    if (::unlink(file.path.c_str()) != 0) std::perror("baseline unlink");
  }
  return Seconds() - start;
}

double ListBaseline(const std::string& folder, std::uint64_t areas) {
  std::uint64_t names = 0;
  const double start = Seconds();
  for (std::uint64_t a = 0; a < areas; ++a) {
    // Opened anew for each area, so every round pays for the open, the whole listing and the
    // close.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) continue;
    while (::readdir(dir) != nullptr) ++names;
    ::closedir(dir);
  }
  const double elapsed = Seconds() - start;
  return names == static_cast<std::uint64_t>(-1) ? 0 : elapsed;
}

void PeakMemory::Reset() {
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // Closing flushes the stream: the reset must reach the kernel before the starting size is read.
  clear.close();
  startKb_ = Field("VmRSS:");
}

double PeakMemory::PeakMb() const { return static_cast<double>(Field("VmHWM:")) / 1024.0; }

double PeakMemory::GrowthMb() const {
  const std::uint64_t peak = Field("VmHWM:");
  // The test keeps the unsigned difference from wrapping when the peak is not above the start.
  // From 51,200 kB to 61,440 kB is a growth of 10.0.
  return peak > startKb_ ? static_cast<double>(peak - startKb_) / 1024.0 : 0.0;
}

// The clock's zero point is arbitrary, so only the difference of two answers means anything.
double Seconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace bench
