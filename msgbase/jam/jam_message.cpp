// The message side of a JAM base: positioning, building and saving
// messages, header updates and removal.
#include <algorithm>
#include <limits>
#include <new>

#include "msgbase/jam/jam_base.h"
#include "msgbase/kludge.h"
#include "platform/dos_file.h"
#include "platform/runtime_exit.h"
#include "support/byte_layout.h"
#include "support/dates.h"
#include "support/text.h"

namespace msgbase {

namespace de = platform::dos_error;
using namespace jam;
using support::BaseFile;
using support::ByteLength;
using support::ReadSomeAt;
using support::Slice;
using support::WriteAt;

namespace {

constexpr std::int32_t kWindowLead = 30;  // records kept in front of a lookup

// Two digits of `value` at `at`, the first `pad` below ten: the fields of
// "MM-DD-YY" and "HH:II" written in place, as a reader asks for them for
// every message it reads.
void PutTwoDigits(std::string& text, std::size_t at, unsigned value, char pad) {
  text[at] = value < 10 ? pad : static_cast<char>('0' + value / 10 % 10);
  text[at + 1] = static_cast<char>('0' + value % 10);
}

// The subfield area grows without bound; running out of memory there is the
// run-time heap error, not a quietly shorter header.
void InsertOrStop(std::vector<std::uint8_t>& area, std::size_t at, const std::uint8_t* data, std::size_t length) {
  status::GrowOrStop([&] { area.insert(area.begin() + static_cast<std::ptrdiff_t>(at), data, data + length); });
}

void AppendOrStop(std::vector<std::uint8_t>& area, const std::uint8_t* data, std::size_t length) {
  InsertOrStop(area, area.size(), data, length);
}

// Whether `length` bytes written at `offset` end where a 32-bit offset of
// the index or a header still reaches (all ones is the removal mark).
bool FitsOffsets(std::int64_t offset, std::int64_t length) {
  return offset + length < static_cast<std::int64_t>(kRemovedOffset);
}

// Two digits of a date or time text; a part that is not a number is 0.
std::uint16_t TextPart(std::string_view text, std::size_t from) {
  return static_cast<std::uint16_t>(support::TextToNumber(Slice(text, from, 2)));
}

}  // namespace

// ---- header fields -------------------------------------------------------

std::uint32_t JamBase::HeaderField(std::size_t offset) const { return support::GetU32(header_.data(), offset); }
void JamBase::SetHeaderField(std::size_t offset, std::uint32_t value) {
  support::PutU32(header_.data(), offset, value);
}
std::uint32_t JamBase::Attributes() const { return HeaderField(kMsgAttributes); }
bool JamBase::HasAttribute(std::uint32_t bit) const { return (Attributes() & bit) != 0; }

void JamBase::SetAttribute(std::uint32_t bit, bool on) {
  SetHeaderField(kMsgAttributes, on ? (Attributes() | bit) : (Attributes() & ~bit));
}

// The address subfields of a header read are parsed when first asked for
// (the last of each kind counts, as parsing each in turn would leave it).
void JamBase::SettleAddresses() {
  if (toAddressText_.pending) support::ParseAddress(toAddressText_.text, NodeAddress{}, toAddress_);
  if (fromAddressText_.pending) support::ParseAddress(fromAddressText_.text, NodeAddress{}, fromAddress_);
  toAddressText_.pending = fromAddressText_.pending = false;
}

void JamBase::SetToAddress(const NodeAddress& address) {
  const CheckedOnReturn checked(*this);
  SettleAddresses();
  toAddress_ = address;
}

void JamBase::SetFromAddress(const NodeAddress& address) {
  const CheckedOnReturn checked(*this);
  SettleAddresses();
  fromAddress_ = address;
}
void JamBase::SetFromName(const std::string& name) { fromName_ = Slice(name, 0, kNameLimit); }
void JamBase::SetToName(const std::string& name) { toName_ = Slice(name, 0, kNameLimit); }
void JamBase::SetSubject(const std::string& text) { subject_ = Slice(text, 0, kSubjectLimit); }
void JamBase::SetCharge(std::uint16_t cost) { SetHeaderField(kMsgCharge, cost); }
void JamBase::SetRepliesTo(std::int32_t number) { SetHeaderField(kMsgRepliesTo, static_cast<std::uint32_t>(number)); }
void JamBase::SetFirstReply(std::int32_t number) { SetHeaderField(kMsgFirstReply, static_cast<std::uint32_t>(number)); }
void JamBase::SetNextReply(std::int32_t number) { SetHeaderField(kMsgNextReply, static_cast<std::uint32_t>(number)); }
// The texts of a header read, or of the moment of NewMessage, are made when
// first asked for: most readers and writers never ask.
void JamBase::SettleDateTexts() {
  if (datesFrom_ == DatesFrom::kWritten) {
    const support::CalendarTime written = support::UnixToCalendar(pendingTime_);
    dateText_.assign("MM-DD-YY");
    PutTwoDigits(dateText_, 0, written.month, '0');
    PutTwoDigits(dateText_, 3, written.day, '0');
    PutTwoDigits(dateText_, 6, written.year % 100u, '0');
    timeText_.assign("HH:II");
    PutTwoDigits(timeText_, 0, written.hour, ' ');  // a blank before an hour below ten
    PutTwoDigits(timeText_, 3, written.minute, '0');
  } else if (datesFrom_ == DatesFrom::kNow) {
    dateText_ = support::DosDateText(pendingTime_);
    timeText_ = Slice(support::DosTimeText(pendingTime_), 0, 5);
  }
  datesFrom_ = DatesFrom::kTexts;
}

void JamBase::SetDateText(const std::string& date) {
  const CheckedOnReturn checked(*this);
  SettleDateTexts();
  dateText_ = Slice(date, 0, 8);
}

void JamBase::SetTimeText(const std::string& time) {
  const CheckedOnReturn checked(*this);
  SettleDateTexts();
  timeText_ = Slice(time, 0, 5);
}
void JamBase::SetMailKind(std::uint8_t kind) { mailKind_ = kind; }

void JamBase::MarkLocal(bool on) { SetAttribute(kAttrLocal, on); }
void JamBase::MarkReceived(bool on) { SetAttribute(kAttrReceived, on); }
void JamBase::MarkPrivate(bool on) { SetAttribute(kAttrPrivate, on); }
void JamBase::MarkCrash(bool on) { SetAttribute(kAttrCrash, on); }
void JamBase::MarkKillSent(bool on) { SetAttribute(kAttrKillSent, on); }
void JamBase::MarkSent(bool on) { SetAttribute(kAttrSent, on); }
void JamBase::MarkFileAttached(bool on) { SetAttribute(kAttrFileAttached, on); }
void JamBase::MarkReceiptRequest(bool on) { SetAttribute(kAttrReceiptRequest, on); }
void JamBase::MarkConfirmRequest(bool on) { SetAttribute(kAttrConfirmRequest, on); }
void JamBase::MarkReturnReceipt(bool) {}
void JamBase::MarkFileRequest(bool on) { SetAttribute(kAttrFileRequest, on); }

bool JamBase::HasLocal() { return HasAttribute(kAttrLocal); }
bool JamBase::HasCrash() { return HasAttribute(kAttrCrash); }
bool JamBase::HasKillSent() { return HasAttribute(kAttrKillSent); }
bool JamBase::HasSent() { return HasAttribute(kAttrSent); }
bool JamBase::HasFileAttached() { return HasAttribute(kAttrFileAttached); }
bool JamBase::HasReceiptRequest() { return HasAttribute(kAttrReceiptRequest); }
bool JamBase::HasConfirmRequest() { return HasAttribute(kAttrConfirmRequest); }
bool JamBase::HasReturnReceipt() { return false; }
bool JamBase::HasFileRequest() { return HasAttribute(kAttrFileRequest); }
bool JamBase::HasReceived() { return HasAttribute(kAttrReceived); }
bool JamBase::HasPrivate() { return HasAttribute(kAttrPrivate); }
bool JamBase::HasDeleted() { return HasAttribute(kAttrDeleted); }
bool JamBase::HasEchoPending() { return true; }

std::string JamBase::GetFromName() { return fromName_; }
std::string JamBase::GetToName() { return toName_; }
std::string JamBase::GetSubject() { return subject_; }
std::uint16_t JamBase::GetCharge() { return static_cast<std::uint16_t>(HeaderField(kMsgCharge)); }
std::string JamBase::GetDateText() {
  const CheckedOnReturn checked(*this);
  SettleDateTexts();
  return dateText_;
}

std::string JamBase::GetTimeText() {
  const CheckedOnReturn checked(*this);
  SettleDateTexts();
  return timeText_;
}
std::int32_t JamBase::GetRepliesTo() { return static_cast<std::int32_t>(HeaderField(kMsgRepliesTo)); }
std::int32_t JamBase::GetFirstReply() { return static_cast<std::int32_t>(HeaderField(kMsgFirstReply)); }
std::int32_t JamBase::GetNextReply() { return static_cast<std::int32_t>(HeaderField(kMsgNextReply)); }
std::int32_t JamBase::GetNumber() { return static_cast<std::int32_t>(HeaderField(kMsgNumber)); }
void JamBase::GetFromAddress(NodeAddress& address) {
  const CheckedOnReturn checked(*this);
  SettleAddresses();
  address = fromAddress_;
}

void JamBase::GetToAddress(NodeAddress& address) {
  const CheckedOnReturn checked(*this);
  SettleAddresses();
  address = toAddress_;
}
std::uint16_t JamBase::GetBoardNumber() { return 0; }
std::int32_t JamBase::GetTextLength() { return static_cast<std::int32_t>(HeaderField(kMsgTextLength)); }
std::int32_t JamBase::GetTextOffset() { return static_cast<std::int32_t>(textPos_); }
void JamBase::SetTextOffset(std::int32_t offset) { textPos_ = offset; }

// ---- index and positioning -----------------------------------------------

bool JamBase::InRange(std::int32_t number) {
  std::uint16_t ignored = 0;
  return number >= static_cast<std::int64_t>(BaseNumber()) && number <= HighestReaching(number, ignored);
}

std::uint16_t JamBase::LocateCurrent(IndexRecord& record) {
  record = IndexRecord{};
  const std::int64_t relative = static_cast<std::int64_t>(currentNumber_) - BaseNumber();
  auto inWindow = [&] {
    return relative >= windowFirst_ && relative < static_cast<std::int64_t>(windowFirst_) + windowCount_;
  };
  std::uint16_t status = de::kOk;
  if (!inWindow()) {
    windowFirst_ = static_cast<std::int32_t>(std::max<std::int64_t>(relative - kWindowLead, 0));
    std::uint32_t done = 0;
    status = ReadSomeAt(indexFile_, static_cast<std::int64_t>(windowFirst_) * kIndexRecordSize, indexWindow_.get(),
                        kWindowRecords * kIndexRecordSize, done);
    windowCount_ = static_cast<std::uint16_t>(done / kIndexRecordSize);
    if (status == de::kOk && !inWindow()) status = de::kDiskRead;
  }
  if (status == de::kOk) record = DecodeIndexRecord(indexWindow_.get() + (relative - windowFirst_) * kIndexRecordSize);
  return status;
}

// One record, in the file and in the window: the rest of the window may be
// older than what other programs have written since.
std::uint16_t JamBase::WriteIndexRecord(std::int32_t relative, const IndexRecord& record, const IndexRecord* old) {
  std::uint8_t bytes[kIndexRecordSize], before[kIndexRecordSize];
  EncodeIndexRecord(record, bytes);
  if (old != nullptr) EncodeIndexRecord(*old, before);
  const std::uint16_t status = change_.Put(indexFile_, static_cast<std::int64_t>(relative) * kIndexRecordSize, bytes,
                                           sizeof bytes, old != nullptr ? before : nullptr);
  if (status == de::kOk) NoteIndexRecord(relative, bytes);
  return status;
}

// The window follows what this object writes.
void JamBase::NoteIndexRecord(std::int32_t relative, const std::uint8_t* bytes) {
  if (relative >= windowFirst_ && relative < windowFirst_ + windowCount_) {
    std::copy(bytes, bytes + kIndexRecordSize, indexWindow_.get() + (relative - windowFirst_) * kIndexRecordSize);
  }
}

bool JamBase::OnMessage() { return InRange(currentNumber_); }

// Before a change: the current message has an index record, or the status
// that says why not (a failed size query, or 100 for a number off the base).
std::uint16_t JamBase::CurrentRecordStatus() {
  std::uint16_t status = de::kOk;
  const std::int32_t highest = HighestNumber(status);
  if (status == de::kOk && (currentNumber_ < static_cast<std::int64_t>(BaseNumber()) || currentNumber_ > highest)) {
    status = status::kHeaderNotLoaded;
  }
  return status;
}

// A header that failed to load, was built by NewMessage, or belongs to a
// message other than the current one answers 100.
std::uint16_t JamBase::LoadedHeaderStatus() const {
  if (headerStatus_ != de::kOk) return headerStatus_;
  return loadedNumber_ == currentNumber_ ? de::kOk : status::kHeaderNotLoaded;
}

bool JamBase::AddressedToFound() { return OnMessage(); }
std::int32_t JamBase::GetPlace() { return GetNumber(); }
void JamBase::SetPlace(std::int32_t place) { currentNumber_ = place; }

void JamBase::GoToNumber(std::int32_t number) {
  const CheckedOnReturn checked(*this);
  std::int64_t start =
      std::max<std::int64_t>(static_cast<std::int64_t>(number) - 1, static_cast<std::int64_t>(BaseNumber()) - 1);
  currentNumber_ = static_cast<std::int32_t>(start);
  GoNext();
}

// A failed size query or index read ends the walk off every message, with
// the failure in LastStatus: a walk never stops on a message it did not see
// live, or the next change would go to the wrong message.
// The size is asked when the step reaches the last record known (see
// HighestReaching): a record another program appends is found there, and an
// index cut back under the walk (another program's failed save) ends it
// there, as asking at every step would.
void JamBase::GoNext() {
  const CheckedOnReturn checked(*this);
  std::uint16_t status = de::kOk;
  std::int32_t highest = HighestReaching(static_cast<std::int64_t>(currentNumber_) + 1, status);
  if (status == de::kOk && currentNumber_ <= highest && !StepOn()) return;
  while (status == de::kOk && currentNumber_ <= highest) {
    IndexRecord record;
    lastStatus_ = status = LocateCurrent(record);
    if (status != de::kOk) break;
    if (record.IsLive()) return;
    if (!StepOn()) return;
    highest = HighestReaching(currentNumber_, status);
  }
  LeaveWalkOn(status);
}

// One number on. Past the largest signed number there is none: the walk
// then ends off every message.
bool JamBase::StepOn() {
  if (currentNumber_ == std::numeric_limits<std::int32_t>::max()) {
    currentNumber_ = static_cast<std::int32_t>(static_cast<std::int64_t>(BaseNumber()) - 1);
    return false;
  }
  ++currentNumber_;
  return true;
}

// From past the end (GoToNumber beyond the highest) the walk starts at the
// last record.
void JamBase::GoPrevious() {
  const CheckedOnReturn checked(*this);
  const std::int64_t base = BaseNumber();
  std::uint16_t status = de::kOk;
  const std::int32_t highest = HighestReaching(currentNumber_, status);
  if (status != de::kOk) {
    LeaveWalkOn(status);
    return;
  }
  if (currentNumber_ > highest)
    currentNumber_ = static_cast<std::int32_t>(std::max<std::int64_t>(highest, base - 1) + 1);
  if (currentNumber_ >= base) --currentNumber_;
  while (status == de::kOk && currentNumber_ >= base) {
    IndexRecord record;
    lastStatus_ = status = LocateCurrent(record);
    if (status == de::kOk && record.IsLive()) return;
    --currentNumber_;
  }
  LeaveWalkOn(status);
}

void JamBase::LeaveWalkOn(std::uint16_t status) {
  if (status == de::kOk) return;
  lastStatus_ = status;
  currentNumber_ = static_cast<std::int32_t>(static_cast<std::int64_t>(BaseNumber()) - 1);
}

// The walk of the default, answered with the position itself: JAM's
// GetNumber tells the header loaded last, which the walk does not load.
std::int32_t JamBase::GetHighestLiveNumber() {
  const CheckedOnReturn checked(*this);
  std::uint16_t ignored = 0;
  GoToNumber(HighestNumber(ignored));
  if (!OnMessage()) GoPrevious();
  return OnMessage() ? currentNumber_ : 0;
}

// ---- building and saving -------------------------------------------------

// No text is put yet, whatever the last line read left open; and the
// header in memory belongs to no stored message until it is saved. A long
// body spills into the base's own folder.
void JamBase::NewMessage() {
  const CheckedOnReturn checked(*this);
  body_.Start(platform::DirectoryPart(basePath_));
  seenBy_.Start();
  headerStatus_ = status::kHeaderNotLoaded;
  lines_.SetOpen(false);
  bufferStart_ = 0;
  bufferFill_ = 0;
  textPos_ = 0;
  header_.fill(0);
  subfields_.clear();
  SetHeaderField(kMsgIdCrc, kNoCrc);
  SetHeaderField(kMsgReplyIdCrc, kNoCrc);
  SetHeaderField(kMsgPasswordHash, kNoPassword);
  subject_.clear();
  fromName_.clear();
  toName_.clear();
  toAddress_ = NodeAddress{};
  fromAddress_ = NodeAddress{};
  toAddressText_.pending = fromAddressText_.pending = false;
  const std::uint32_t now = support::CurrentDosTime();
  datesFrom_ = DatesFrom::kNow;
  pendingTime_ = now;
}

void JamBase::PutChar(char ch) {
  if (ch == kCarriageReturn) {
    lines_.SetOpen(false);
  } else if (ch != kLineFeed) {
    lines_.SetOpen(true);
  }
  PutBody(std::string_view(&ch, 1));
}

// PutChar for every character, in one piece: the line is open after the
// text unless its last character but line feeds is a CR.
void JamBase::PutString(const std::string& text) {
  const CheckedOnReturn checked(*this);
  const std::size_t last = text.find_last_not_of(kLineFeed);
  if (last != std::string::npos) lines_.SetOpen(text[last] != kCarriageReturn);
  PutBody(text);
}

// Through the seen-by lines held back from the end of the body.
void JamBase::PutBody(std::string_view text) {
  const bool spoiled = body_.Status() != de::kOk;
  status::GrowOrStop([&] { seenBy_.Feed(text, [this](std::string_view bytes) { body_.Put(bytes); }); });
  if (!spoiled && body_.Status() != de::kOk) lastStatus_ = body_.Status();
  textPos_ = body_.Size() + static_cast<std::int64_t>(seenBy_.HeldBytes());
}

// Subfields are never dropped: the area grows as needed. Answers the bytes
// the subfield takes.
std::size_t JamBase::AddSubfield(std::uint16_t kind, std::string_view text, std::size_t at) {
  std::uint8_t head[kSubfieldHeadSize];
  support::PutU16(head, kSubKind, kind);
  support::PutU16(head, kSubKindHigh, 0);
  support::PutU32(head, kSubDataLength, static_cast<std::uint32_t>(text.size()));
  at = std::min(at, subfields_.size());
  InsertOrStop(subfields_, at, reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  InsertOrStop(subfields_, at, head, sizeof head);
  SetHeaderField(kMsgSubfieldBytes, static_cast<std::uint32_t>(subfields_.size()));
  return sizeof head + text.size();
}

// The seen-by lines held back from the end of the body go in front of the
// first path line: a reader that takes the subfields in order then puts
// them where the message had them. Answers where they went.
JamBase::Span JamBase::AddSeenBySubfields() {
  std::size_t at = 0;
  while (at + kSubfieldHeadSize <= subfields_.size() && support::GetU16(subfields_.data() + at, kSubKind) != kSubPath) {
    at += kSubfieldHeadSize + support::GetU32(subfields_.data() + at, kSubDataLength);
  }
  Span added{std::min(at, subfields_.size()), 0};
  for (const std::string& line : seenBy_.Lines())
    added.length += AddSubfield(kSubSeenBy, line, added.at + added.length);
  return added;
}

// INTL, TOPT and FMPT lines are dropped: the addresses travel in subfields
// 0 and 1.
void JamBase::PutKludge(const std::string& text) {
  const CheckedOnReturn checked(*this);
  const Kludge kludge = ParseKludge(text);
  switch (kludge.word) {
    case KludgeWord::kPid:
      AddSubfield(kSubPid, Slice(kludge.data, 0, 40));
      break;
    case KludgeWord::kMsgId: {
      const std::string data = Slice(kludge.data, 0, 100);
      AddSubfield(kSubMsgId, data);
      SetHeaderField(kMsgIdCrc, JamNameCrc(data));
      break;
    }
    case KludgeWord::kReply: {
      const std::string data = Slice(kludge.data, 0, 100);
      AddSubfield(kSubReplyId, data);
      SetHeaderField(kMsgReplyIdCrc, JamNameCrc(data));
      break;
    }
    case KludgeWord::kIntl:
    case KludgeWord::kTopt:
    case KludgeWord::kFmpt:
      break;
    case KludgeWord::kPath:
      AddSubfield(kSubPath, kludge.data);
      break;
    case KludgeWord::kSeenBy:
      AddSubfield(kSubSeenBy, kludge.data);
      break;
    case KludgeWord::kTzutc:
      AddSubfield(kSubTzutc, kludge.data);
      break;
    default:
      AddSubfield(kSubOtherKludge, kludge.whole);
      break;
  }
}

void JamBase::AddSaveSubfields() {
  SettleAddresses();
  if (!toName_.empty()) AddSubfield(kSubReceiverName, toName_);
  if (!fromName_.empty()) AddSubfield(kSubSenderName, fromName_);
  if (!subject_.empty()) AddSubfield(HasFileRequest() ? kSubRequestedFile : kSubSubject, subject_);
  if (!toAddress_.IsEmpty()) AddSubfield(kSubDestinationAddress, support::FormatAddress(toAddress_));
  if (!fromAddress_.IsEmpty()) AddSubfield(kSubOriginAddress, support::FormatAddress(fromAddress_));
}

// "MM-DD-YY" and "HH:II"; a two-digit year below 80 is 20yy. The moment of
// NewMessage gives what its texts would: the minute, the year by two digits.
std::uint32_t JamBase::WrittenTime() {
  support::CalendarTime written;
  std::uint16_t year = 0;
  if (datesFrom_ == DatesFrom::kNow) {
    const support::CalendarTime now = support::DosTimeToCalendar(pendingTime_);
    written.month = now.month;
    written.day = now.day;
    year = static_cast<std::uint16_t>(now.year % 100);
    written.hour = now.hour;
    written.minute = now.minute;
  } else {
    SettleDateTexts();
    written.month = TextPart(dateText_, 0);
    written.day = TextPart(dateText_, 3);
    year = TextPart(dateText_, 6);
    written.hour = TextPart(timeText_, 0);
    written.minute = TextPart(timeText_, 3);
  }
  written.year = static_cast<std::uint16_t>(year < 80 ? 2000 + year : 1900 + year);
  return support::CalendarToUnix(written);
}

// The header goes first, then the index record that points at it.
std::uint16_t JamBase::WriteHeaderAndIndex(std::int64_t headerEnd) {
  std::vector<std::uint8_t>& bytes = headerBytes_;
  bytes.clear();
  AppendOrStop(bytes, header_.data(), header_.size());
  AppendOrStop(bytes, subfields_.data(), subfields_.size());
  if (!FitsOffsets(headerEnd, static_cast<std::int64_t>(bytes.size()))) return status::kBaseDamaged;
  std::uint16_t status = WriteAt(headerFile_, headerEnd, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
  if (status != de::kOk) return status;
  const auto relative = static_cast<std::int32_t>(static_cast<std::int64_t>(HeaderField(kMsgNumber)) - BaseNumber());
  return WriteIndexRecord(relative, {JamNameCrc(toName_), static_cast<std::uint32_t>(headerEnd)});
}

std::uint16_t JamBase::SaveMessage() {
  const CheckedOnReturn checked(*this);
  if (lines_.Open()) {
    PutChar(kCarriageReturn);
    PutChar(kLineFeed);
  }
  seenBy_.Finish([this](std::string_view bytes) { body_.Put(bytes); });
  textPos_ = body_.Size() + static_cast<std::int64_t>(seenBy_.HeldBytes());
  if (body_.Status() != de::kOk) {
    lastStatus_ = body_.Status();
    return status::kTempFileFailed;
  }
  std::copy(kSignature.begin(), kSignature.end(), header_.begin() + kMsgSignature);
  static constexpr std::uint32_t kKindBits[] = {kAttrTypeLocal, kAttrTypeEcho, kAttrTypeNet};
  if (mailKind_ < 3) SetAttribute(kKindBits[mailKind_], true);
  support::PutU16(header_.data(), kMsgRevision, 1);
  SetHeaderField(kMsgProcessedTime, support::DosTimeToUnix(support::CurrentDosTime()));
  SetHeaderField(kMsgWrittenTime, WrittenTime());
  // Nothing is written and the text is kept, spill file and all, so that a
  // later try can save it; a save put back drops the lines it added.
  const std::size_t kludgeBytes = subfields_.size();
  Span seenBy{0, 0};
  ChangeScope scope(change_);
  if (!scope.Locked()) return status::kLockedOut;
  std::uint16_t status = scope.Begin();
  if (status != de::kOk) return status;
  scope.OnPutBack([this, kludgeBytes, &seenBy] {
    subfields_.resize(kludgeBytes + seenBy.length);
    subfields_.erase(subfields_.begin() + static_cast<std::ptrdiff_t>(seenBy.at),
                     subfields_.begin() + static_cast<std::ptrdiff_t>(seenBy.at + seenBy.length));
    SetHeaderField(kMsgSubfieldBytes, static_cast<std::uint32_t>(kludgeBytes));
    indexLength_ = -1;
  });
  scope.KeepValue(baseHeader_);
  const std::int64_t textSize = change_.LengthBefore(textFile_);
  const std::int64_t headerSize = change_.LengthBefore(headerFile_);
  const std::int64_t records = change_.LengthBefore(indexFile_) / static_cast<std::int64_t>(kIndexRecordSize);
  // A number past the signed range would be stored where no walk and no
  // highest-number query reaches it: a saved message nobody can read.
  if (status == de::kOk && records + BaseNumber() > std::numeric_limits<std::int32_t>::max()) {
    status = status::kBaseDamaged;
  }
  // Offsets are 32 bits: a text reaching past them would be stored at a
  // wrapped offset, over the start of the file.
  if (status == de::kOk && !FitsOffsets(textSize, body_.Size())) status = status::kBaseDamaged;
  if (status == de::kOk) {
    SetHeaderField(kMsgTextOffset, static_cast<std::uint32_t>(textSize));
    SetHeaderField(kMsgNumber, static_cast<std::uint32_t>(records + BaseNumber()));
    SetHeaderField(kMsgTextLength, static_cast<std::uint32_t>(body_.Size()));
    status = body_.WriteTo(textFile_, textSize);
  }
  const std::int64_t indexSize = records * static_cast<std::int64_t>(kIndexRecordSize);
  if (status == de::kOk) {
    seenBy = AddSeenBySubfields();
    AddSaveSubfields();
    status = WriteHeaderAndIndex(headerSize);
  }
  const std::array<std::uint8_t, kBaseHeaderSize> counters = baseHeader_;
  if (status == de::kOk) {
    support::PutU32(baseHeader_.data(), kBaseActiveCount, support::GetU32(baseHeader_.data(), kBaseActiveCount) + 1);
    support::PutU32(baseHeader_.data(), kBaseChangeCounter,
                    support::GetU32(baseHeader_.data(), kBaseChangeCounter) + 1);
    status = PublishCounters(scope, counters.data());
  }
  // The body stays, so that a later try can save it whole.
  if (status != de::kOk) return status;
  scope.Commit();
  // Nobody else grows the files while the lock is ours: the next save
  // under it starts where this one ended.
  change_.lengths.Wrote(textFile_, textSize + body_.Size(), true);
  change_.lengths.Wrote(headerFile_, headerSize + static_cast<std::int64_t>(kMessageHeaderSize + subfields_.size()),
                        true);
  change_.lengths.Wrote(indexFile_, indexSize + static_cast<std::int64_t>(kIndexRecordSize), true);
  if (change_.lengths.LengthOf(indexFile_, indexLength_) != de::kOk) indexLength_ = -1;
  body_.Saved();
  headerStatus_ = de::kOk;  // the header now is that of the saved message, and it is the current one
  loadedNumber_ = currentNumber_ = static_cast<std::int32_t>(HeaderField(kMsgNumber));
  loadedOffset_ = headerSize;
  return status;
}

// ---- changing messages -----------------------------------------------------

// Under the lock, the message as the files hold it now: the window and the
// header in memory were read before the lock, and another program may have
// removed the message since. `stored` is its index record from the file;
// `same` says that it still lists the header loaded, with the number and
// text offset loaded; `markedThere` that this header is marked removed.
std::uint16_t JamBase::ReadStoredMessage(IndexRecord& stored, bool& same, bool& markedThere) {
  same = markedThere = false;
  std::uint16_t status = LoadedHeaderStatus();
  if (status == de::kOk) status = CurrentRecordStatus();
  const auto relative = static_cast<std::int32_t>(static_cast<std::int64_t>(currentNumber_) - BaseNumber());
  std::uint8_t bytes[kIndexRecordSize];
  if (status == de::kOk) {
    status =
        support::ReadExactAt(indexFile_, static_cast<std::int64_t>(relative) * kIndexRecordSize, bytes, sizeof bytes);
  }
  if (status != de::kOk) return status;
  stored = DecodeIndexRecord(bytes);
  if (relative >= windowFirst_ && relative < windowFirst_ + windowCount_) {
    std::copy(bytes, bytes + sizeof bytes, indexWindow_.get() + (relative - windowFirst_) * kIndexRecordSize);
  }
  if (!stored.IsLive() || stored.headerOffset != loadedOffset_) return de::kOk;
  std::uint8_t fixed[kMessageHeaderSize];
  status = support::ReadExactAt(headerFile_, stored.headerOffset, fixed, sizeof fixed);
  if (status != de::kOk) return status;
  same = support::GetU32(fixed, kMsgNumber) == HeaderField(kMsgNumber) &&
         support::GetU32(fixed, kMsgTextOffset) == HeaderField(kMsgTextOffset);
  markedThere = (support::GetU32(fixed, kMsgAttributes) & kAttrDeleted) != 0;
  return de::kOk;
}

// The counters do not change, so nothing but the header is written: a
// failure leaves the base as it was. A message removed since it was read
// stays removed: the update answers 100 and writes nothing.
void JamBase::UpdateHeader() {
  const CheckedOnReturn checked(*this);
  ChangeScope scope(change_);
  if (!scope.Locked()) {
    lastStatus_ = status::kLockedOut;
    return;
  }
  IndexRecord stored;
  bool same = false, markedThere = false;
  std::uint16_t status = ReadStoredMessage(stored, same, markedThere);
  if (status == de::kOk && (!same || markedThere)) status = status::kHeaderNotLoaded;
  if (status == de::kOk) status = WriteAt(headerFile_, stored.headerOffset, header_.data(), kMessageHeaderSize);
  if (status == de::kOk) scope.Commit();
  lastStatus_ = status;
}

// The index record goes first, then the header mark, then the counters; a
// failure at any step puts the earlier ones back. A removal cut short after
// the index record leaves a message no walk reaches and a header that is
// not reached either, as a save cut short does: never a removed header that
// the index still lists, which readers would stop on. A header that failed
// to load, or that was loaded for another message, is never written: it
// would put zeros or a stranger's fields over the message.
// What the files hold under the lock decides: a message another program
// (or this one) removed since it was read answers 100 and changes nothing,
// unless the header loaded was marked removed already (a second removal:
// nothing to do, answered 0). A header marked removed that the index still
// lists is what a removal cut short between its two marks leaves (an
// earlier order of the steps, or other software): the index record goes.
void JamBase::RemoveMessage() {
  const CheckedOnReturn checked(*this);
  const bool marked = HasDeleted();
  ChangeScope scope(change_);
  if (!scope.Locked()) {
    if (!marked) lastStatus_ = status::kLockedOut;
    return;
  }
  IndexRecord stored;
  bool same = false, markedThere = false;
  std::uint16_t status = ReadStoredMessage(stored, same, markedThere);
  if (status == de::kOk && !same) {
    lastStatus_ = marked ? de::kOk : status::kHeaderNotLoaded;
    return;
  }
  // Each write is over bytes just read or held: the index record, the
  // header as loaded, the counters as the lock read them.
  if (status == de::kOk) status = scope.BeginOverwrite();
  const auto relative = static_cast<std::int32_t>(static_cast<std::int64_t>(currentNumber_) - BaseNumber());
  const std::array<std::uint8_t, kBaseHeaderSize> counters = baseHeader_;
  const std::array<std::uint8_t, kMessageHeaderSize> loaded = header_;
  if (status == de::kOk) {
    scope.KeepValue(baseHeader_);
    scope.KeepValue(header_);
    scope.OnPutBack([this, relative, stored] {
      std::uint8_t bytes[kIndexRecordSize];
      EncodeIndexRecord(stored, bytes);
      NoteIndexRecord(relative, bytes);
    });
    status = WriteIndexRecord(relative, {kNoCrc, kRemovedOffset}, &stored);
  }
  if (status == de::kOk && !markedThere) {
    SetAttribute(kAttrDeleted, true);
    status = change_.Put(headerFile_, stored.headerOffset, header_.data(), kMessageHeaderSize, loaded.data());
  }
  if (status == de::kOk) {
    support::PutU32(baseHeader_.data(), kBaseActiveCount, support::GetU32(baseHeader_.data(), kBaseActiveCount) - 1);
    support::PutU32(baseHeader_.data(), kBaseChangeCounter,
                    support::GetU32(baseHeader_.data(), kBaseChangeCounter) + 1);
    status = PublishCounters(scope, counters.data());
  }
  if (status == de::kOk) scope.Commit();
  lastStatus_ = status;
}

}  // namespace msgbase
