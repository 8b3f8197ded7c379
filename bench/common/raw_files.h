// The baselines: the same bytes moved with plain pread/pwrite calls, and the
// process's peak memory. Benchmark code only; the library reaches the
// operating system through platform/ alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace bench {

// A folder under the temporary folder, removed with its contents.
class ScratchFolder {
 public:
  explicit ScratchFolder(const std::string& tag);
  ~ScratchFolder();
  ScratchFolder(const ScratchFolder&) = delete;
  ScratchFolder& operator=(const ScratchFolder&) = delete;
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

struct FileSize {
  std::string path;
  std::uint64_t size;
};
// Regular files of a folder, by name.
std::vector<FileSize> FilesOf(const std::string& folder);
void CopyFolder(const std::string& from, const std::string& to);

// Writes, into one new file per entry of `sizes` in `folder`, `messages`
// appending pwrite calls each, together moving exactly the sizes given.
// Answers seconds. A base of about a file per message gets one open, one
// pwrite and one close per file instead.
double WriteBaseline(const std::string& folder, const std::vector<FileSize>& sizes, std::uint64_t messages);

// Reads the files with `messages` pread calls each, in order, together
// moving every byte once, and finds the line ends of what it read as a
// reader of lines must. Answers seconds. About a file per message: each
// file opened, read in one call and closed.
double ReadBaseline(const std::vector<FileSize>& files, std::uint64_t messages);

// The same for a base of about a file per message, each file moved as the
// sharing rule of such a folder asks, so other programs reading it meanwhile
// never see a half-written message: written under a temporary name, its
// final name looked for, renamed onto it (five calls where the plain
// baseline makes three); read after a look at its name (four where it makes
// three). Both answer 0 for a base of a few files.
double WriteSharedBaseline(const std::string& folder, const std::vector<FileSize>& sizes, std::uint64_t messages);
double ReadSharedBaseline(const std::vector<FileSize>& files, std::uint64_t messages);

// `areas` times: opens the files, reads `readBytes` from the first, asks the
// size of the last, closes them. Answers seconds.
double OpenBaseline(const std::vector<std::string>& files, std::uint32_t readBytes, std::uint64_t areas);

// Removes each file by one unlink. Answers seconds.
double UnlinkBaseline(const std::vector<FileSize>& files);

// `areas` times: reads every name of `folder`. Answers seconds.
double ListBaseline(const std::string& folder, std::uint64_t areas);

// Peak resident memory of the process: Reset starts a new peak (the
// kernel's high-water mark falls to the resident size), PeakMb answers the
// highest resident size since then, GrowthMb that less the size at Reset.
class PeakMemory {
 public:
  void Reset();
  double PeakMb() const;
  double GrowthMb() const;

 private:
  std::uint64_t startKb_ = 0;
};

double Seconds();  // a steady clock

}  // namespace bench
