// One file read and written at byte offsets through one window in memory,
// so that single header fields can be patched and a body walked a byte at a
// time without a disk access per byte. Writes stay in the window and reach
// the file when the window moves, is flushed, or the file is closed.
//
// The first failure of a file call is kept (Error()) until the next open,
// and from then on nothing is read, written or moved: a flush that failed
// keeps the window and its bytes, a byte that could not be read is never
// changed and written back, and CloseFile answers false, so that no written
// byte is lost without a word.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "support/base_file.h"

namespace msgbase {

class BufferedReader {
 public:
  enum class Missing : std::uint8_t { kCreate, kFail };

  explicit BufferedReader(std::uint32_t capacity);
  // Closes the file when open; a failure then is not reported.
  ~BufferedReader();
  BufferedReader(const BufferedReader&) = delete;
  BufferedReader& operator=(const BufferedReader&) = delete;

  // False when the window could not be had.
  bool Constructed() const { return window_ != nullptr; }

  // Opens `name` with the DOS access-and-sharing byte `mode` (a file opened
  // for reading alone takes changes in the window, but fails to write them
  // with 5); a missing file
  // is created empty, or fails with 2 under Missing::kFail (a missing folder
  // too). A file still open is closed first.
  bool OpenFile(std::string_view name, std::uint8_t mode, Missing missing = Missing::kCreate);
  // A new file of a unique name in `folder`, made exclusively and kept open,
  // with the bits of any new file: it is to be kept under another name.
  bool OpenUnique(std::string_view folder);
  // A new file in `folder` without a name (Error() 1 where the file system
  // makes none), kept open; it has a name only once the caller gives it one.
  bool OpenAnonymous(std::string_view folder);
  // Flushes and closes; a failed flush leaves the file open.
  bool CloseFile();
  // Closes without writing what the window holds.
  void Abandon();
  // Forgets what the window holds, written or not.
  void Discard();

  bool ReadBlock(void* destination, std::uint32_t count, std::uint32_t& got);
  // The bytes from `offset` on that the window holds (filled from the file
  // when it holds none there): their count, 0 at the end or on a failure.
  // Valid until the next call on the reader.
  std::size_t HeldFrom(std::int64_t offset, const std::uint8_t*& bytes);
  bool WriteBlock(const void* source, std::uint32_t count);
  // MoveTo(offset), then WriteBlock.
  bool WriteAt(std::int64_t offset, const void* source, std::uint32_t count);
  bool MoveTo(std::int64_t offset);
  bool FlushBuffer();
  bool FillBuffer();
  // The file's length on disk; -1 when it cannot be had.
  std::int64_t FileLength();
  std::int64_t GetPosition() const { return position_; }

  bool IsOpen() const { return file_.IsOpen(); }
  const std::string& Name() const { return file_.name; }
  platform::Handle FileHandle() const { return file_.handle; }
  std::uint16_t Error() const { return error_; }
  std::uint32_t ValidLength() const { return validLength_; }
  std::int64_t WindowStart() const { return windowStart_; }
  bool Dirty() const { return dirty_; }
  // Changes whenever the window's bytes may have changed (filled, written,
  // moved or dropped): what a caller learnt of them holds while it stays.
  std::uint32_t Version() const { return version_; }
  // Where the data ends: the file as known, or the window's bytes past it.
  std::int64_t DataEnd() const;

 private:
  void Reset();
  bool Failed(std::uint16_t status);
  void PutInWindow(std::uint32_t at, const std::uint8_t* bytes, std::uint32_t count);

  support::BaseFile file_;
  std::unique_ptr<std::uint8_t[]> window_;
  std::uint32_t capacity_;
  std::int64_t windowStart_ = 0;
  std::uint32_t validLength_ = 0;
  std::int64_t knownEnd_ = 0;
  bool dirty_ = false;
  std::uint32_t dirtyFrom_ = 0, dirtyTo_ = 0;  // the written bytes of the window, while dirty_
  std::int64_t position_ = 0;
  std::uint16_t error_ = 0;
  bool readOnly_ = false;
  std::uint32_t version_ = 0;
};

}  // namespace msgbase
