/*
 * Gives tests throwaway folders, whole-file reads and writes, little-endian record building and
 * child processes run to their end. Patching and text writing go through ReadBytes and WriteBytes,
 * so a patch loads the file, changes it in memory and writes it all back. Both public run
 * functions meet in one internal runner, which forks, sends the child's output to temporary files,
 * waits, and reads them back into a ProcessResult. Folders and mounts go with the objects that own
 * them, so such an object has to outlive every use of its paths.
 */
#include "helpers/test_board.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "platform/anonymous_file.h"

namespace fs = std::filesystem;

namespace test_helpers {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base && *base ? base : "/tmp") + "/tallimo-test-XXXXXX";
  // mkdtemp replaces the X's in place, so it needs a writable copy ending in a zero byte; the name
  // it chose is then read back from the same buffer.
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() {
  // The calls that take an error code do not throw from the destructor. A failure ends the
  // permission walk early, yet remove_all is still tried.
  std::error_code ec;
  // Give back write permission first so read-only test files can be removed.
  for (auto it = fs::recursive_directory_iterator(path_, ec); !ec && it != fs::end(it); it.increment(ec)) {
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  }
  fs::remove_all(path_, ec);
}

std::string TempDir::operator/(std::string_view relative) const { return path_ + "/" + std::string(relative); }

SmallDisk::SmallDisk(std::size_t bytes) {
  std::string options = "size=" + std::to_string(bytes);
  mounted_ = ::mount("tmpfs", dir_.path().c_str(), "tmpfs", 0, options.c_str()) == 0;
}

SmallDisk::~SmallDisk() {
  // The destructor body runs before dir_ is destroyed, so the mount is detached first and TempDir
  // then removes a plain folder. MNT_DETACH lets this work even while a file on the disk is still
  // open.
  if (mounted_) ::umount2(dir_.path().c_str(), MNT_DETACH);
}

void SmallDisk::FillUp() const {
  int fd = ::open((dir_ / "filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) throw std::runtime_error("cannot create the filler");
  char block[4096] = {};
  // A short write still counts as progress; the loop ends when a write returns 0 or an error. The
  // filler stays on the disk, so the space remains taken.
  while (::write(fd, block, sizeof block) > 0) {
  }
  ::close(fd);
}

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool Exists(const std::string& path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  if (!out) throw std::runtime_error("cannot write " + path);
}

void PatchBytes(const std::string& path, std::size_t offset, const Bytes& bytes) {
  Bytes file = ReadBytes(path);
  // A patch may reach the last byte but never lengthens the file: in 10 bytes, two bytes at offset
  // 8 fit and three throw. A missing file reads as empty and so refuses any patch that has bytes.
  if (offset + bytes.size() > file.size()) throw std::runtime_error("no room to patch in " + path);
  std::copy(bytes.begin(), bytes.end(), file.begin() + static_cast<std::ptrdiff_t>(offset));
  WriteBytes(path, file);
}

void WriteText(const std::string& path, std::string_view text) { WriteBytes(path, Bytes(text.begin(), text.end())); }

void MakeDirs(const std::string& path) { fs::create_directories(path); }

void CopyTree(const std::string& from, const std::string& to) {
  fs::create_directories(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
  for (auto& e : fs::recursive_directory_iterator(to)) {
    // Read-only source files can give read-only copies; owner read and write are added so that
    // tests can change them.
    fs::permissions(e.path(), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
  }
}

std::vector<std::string> ListDir(const std::string& path) {
  std::vector<std::string> names;
  std::error_code ec;
  for (auto& e : fs::directory_iterator(path, ec)) names.push_back(e.path().filename().string());
  // Directory order is unspecified, so sorting makes the result comparable. A missing folder gives
  // an empty list.
  std::sort(names.begin(), names.end());
  return names;
}

void PutU8(Bytes& b, std::size_t off, std::uint8_t v) {
  // Growing fills the gap with zeros, so fields may be put in any order and those never set read
  // as 0.
  if (b.size() < off + 1) b.resize(off + 1);
  b[off] = v;
}
void PutU16(Bytes& b, std::size_t off, std::uint16_t v) {
  // Low byte first: 0x1234 at offset 4 leaves 0x34 at 4 and 0x12 at 5.
  PutU8(b, off, static_cast<std::uint8_t>(v));
  PutU8(b, off + 1, static_cast<std::uint8_t>(v >> 8));
}
void PutU32(Bytes& b, std::size_t off, std::uint32_t v) {
  PutU16(b, off, static_cast<std::uint16_t>(v));
  PutU16(b, off + 2, static_cast<std::uint16_t>(v >> 16));
}
void PutPascal(Bytes& b, std::size_t off, std::string_view text, std::size_t capacity) {
  // Reserves the length byte and the full capacity. The text must fit in that capacity, and its
  // length in one byte; bytes behind the text keep what they held.
  if (b.size() < off + capacity + 1) b.resize(off + capacity + 1);
  b[off] = static_cast<std::uint8_t>(text.size());
  std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(off + 1));
}
void PutCString(Bytes& b, std::size_t off, std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) PutU8(b, off + i, static_cast<std::uint8_t>(text[i]));
  PutU8(b, off + text.size(), 0);
}
std::uint16_t GetU16(const Bytes& b, std::size_t off) {
  // at() throws when the record is too short, so a truncated file fails the test instead of
  // yielding a stray number.
  return static_cast<std::uint16_t>(b.at(off) | (b.at(off + 1) << 8));
}
std::uint32_t GetU32(const Bytes& b, std::size_t off) {
  return GetU16(b, off) | (static_cast<std::uint32_t>(GetU16(b, off + 2)) << 16);
}
std::string GetPascal(const Bytes& b, std::size_t off) {
  std::size_t n = b.at(off);
  return std::string(b.begin() + static_cast<std::ptrdiff_t>(off + 1),
                     b.begin() + static_cast<std::ptrdiff_t>(off + 1 + n));
}

namespace {
std::string Slurp(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<std::size_t>(n));
  return s;
}
}  // namespace

namespace {

// Output goes to files rather than pipes, so a child that writes a lot cannot block on a full pipe
// while the parent is only waiting for it.
ProcessResult RunWithInputFile(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                               const std::map<std::string, std::string>& extraEnv, int timeoutSeconds,
                               const std::string& inPath) {
  // One pair of files per run: a test may run two programs at once.
  static std::atomic<unsigned> runs{0};
  std::string outPath =
      fs::temp_directory_path() / ("tallimo-out-" + std::to_string(getpid()) + "-" + std::to_string(runs.fetch_add(1)));
  std::string errPath = outPath + ".err";
  pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    setsid();  // no controlling terminal
    // The three files are opened before chdir, so relative paths to them still mean the parent's
    // folder. The program path is used after it, and execv does not search PATH.
    int in = open(inPath.c_str(), O_RDONLY);
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    for (auto& [k, v] : extraEnv) {
      if (v == "\x01")
        unsetenv(k.c_str());
      else
        setenv(k.c_str(), v.c_str(), 1);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // _exit skips the exit handlers and stdio buffers copied from the test process. A program that
    // could not be started thus shows as exit code 127, a bad working folder as 126.
    _exit(127);
  }
  int status = 0;
  struct rusage usage {};
  ProcessResult r;
  if (timeoutSeconds > 0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    // wait4 with WNOHANG returns 0 while the child runs, so this polls every 5 ms. Unlike waitpid
    // it also fills in the resource usage of this one child.
    while (wait4(pid, &status, WNOHANG, &usage) == 0) {
      if (std::chrono::steady_clock::now() >= deadline) {
        kill(-pid, SIGKILL);  // the child leads its own session and group
        // The killed child must still be reaped; its status then says signalled, which gives exit
        // code -1 beside timedOut.
        wait4(pid, &status, 0, &usage);
        r.timedOut = true;
        break;
      }
      usleep(5000);
    }
  } else {
    wait4(pid, &status, 0, &usage);
  }
  r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  r.peakKilobytes = usage.ru_maxrss;
  int fo = open(outPath.c_str(), O_RDONLY);
  int fe = open(errPath.c_str(), O_RDONLY);
  if (fo >= 0) {
    r.out = Slurp(fo);
    close(fo);
  }
  if (fe >= 0) {
    r.err = Slurp(fe);
    close(fe);
  }
  unlink(outPath.c_str());
  unlink(errPath.c_str());
  return r;
}

}  // namespace

ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                         const std::map<std::string, std::string>& extraEnv, int timeoutSeconds) {
  return RunWithInputFile(program, args, cwd, extraEnv, timeoutSeconds, "/dev/null");
}

ProcessResult RunProcessWithInput(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& cwd, std::string_view input,
                                  const std::map<std::string, std::string>& extraEnv, int timeoutSeconds) {
  // The folder lives until this function returns, and the run has ended by then, so the child can
  // read its input throughout.
  TempDir inputDir;
  const std::string inPath = inputDir / "stdin";
  WriteText(inPath, input);
  return RunWithInputFile(program, args, cwd, extraEnv, timeoutSeconds, inPath);
}

std::string BinaryDir() { return TALLIMO_BINARY_DIR; }
std::string FixturesDir() { return TALLIMO_FIXTURES_DIR; }
std::string SourceDir() { return TALLIMO_SOURCE_DIR; }

bool AnonymousFilesIn(const std::string& folder) {
  platform::Handle handle = platform::kNoHandle;
  if (platform::CreateAnonymousFile(folder, handle) != 0) return false;
  // The file has no name, so closing its handle leaves nothing behind in the folder.
  platform::CloseFile(handle);
  return true;
}

}  // namespace test_helpers
