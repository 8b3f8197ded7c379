// What the reset tool must do at the least, as plain system calls and
// nothing else: ptrreset_baseline exact|lower, run where ptrreset runs (the
// board of tallimo_bench_board, TALLIMO_DRIVES naming drive C:). It reads
// TALLIMO.CFG and AREAS.TLM, and per area writes the progress line, makes
// the calls the area's kind needs for its highest number, and puts the
// pointer file in place as the reset tool does (a new file written, synced
// and renamed over the old, the folder synced). The kinds' calls:
//   JAM     opens the three files, reads the base header, asks the index
//           size, closes the files;
//   Squish  opens the index and the data file, reads the base header from
//           the data file, closes them;
//   Hudson  opens the base's five files, reads the info record (the whole
//           base's highest), closes them;
//   Fido    reads the folder's names (its highest N.MSG).
// Host names come straight from the DOS names: no lookups.
// "ptrreset_baseline exact|lower batched" makes the same opens, reads and
// writes but one sync a run: each pointer file is written into a new file
// beside it and closed; after the last area one syncfs, every rename, one
// fsync of the data folder.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

std::string ReadAll(const std::string& path) {
  std::string text;
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return text;
  char block[4096];
  for (ssize_t got; (got = ::read(fd, block, sizeof block)) > 0;) text.append(block, static_cast<std::size_t>(got));
  ::close(fd);
  return text;
}

std::string HostName(const std::string& driveRoot, const std::string& dos, bool lower) {
  std::string host = driveRoot;
  for (std::size_t i = 2; i < dos.size(); ++i) {
    char c = dos[i] == '\\' ? '/' : dos[i];
    if (lower && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    host += c;
  }
  return host;
}

bool Fail(const char* what, const std::string& name) {
  std::fprintf(stderr, "ptrreset_baseline: %s %s\n", what, name.c_str());
  return false;
}

bool batched = false;
std::vector<std::pair<std::string, std::string>> waiting;  // temporary, target

bool PutPointer(const std::string& folder, const std::string& name, std::int32_t highest) {
  const std::string temp =
      folder + "/" + std::to_string(::getpid()) + (batched ? "-" + std::to_string(waiting.size()) : "") + ".tmp";
  int fd = ::open(temp.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return Fail("cannot create", temp);
  unsigned char bytes[4] = {static_cast<unsigned char>(highest), static_cast<unsigned char>(highest >> 8),
                            static_cast<unsigned char>(highest >> 16), static_cast<unsigned char>(highest >> 24)};
  if (batched) {
    const bool written = ::write(fd, bytes, 4) == 4;
    if (!(::close(fd) == 0 && written)) return Fail("cannot write", name);
    waiting.emplace_back(temp, folder + "/" + name);
    return true;
  }
  bool ok = ::write(fd, bytes, 4) == 4 && ::fsync(fd) == 0;
  ok = ::close(fd) == 0 && ok;
  ok = ok && ::rename(temp.c_str(), (folder + "/" + name).c_str()) == 0;
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ok = ok && dir >= 0 && ::fsync(dir) == 0;
  if (dir >= 0) ::close(dir);
  return ok || Fail("cannot write", name);
}

bool JamArea(const std::string& base, bool lower, const std::string& dataFolder, const std::string& stem) {
  int fds[3];
  const char* extensions[3] = {".JHR", ".JDT", ".JDX"};
  if (lower) extensions[0] = ".jhr", extensions[1] = ".jdt", extensions[2] = ".jdx";
  for (int i = 0; i < 3; ++i) {
    fds[i] = ::open((base + extensions[i]).c_str(), O_RDWR | O_CLOEXEC);
    if (fds[i] < 0) return Fail("cannot open", base + extensions[i]);
  }
  unsigned char header[1024];
  if (::pread(fds[0], header + 1, 1023, 1) != 1023) return Fail("cannot read", base);
  // The size asked as the file services ask it: a seek to the end.
  const off_t index = ::lseek(fds[2], 0, SEEK_END);
  const auto highest = static_cast<std::int32_t>(index / 8 + header[20] + (header[21] << 8) + (header[22] << 16) - 1);
  const bool ok = PutPointer(dataFolder, stem + ".NUM", highest);
  for (int fd : fds) ::close(fd);
  return ok;
}

// Opens every file named, reads `count` bytes from the start of the one at
// `readFrom`, writes the pointer file from the little-endian number at
// `at` (of `width` bytes) in them, and closes the files.
bool OpenReadArea(const std::vector<std::string>& files, std::size_t readFrom, std::uint32_t count, std::size_t at,
                  int width, const std::string& dataFolder, const std::string& stem) {
  std::vector<int> fds;
  bool ok = true;
  for (const std::string& file : files) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      ok = Fail("cannot open", file);
      break;
    }
    fds.push_back(fd);
  }
  unsigned char record[512] = {};
  ok = ok && ::pread(fds[readFrom], record, count, 0) == static_cast<ssize_t>(count);
  std::int32_t highest = 0;
  for (int i = width - 1; i >= 0; --i) highest = highest << 8 | record[at + static_cast<std::size_t>(i)];
  ok = ok && PutPointer(dataFolder, stem + ".NUM", highest);
  for (int fd : fds) ::close(fd);
  return ok;
}

bool SquishArea(const std::string& base, bool lower, const std::string& dataFolder, const std::string& stem) {
  // The base header's message count is the highest number.
  return OpenReadArea({base + (lower ? ".sqi" : ".SQI"), base + (lower ? ".sqd" : ".SQD")}, 1, 256, 4, 4, dataFolder,
                      stem);
}

bool HudsonArea(const std::string& folder, bool lower, const std::string& dataFolder) {
  std::vector<std::string> files;
  for (const char* name : {"MSGIDX.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS", "MSGHDR.BBS", "MSGINFO.BBS"}) {
    std::string file = name;
    if (lower) {
      for (char& c : file) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    }
    files.push_back(folder + "/" + file);
  }
  // The info record: lowest, then highest number, words.
  return OpenReadArea(files, 4, 406, 2, 2, dataFolder, "HUDSON");
}

bool FidoArea(const std::string& folder, const std::string& dataFolder, const std::string& stem) {
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return Fail("cannot list", folder);
  std::int32_t highest = 0;
  while (const dirent* entry = ::readdir(dir)) {
    char* end = nullptr;
    const long number = std::strtol(entry->d_name, &end, 10);
    if (end != entry->d_name && (std::strcmp(end, ".MSG") == 0 || std::strcmp(end, ".msg") == 0) && number > highest) {
      highest = static_cast<std::int32_t>(number);
    }
  }
  ::closedir(dir);
  return PutPointer(dataFolder, stem + ".NUM", highest);
}

}  // namespace

int main(int argc, char** argv) {
  const bool lower = argc > 1 && std::strcmp(argv[1], "lower") == 0;
  batched = argc > 2 && std::strcmp(argv[2], "batched") == 0;
  const char* drives = std::getenv("TALLIMO_DRIVES");
  if (drives == nullptr || std::strncmp(drives, "C=", 2) != 0) return 2;
  const std::string driveRoot = drives + 2;
  if (ReadAll("TALLIMO.CFG").size() != 568) return 5;
  const std::string list = ReadAll(driveRoot + "/AREAS.TLM");
  const std::string dataFolder = HostName(driveRoot, "C:\\DATA", false);
  std::size_t at = list.find("\r\n", list.find("\r\n") + 2) + 2;  // after the two header lines
  int number = 0;
  while (at < list.size()) {
    std::size_t end = list.find("\r\n", at);
    const std::string line = list.substr(at, end - at);
    at = end == std::string::npos ? list.size() : end + 2;
    const std::size_t blank = line.find(' ');
    const std::string word = line.substr(0, blank), name = line.substr(blank + 1);
    const std::string progress = "Working on area " + std::to_string(++number) + " " + name + "\n";
    if (::write(1, progress.data(), progress.size()) < 0) return 1;
    bool ok = false;
    if (word[0] == '!' || word[0] == '$') {
      const std::string stem = word.substr(word.rfind('\\') + 1, 8);
      const std::string base = HostName(driveRoot, word.substr(1), lower);
      ok = word[0] == '!' ? JamArea(base, lower, dataFolder, stem) : SquishArea(base, lower, dataFolder, stem);
    } else if (word[0] >= '0' && word[0] <= '9') {
      ok = HudsonArea(HostName(driveRoot, "C:\\HUDSON", lower), lower, dataFolder);
    } else {
      const std::string folder = word.substr(0, word.size() - 1);  // without its last backslash
      ok = FidoArea(HostName(driveRoot, folder, lower), dataFolder, folder.substr(folder.rfind('\\') + 1, 8));
    }
    if (!ok) return 1;
  }
  if (batched && !waiting.empty()) {
    const int dir = ::open(dataFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = dir >= 0 && ::syncfs(dir) == 0;
    for (const auto& [temp, target] : waiting) ok = ok && ::rename(temp.c_str(), target.c_str()) == 0;
    ok = ok && ::fsync(dir) == 0;
    if (dir >= 0) ::close(dir);
    if (!ok) return 1;
  }
  return ::write(1, "Done.\n", 6) == 6 ? 0 : 1;
}
