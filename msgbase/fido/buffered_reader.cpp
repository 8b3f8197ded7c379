#include "msgbase/fido/buffered_reader.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/anonymous_file.h"
#include "support/shared_file.h"

namespace msgbase {

namespace de = platform::dos_error;

BufferedReader::BufferedReader(std::uint32_t capacity)
    : window_(new(std::nothrow) std::uint8_t[capacity == 0 ? 1 : capacity]()),
      capacity_(capacity == 0 ? 1 : capacity) {}

BufferedReader::~BufferedReader() {
  if (IsOpen() && !CloseFile()) Abandon();
}

void BufferedReader::Reset() {
  ++version_;
  windowStart_ = 0;
  validLength_ = 0;
  position_ = 0;
  dirty_ = false;
  error_ = de::kOk;
  knownEnd_ = 0;
  readOnly_ = false;
}

bool BufferedReader::Failed(std::uint16_t status) {
  if (error_ == de::kOk) error_ = status;
  return false;
}

std::int64_t BufferedReader::DataEnd() const { return std::max<std::int64_t>(knownEnd_, windowStart_ + validLength_); }

// A file that must be there is opened straight away: the open itself tells
// that it is missing, and brings its length.
bool BufferedReader::OpenFile(std::string_view name, std::uint8_t mode, Missing missing) {
  if (IsOpen() && !CloseFile()) return false;
  if (missing == Missing::kCreate && !support::FileFound(name)) {
    const std::uint16_t made = support::WriteToFile(name, nullptr, 0);
    if (made != de::kOk) {
      error_ = made;
      return false;
    }
  }
  Reset();
  std::int64_t length = 0;
  std::uint16_t status = support::OpenShared(file_, name, mode, support::Retry::kWhileDenied, length);
  if (status == de::kPathNotFound && missing == Missing::kFail) status = de::kFileNotFound;
  if (status != de::kOk) return Failed(status);
  knownEnd_ = length;
  readOnly_ = (mode & 0x0F) == 0;
  return true;
}

bool BufferedReader::OpenUnique(std::string_view folder) {
  if (IsOpen() && !CloseFile()) return false;
  Reset();
  const std::uint16_t status = support::CreateUnique(file_, folder, platform::TempAccess::kAsNewFile);
  if (status != de::kOk) return Failed(status);
  return true;
}

bool BufferedReader::OpenAnonymous(std::string_view folder) {
  if (IsOpen() && !CloseFile()) return false;
  Reset();
  file_.name.clear();
  platform::Handle handle = platform::kNoHandle;
  const std::uint16_t status = platform::CreateAnonymousFile(folder, handle);
  if (status != de::kOk) return Failed(status);
  file_.handle = handle;
  return true;
}

bool BufferedReader::CloseFile() {
  if (!IsOpen()) return error_ == de::kOk;
  if (dirty_ && !FlushBuffer()) return false;
  const std::uint16_t closed = support::CloseIfOpen(file_);
  if (closed != de::kOk) Failed(closed);
  ++version_;
  validLength_ = 0;
  return error_ == de::kOk;
}

void BufferedReader::Abandon() {
  Discard();
  support::CloseIfOpen(file_);
}

void BufferedReader::Discard() {
  ++version_;
  dirty_ = false;
  validLength_ = 0;
}

std::int64_t BufferedReader::FileLength() {
  std::int64_t length = 0;
  const std::uint16_t status = support::ByteLength(file_, length);
  if (status != de::kOk) {
    Failed(status);
    return -1;
  }
  return length;
}

// Inside the valid data the position just moves. Inside the window at or
// past the end of the file the window grows over the gap with zeros, which
// is what the file holds there once written. Anywhere else the window
// starts anew at the offset, empty until filled; its unwritten bytes go out
// first, and when that fails the window stays where it is.
bool BufferedReader::MoveTo(std::int64_t offset) {
  if (error_ != de::kOk) return false;
  if (!IsOpen() || offset < 0) return Failed(de::kFileNotOpen);
  const std::int64_t validEnd = windowStart_ + validLength_;
  if (offset >= windowStart_ && offset < validEnd) {
    position_ = offset;
    return true;
  }
  if (offset >= windowStart_ && offset < windowStart_ + capacity_ && validEnd >= knownEnd_) {
    const auto wanted = static_cast<std::uint32_t>(offset - windowStart_);
    ++version_;
    std::memset(window_.get() + validLength_, 0, wanted - validLength_);
    validLength_ = wanted;
    position_ = offset;
    return true;
  }
  if (dirty_ && !FlushBuffer()) return false;
  ++version_;
  windowStart_ = offset;
  position_ = offset;
  validLength_ = 0;
  return true;
}

// Only the bytes written since the last flush go out: the rest of the
// window is what the file held, and another program's change there stays.
bool BufferedReader::FlushBuffer() {
  if (!IsOpen()) return Failed(de::kFileNotOpen);
  if (dirty_ && dirtyTo_ > dirtyFrom_) {
    if (readOnly_) return Failed(de::kAccessDenied);
    const std::uint16_t status =
        support::WriteAt(file_, windowStart_ + dirtyFrom_, window_.get() + dirtyFrom_, dirtyTo_ - dirtyFrom_);
    if (status != de::kOk) return Failed(status);
    knownEnd_ = std::max<std::int64_t>(knownEnd_, windowStart_ + dirtyTo_);
  }
  dirty_ = false;
  return true;
}

bool BufferedReader::FillBuffer() {
  if (error_ != de::kOk || (dirty_ && !FlushBuffer())) return false;
  // Up to the known end when that is inside the window: one read, no
  // second one to learn that the file ends there.
  std::uint32_t wanted = capacity_;
  if (knownEnd_ > windowStart_ && knownEnd_ - windowStart_ < capacity_) {
    wanted = static_cast<std::uint32_t>(knownEnd_ - windowStart_);
  }
  std::uint32_t done = 0;
  ++version_;
  const std::uint16_t status = support::ReadSomeAt(file_, windowStart_, window_.get(), wanted, done);
  if (status != de::kOk) {
    validLength_ = 0;
    return Failed(status);
  }
  validLength_ = done;
  return true;
}

// A fill that brings nothing ends the read: the file is shorter than it was.
bool BufferedReader::ReadBlock(void* destination, std::uint32_t count, std::uint32_t& got) {
  got = 0;
  auto* out = static_cast<std::uint8_t*>(destination);
  while (got < count) {
    if (!MoveTo(position_)) return false;
    std::int64_t available = windowStart_ + validLength_ - position_;
    if (available <= 0) {
      if (position_ >= DataEnd()) break;
      if (!FillBuffer()) return false;
      available = windowStart_ + validLength_ - position_;
      if (available <= 0) break;
    }
    const auto n = static_cast<std::uint32_t>(std::min<std::int64_t>(count - got, available));
    std::memcpy(out + got, window_.get() + (position_ - windowStart_), n);
    got += n;
    position_ += n;
  }
  return true;
}

std::size_t BufferedReader::HeldFrom(std::int64_t offset, const std::uint8_t*& bytes) {
  if (!MoveTo(offset)) return 0;
  if (position_ >= windowStart_ + validLength_ && (position_ >= DataEnd() || !FillBuffer())) return 0;
  const std::int64_t available = windowStart_ + validLength_ - position_;
  if (available <= 0) return 0;
  bytes = window_.get() + (position_ - windowStart_);
  return static_cast<std::size_t>(available);
}

// Most writes of a message being built land in the window as it is, or
// just past its data: those take one copy, the rest the general way.
bool BufferedReader::WriteAt(std::int64_t offset, const void* source, std::uint32_t count) {
  if (error_ == de::kOk && IsOpen() && count > 0 && offset >= windowStart_ && offset - windowStart_ < capacity_ &&
      count <= capacity_ - static_cast<std::uint32_t>(offset - windowStart_)) {
    const auto at = static_cast<std::uint32_t>(offset - windowStart_);
    if (at < validLength_ || windowStart_ + validLength_ >= knownEnd_) {
      // As MoveTo: past the data, the gap becomes zeros.
      if (at > validLength_) std::memset(window_.get() + validLength_, 0, at - validLength_);
      PutInWindow(at, static_cast<const std::uint8_t*>(source), count);
      return true;
    }
  }
  return MoveTo(offset) && WriteBlock(source, count);
}

// A write that leaves part of a new window uncovered reads the file there
// first, so that the bytes it does not cover survive the next flush.
bool BufferedReader::WriteBlock(const void* source, std::uint32_t count) {
  const auto* in = static_cast<const std::uint8_t*>(source);
  std::uint32_t done = 0;
  while (done < count) {
    if (!MoveTo(position_)) return false;
    const auto at = static_cast<std::uint32_t>(position_ - windowStart_);
    const std::uint32_t n = std::min(count - done, capacity_ - at);
    if (validLength_ == 0 && n < capacity_ && windowStart_ < knownEnd_ && !FillBuffer()) return false;
    PutInWindow(at, in + done, n);
    done += n;
  }
  return true;
}

// The bytes at `at` in the window, marked for the next flush; the position
// moves past them.
void BufferedReader::PutInWindow(std::uint32_t at, const std::uint8_t* bytes, std::uint32_t count) {
  std::memcpy(window_.get() + at, bytes, count);
  ++version_;
  validLength_ = std::max(validLength_, at + count);
  dirtyFrom_ = dirty_ ? std::min(dirtyFrom_, at) : at;
  dirtyTo_ = dirty_ ? std::max(dirtyTo_, at + count) : at + count;
  dirty_ = true;
  position_ = windowStart_ + at + count;
}

}  // namespace msgbase
