// The message side of a Squish base: header fields, positioning through the
// index, building and saving messages into reused or new frames, trimming
// to the base's limit, header updates, removal and the receiver search.
// Reading a message is in squish_read.cpp.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "msgbase/kludge.h"
#include "msgbase/squish/squish_base.h"
#include "platform/dos_file.h"
#include "platform/runtime_exit.h"
#include "support/byte_layout.h"
#include "support/dates.h"
#include "support/text.h"

namespace msgbase {

namespace de = platform::dos_error;
namespace ss = squish_status;
using namespace squish;
using support::GetU16;
using support::GetU32;
using support::PutU16;
using support::PutU32;
using support::Slice;

namespace {

constexpr std::size_t kSearchLimit = 35;

// Two digits of a date or time text; a part that is not a number is 0.
std::uint16_t TextPart(std::string_view text, std::size_t from) {
  return static_cast<std::uint16_t>(support::TextToNumber(Slice(text, from, 2)));
}

NodeAddress AddressAt(const std::uint8_t* p, std::size_t offset) {
  return {GetU16(p, offset), GetU16(p, offset + 2), GetU16(p, offset + 4), GetU16(p, offset + 6)};
}

void PutAddress(std::uint8_t* p, std::size_t offset, const NodeAddress& address) {
  PutU16(p, offset, address.zone);
  PutU16(p, offset + 2, address.net);
  PutU16(p, offset + 4, address.node);
  PutU16(p, offset + 6, address.point);
}

// A stored date: the DOS date word first, then the time word.
std::uint32_t PackedAt(const std::uint8_t* p, std::size_t offset) {
  return (static_cast<std::uint32_t>(GetU16(p, offset)) << 16) | GetU16(p, offset + 2);
}

void PutPacked(std::uint8_t* p, std::size_t offset, std::uint32_t packed) {
  PutU16(p, offset, static_cast<std::uint16_t>(packed >> 16));
  PutU16(p, offset + 2, static_cast<std::uint16_t>(packed));
}

}  // namespace

// ---- header fields -----------------------------------------------------------

std::uint32_t SquishBase::Attributes() const { return GetU32(currentHeader_.data(), kMhAttributes); }
bool SquishBase::HasAttribute(std::uint32_t bit) const { return (Attributes() & bit) != 0; }

void SquishBase::ChangeAttributes(bool on, std::uint32_t bits) {
  PutU32(currentHeader_.data(), kMhAttributes, on ? (Attributes() | bits) : (Attributes() & ~bits));
}

void SquishBase::SetToAddress(const NodeAddress& address) { PutAddress(currentHeader_.data(), kMhDest, address); }
void SquishBase::SetFromAddress(const NodeAddress& address) { PutAddress(currentHeader_.data(), kMhOrigin, address); }
// 35 characters and the closing zero fill the field.
void SquishBase::SetFromName(const std::string& name) {
  support::TextToField(name, kNameFieldSize, currentHeader_.data() + kMhFrom);
}
void SquishBase::SetToName(const std::string& name) {
  support::TextToField(name, kNameFieldSize, currentHeader_.data() + kMhTo);
}
void SquishBase::SetSubject(const std::string& text) {
  support::TextToField(text, 72, currentHeader_.data() + kMhSubject);
}
void SquishBase::SetRepliesTo(std::int32_t number) {
  PutU32(currentHeader_.data(), kMhRepliesTo, static_cast<std::uint32_t>(number));
}
void SquishBase::SetFirstReply(std::int32_t number) {
  PutU32(currentHeader_.data(), kMhReplyIds, static_cast<std::uint32_t>(number));
}
void SquishBase::SetDateText(const std::string& date) { dateText_ = Slice(date, 0, 8); }
void SquishBase::SetTimeText(const std::string& time) { timeText_ = Slice(time, 0, 8); }
void SquishBase::SetMailKind(std::uint8_t) {}

void SquishBase::MarkLocal(bool on) { ChangeAttributes(on, kAttrLocal); }
void SquishBase::MarkReceived(bool on) { ChangeAttributes(on, kAttrReceived); }
void SquishBase::MarkPrivate(bool on) { ChangeAttributes(on, kAttrPrivate); }
void SquishBase::MarkCrash(bool on) { ChangeAttributes(on, kAttrCrash); }
void SquishBase::MarkKillSent(bool on) { ChangeAttributes(on, kAttrKillSent); }
void SquishBase::MarkSent(bool on) { ChangeAttributes(on, kAttrSent); }
void SquishBase::MarkFileAttached(bool on) { ChangeAttributes(on, kAttrFileAttached); }
void SquishBase::MarkReceiptRequest(bool on) { ChangeAttributes(on, kAttrReceiptRequest); }
void SquishBase::MarkConfirmRequest(bool on) { ChangeAttributes(on, kAttrConfirmRequest); }
void SquishBase::MarkReturnReceipt(bool on) { ChangeAttributes(on, kAttrReturnReceipt); }
void SquishBase::MarkFileRequest(bool on) { ChangeAttributes(on, kAttrFileRequest); }
void SquishBase::MarkEchoPending(bool on) { ChangeAttributes(!on, kAttrScanned); }

bool SquishBase::HasLocal() { return HasAttribute(kAttrLocal); }
bool SquishBase::HasCrash() { return HasAttribute(kAttrCrash); }
bool SquishBase::HasKillSent() { return HasAttribute(kAttrKillSent); }
bool SquishBase::HasSent() { return HasAttribute(kAttrSent); }
bool SquishBase::HasFileAttached() { return HasAttribute(kAttrFileAttached); }
bool SquishBase::HasReceiptRequest() { return HasAttribute(kAttrReceiptRequest); }
bool SquishBase::HasConfirmRequest() { return HasAttribute(kAttrConfirmRequest); }
bool SquishBase::HasReturnReceipt() { return HasAttribute(kAttrReturnReceipt); }
bool SquishBase::HasFileRequest() { return HasAttribute(kAttrFileRequest); }
bool SquishBase::HasReceived() { return HasAttribute(kAttrReceived); }
bool SquishBase::HasPrivate() { return HasAttribute(kAttrPrivate); }
bool SquishBase::HasDeleted() { return removedWhileRead_; }
bool SquishBase::HasEchoPending() { return !HasAttribute(kAttrScanned); }

std::string SquishBase::GetFromName() { return support::TextFromField(currentHeader_.data() + kMhFrom, 35); }
std::string SquishBase::GetToName() { return support::TextFromField(currentHeader_.data() + kMhTo, 35); }
std::string SquishBase::GetSubject() { return support::TextFromField(currentHeader_.data() + kMhSubject, 72); }

// A header that was not loaded has no date: its zeros are no day.
std::string SquishBase::GetDateText() {
  const CheckedOnReturn checked(*this);
  return headerLoaded_ ? support::DosDateText(PackedAt(currentHeader_.data(), kMhWrittenDate)) : std::string();
}

// Hours and minutes, as every back-end answers them.
std::string SquishBase::GetTimeText() {
  const CheckedOnReturn checked(*this);
  return headerLoaded_ ? Slice(support::DosTimeText(PackedAt(currentHeader_.data(), kMhWrittenDate)), 0, 5)
                       : std::string();
}

std::int32_t SquishBase::GetRepliesTo() {
  return static_cast<std::int32_t>(GetU32(currentHeader_.data(), kMhRepliesTo));
}
std::int32_t SquishBase::GetFirstReply() {
  return static_cast<std::int32_t>(GetU32(currentHeader_.data(), kMhReplyIds));
}
void SquishBase::GetFromAddress(NodeAddress& address) { address = AddressAt(currentHeader_.data(), kMhOrigin); }
void SquishBase::GetToAddress(NodeAddress& address) { address = AddressAt(currentHeader_.data(), kMhDest); }
std::uint16_t SquishBase::GetBoardNumber() { return 0; }

// The bytes of text the frame holds after its control information.
std::int32_t SquishBase::GetTextLength() {
  const CheckedOnReturn checked(*this);
  if (!headerLoaded_) return 0;
  const std::int64_t length = static_cast<std::int64_t>(currentFrame_.messageLength) -
                              static_cast<std::int64_t>(kMessageHeaderSize) - currentFrame_.controlLength;
  return static_cast<std::int32_t>(std::clamp<std::int64_t>(length, 0, std::numeric_limits<std::int32_t>::max()));
}

std::int32_t SquishBase::GetTextOffset() { return static_cast<std::int32_t>(lines_.At()); }
void SquishBase::SetTextOffset(std::int32_t offset) { HoldFrom(static_cast<std::size_t>(std::max(offset, 0))); }

// ---- positioning ---------------------------------------------------------------

// A record whose number does not fit answers 0: the walk stands on it (and
// goes on past it), but it is no message a number reaches.
std::int32_t SquishBase::GetNumber() {
  const CheckedOnReturn checked(*this);
  if (!OnMessage()) return -1;
  const std::uint32_t id = index_[static_cast<std::size_t>(position_ - 1)].messageId;
  return NumberFits(id) ? static_cast<std::int32_t>(id) : 0;
}

bool SquishBase::OnMessage() { return position_ >= 1 && static_cast<std::size_t>(position_) <= Count(); }
std::int32_t SquishBase::GetPlace() { return GetNumber(); }
void SquishBase::SetPlace(std::int32_t place) { GoToNumber(place); }
std::int32_t SquishBase::GetOrdinal() { return static_cast<std::int32_t>(position_); }

void SquishBase::GoNext() {
  const CheckedOnReturn checked(*this);
  EnsureIndex();
  if (static_cast<std::size_t>(std::max<std::int64_t>(position_, 0)) <= Count()) ++position_;
}

void SquishBase::GoPrevious() { position_ = position_ <= 1 ? 0 : position_ - 1; }

// Without the lock, the header and the index are read again, so that
// messages other programs saved are seen; under this object's lock the
// memory copies are the current ones, the batch's own changes included.
std::uint16_t SquishBase::ReloadForReading() {
  if (lock_.Held()) return LockedIndex(false);
  std::uint16_t status = ReadBaseHeader();
  if (status == de::kOk) status = LoadIndex();
  return status;
}

// From the lowest number or below, the walk starts at the first record
// whatever the numbers, so that it reaches every record in stored order.
// Else the first usable number at least `number`; where the numbers do not
// ascend, the record of that very number when there is one.
void SquishBase::GoToNumber(std::int32_t number) {
  const CheckedOnReturn checked(*this);
  position_ = 1;
  ReloadForReading();
  if (number <= GetLowestNumber()) return;
  const auto wanted = static_cast<std::uint32_t>(number);
  const std::size_t count = Count();
  std::size_t at =
      index_.FindIf(count, [wanted](const IndexRecord& r) { return NumberFits(r.messageId) && r.messageId >= wanted; });
  if (at < count && index_[at].messageId != wanted && !index_.Ascending()) {
    const std::size_t exact = index_.FindIf(count, [wanted](const IndexRecord& r) { return r.messageId == wanted; });
    if (exact < count) at = exact;
  }
  position_ = static_cast<std::int64_t>(at) + 1;
}

// ---- building and saving ---------------------------------------------------------

void SquishBase::NewMessage() {
  const CheckedOnReturn checked(*this);
  aheadValid_ = false;
  currentHeader_.fill(0);
  removedWhileRead_ = false;
  currentFrame_ = FrameHeader{};
  headerLoaded_ = false;
  body_.Start(platform::DirectoryPart(basePath_));
  control_.clear();
  zeroPut_ = false;
  dateText_.clear();
  timeText_.clear();
  ClearText();
}

void SquishBase::PutChar(char ch) { PutString(std::string(1, ch)); }

// Control lines go to the frame's control area, where other Squish writers
// keep them and reply linkers look for them; the lines that trail a text
// (SEEN-BY, PATH, Via) stay in it, in the order put. A line keeps its bytes
// but those that would end it early there (NUL, CR, LF); one that no longer
// fits the area whole is dropped.
void SquishBase::PutKludge(const std::string& line) {
  const CheckedOnReturn checked(*this);
  const KludgeWord word = ParseKludge(line).word;
  if (word == KludgeWord::kSeenBy || word == KludgeWord::kPath || word == KludgeWord::kVia) {
    PutLine(line);
    return;
  }
  std::string kept(1, kKludgeMark);
  for (std::size_t i = line.empty() || line[0] != kKludgeMark ? 0 : 1; i < line.size(); ++i) {
    if (line[i] != '\0' && line[i] != kCarriageReturn && line[i] != '\n') kept += line[i];
  }
  if (kept.size() == 1 || control_.size() + kept.size() >= kTextBufferSize) return;
  control_ += kept;
}

// The control area as stored: its lines and a closing zero, or nothing.
std::uint32_t SquishBase::ControlSize() const {
  return control_.empty() ? 0 : static_cast<std::uint32_t>(control_.size() + 1);
}

void SquishBase::PutString(const std::string& text) {
  const CheckedOnReturn checked(*this);
  const bool spoiled = body_.Status() != de::kOk;
  body_.Put(std::string_view(text));
  if (!spoiled && body_.Status() != de::kOk) lastStatus_ = body_.Status();
}

std::uint16_t SquishBase::WriteMessageHeader(std::uint32_t offset) {
  return lastStatus_ = Put(dataFile_, static_cast<std::int64_t>(offset) + frameHeaderSize_, currentHeader_.data(),
                           kMessageHeaderSize);
}

// The control area, then the text.
std::uint16_t SquishBase::WriteText(std::uint32_t offset) {
  const std::int64_t at = static_cast<std::int64_t>(offset) + frameHeaderSize_ + kMessageHeaderSize;
  std::uint16_t status = change_.Keep(dataFile_, at, static_cast<std::uint32_t>(ControlSize() + body_.Size()), nullptr);
  if (status == de::kOk) {
    status = body_.WriteTo(dataFile_, at, std::string_view(control_.c_str(), ControlSize()));
    change_.lengths.Wrote(dataFile_, at + ControlSize() + body_.Size(), status == de::kOk);
  }
  return lastStatus_ = status;
}

// The frame of a new message: a free frame longer than it needs, or a new
// one at the end; chained after the last message frame. `deferred` asks
// for a batch save (the caller holds the lock) and tells whether it is one:
// a new frame then points on at its own end, so that the next save of the
// batch, made there, need not write the link again; a reused frame is
// written as any save is, after what the batch owes.
std::uint16_t SquishBase::SaveFrame(std::uint32_t& offset, FrameHeader& frame, bool& deferred) {
  const std::int64_t need64 = StoredLength();
  if (need64 > static_cast<std::int64_t>(std::numeric_limits<std::uint32_t>::max()) -
                   2 * static_cast<std::int64_t>(kMaxBaseHeaderSize)) {
    return ss::kDamaged;
  }
  const auto need = static_cast<std::uint32_t>(need64);
  std::uint32_t length = need;
  std::uint16_t status = FindFreeFrame(length, offset);
  if (status != de::kOk) return status;
  deferred = deferred && length == 0;
  const std::uint32_t last = Field(kBhLastFrame);
  FrameHeader lastFrame;
  if (last != 0 && change_.lengths.Holding() && last == savedFrameAt_) {
    lastFrame = savedFrame_;  // this object's last save, under this lock
  } else if (last != 0) {
    status = ReadCheckedFrame(last, lastFrame, kMessageFrame);
    // The batch's last frame points on at its own end.
    const bool predicted = last == predictedAt_ && lastFrame.nextFrame == static_cast<std::uint64_t>(last) +
                                                                              frameHeaderSize_ + lastFrame.frameLength;
    if (status == de::kOk && lastFrame.nextFrame != 0 && !predicted) status = ss::kDamaged;
    if (status != de::kOk) return status;
  }
  if (length == 0) {
    // A new frame may not overlap the base header or the last frame.
    const std::int64_t lastEnd =
        last == 0 ? 0 : static_cast<std::int64_t>(last) + frameHeaderSize_ + lastFrame.frameLength;
    const std::int64_t end = static_cast<std::int64_t>(offset) + frameHeaderSize_ + need;
    if (offset < headerLength_ || offset < lastEnd || end > std::numeric_limits<std::uint32_t>::max())
      return ss::kDamaged;
    SetField(kBhEndOfFrames, static_cast<std::uint32_t>(end));
  }
  const std::uint32_t next = deferred ? Field(kBhEndOfFrames) : 0;
  frame = FrameHeader{kFrameId, next, last, length == 0 ? need : length, need, ControlSize(), kMessageFrame, 0};
  if (frameHeaderSize_ == kFrameHeaderSize) {
    // The frame header, the message header, the control area and the text
    // in one write.
    std::string lead(kFrameHeaderSize + kMessageHeaderSize, '\0');
    lead.append(control_.c_str(), ControlSize());
    auto* bytes = reinterpret_cast<std::uint8_t*>(lead.data());
    EncodeFrameHeader(frame, bytes);
    std::copy(currentHeader_.begin(), currentHeader_.end(), bytes + kFrameHeaderSize);
    status = change_.Keep(dataFile_, offset,
                          static_cast<std::uint32_t>(lead.size() + static_cast<std::size_t>(body_.Size())), nullptr);
    if (status == de::kOk) {
      status = body_.WriteTo(dataFile_, offset, lead);
      change_.lengths.Wrote(dataFile_,
                            static_cast<std::int64_t>(offset) + static_cast<std::int64_t>(lead.size()) + body_.Size(),
                            status == de::kOk);
    }
    lastStatus_ = status;
  } else {
    status = WriteFrameHeader(offset, frame);
    if (status == de::kOk) status = WriteMessageHeader(offset);
    if (status == de::kOk) status = WriteText(offset);
  }
  if (status == de::kOk && last != 0 && lastFrame.nextFrame != offset) {
    FrameHeader changed = lastFrame;
    changed.nextFrame = offset;
    status = PutFrameHeader(last, changed, &lastFrame);
  }
  if (status != de::kOk) return status;
  if (last == 0) SetField(kBhFirstFrame, offset);
  SetField(kBhLastFrame, offset);
  savedFrameAt_ = offset;
  savedFrame_ = frame;
  return de::kOk;
}

// Above NextId - 1 and above every usable number the index holds: a damaged
// NextId (0, or below a number in use) gives no number twice and never 0;
// 0 when no number fits the signed range.
std::uint32_t SquishBase::NumberForSave() const {
  const std::uint64_t id = std::max<std::uint64_t>(Field(kBhNextId), static_cast<std::uint64_t>(index_.Highest()) + 1);
  return id <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()) ? static_cast<std::uint32_t>(id)
                                                                                    : 0;
}

// The dates come from the texts set for it; the text ends with a zero byte.
// Every write is checked and a failure puts back what was written; the
// message then stays built, for a later try.
std::uint16_t SquishBase::SaveMessage() {
  const CheckedOnReturn checked(*this);
  if (body_.Status() != de::kOk) {
    lastStatus_ = body_.Status();
    return status::kTempFileFailed;
  }
  if (!zeroPut_) {
    PutChar('\0');
    zeroPut_ = true;
  }
  // A batch of saves mostly carries one date: its texts are made once.
  if (!writtenKnown_ || dateText_ != writtenDate_ || timeText_ != writtenTime_) {
    support::CalendarTime written;
    written.month = TextPart(dateText_, 0);
    written.day = TextPart(dateText_, 3);
    const std::uint16_t year = TextPart(dateText_, 6);
    written.year = static_cast<std::uint16_t>(year <= 79 ? 2000 + year : 1900 + year);
    written.hour = TextPart(timeText_, 0);
    written.minute = TextPart(timeText_, 3);
    writtenFts_ = support::FormatCalendar(written, "DD NNN YY  ") + Slice(timeText_, 0, 5) + ":00";
    writtenPacked_ = support::CalendarToDosTime(written);
    writtenDate_ = dateText_;
    writtenTime_ = timeText_;
    writtenKnown_ = true;
  }
  support::TextToField(writtenFts_, kFtsDateSize, currentHeader_.data() + kMhFtsDate);
  PutPacked(currentHeader_.data(), kMhWrittenDate, writtenPacked_);
  PutPacked(currentHeader_.data(), kMhArrivedDate, support::CurrentDosTime());

  ChangeScope scope(change_);
  if (!scope.Locked()) return lastStatus_ = lockStatus_;
  const bool callerHolds = !scope.TookLock();
  std::uint16_t status = LockedIndex(false);
  // A number past the signed range is one no walk or query reaches.
  const std::uint32_t id = NumberForSave();
  if (status == de::kOk && id == 0) status = ss::kDamaged;
  // A damaged NextId is mended first, so that the marks of a save cut short
  // (its record carries NextId) are what the next lock holder looks for.
  if (status == de::kOk && id != Field(kBhNextId)) {
    status = SettleBatch();
    SetField(kBhNextId, id);
    if (status == de::kOk) status = WriteBaseHeader();
  }
  // Removals of this batch go to the index first: the save may take the
  // frame of one, which the old records still name.
  if (status == de::kOk && indexState_.dirtyFrom != kNone) status = SaveIndex();
  // What a batch owes goes before a free frame is taken.
  if (status == de::kOk && batchOwed_ &&
      FreeFrameFits(static_cast<std::uint32_t>(
          std::min<std::int64_t>(StoredLength(), std::numeric_limits<std::uint32_t>::max())))) {
    status = SettleBatch();
  }
  if (status == de::kOk) status = OpenJournal(scope);
  if (status != de::kOk) return lastStatus_ = status;
  scope.KeepValue(header_);
  const std::size_t before = index_.size();
  scope.OnPutBack([this, before] { index_.resize(before); });
  std::uint32_t offset = 0;
  FrameHeader frame;
  // Under the caller's lock a save into a new frame is done once its index
  // record is written: the next lock holder completes the header of such
  // records (RepairCutBatch), and UnlockBase writes it.
  bool deferred = callerHolds;
  status = SaveFrame(offset, frame, deferred);
  if (status == de::kOk) {
    status::GrowOrStop([&] { index_.push_back({offset, id, SquishNameHash(GetToName())}); });
    SetField(kBhMessageCount, MessageCount() + 1);
    SetField(kBhNextId, id + 1);
    SetField(kBhHighMessage, MessageCount());
    status = deferred ? WriteIndexFrom(before) : Publish(before);
  }
  if (status == de::kOk && deferred) {
    batchOwed_ = true;
    predictedAt_ = offset;
  }
  if (status != de::kOk) return lastStatus_ = status;
  scope.Commit();
  body_.Saved();
  currentFrame_ = frame;
  currentOffset_ = offset;
  currentId_ = id;
  headerLoaded_ = true;
  lastStatus_ = TrimUnder(callerHolds);
  position_ = static_cast<std::int64_t>(Count());
  return de::kOk;
}

// ---- trimming, removal, header updates ------------------------------------------

// The oldest messages after the first KeepFirst go until MaxMessages are
// left. A removal that fails is put back and ends the trim; those before it
// stand.
std::uint16_t SquishBase::TrimToLimit() {
  ChangeScope scope(change_);
  if (!scope.Locked()) return lastStatus_ = lockStatus_;
  return TrimUnder(!scope.TookLock());
}

// The message at index place `at` leaves: its frame goes to the free chain
// and the base header follows, while its index record stays in the file
// until the caller writes the index (at once, or at UnlockBase under the
// caller's lock). The first such removal writes the header with the lower
// count before any frame: from then until the index is written the file
// holds more records than MessageCount, which is how the next lock holder
// tells what a cut one left (RepairCutRemovals).
std::uint16_t SquishBase::RemoveAhead(std::size_t at) {
  SetField(kBhMessageCount, MessageCount() - 1);
  if (Field(kBhHighMessage) > 0) SetField(kBhHighMessage, Field(kBhHighMessage) - 1);
  std::uint16_t status = indexState_.dirtyFrom == kNone ? WriteBaseHeader() : de::kOk;
  if (status == de::kOk) status = FreeFrame(index_[at].frameOffset);
  if (status == de::kOk) status = WriteBaseHeader();
  if (status != de::kOk) return lastStatus_ = status;
  index_.erase(at);
  indexState_.dirtyFrom = std::min(indexState_.dirtyFrom, at);
  if (indexState_.freshFrom != kNone && indexState_.freshFrom > at)
    indexState_.freshFrom = std::max(at, indexState_.freshFrom - 1);
  return de::kOk;
}

// Under the caller's lock the index waits for UnlockBase; otherwise it is
// written before the trim ends.
std::uint16_t SquishBase::TrimUnder(bool callerHolds) {
  const std::uint32_t most = Field(kBhMaxMessages);
  const std::uint32_t keep = Field(kBhKeepFirst);
  if (most == 0 || most <= keep || MessageCount() <= most) return de::kOk;
  // The records after those removed move down: their hashes as the file
  // holds them.
  // The header a batch owes goes before any message does.
  std::uint16_t status = SettleBatch();
  if (status == de::kOk) status = FreshFrom(keep);
  if (status != de::kOk || Count() <= most) return lastStatus_ = status;
  std::vector<IndexRecord> gone;
  std::size_t removed = 0;
  ChangeScope scope(change_);
  status = OpenJournal(scope);
  if (status != de::kOk) return lastStatus_ = status;
  const std::size_t wanted = Count() - most;
  scope.KeepValue(header_);
  scope.KeepValue(seenHeader_);
  scope.KeepValue(indexState_.dirtyFrom);
  scope.KeepValue(indexState_.freshFrom);
  scope.OnPutBack([this, &gone, &removed, keep] {
    for (std::size_t i = 0; i < removed; ++i) index_.insert(keep + i, gone[i]);
  });
  for (std::size_t i = keep; i < keep + wanted; ++i) gone.push_back(index_[i]);
  for (; removed < wanted; ++removed) {
    // A removal that fails is put back alone; those before it stand.
    ChangeScope one(change_);
    status = OpenJournal(one);
    one.KeepValue(header_);
    one.KeepValue(seenHeader_);
    if (status == de::kOk) status = RemoveAhead(keep);
    if (status != de::kOk) break;
    one.Commit();
  }
  if (removed > 0 && !callerHolds) {
    const std::uint16_t written = FlushIndex();
    if (written != de::kOk) return lastStatus_ = written;
  }
  scope.Commit();
  return lastStatus_ = status;
}

std::uint16_t SquishBase::RemoveById(std::uint32_t id) {
  ChangeScope scope(change_);
  if (!scope.Locked()) return lastStatus_ = lockStatus_;
  std::uint16_t status = LockedIndex(false);
  std::size_t at = Count();
  const auto find = [this, id, &at, &status] {
    // The message read last is where the walk stands, as a rule.
    const auto here = static_cast<std::size_t>(std::max<std::int64_t>(position_ - 1, 0));
    at = here < Count() && index_[here].messageId == id
             ? here
             : index_.FindIf(Count(), [id](const IndexRecord& r) { return r.messageId == id; });
    if (at == Count()) status = status::kHeaderNotLoaded;
  };
  if (status == de::kOk) find();
  // The records after it move down: their hashes as the file holds them
  // (a file whose records moved is read whole, and the place found again).
  const auto freshen = [this, id, &at, &status, &find] {
    status = FreshFrom(at + 1);
    if (status == de::kOk && (at >= Count() || index_[at].messageId != id)) find();
  };
  if (status == de::kOk && !scope.TookLock()) freshen();
  if (status == de::kOk) status = SettleBatch();
  if (status == de::kOk) status = OpenJournal(scope);
  if (status != de::kOk) return lastStatus_ = status;
  scope.KeepValue(header_);
  if (!scope.TookLock()) {
    scope.KeepValue(seenHeader_);
    status = RemoveAhead(at);
    if (status != de::kOk) return lastStatus_ = status;
    scope.Commit();
    return lastStatus_ = status;
  }
  // Under its own lock the records from it on are read once, into the
  // change's journal, and the later ones written one place down from there.
  const std::uint8_t* tail = IndexAsRead(at);
  if (tail == nullptr) freshen();
  if (status != de::kOk) return lastStatus_ = status;
  // The index goes first: once it lacks the record, no reader reaches the
  // frame that is taken out after it (and a removal cut short there is
  // completed by the next lock holder).
  const std::size_t count = Count();
  const IndexRecord record = index_[at];
  index_.erase(at);
  scope.OnPutBack([this, at, record] { index_.insert(at, record); });
  scope.KeepValue(indexState_.freshFrom);
  std::size_t& fresh = indexState_.freshFrom;
  if (fresh != kNone && fresh > at) fresh = std::max(at, fresh - 1);
  SetField(kBhMessageCount, MessageCount() - 1);
  if (Field(kBhHighMessage) > 0) SetField(kBhHighMessage, Field(kBhHighMessage) - 1);
  status = tail != nullptr ? MoveIndexDown(at, count, tail) : WriteIndexFrom(at);
  if (status == de::kOk) status = FreeFrame(record.frameOffset);
  if (status == de::kOk) status = Publish(MessageCount());
  if (status == de::kOk) scope.Commit();
  return lastStatus_ = status;
}

// The message that ReadHeader (or SaveMessage) loaded last.
void SquishBase::RemoveMessage() {
  const CheckedOnReturn checked(*this);
  if (!headerLoaded_) {
    lastStatus_ = status::kHeaderNotLoaded;
    return;
  }
  if (RemoveById(currentId_) == de::kOk) headerLoaded_ = false;
}

// Only the message header goes back, and only while the message loaded is
// still at its frame: frame links read before the lock may be old. The
// index record gets the hash of the receiver, 0 once received.
void SquishBase::UpdateHeader() {
  const CheckedOnReturn checked(*this);
  if (!headerLoaded_) {
    lastStatus_ = status::kHeaderNotLoaded;
    return;
  }
  ChangeScope scope(change_);
  if (!scope.Locked()) {
    lastStatus_ = lockStatus_;
    return;
  }
  std::uint16_t status = LockedIndex(false);
  std::size_t at = Count();
  if (status == de::kOk) {
    at = index_.FindIf(
        Count(), [this](const IndexRecord& r) { return r.frameOffset == currentOffset_ && r.messageId == currentId_; });
    if (at == Count()) status = status::kHeaderNotLoaded;
  }
  FrameHeader frame;
  if (status == de::kOk) status = ReadCheckedFrame(currentOffset_, frame, kMessageFrame);
  if (status == de::kOk) status = OpenJournal(scope);
  if (status != de::kOk) {
    lastStatus_ = status;
    return;
  }
  const IndexRecord record = index_[at];
  scope.OnPutBack([this, at, record] { index_[at] = record; });
  status = WriteMessageHeader(currentOffset_);
  const std::uint32_t hash = HasReceived() ? 0 : SquishNameHash(GetToName());
  if (status == de::kOk && hash != record.nameHash) {
    std::uint8_t bytes[kIndexRecordSize], old[kIndexRecordSize];
    EncodeIndexRecord(record, old);
    index_[at].nameHash = hash;
    EncodeIndexRecord(index_[at], bytes);
    // A record past those the file holds yet goes with them at UnlockBase.
    if (at < indexState_.dirtyFrom)
      status = Put(indexFile_, static_cast<std::int64_t>(at) * kIndexRecordSize, bytes, sizeof bytes, old);
  }
  if (status == de::kOk) scope.Commit();
  lastStatus_ = status;
}

// ---- search ------------------------------------------------------------------

void SquishBase::FirstAddressedTo(const std::string& name, const std::string& alias) {
  const CheckedOnReturn checked(*this);
  position_ = 0;
  ReloadForReading();
  searchName_ = support::UpperText(Slice(name, 0, kSearchLimit));
  searchAlias_ = support::UpperText(Slice(alias, 0, kSearchLimit));
  searchHash_ = SquishNameHash(name);
  aliasHash_ = SquishNameHash(alias);
  NextAddressedTo();
}

// Hashes first; a header is read only for a hash that matches. A header
// that cannot be read ends the search.
void SquishBase::NextAddressedTo() {
  const CheckedOnReturn checked(*this);
  ++position_;
  while (static_cast<std::size_t>(position_) <= Count()) {
    const std::uint32_t hash = index_[static_cast<std::size_t>(position_ - 1)].nameHash;
    if (hash != searchHash_ && hash != aliasHash_) {
      ++position_;
      continue;
    }
    ReadHeader();
    if (lastStatus_ != de::kOk) {
      position_ = static_cast<std::int64_t>(Count()) + 1;
      return;
    }
    const std::string to = support::UpperText(GetToName());
    if (!HasReceived() && (to == searchName_ || to == searchAlias_)) return;
    ++position_;
  }
}

bool SquishBase::AddressedToFound() { return position_ >= 1 && static_cast<std::size_t>(position_) <= Count(); }

}  // namespace msgbase
