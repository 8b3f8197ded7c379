// The body of a message being built. Up to `capacity` bytes stay in memory;
// a longer body moves, a buffer at a time, to a spill file of its own, made
// exclusively (no other process can take its name) in the folder the
// back-end names: the base's own folder, which a writer of the base can
// write, unlike the current folder of a service.
//
// A spill that fails spoils the body: later characters are dropped and
// Status() tells the failure, so that no message is stored with text
// missing. The spill file goes when the body has been saved, when a new body
// starts, and with the object.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "support/base_file.h"

namespace msgbase {

class BodyBuffer {
 public:
  explicit BodyBuffer(std::uint32_t capacity);
  ~BodyBuffer();
  BodyBuffer(const BodyBuffer&) = delete;
  BodyBuffer& operator=(const BodyBuffer&) = delete;

  // False when the buffer could not be had.
  bool Constructed() const { return buffer_ != nullptr; }

  // An empty body whose spill file, if it needs one, goes to `spillFolder`
  // (empty: the current folder).
  void Start(std::string_view spillFolder);
  void Put(char ch);
  // The same for every character of `text`, a buffer's room at a time.
  void Put(std::string_view text);
  // Bytes put and kept so far.
  std::int64_t Size() const { return size_; }
  bool Spilled() const { return spill_.IsOpen(); }
  // 0, or the DOS error that spoiled the body (6 once a spilled body has been
  // saved: its bytes went with the spill file).
  std::uint16_t Status() const { return status_; }

  // Writes the whole body to `to` from `offset`.
  std::uint16_t WriteTo(support::BaseFile& to, std::int64_t offset);
  // Writes `lead` (a record the format puts before the text) and then the
  // whole body, from `offset`: in one write while the body is in memory.
  std::uint16_t WriteTo(support::BaseFile& to, std::int64_t offset, std::string_view lead);
  // The body is stored: the spill file goes.
  void Saved();

 private:
  std::uint16_t Spill();
  void DropSpillFile();

  // Room before the body for a lead, so that both go in one write.
  static constexpr std::size_t kLeadRoom = 512;
  std::uint8_t* Body() const { return buffer_.get() + kLeadRoom; }

  std::uint32_t capacity_;
  std::unique_ptr<std::uint8_t[]> buffer_;
  std::string folder_;
  support::BaseFile spill_;
  std::string spillName_;  // kept until the file is really gone
  std::int64_t size_ = 0;
  std::int64_t spilled_ = 0;  // bytes already in the spill file
  std::uint16_t status_ = 0;
};

}  // namespace msgbase
