// Reading a Squish base without changing it: a message's frame and header
// in one read, kept only while the index still names the message, and its
// text with the control information another program put ahead of it.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "msgbase/squish/squish_base.h"
#include "platform/runtime_exit.h"
#include "support/shared_file.h"

namespace msgbase {

namespace de = platform::dos_error;
namespace ss = squish_status;
using namespace squish;

std::uint16_t SquishBase::ReadMessageHeader(std::uint32_t offset) {
  lastStatus_ = support::ReadExactAt(dataFile_, static_cast<std::int64_t>(offset) + frameHeaderSize_,
                                     currentHeader_.data(), kMessageHeaderSize);
  return lastStatus_;
}

// A frame that is no message frame, or whose lengths do not fit inside it,
// is a damaged base: its header is not loaded. One read takes the frame
// header, the message header and, as a rule, the whole text, which
// BeginText then finds in memory.
std::uint16_t SquishBase::LoadMessageAt(std::size_t at) {
  const IndexRecord& record = index_[at];
  currentOffset_ = record.frameOffset;
  currentId_ = record.messageId;
  aheadValid_ = false;
  // A record whose number no caller can ask for is damage, not the end; so
  // is one that names no frame (a writer's blank record, until it fills it).
  if (currentOffset_ < headerLength_ || !NumberFits(currentId_)) {
    return lastStatus_ = support::RecordDamage(indexFile_.name, static_cast<std::int64_t>(at * kIndexRecordSize),
                                               "the index record names no frame or number", ss::kDamaged);
  }
  // Frames saved one after another end where the next record's frame
  // begins: reading that much takes the whole message and nothing more. A
  // longer text is left to BeginText.
  std::size_t asked = kReadAhead;
  if (at + 1 < Count()) {
    const std::uint32_t next = index_[at + 1].frameOffset;
    if (next > currentOffset_ && next - currentOffset_ >= frameHeaderSize_ + kMessageHeaderSize &&
        next - currentOffset_ <= kReadAhead) {
      asked = next - currentOffset_;
    }
  }
  status::GrowOrStop([&] {
    if (ahead_.size() < kReadAhead) ahead_.resize(kReadAhead);
  });
  aheadAsked_ = asked;
  std::uint32_t done = 0;
  lastStatus_ = support::ReadSomeAt(dataFile_, currentOffset_, ahead_.data(), static_cast<std::uint32_t>(asked), done);
  if (lastStatus_ != de::kOk) return lastStatus_;
  if (done < kFrameHeaderSize) {
    return lastStatus_ = support::RecordDamage(dataFile_.name, currentOffset_, "the file ends inside the frame header",
                                               de::kDiskRead);
  }
  currentFrame_ = DecodeFrameHeader(ahead_.data());
  if (currentFrame_.frameId != kFrameId || currentFrame_.frameType != kMessageFrame ||
      currentFrame_.messageLength < kMessageHeaderSize || currentFrame_.messageLength > currentFrame_.frameLength) {
    return lastStatus_ = support::RecordDamage(dataFile_.name, currentOffset_, "not a message frame", ss::kDamaged);
  }
  aheadDone_ = done;
  if (done >= frameHeaderSize_ + kMessageHeaderSize) {
    std::memcpy(currentHeader_.data(), ahead_.data() + frameHeaderSize_, kMessageHeaderSize);
    aheadValid_ = true;
    return de::kOk;
  }
  // A read that stopped short met the end of the file. A frame header size
  // that reaches past the read (the base header may give any) puts the
  // message header out of its reach: it is read where it lies, and the text
  // by BeginText.
  if (done < asked) return lastStatus_ = de::kDiskRead;
  return ReadMessageHeader(currentOffset_);
}

// Without the lock, the index in memory may be older than the frames: a
// writer may have removed the message since, and reused its frame. A read
// is kept when the base header is still the one the index came with, or
// when the message is still in the index read now; a message no longer
// there was removed (HasDeleted). A frame that fails its checks is asked
// again under the lock, once the writer that may be changing it is done:
// only then is it damage.
std::uint16_t SquishBase::ConfirmUnlocked(std::uint16_t status) {
  bool locked = false;
  if (status == de::kOk) {
    std::array<std::uint8_t, kMaxBaseHeaderSize> now;
    if (support::ReadExactAt(dataFile_, 0, now.data(), headerLength_) != de::kOk ||
        std::memcmp(now.data(), seenHeader_.data(), headerLength_) == 0) {
      return status;
    }
    if (ReloadForReading() != de::kOk) return status;
  } else {
    // The byte lock only waits for that writer: a read repairs nothing and
    // writes nothing, so the header and index are read as they stand.
    if (support::LockRange(dataFile_, 0, 1) != de::kOk) return status;
    locked = true;
    // Under the byte lock no writer is midway: a base header as the index
    // came with proves it current, so a walk over many damaged records does
    // not read the whole index again at each.
    std::array<std::uint8_t, kMaxBaseHeaderSize> now;
    const bool same = support::ReadExactAt(dataFile_, 0, now.data(), headerLength_) == de::kOk &&
                      std::memcmp(now.data(), seenHeader_.data(), headerLength_) == 0;
    if (!same && ReloadForReading() != de::kOk) {
      support::UnlockRange(dataFile_, 0, 1);
      return status;
    }
  }
  const std::size_t end = Count();
  const std::uint32_t id = currentId_, offset = currentOffset_;
  // Where it stood first: an index that did not change keeps the walk where
  // it is, whatever order its numbers are in.
  std::size_t found = end;
  const auto here = static_cast<std::size_t>(position_ - 1);
  if (here < Count() && ((index_[here].messageId == id && index_[here].frameOffset == offset) || !NumberFits(id) ||
                         offset < headerLength_)) {
    // A record that was no message may have been filled in meanwhile.
    found = here;
  } else {
    found = index_.FindIf(end, [id](const IndexRecord& r) { return r.messageId == id; });
  }
  if (found == end) {
    // GoNext goes on with the first message after it.
    position_ = static_cast<std::int64_t>(index_.FindIf(end, [id](const IndexRecord& r) { return r.messageId > id; }));
    removedWhileRead_ = true;
    status = de::kOk;
  } else {
    position_ = static_cast<std::int64_t>(found) + 1;
    if (status != de::kOk || index_[found].frameOffset != offset) status = LoadMessageAt(found);
  }
  if (locked) support::UnlockRange(dataFile_, 0, 1);
  return status;
}

void SquishBase::ReadHeader() {
  const CheckedOnReturn checked(*this);
  lastStatus_ = de::kOk;
  lines_.SetOpen(false);
  headerLoaded_ = false;
  removedWhileRead_ = false;
  currentHeader_.fill(0);
  textDone_ = true;
  ClearText();
  if (position_ < 1 || static_cast<std::size_t>(position_) > Count()) return;
  std::uint16_t status = LoadMessageAt(static_cast<std::size_t>(position_ - 1));
  if (!lock_.Held()) status = ConfirmUnlocked(status);
  if (status != de::kOk || removedWhileRead_) currentHeader_.fill(0);
  lastStatus_ = status;
  headerLoaded_ = status == de::kOk && !removedWhileRead_;
}

void SquishBase::BeginText() {
  const CheckedOnReturn checked(*this);
  if (headerLoaded_) {
    ReadText(currentOffset_);
  } else {
    ResetText();
    ClearText();
  }
}

// Only the bytes actually read are delivered.
std::uint16_t SquishBase::ReadText(std::uint32_t offset) {
  ResetText();
  ClearText();
  const FrameHeader& frame = currentFrame_;
  if (frame.frameId != kFrameId || frame.frameType != kMessageFrame || frame.messageLength < kMessageHeaderSize ||
      frame.messageLength > frame.frameLength || frame.controlLength > frame.messageLength - kMessageHeaderSize) {
    return lastStatus_ = support::RecordDamage(dataFile_.name, offset, "not a message frame", ss::kDamaged);
  }
  const std::size_t lead = frameHeaderSize_ + kMessageHeaderSize;
  const std::uint32_t length = frame.messageLength - kMessageHeaderSize;
  // What the header's read took: the whole text, or all the file holds.
  const bool ahead = aheadValid_ && offset == currentOffset_ && lead <= aheadDone_;
  if (ahead && (length <= aheadDone_ - lead || aheadDone_ < aheadAsked_)) {
    const std::size_t done = std::min<std::size_t>(length, aheadDone_ - lead);
    DeliverText(ahead_.data() + lead, std::min<std::size_t>(frame.controlLength, done), done);
    return de::kOk;
  }
  // A longer text: the control area and the text each up to its zero
  // byte and as far as the file holds them, found in pieces before the
  // room for them is taken, so that what a damaged frame claims (or a
  // sparse file of zeros) costs neither memory nor time.
  const std::int64_t start = static_cast<std::int64_t>(offset) + static_cast<std::int64_t>(lead);
  std::uint32_t controlEnd = 0, textEnd = 0;
  lastStatus_ = RunBeforeZero(start, 0, frame.controlLength, controlEnd);
  if (lastStatus_ == de::kOk) lastStatus_ = RunBeforeZero(start, frame.controlLength, length, textEnd);
  if (lastStatus_ != de::kOk) return lastStatus_;
  std::vector<std::uint8_t> control;
  status::GrowOrStop([&] { control.resize(controlEnd); });
  lastStatus_ = ReadPieces(start, control.data(), controlEnd);
  if (lastStatus_ != de::kOk) return lastStatus_;
  PutControlLines(control.data(), controlEnd);
  const std::size_t lines = text_.size();
  const std::uint32_t textSize = textEnd > frame.controlLength ? textEnd - frame.controlLength : 0;
  status::GrowOrStop([&] { text_.resize(lines + textSize); });
  lastStatus_ = ReadPieces(start + frame.controlLength, text_.data() + lines, textSize);
  if (lastStatus_ != de::kOk) {
    ClearText();
    return lastStatus_;
  }
  textData_ = text_.data();
  textSize_ = text_.size();
  HoldFrom(0);
  return de::kOk;
}

// Where the bytes from `from` on, up to `to`, end: at the first zero byte,
// at `to`, or at the end of the file. Read in pieces of kTextPiece.
std::uint16_t SquishBase::RunBeforeZero(std::int64_t start, std::uint32_t from, std::uint32_t to, std::uint32_t& end) {
  std::vector<std::uint8_t> piece;
  end = from;
  while (end < to) {
    const auto asked = static_cast<std::uint32_t>(std::min<std::uint64_t>(kTextPiece, to - end));
    status::GrowOrStop([&] { piece.resize(asked); });
    std::uint32_t done = 0;
    const std::uint16_t status = support::ReadSomeAt(dataFile_, start + end, piece.data(), asked, done);
    if (status != de::kOk) return status;
    const void* zero = std::memchr(piece.data(), 0, done);
    if (zero != nullptr) {
      end += static_cast<std::uint32_t>(static_cast<const std::uint8_t*>(zero) - piece.data());
      return de::kOk;
    }
    end += done;
    if (done < asked) return de::kOk;  // the end of the file
  }
  return de::kOk;
}

// `count` bytes at `offset`, which RunBeforeZero found there, in pieces.
std::uint16_t SquishBase::ReadPieces(std::int64_t offset, std::uint8_t* bytes, std::uint32_t count) {
  for (std::uint32_t at = 0; at < count;) {
    const auto asked = static_cast<std::uint32_t>(std::min<std::uint64_t>(kTextPiece, count - at));
    std::uint32_t done = 0;
    const std::uint16_t status = support::ReadSomeAt(dataFile_, offset + at, bytes + at, asked, done);
    if (status != de::kOk) return status;
    if (done == 0) return de::kDiskRead;  // cut meanwhile
    at += done;
  }
  return de::kOk;
}

// Control information that another program put ahead of the text (control
// lines joined by ^A, ended by a zero byte) is delivered first, each control
// line a line of its own; then the text up to its zero byte.
void SquishBase::DeliverText(const std::uint8_t* raw, std::size_t control, std::size_t done) {
  if (control == 0) {
    // Nothing to turn into lines: the text is read where the read put it.
    textData_ = raw;
    textSize_ = done;
    HoldFrom(0);
    return;
  }
  status::GrowOrStop([&] { text_.reserve(done + done / 8 + 2); });
  PutControlLines(raw, control);
  text_.insert(text_.end(), raw + control, raw + done);
  textData_ = text_.data();
  textSize_ = text_.size();
  HoldFrom(0);
}

// The control area's lines into text_, each behind its ^A and ended by CR.
void SquishBase::PutControlLines(const std::uint8_t* raw, std::size_t control) {
  std::size_t i = 0;
  while (i < control && raw[i] != 0) {
    if (raw[i] == kKludgeMark) {
      ++i;
      continue;
    }
    text_.push_back(static_cast<std::uint8_t>(kKludgeMark));
    while (i < control && raw[i] != 0 && raw[i] != kKludgeMark) text_.push_back(raw[i++]);
    text_.push_back(static_cast<std::uint8_t>(kCarriageReturn));
  }
}

void SquishBase::ClearText() {
  text_.clear();
  if (text_.capacity() > kReadAhead * 32) std::vector<std::uint8_t>().swap(text_);  // a long text's room goes back
  textData_ = nullptr;
  textSize_ = 0;
  HoldFrom(0);
}

// The text it reads from the start is delivered next.
void SquishBase::ResetText() {
  textDone_ = false;
  lines_.Hold(nullptr, 0, 0);
  lines_.SetOpen(false);
}

// The text is held for the shared line reader from `at` up to its next zero
// byte; once ended, not at all until it is begun again.
void SquishBase::HoldFrom(std::size_t at) {
  std::size_t end = at;
  if (!textDone_ && at < textSize_) {
    const void* zero = std::memchr(textData_ + at, 0, textSize_ - at);
    end = zero != nullptr ? static_cast<std::size_t>(static_cast<const std::uint8_t*>(zero) - textData_) : textSize_;
  }
  lines_.Hold(reinterpret_cast<const char*>(textData_), end, at, true);
}

// A zero byte ends the text.
char SquishBase::NextChar() {
  const std::size_t at = lines_.At();
  if (at < textSize_ && textData_[at] != 0) {
    lines_.SetAt(at + 1);
    return static_cast<char>(textData_[at]);
  }
  textDone_ = true;
  return '\0';
}

// Ended once nothing but the end is left to read.
bool SquishBase::TextEnded() { return textDone_ || lines_.At() >= textSize_ || textData_[lines_.At()] == 0; }

}  // namespace msgbase
