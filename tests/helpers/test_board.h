// Helpers for tests: a temporary folder that is removed afterwards, whole-file
// bytes, little-endian byte building, and running a program as a process.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace test_helpers {

using Bytes = std::vector<std::uint8_t>;

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it on destruction.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + relative
  std::string operator/(std::string_view relative) const;

 private:
  std::string path_;
};

// A tmpfs of `bytes` mounted on a fresh folder, unmounted on destruction.
// Mounting needs root (or a user namespace); mounted() says whether it worked.
class SmallDisk {
 public:
  explicit SmallDisk(std::size_t bytes);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& path() const { return dir_.path(); }
  std::string operator/(std::string_view relative) const { return dir_ / relative; }
  // Writes a filler file until the disk refuses more.
  void FillUp() const;

 private:
  TempDir dir_;
  bool mounted_ = false;
};

Bytes ReadBytes(const std::string& path);  // empty when missing
bool Exists(const std::string& path);
void WriteBytes(const std::string& path, const Bytes& bytes);
// Damage done to a file: `bytes` put at `offset`, which must lie inside it.
void PatchBytes(const std::string& path, std::size_t offset, const Bytes& bytes);
void WriteText(const std::string& path, std::string_view text);
void MakeDirs(const std::string& path);
void CopyTree(const std::string& from, const std::string& to);
std::vector<std::string> ListDir(const std::string& path);  // sorted names
// Whether files without a name can be made in `folder` (a Fido save cut
// short then leaves no temporary file).
bool AnonymousFilesIn(const std::string& folder);

// Little-endian builders for hand-made records.
void PutU8(Bytes& b, std::size_t off, std::uint8_t v);
void PutU16(Bytes& b, std::size_t off, std::uint16_t v);
void PutU32(Bytes& b, std::size_t off, std::uint32_t v);
void PutPascal(Bytes& b, std::size_t off, std::string_view text, std::size_t capacity);
void PutCString(Bytes& b, std::size_t off, std::string_view text);
std::uint16_t GetU16(const Bytes& b, std::size_t off);
std::uint32_t GetU32(const Bytes& b, std::size_t off);
std::string GetPascal(const Bytes& b, std::size_t off);

struct ProcessResult {
  int exitCode = -1;  // -1 when killed by a signal
  std::string out;
  std::string err;
  long peakKilobytes = 0;  // the child's peak resident memory (ru_maxrss)
  bool timedOut = false;   // killed after the time limit
};

// Runs program with args in cwd, environment = ours plus extraEnv (a value of
// "\x01" removes the variable), no controlling terminal, stdin from /dev/null.
// With a time limit (seconds, 0 = none) a program still running then is
// killed, so a hang fails the test instead of blocking it.
ProcessResult RunProcess(const std::string& program, const std::vector<std::string>& args, const std::string& cwd,
                         const std::map<std::string, std::string>& extraEnv = {}, int timeoutSeconds = 0);

// The same with `input` as standard input.
ProcessResult RunProcessWithInput(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& cwd, std::string_view input,
                                  const std::map<std::string, std::string>& extraEnv = {}, int timeoutSeconds = 0);

// Directory of built programs.
std::string BinaryDir();
// Directory of the foreign fixture bases.
std::string FixturesDir();
// The project's source tree, for its scripts.
std::string SourceDir();

}  // namespace test_helpers
