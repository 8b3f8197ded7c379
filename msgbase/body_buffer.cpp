#include "msgbase/body_buffer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace msgbase {

namespace de = platform::dos_error;

BodyBuffer::BodyBuffer(std::uint32_t capacity)
    : capacity_(capacity),
      buffer_(new(std::nothrow) std::uint8_t[kLeadRoom + capacity + 1]) {}  // only bytes put are read

BodyBuffer::~BodyBuffer() { DropSpillFile(); }

void BodyBuffer::Start(std::string_view spillFolder) {
  DropSpillFile();
  folder_ = std::string(spillFolder);
  size_ = 0;
  spilled_ = 0;
  status_ = de::kOk;
}

// A spill file that could not be erased keeps its name, so that the next
// drop tries again.
void BodyBuffer::DropSpillFile() {
  support::CloseIfOpen(spill_);
  if (spillName_.empty()) return;
  const std::uint16_t erased = platform::DeleteFile(spillName_);
  if (erased == de::kOk || erased == de::kFileNotFound) spillName_.clear();
}

std::uint16_t BodyBuffer::Spill() {
  if (!spill_.IsOpen()) {
    DropSpillFile();
    std::uint16_t status = support::CreateUnique(spill_, folder_);
    if (status != de::kOk) return status;
    spillName_ = spill_.name;
  }
  const auto count = static_cast<std::uint32_t>(size_ - spilled_);
  std::uint16_t status = support::WriteAt(spill_, spilled_, Body(), count);
  if (status == de::kOk) spilled_ += count;
  return status;
}

void BodyBuffer::Put(char ch) {
  if (status_ != de::kOk) return;
  if (size_ - spilled_ >= capacity_) {
    status_ = Spill();
    if (status_ != de::kOk) {
      DropSpillFile();
      return;
    }
  }
  Body()[static_cast<std::size_t>(size_ - spilled_)] = static_cast<std::uint8_t>(ch);
  ++size_;
}

void BodyBuffer::Put(std::string_view text) {
  while (!text.empty() && status_ == de::kOk) {
    if (size_ - spilled_ >= capacity_) {
      Put(text.front());  // spills, or spoils the body
      text.remove_prefix(1);
      continue;
    }
    const std::size_t room = static_cast<std::size_t>(capacity_ - (size_ - spilled_));
    const std::size_t count = std::min(room, text.size());
    std::memcpy(Body() + (size_ - spilled_), text.data(), count);
    size_ += static_cast<std::int64_t>(count);
    text.remove_prefix(count);
  }
}

// Through the spill file the body is copied in blocks of the buffer's size
// and one more byte.
std::uint16_t BodyBuffer::WriteTo(support::BaseFile& to, std::int64_t offset) {
  if (status_ != de::kOk) return status_;
  const auto tail = static_cast<std::uint32_t>(size_ - spilled_);
  if (!spill_.IsOpen()) return support::WriteAt(to, offset, Body(), tail);
  std::uint16_t status = support::WriteAt(spill_, spilled_, Body(), tail);
  if (status == de::kOk) spilled_ += tail;
  std::int64_t from = 0;
  while (status == de::kOk && from < size_) {
    std::uint32_t done = 0;
    status = support::ReadSomeAt(spill_, from, Body(), capacity_ + 1, done);
    if (status == de::kOk && done == 0) status = de::kDiskRead;  // the spill file lost bytes
    if (status == de::kOk) status = support::WriteAt(to, offset + from, Body(), done);
    from += done;
  }
  return status;
}

// A body in memory has room before it for the lead: no copy of the body.
std::uint16_t BodyBuffer::WriteTo(support::BaseFile& to, std::int64_t offset, std::string_view lead) {
  if (status_ != de::kOk) return status_;
  if (spill_.IsOpen() || lead.size() > kLeadRoom) {
    const std::uint16_t status = support::WriteAt(to, offset, lead.data(), static_cast<std::uint32_t>(lead.size()));
    return status != de::kOk ? status : WriteTo(to, offset + static_cast<std::int64_t>(lead.size()));
  }
  std::uint8_t* const from = Body() - lead.size();
  std::memcpy(from, lead.data(), lead.size());
  return support::WriteAt(to, offset, from, static_cast<std::uint32_t>(lead.size() + static_cast<std::size_t>(size_)));
}

void BodyBuffer::Saved() {
  if (!spill_.IsOpen()) return;
  DropSpillFile();
  status_ = de::kInvalidHandle;
}

}  // namespace msgbase
