// Reading a JAM message: its header and subfields, its text delivered with
// the control lines in front and the seen-by and path lines behind, and the
// search by receiver.
#include <algorithm>
#include <limits>
#include <new>

#include "msgbase/jam/jam_base.h"
#include "msgbase/kludge.h"
#include "platform/dos_file.h"
#include "platform/runtime_exit.h"
#include "support/byte_layout.h"
#include "support/text.h"

namespace msgbase {

namespace de = platform::dos_error;
using namespace jam;
using support::ByteLength;
using support::ReadSomeAt;
using support::Slice;

namespace {

constexpr std::size_t kAddressLimit = 128;
constexpr std::size_t kKludgeDataLimit = 240;
constexpr std::size_t kSearchLimit = 35;
constexpr std::int64_t kReadBehind = 80;           // bytes kept in front of a refill
constexpr std::size_t kFirstSubfieldBytes = 1024;  // read with the fixed header

std::string_view ViewOf(const std::uint8_t* data, std::size_t length, std::size_t limit) {
  return std::string_view(reinterpret_cast<const char*>(data), std::min(length, limit));
}

// Calls visit(kind, data, length) for every subfield whose head lies within
// the bytes read, with data cut short by the end of them used as far as it
// goes; nothing past the bytes read is touched. visit answers false to stop.
template <typename Visit>
void VisitSubfields(const std::vector<std::uint8_t>& area, Visit visit) {
  const std::size_t read = area.size();
  std::size_t p = 0;
  while (p < read && read - p >= kSubfieldHeadSize) {
    const std::uint8_t* head = area.data() + p;
    const std::size_t length = support::GetU32(head, kSubDataLength);
    const std::size_t start = p + kSubfieldHeadSize;
    const std::size_t available = std::min(length, read - start);
    if (!visit(support::GetU16(head, kSubKind), area.data() + start, available)) return;
    if (length > available) return;
    p = start + length;
  }
}

}  // namespace

// ---- reading -------------------------------------------------------------

// The addresses too: a message without address subfields must not show the
// addresses of the one read before it.
void JamBase::ClearReadFields() {
  lastStatus_ = de::kOk;
  lines_.SetOpen(false);
  fromName_.clear();
  toName_.clear();
  subject_.clear();
  fromAddress_ = NodeAddress{};
  toAddress_ = NodeAddress{};
  toAddressText_.pending = fromAddressText_.pending = false;
  kludgeText_.clear();
  trailerLines_.clear();
  pathLines_.clear();
  trailer_.clear();
  trailerSettled_ = true;
}

// The fixed part and every subfield byte the file holds for it; fewer
// subfield bytes near the end of the file are no error. A fixed part that
// is not all there is no header: written back, it would land past the end
// of the file and grow it by whatever a damaged index record says. Nor is
// one without its signature (zeros of a hole, or a record that wrapped):
// it would show as a message numbered 0 of 1970.
std::uint16_t JamBase::LoadHeaderAt(std::uint32_t offset) {
  header_.fill(0);
  subfields_.clear();
  // The fixed part and the first subfield bytes in one read; most headers
  // need no second, nor the file's size.
  std::array<std::uint8_t, kMessageHeaderSize + kFirstSubfieldBytes> first;  // only the bytes read are used
  std::uint32_t done = 0;
  std::uint16_t status = ReadSomeAt(headerFile_, offset, first.data(), first.size(), done);
  if (status == de::kOk &&
      (done < kMessageHeaderSize || !std::equal(kSignature.begin(), kSignature.end(), first.begin()))) {
    status = support::RecordDamage(headerFile_.name, offset, "no message header there", status::kHeaderNotLoaded);
  }
  if (status != de::kOk) return status;
  std::copy(first.begin(), first.begin() + kMessageHeaderSize, header_.begin());
  const std::uint32_t stated = HeaderField(kMsgSubfieldBytes);
  // What the first read brought of the subfields; a read that stopped short
  // found the end of the file.
  const std::uint32_t had = std::min<std::uint32_t>(done - kMessageHeaderSize, stated);
  std::uint32_t wanted = had;
  if (had < stated && done == first.size()) {
    // The area is held to the bytes the file has, whatever the header says.
    std::int64_t length = 0;
    status = ByteLength(headerFile_, length);
    if (status != de::kOk) {
      header_.fill(0);
      return status;
    }
    const std::int64_t available =
        std::max<std::int64_t>(length - offset - static_cast<std::int64_t>(kMessageHeaderSize), had);
    wanted = static_cast<std::uint32_t>(std::min<std::int64_t>(stated, available));
  }
  status::GrowOrStop([&] { subfields_.resize(wanted); });
  std::copy(first.begin() + kMessageHeaderSize, first.begin() + kMessageHeaderSize + had, subfields_.begin());
  if (had == wanted) return de::kOk;
  status = ReadSomeAt(headerFile_, static_cast<std::int64_t>(offset) + kMessageHeaderSize + had,
                      subfields_.data() + had, wanted - had, done);
  subfields_.resize(status == de::kOk ? had + done : 0);
  return status;
}

void JamBase::AppendKludgeLine(std::string& to, KludgeWord word, const std::uint8_t* data, std::size_t length) {
  msgbase::AppendKludgeLine(to, word, ViewOf(data, length, kKludgeDataLimit));
  to += kCarriageReturn;
}

// Seen-by lines are text, as the message carries them between systems: no
// ^A in front.
void JamBase::AppendSeenByLine(const std::uint8_t* data, std::size_t length) {
  const std::size_t at = trailerLines_.size();
  AppendKludgeLine(trailerLines_, KludgeWord::kSeenBy, data, length);
  trailerLines_.erase(at, 1);
}

void JamBase::TakeSubfield(std::uint16_t kind, const std::uint8_t* data, std::size_t length) {
  switch (kind) {
    case kSubOriginAddress:
      fromAddressText_.text.assign(reinterpret_cast<const char*>(data), std::min(length, kAddressLimit));
      fromAddressText_.pending = true;
      break;
    case kSubDestinationAddress:
      toAddressText_.text.assign(reinterpret_cast<const char*>(data), std::min(length, kAddressLimit));
      toAddressText_.pending = true;
      break;
    case kSubSenderName:
      fromName_ = ViewOf(data, length, kNameLimit);
      break;
    case kSubReceiverName:
      toName_ = ViewOf(data, length, kNameLimit);
      break;
    case kSubMsgId:
      AppendKludgeLine(kludgeText_, KludgeWord::kMsgId, data, length);
      break;
    case kSubReplyId:
      AppendKludgeLine(kludgeText_, KludgeWord::kReply, data, length);
      break;
    case kSubSubject:
      subject_ = ViewOf(data, length, kSubjectLimit);
      break;
    case kSubPid:
      AppendKludgeLine(kludgeText_, KludgeWord::kPid, data, length);
      break;
    case kSubVia:
      AppendKludgeLine(kludgeText_, KludgeWord::kVia, data, length);
      break;
    case kSubAttachedFile:
      if (HasFileAttached()) subject_ = ViewOf(data, length, kSubjectLimit);
      break;
    case kSubRequestedFile:
      if (HasFileRequest()) subject_ = ViewOf(data, length, kSubjectLimit);
      break;
    case kSubOtherKludge:
      AppendKludgeLine(kludgeText_, KludgeWord::kOther, data, length);
      break;
    case kSubSeenBy:
      AppendSeenByLine(data, length);
      break;
    case kSubPath:
      AppendKludgeLine(pathLines_, KludgeWord::kPath, data, length);
      break;
    case kSubFlags:
      AppendKludgeLine(kludgeText_, KludgeWord::kFlags, data, length);
      break;
    case kSubTzutc:
      AppendKludgeLine(kludgeText_, KludgeWord::kTzutc, data, length);
      break;
    default:
      break;
  }
}

// The seen-by lines and then the path lines follow the text, where a
// message carries them between systems; the rest lead.
void JamBase::WalkSubfields() {
  VisitSubfields(subfields_, [this](std::uint16_t kind, const std::uint8_t* data, std::size_t length) {
    TakeSubfield(kind, data, length);
    return true;
  });
  trailerLines_ += pathLines_;
  pathLines_.clear();
}

// The text buffer is kept for a message whose index record was known before
// the buffer was filled: a body's bytes never change once its header and
// index record are written (text goes first), so the buffer holds them as
// they are. A message added since may stand for bytes the buffer read
// before they were final: it is filled anew.
void JamBase::KeepTextBufferFor(std::int32_t number) {
  if (number > bufferHighest_) bufferFill_ = 0;
}

void JamBase::ReadHeader() {
  const CheckedOnReturn checked(*this);
  ClearReadFields();
  headerStatus_ = status::kHeaderNotLoaded;  // until a header of the current message is loaded
  if (!OnMessage()) {
    bufferFill_ = 0;
    return;
  }
  IndexRecord record;
  lastStatus_ = LocateCurrent(record);
  if (lastStatus_ == de::kOk)
    lastStatus_ = record.IsLive() ? LoadHeaderAt(record.headerOffset) : status::kHeaderNotLoaded;
  if (lastStatus_ != de::kOk) bufferFill_ = 0;
  KeepTextBufferFor(currentNumber_);
  headerStatus_ = lastStatus_;
  loadedNumber_ = currentNumber_;
  loadedOffset_ = record.headerOffset;
  if (lastStatus_ != de::kOk) return;
  datesFrom_ = DatesFrom::kWritten;
  pendingTime_ = HeaderField(kMsgWrittenTime);
  WalkSubfields();
}

// The end is held to what ".JDT" holds, so a hostile length cannot make the
// reader walk gigabytes of nothing. The size is asked again only for a body
// that ends past the size last seen: a text file only grows between the
// rare cut-backs of failed saves, and a body held to an earlier size still
// ends within what the file once held.
void JamBase::BeginText() {
  const CheckedOnReturn checked(*this);
  lines_.SetOpen(false);
  const std::int64_t offset = HeaderField(kMsgTextOffset);
  const std::int64_t end = offset + HeaderField(kMsgTextLength);
  if (end > textFileLength_) {
    std::int64_t length = 0;
    ByteLength(textFile_, length);
    textFileLength_ = length;
  }
  textEnd_ = std::min<std::int64_t>(end, textFileLength_) - 1;
  textPos_ = kludgeText_.empty() ? offset : -static_cast<std::int64_t>(kludgeText_.size());
  trailerStart_ = std::max(offset, textEnd_ + 1);
  trailer_.clear();
  trailerSettled_ = trailerLines_.empty();
}

// The lines behind the text start on a line of their own: a text whose last
// line is open gets a CR in front of them.
void JamBase::SettleTrailer() {
  if (trailerSettled_) return;
  trailerSettled_ = true;
  const std::int64_t offset = HeaderField(kMsgTextOffset);
  bool lineEnded = textEnd_ < offset;
  for (std::int64_t at = textEnd_; !lineEnded && at >= offset && at + 2 > textEnd_; --at) {
    char c = 0;
    if (at >= bufferStart_ && at < bufferStart_ + bufferFill_) {
      c = static_cast<char>(textBuffer_[static_cast<std::size_t>(at - bufferStart_)]);
    } else {
      std::uint32_t done = 0;
      if (ReadSomeAt(textFile_, at, &c, 1, done) != de::kOk || done != 1) break;
    }
    if (c != kLineFeed) {
      lineEnded = c == kCarriageReturn;
      break;
    }
  }
  if (!lineEnded) trailer_ += kCarriageReturn;
  trailer_ += trailerLines_;
}

bool JamBase::InTrailer() {
  if (textPos_ < trailerStart_) return false;
  SettleTrailer();
  return textPos_ - trailerStart_ < static_cast<std::int64_t>(trailer_.size());
}

bool JamBase::InTextBuffer() const { return textPos_ >= bufferStart_ && textPos_ < bufferStart_ + bufferFill_; }

void JamBase::FillTextBuffer() {
  bufferStart_ = std::max<std::int64_t>(textPos_ - kReadBehind, 0);
  std::uint32_t done = 0;
  // The highest number known before this read: every message up to it has
  // bytes this read sees as they stay.
  bufferHighest_ = indexLength_ >= 0 ? HighestOf(indexLength_) : -1;
  lastStatus_ = ReadSomeAt(textFile_, bufferStart_, textBuffer_.get(), kReadBufferSize + 1, done);
  bufferFill_ = done;
}

// The body bytes from the read position that the buffer holds, up to the
// end of the text; before them, the rest of the kludge lines.
std::size_t JamBase::TextRun(const char*& run, std::int64_t& mark) {
  if (textPos_ < 0) {
    const std::int64_t at = static_cast<std::int64_t>(kludgeText_.size()) + textPos_;
    if (at < 0) return 0;
    run = kludgeText_.data() + at;
    mark = textPos_;
    return static_cast<std::size_t>(-textPos_);
  }
  if (textPos_ >= trailerStart_) {
    if (!InTrailer()) return 0;
    const auto at = static_cast<std::size_t>(textPos_ - trailerStart_);
    run = trailer_.data() + at;
    mark = textPos_;
    return trailer_.size() - at;
  }
  if (TextEnded()) return 0;
  if (!InTextBuffer()) {
    // A hole of a sparse ".JDT" reads as NULs, which no line keeps: the run
    // starts at the next byte stored, so a hole costs no reading.
    const std::int64_t stored = support::DataFrom(textFile_, textPos_);
    if (stored > textPos_) {
      textPos_ = std::min(stored, textEnd_ + 1);
      return TextRun(run, mark);
    }
    FillTextBuffer();
  }
  if (!InTextBuffer()) return 0;
  const std::int64_t end = std::min<std::int64_t>(bufferStart_ + bufferFill_, textEnd_ + 1);
  run = reinterpret_cast<const char*>(textBuffer_.get() + (textPos_ - bufferStart_));
  mark = textPos_;
  return static_cast<std::size_t>(end - textPos_);
}

char JamBase::NextChar() {
  if (textPos_ < 0) {
    const std::int64_t at = static_cast<std::int64_t>(kludgeText_.size()) + textPos_;
    char ch = at >= 0 ? kludgeText_[static_cast<std::size_t>(at)] : '\0';
    if (++textPos_ == 0) textPos_ = HeaderField(kMsgTextOffset);
    return ch;
  }
  if (textPos_ >= trailerStart_)
    return InTrailer() ? trailer_[static_cast<std::size_t>(textPos_++ - trailerStart_)] : '\0';
  if (!InTextBuffer()) FillTextBuffer();
  const std::int64_t at = textPos_ - bufferStart_;
  ++textPos_;
  return at < bufferFill_ ? static_cast<char>(textBuffer_[static_cast<std::size_t>(at)]) : '\0';
}

bool JamBase::TextEnded() {
  const CheckedOnReturn checked(*this);
  if (textPos_ < 0) return false;
  if (textPos_ >= trailerStart_) return !InTrailer();
  return !(textPos_ >= static_cast<std::int64_t>(HeaderField(kMsgTextOffset)) && textPos_ <= textEnd_);
}

std::int64_t JamBase::LineMark() { return textPos_; }
// The end of the kludge lines is the start of the body.
void JamBase::ReturnToMark(std::int64_t mark) {
  const CheckedOnReturn checked(*this);
  textPos_ = mark == 0 && textPos_ < 0 ? static_cast<std::int64_t>(HeaderField(kMsgTextOffset)) : mark;
}

// ---- search ----------------------------------------------------------------

void JamBase::FirstAddressedTo(const std::string& name, const std::string& alias) {
  const CheckedOnReturn checked(*this);
  searchName_ = Slice(name, 0, kSearchLimit);
  searchAlias_ = Slice(alias, 0, kSearchLimit);
  searchCrc_ = JamNameCrc(name);
  aliasCrc_ = JamNameCrc(alias);
  currentNumber_ = static_cast<std::int32_t>(static_cast<std::int64_t>(BaseNumber()) - 1);
  NextAddressedTo();
}

// Removed records are passed by (their all-ones checksum is also that of an
// empty name). A header that does not load stops the search on it, its
// status in LastStatus, so that the caller tells it and goes on from there;
// a failed index read ends the search off every message.
void JamBase::NextAddressedTo() {
  const CheckedOnReturn checked(*this);
  lastStatus_ = de::kOk;
  const std::string name = support::UpperText(searchName_);
  const std::string alias = support::UpperText(searchAlias_);
  for (;;) {
    if (!StepOn()) return;
    std::uint16_t ignored = 0;
    const std::int32_t highest = HighestReaching(currentNumber_, ignored);
    if (currentNumber_ > highest) return;
    IndexRecord record;
    lastStatus_ = LocateCurrent(record);
    if (lastStatus_ != de::kOk) {
      headerStatus_ = lastStatus_;
      currentNumber_ = highest;
      StepOn();
      return;
    }
    if (!record.IsLive()) continue;
    if (record.receiverCrc != searchCrc_ && record.receiverCrc != aliasCrc_) continue;
    lastStatus_ = LoadHeaderAt(record.headerOffset);
    headerStatus_ = lastStatus_;
    loadedNumber_ = currentNumber_;
    loadedOffset_ = record.headerOffset;
    KeepTextBufferFor(currentNumber_);
    if (lastStatus_ != de::kOk) return;
    if (HasReceived()) continue;
    bool matched = false;
    VisitSubfields(subfields_, [&](std::uint16_t kind, const std::uint8_t* data, std::size_t length) {
      if (kind != kSubReceiverName) return true;
      toName_ = ViewOf(data, length, kNameLimit);
      const std::string upper = support::UpperText(toName_);
      matched = upper == name || upper == alias;
      return !matched;
    });
    if (matched) return;
  }
}

}  // namespace msgbase
