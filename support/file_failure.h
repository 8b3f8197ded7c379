// Where the last failure of a file call arose, in words for people: the
// call, the file, the offset and what the system said. The status numbers
// stay the interface; these words go beside them. The base-file layer
// records each failure where it arises, and a back-end records the damage
// it finds in its own records at the place it finds it. The programs are
// single-threaded: there is one last failure.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

enum class FileCall : std::uint8_t {
  kOpenForReading,
  kOpenForWriting,
  kCreate,
  kCreateTemporary,  // the file named is the folder it was to be made in
  kRead,
  kWrite,
  kCut,
  kLength,
  kSync,
  kLock,
  kClose,
  kDamage,  // the bytes were read, and are not what they must be
};

struct FileFailure {
  FileCall call = FileCall::kRead;
  std::string file;
  std::int64_t offset = -1;  // where in the file; -1 where none applies
  std::uint32_t count = 0;   // bytes asked for
  std::uint32_t done = 0;    // of those, bytes that moved (a short read)
  std::uint16_t status = 0;  // the DOS number the call answered
  int systemError = 0;       // the errno behind it; 0 when the layer ruled itself
  std::string finding;       // damage: what is wrong there
  bool temporary = false;    // a scratch file of a message being built
};

void RecordFailure(FileFailure failure);
// Damage a back-end found in `file` at `offset`, told as `finding` ("not a
// message frame"); answers `status`, so that the place that finds it
// records it in the statement that answers it.
std::uint16_t RecordDamage(std::string_view file, std::int64_t offset, std::string_view finding, std::uint16_t status);
// Nothing is recorded from here until the next failure: a program forgets
// before the operation whose failure it will tell.
void ForgetFailure();
// The last failure recorded since the last ForgetFailure, or nullptr.
const FileFailure* LastFailure();

// "cannot open /srv/bbs/msg/area.sqd for writing: permission denied"
std::string FailureWords(const FileFailure& failure);
// The reason alone, for a DOS status a call of kind `call` answered.
std::string ReasonWords(std::uint16_t status, int systemError, FileCall call);

}  // namespace support
