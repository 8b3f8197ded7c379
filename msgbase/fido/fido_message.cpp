// The message side of a Fido message directory: a message is built in a
// file of the base folder without a name (a temporary file where the file
// system makes none) and appears under its number only by a step that never
// replaces a file; a message read is patched in place.
#include <algorithm>
#include <cstring>
#include <limits>

#include "msgbase/change_scope.h"
#include "msgbase/fido/fido_base.h"
#include "platform/anonymous_file.h"
#include "platform/dos_file.h"
#include "support/byte_layout.h"
#include "support/dates.h"
#include "support/shared_file.h"
#include "support/text.h"

namespace msgbase {

namespace de = platform::dos_error;
using namespace fido;
using namespace support;

namespace {

constexpr std::int16_t kLongestLine = 254;

// Only a control line tells addresses: "INTL" at the start of a text line is text.
bool IsControlLine(std::string_view line) {
  if (!line.empty() && line.front() == kLineFeed) line.remove_prefix(1);
  return !line.empty() && line.front() == kKludgeMark;
}

// What is gathered of a line so far can still be the start of a control line.
bool MayBeControlLine(std::string_view line) {
  if (!line.empty() && line.front() == kLineFeed) line.remove_prefix(1);
  return line.empty() || line.front() == kKludgeMark;
}

}  // namespace

// ---- the reader at an offset; nothing happens without an open file ----

// Right after a save the saved message is the current one, its file closed:
// the first header access opens it as ReadHeader would, so that changes and
// UpdateHeader reach the message saved.
bool FidoBase::ReaderReady() {
  if (reader_.IsOpen()) return true;
  if (savedNumber_ == 0 || savedNumber_ != current_ || tempOpen_) return false;
  ReadHeader();
  return reader_.IsOpen();
}

void FidoBase::WriteBytesAt(std::int64_t offset, const void* bytes, std::uint32_t count) {
  lines_.Release();  // the window may move
  if (ReaderReady()) reader_.WriteAt(offset, bytes, count);
}

void FidoBase::WriteByteAt(std::int64_t offset, std::uint8_t value) { WriteBytesAt(offset, &value, 1); }

void FidoBase::WriteWordAt(std::int64_t offset, std::uint16_t value) {
  std::uint8_t bytes[2];
  PutU16(bytes, 0, value);
  WriteBytesAt(offset, bytes, sizeof bytes);
}

void FidoBase::WriteLongAt(std::int64_t offset, std::uint32_t value) {
  std::uint8_t bytes[4];
  PutU32(bytes, 0, value);
  WriteBytesAt(offset, bytes, sizeof bytes);
}

// At most `maximum` characters of the text and a NUL, in one write; no
// text field of the header is longer than the subject.
void FidoBase::WriteTextAt(std::string_view text, std::size_t maximum, std::int64_t offset) {
  char bytes[kSubjectLength + 1];
  text = text.substr(0, std::min(maximum, kSubjectLength));
  std::memcpy(bytes, text.data(), text.size());
  bytes[text.size()] = '\0';
  WriteBytesAt(offset, bytes, static_cast<std::uint32_t>(text.size() + 1));
}

// Bytes the window holds are read there; every access moves to its own
// offset first, so the reader's position after does not matter.
std::uint8_t FidoBase::ReadByteAt(std::int64_t offset) {
  if (!ReaderReady()) return 0;
  const std::uint8_t* held = nullptr;
  return reader_.HeldFrom(offset, held) >= 1 ? held[0] : 0;
}

std::uint16_t FidoBase::ReadWordAt(std::int64_t offset) {
  std::uint8_t bytes[2] = {};
  if (!ReaderReady()) return 0;
  const std::uint8_t* held = nullptr;
  if (reader_.HeldFrom(offset, held) >= sizeof bytes) return GetU16(held, 0);
  std::uint32_t got = 0;
  if (reader_.MoveTo(offset)) reader_.ReadBlock(bytes, sizeof bytes, got);
  return GetU16(bytes, 0);
}

std::string FidoBase::ReadTextAt(std::int64_t offset, std::size_t maximum) {
  std::string spare;
  return std::string(FieldAt(offset, maximum, spare));
}

// A field up to its NUL: seen in the window where it lies whole there, as
// a header field nearly always does, else read into `spare`.
std::string_view FidoBase::FieldAt(std::int64_t offset, std::size_t maximum, std::string& spare) {
  spare.clear();
  if (maximum == 0 || !ReaderReady()) return spare;
  const std::uint8_t* held = nullptr;
  if (reader_.HeldFrom(offset, held) >= maximum) {
    const auto* text = reinterpret_cast<const char*>(held);
    const void* nul = std::memchr(text, 0, maximum);
    return {text, nul != nullptr ? static_cast<std::size_t>(static_cast<const char*>(nul) - text) : maximum};
  }
  std::uint32_t got = 0;
  if (!reader_.MoveTo(offset)) return spare;
  spare.resize(maximum);
  reader_.ReadBlock(spare.data(), static_cast<std::uint32_t>(maximum), got);
  spare.resize(static_cast<std::size_t>(std::find(spare.begin(), spare.begin() + got, '\0') - spare.begin()));
  return spare;
}

// ---- header fields ----

void FidoBase::SetFromName(const std::string& name) { WriteTextAt(name, kNameLength, kFromName); }
void FidoBase::SetToName(const std::string& name) { WriteTextAt(name, kNameLength, kToName); }
void FidoBase::SetSubject(const std::string& text) { WriteTextAt(text, kSubjectLength, kSubject); }
void FidoBase::SetCharge(std::uint16_t cost) { WriteWordAt(kCost, cost); }
void FidoBase::SetRepliesTo(std::int32_t number) { WriteWordAt(kRepliesTo, static_cast<std::uint16_t>(number)); }
void FidoBase::SetFirstReply(std::int32_t number) { WriteWordAt(kFirstReply, static_cast<std::uint16_t>(number)); }

std::string FidoBase::GetFromName() { return ReadTextAt(kFromName, kNameLength); }
std::string FidoBase::GetToName() { return ReadTextAt(kToName, kNameLength); }
std::string FidoBase::GetSubject() { return ReadTextAt(kSubject, kSubjectLength); }
std::uint16_t FidoBase::GetCharge() { return ReadWordAt(kCost); }
std::int32_t FidoBase::GetRepliesTo() { return ReadWordAt(kRepliesTo); }
std::int32_t FidoBase::GetFirstReply() { return ReadWordAt(kFirstReply); }
std::string FidoBase::GetDateText() { return dateText_; }
std::string FidoBase::GetTimeText() { return timeText_; }
void FidoBase::GetFromAddress(NodeAddress& address) {
  const CheckedOnReturn checked(*this);
  KnowBody();
  address = fromAddress_;
}
void FidoBase::GetToAddress(NodeAddress& address) {
  const CheckedOnReturn checked(*this);
  KnowBody();
  address = toAddress_;
}

void FidoBase::SetDateText(const std::string& date) {
  const CheckedOnReturn checked(*this);
  dateText_ = Slice(date, 0, 8);
  const std::string field = DateFieldText(date);
  WriteBytesAt(kDateText, field.data(), static_cast<std::uint32_t>(field.size()));
}

void FidoBase::SetTimeText(const std::string& time) {
  const CheckedOnReturn checked(*this);
  timeText_ = Slice(time, 0, 5);
  WriteTextAt(timeText_ + ":00", kDateFieldSize, kTimeInDate);
}

// The attribute byte that holds the bit is read and written back alone.
void FidoBase::SetAttribute(std::uint16_t bit, bool on) {
  const std::int64_t offset = bit > 0xFF ? kAttributes + 1 : kAttributes;
  const auto mask = static_cast<std::uint8_t>(bit > 0xFF ? bit >> 8 : bit);
  const std::uint8_t byte = ReadByteAt(offset);
  WriteByteAt(offset, on ? static_cast<std::uint8_t>(byte | mask) : static_cast<std::uint8_t>(byte & ~mask));
}

bool FidoBase::HasAttribute(std::uint16_t bit) { return (ReadWordAt(kAttributes) & bit) != 0; }

void FidoBase::MarkLocal(bool on) { SetAttribute(kLocal, on); }
void FidoBase::MarkReceived(bool on) { SetAttribute(kReceived, on); }
void FidoBase::MarkPrivate(bool on) { SetAttribute(kPrivate, on); }
void FidoBase::MarkCrash(bool on) { SetAttribute(kCrash, on); }
void FidoBase::MarkKillSent(bool on) { SetAttribute(kKillSent, on); }
void FidoBase::MarkSent(bool on) { SetAttribute(kSent, on); }
void FidoBase::MarkFileAttached(bool on) { SetAttribute(kFileAttached, on); }
void FidoBase::MarkReceiptRequest(bool on) { SetAttribute(kReceiptRequest, on); }
void FidoBase::MarkConfirmRequest(bool on) { SetAttribute(kConfirmRequest, on); }
void FidoBase::MarkReturnReceipt(bool on) { SetAttribute(kReturnReceipt, on); }
void FidoBase::MarkFileRequest(bool on) { SetAttribute(kFileRequest, on); }

bool FidoBase::HasLocal() { return HasAttribute(kLocal); }
bool FidoBase::HasCrash() { return HasAttribute(kCrash); }
bool FidoBase::HasKillSent() { return HasAttribute(kKillSent); }
bool FidoBase::HasSent() { return HasAttribute(kSent); }
bool FidoBase::HasFileAttached() { return HasAttribute(kFileAttached); }
bool FidoBase::HasReceiptRequest() { return HasAttribute(kReceiptRequest); }
bool FidoBase::HasConfirmRequest() { return HasAttribute(kConfirmRequest); }
bool FidoBase::HasReturnReceipt() { return HasAttribute(kReturnReceipt); }
bool FidoBase::HasFileRequest() { return HasAttribute(kFileRequest); }
bool FidoBase::HasReceived() { return HasAttribute(kReceived); }
bool FidoBase::HasPrivate() { return HasAttribute(kPrivate); }
// The message whose file is open was there when it was opened: no look again.
bool FidoBase::HasDeleted() {
  const CheckedOnReturn checked(*this);
  if (messageOpen_ && openNumber_ == current_ && IsMember(current_)) return false;
  return !FileFound(FileOf(current_));
}
bool FidoBase::HasEchoPending() { return true; }

void FidoBase::SetMailKind(std::uint8_t kind) { mailKind_ = kind; }
std::uint16_t FidoBase::GetBoardNumber() { return 0; }
bool FidoBase::AddressedToFound() { return OnMessage(); }

// ---- building ----

// A file without a name goes with its handle.
void FidoBase::DiscardTemp() {
  if (!tempOpen_) return;
  const std::string name = reader_.Name();
  reader_.Abandon();
  if (!tempAnonymous_) platform::DeleteFile(name);
  tempOpen_ = false;
}

// A file without a name where the file system makes one, so that a writer
// killed before its save leaves nothing; else a named temporary file.
bool FidoBase::OpenTemp() {
  tempAnonymous_ = reader_.OpenAnonymous(TempFolder());
  if (tempAnonymous_) return true;
  return reader_.Error() == de::kInvalidFunction && reader_.OpenUnique(TempFolder());
}

// The first save after a listing arms the watch. When the folder changed
// since the listing began, it is listed again under the watch, so that the
// saves after can trust it.
// A listing that fails leaves the table as it was and fails the save.
std::uint16_t FidoBase::WatchForSaves() {
  if (watchTried_) return de::kOk;
  watchTried_ = true;
  if (watch_.ArmAfterListing("*.MSG") || !watch_.Armed()) return de::kOk;
  const auto table = table_;
  auto names = names_;
  const std::int32_t highest = highest_;
  const std::uint16_t status = RebuildTable();
  if (status == de::kOk || status == de::kNoMoreFiles) return de::kOk;
  table_ = table;
  names_ = std::move(names);
  highest_ = highest;
  return status;
}

// The finished message under `target`, never over a file of that name in
// any case. While the watch has heard nothing since the listing but our own
// saves, the table has told that no spelling of the number is there, and
// only the exact name (which the kernel refuses to replace) is left to ask.
std::uint16_t FidoBase::PlaceTemp(const std::string& target) {
  const bool quiet = watch_.Quiet();
  const std::uint16_t status = tempAnonymous_ ? platform::NameAnonymousFile(reader_.FileHandle(), target, quiet)
                                              : platform::RenameExactFile(reader_.Name(), target);
  if (status == de::kOk) watch_.Expect(platform::FileNamePart(target));
  return status;
}

void FidoBase::CloseMessage() {
  lines_.Release();
  if (reader_.CloseFile()) {
    messageOpen_ = false;
  } else {
    lastStatus_ = reader_.Error();
    reader_.Abandon();
    messageOpen_ = false;
  }
}

// A new message starts with the date and time of now, so that no message
// is stored with an empty date or the date of the one read before.
void FidoBase::NewMessage() {
  const CheckedOnReturn checked(*this);
  lastStatus_ = de::kOk;
  savedNumber_ = 0;
  textPosition_ = kHeaderSize;
  toAddress_.zone = toAddress_.point = fromAddress_.zone = fromAddress_.point = 0;
  if (tempOpen_) {
    DiscardTemp();
  } else if (messageOpen_) {
    CloseMessage();
  }
  lastStatus_ = de::kOk;
  if (!OpenTemp()) {
    lastStatus_ = buildStatus_ = kNoTempFile;
    return;
  }
  buildStatus_ = de::kOk;
  tempOpen_ = true;
  // The header goes out whole, its date field made in place: the bytes
  // SetDateText and SetTimeText would write for now.
  char header[kHeaderSize] = {};
  NewDateField(DosTimeToCalendar(CurrentDosTime()), header + kDateText, dateText_, timeText_);
  WriteBytesAt(0, header, sizeof header);
}

void FidoBase::PutChar(char ch) { PutBytes(&ch, 1); }

// A whole string goes into the reader's window in one write.
void FidoBase::PutString(const std::string& text) { PutBytes(text.data(), text.size()); }

void FidoBase::PutBytes(const char* bytes, std::size_t count) {
  if (!reader_.IsOpen()) return;
  WriteBytesAt(textPosition_, bytes, static_cast<std::uint32_t>(count));
  textPosition_ += static_cast<std::int64_t>(count);
}

void FidoBase::StartLineIfNeeded() {
  if (textPosition_ != static_cast<std::int64_t>(kHeaderSize) &&
      ReadByteAt(textPosition_ - 1) != static_cast<std::uint8_t>(kCarriageReturn)) {
    PutChar(kCarriageReturn);
  }
}

void FidoBase::PutIntlLine() {
  StartLineIfNeeded();
  PutLine(std::string(1, kKludgeMark) + "INTL " + FormatAddress3(toAddress_) + " " + FormatAddress3(fromAddress_));
}

// In a net area a point gets its control line, and once both zones are
// known the INTL line follows.
void FidoBase::PutAddressLines(const NodeAddress& address, const char* pointWord, const NodeAddress& other) {
  if (mailKind_ != kNetMail) return;
  if (address.point != 0) {
    StartLineIfNeeded();
    PutLine(std::string(1, kKludgeMark) + pointWord + " " + NumberText(address.point));
  }
  if (other.zone != 0) PutIntlLine();
}

void FidoBase::SetToAddress(const NodeAddress& address) {
  const CheckedOnReturn checked(*this);
  toAddress_ = address;
  WriteWordAt(kDestNet, address.net);
  WriteWordAt(kDestNode, address.node);
  PutAddressLines(address, "TOPT", fromAddress_);
}

void FidoBase::SetFromAddress(const NodeAddress& address) {
  const CheckedOnReturn checked(*this);
  fromAddress_ = address;
  WriteWordAt(kOrigNet, address.net);
  WriteWordAt(kOrigNode, address.node);
  PutAddressLines(address, "FMPT", toAddress_);
}

namespace {

// The number of the characters from `from` on (count at most), 0 when they are none.
std::int32_t NumberAt(std::string_view text, std::size_t from, std::size_t count) {
  return from < text.size() ? TextToNumber(text.substr(from, count)) : 0;
}

// The written date from "MM-DD-YY" and "HH:MM"; texts that are no numbers count as 0.
std::uint32_t WrittenTime(const std::string& date, const std::string& time) {
  CalendarTime t;
  const std::int32_t year = NumberAt(date, 6, 2);
  t.year = static_cast<std::uint16_t>(year + (year <= 79 ? 2000 : 1900));
  t.month = static_cast<std::uint16_t>(NumberAt(date, 0, 2));
  t.day = static_cast<std::uint16_t>(NumberAt(date, 3, 2));
  t.hour = static_cast<std::uint16_t>(NumberAt(time, 0, 2));
  t.minute = static_cast<std::uint16_t>(NumberAt(time, 3, 2));
  return CalendarToDosTime(t);
}

}  // namespace

// The rename never replaces a file (whatever the case of its name). A number
// another writer took meanwhile is no failure: the folder is read again and
// the next free number above both tried, up to the last number of the
// format, so the save answers kNumberTaken only when no number is left
// above. A name in the way that is gone when looked at was removed
// meanwhile: that number is tried once more. Echomail tossers keep 1.MSG of
// an echo area as their high-water mark, so an echo message never takes it.
std::uint16_t FidoBase::RenameTemp(std::int32_t& number) {
  std::uint16_t status = WatchForSaves();
  if (status != de::kOk) return status;
  if (GetHighestNumber() >= kHighestNumber) return kNoNumberLeft;
  const std::int32_t lowest = mailKind_ == kEchoMail ? kFirstEchoNumber : 1;
  std::int32_t tried = 0;
  bool again = false;
  while (true) {
    number = std::max({GetHighestNumber() + 1, tried + 1, lowest});
    if (number > kHighestNumber) return kNumberTaken;
    const std::string target = path_ + SavedName(number);
    status = PlaceTemp(target);
    if (status != de::kAccessDenied) return status;
    if (!FileFound(target)) {
      if (again) return status;  // no file, yet something in the way
      again = true;
      continue;
    }
    again = false;
    tried = number;
    RebuildTable();
  }
}

// The first failure is the answer, and then nothing of the base changes:
// no number is taken and the current message stays.
std::uint16_t FidoBase::SaveMessage() {
  const CheckedOnReturn checked(*this);
  if (!tempOpen_) return buildStatus_ != de::kOk ? buildStatus_ : kNoTempFile;
  PutChar('\0');
  WriteLongAt(kStoredTime, CurrentDosTime());
  WriteLongAt(kWrittenTime, WrittenTime(dateText_, timeText_));
  // No lock: the temporary file is what a save that fails puts back.
  NoLocking none;
  OwnChange change(none, {});
  change.scope.OnPutBack([this] { DiscardTemp(); });
  std::uint16_t status = de::kOk;
  // A file without a name is named while open and closed after; a close
  // that fails then takes the name away again.
  const bool written = tempAnonymous_ ? reader_.FlushBuffer() : reader_.CloseFile();
  if (!written) status = reader_.Error() != de::kOk ? reader_.Error() : de::kDiskWrite;
  std::int32_t number = 0;
  if (status == de::kOk) status = RenameTemp(number);
  if (status == de::kOk && tempAnonymous_ && !reader_.CloseFile()) {
    status = reader_.Error() != de::kOk ? reader_.Error() : de::kDiskWrite;
    platform::DeleteFile(path_ + SavedName(number));
  }
  if (status != de::kOk) return status;
  change.scope.Commit();
  tempOpen_ = false;
  SetMember(number, true);
  current_ = savedNumber_ = number;
  pastLast_ = false;
  return de::kOk;
}

// ---- reading ----

// One walk over the body in the reader's window: it ends at its first NUL,
// or with the file, and every control line on the way tells its addresses.
// Only lines that can be control lines are gathered; of the rest only the
// end is looked for.
std::uint16_t FidoBase::ScanBody() {
  const std::int64_t length = reader_.DataEnd();  // as the open found it
  std::string line;
  bool skipping = false;  // the line is no control line
  std::int64_t at = kHeaderSize;
  textEnd_ = std::max<std::int64_t>(length, kHeaderSize);
  nulFree_ = false;
  bool firstRun = true;
  while (at < length) {
    const std::uint8_t* bytes = nullptr;
    const std::size_t held = std::min<std::size_t>(reader_.HeldFrom(at, bytes), static_cast<std::size_t>(length - at));
    if (firstRun) nulFreeVersion_ = reader_.Version();
    nulFree_ = firstRun;  // one window held all of it
    firstRun = false;
    if (held == 0) {
      if (reader_.Error() != de::kOk) return reader_.Error();
      textEnd_ = at;  // the file shrank: no endless walk
      break;
    }
    const char* run = reinterpret_cast<const char*>(bytes);
    const auto* nul = static_cast<const char*>(std::memchr(run, 0, held));
    const char* end = nul != nullptr ? nul : run + held;
    if (nulFree_ && (nul != nullptr || held == static_cast<std::size_t>(length - at))) {
      // The whole body in one window, as nearly always.
      ScanWholeBody(run, end);
      if (nul != nullptr) textEnd_ = at + (nul - run);
      nulFree_ = reader_.Version() == nulFreeVersion_;
      return de::kOk;
    }
    for (const char* p = run; p < end;) {
      const auto* cr = static_cast<const char*>(std::memchr(p, kCarriageReturn, static_cast<std::size_t>(end - p)));
      const char* stop = cr != nullptr ? cr : end;
      if (!skipping) {
        const auto part = static_cast<std::size_t>(stop - p);
        // Most lines tell by their first character (the second, after an LF)
        // that they are none: nothing of them is gathered.
        if (line.empty() && part > 0 && p[0] != kKludgeMark &&
            (p[0] != kLineFeed || (part > 1 && p[1] != kKludgeMark))) {
          skipping = true;
        } else {
          if (line.size() < kMaxText) line.append(p, std::min<std::size_t>(part, kMaxText - line.size()));
          skipping = !MayBeControlLine(line);
        }
      }
      if (cr == nullptr) break;
      if (!skipping && IsControlLine(line)) ParseControlLine(line);
      line.clear();
      skipping = false;
      p = cr + 1;
    }
    if (nul != nullptr) {
      textEnd_ = at + (nul - run);
      break;
    }
    at += static_cast<std::int64_t>(held);
  }
  if (!skipping && IsControlLine(line)) ParseControlLine(line);
  nulFree_ = nulFree_ && reader_.Version() == nulFreeVersion_;
  return de::kOk;
}

// Only a line that starts with ^A, or with an LF and ^A, can be a control
// line: each ^A is found, and a line is gathered only where one starts it.
void FidoBase::ScanWholeBody(const char* body, const char* end) {
  for (const char* p = body; p < end;) {
    const auto* mark = static_cast<const char*>(std::memchr(p, kKludgeMark, static_cast<std::size_t>(end - p)));
    if (mark == nullptr) return;
    const char* start = mark > body && mark[-1] == kLineFeed ? mark - 1 : mark;
    const auto* cr = static_cast<const char*>(std::memchr(mark, kCarriageReturn, static_cast<std::size_t>(end - mark)));
    const char* stop = cr != nullptr ? cr : end;
    if (start == body || start[-1] == kCarriageReturn) {
      fido::ParseControlLine(
          std::string_view(start, std::min<std::size_t>(static_cast<std::size_t>(stop - start), kMaxText)), toAddress_,
          fromAddress_, zoneClues_);
    }
    // No other ^A before that CR starts a line.
    if (cr == nullptr) return;
    p = cr + 1;
  }
}

// The header alone: the body is read when something first asks for it. A
// file shorter than a header is no message (a writer may be filling it in
// place) and is not kept open, so that no setter grows it. A file without
// write permission is read all the same; a change to it fails when written.
void FidoBase::ReadHeader() {
  const CheckedOnReturn checked(*this);
  nulFree_ = false;
  bodyKnown_ = false;
  savedNumber_ = 0;
  if (messageOpen_) CloseMessage();
  DiscardTemp();
  lines_.Release();
  lines_.SetOpen(false);
  lastStatus_ = de::kOk;
  const std::string name = IsMember(current_) ? FileOf(current_) : std::string();
  if (name.empty()) {
    lastStatus_ = kMessageMissing;
  } else if (!reader_.OpenFile(name, platform::kOpenReadWriteDenyNone, BufferedReader::Missing::kFail) &&
             (reader_.Error() != de::kAccessDenied ||
              !reader_.OpenFile(name, platform::kOpenReadDenyNone, BufferedReader::Missing::kFail))) {
    // Removed by another program meanwhile: it is not there, and is not made again.
    lastStatus_ = reader_.Error() == de::kFileNotFound ? kMessageMissing : kMessageNotOpened;
  } else if (reader_.DataEnd() < static_cast<std::int64_t>(kHeaderSize)) {
    reader_.Abandon();
    lastStatus_ = support::RecordDamage(name, 0, "the file is shorter than a message header", kMessageCut);
  } else {
    messageOpen_ = true;
    openNumber_ = current_;
    // One read from the start brings the header (and the first of the
    // body), instead of one for each field read below.
    ReadByteAt(0);
  }
  textEnded_ = false;
  lines_.SetAt(kHeaderSize);
  textEnd_ = kHeaderSize;
  // The zones are settled once the control lines have been read.
  toAddress_ = fromAddress_ = NodeAddress{};
  zoneClues_ = fido::ZoneClues{};
  if (lastStatus_ != de::kOk) {
    // A missing message answers empty texts, not those of the one before.
    dateText_.clear();
    timeText_.clear();
    return;
  }
  fromAddress_.net = ReadWordAt(kOrigNet);
  fromAddress_.node = ReadWordAt(kOrigNode);
  toAddress_.net = ReadWordAt(kDestNet);
  toAddress_.node = ReadWordAt(kDestNode);
  if (!ParseDateField()) {
    dateText_ = "09-06-89";
    timeText_ = "19:76";
  }
  lastStatus_ = reader_.Error();
}

// One walk over the body, in the reader's window, however long the body is.
// A failure of that walk is the status of the message read.
void FidoBase::KnowBody() {
  if (!messageOpen_ || bodyKnown_) return;
  bodyKnown_ = true;
  std::uint16_t status = ScanBody();
  fido::SettleZones(toAddress_, fromAddress_, zoneClues_, defaultZone_);
  if (status == de::kOk) status = reader_.Error();
  if (status != de::kOk) lastStatus_ = status;
}

bool FidoBase::ParseDateField() {
  std::string spare;
  return fido::ParseDateField(FieldAt(kDateText, kDateFieldSize, spare), dateText_, timeText_);
}

void FidoBase::ParseIntlLine(const std::string& line) {
  fido::ParseIntlLine(line, toAddress_, fromAddress_, zoneClues_);
}
void FidoBase::ParsePointLine(const std::string& line) { fido::ParsePointLine(line, toAddress_, fromAddress_); }
void FidoBase::ParseControlLine(const std::string& line) {
  fido::ParseControlLine(line, toAddress_, fromAddress_, zoneClues_);
}

void FidoBase::SkipLineStart() {
  if (ReadByteAt(ReadAt()) == static_cast<std::uint8_t>(kLineFeed)) lines_.SetAt(lines_.At() + 1);
  if (ReadByteAt(ReadAt()) == static_cast<std::uint8_t>(kKludgeMark)) lines_.SetAt(lines_.At() + 1);
}

void FidoBase::BeginText() {
  const CheckedOnReturn checked(*this);
  KnowBody();
  lines_.SetAt(kHeaderSize);
  textEnded_ = false;
  lines_.SetOpen(false);
  HoldBody();
}

// A body the window holds whole from the file's start, seen without a NUL,
// is held for the line reader: its offsets are the file's.
void FidoBase::HoldBody() {
  lines_.Release();
  if (!messageOpen_ || !nulFree_ || reader_.Version() != nulFreeVersion_ || reader_.WindowStart() != 0) return;
  const std::uint8_t* bytes = nullptr;
  if (reader_.HeldFrom(0, bytes) < static_cast<std::size_t>(textEnd_)) return;
  lines_.Hold(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(textEnd_), lines_.At(), true);
}

bool FidoBase::TextEnded() {
  const CheckedOnReturn checked(*this);
  KnowBody();
  return textEnded_ || !messageOpen_ || ReadAt() >= textEnd_;
}

char FidoBase::NextChar() {
  KnowBody();
  if (messageOpen_ && ReadAt() < textEnd_) {
    const auto ch = static_cast<char>(ReadByteAt(ReadAt()));
    if (ch != '\0') {
      lines_.SetAt(lines_.At() + 1);
      return ch;
    }
  }
  textEnded_ = true;
  return '\0';
}

// What the reader's window holds of the body from the read position, up to
// its end or a NUL (which NextChar then meets).
std::size_t FidoBase::TextRun(const char*& run, std::int64_t& mark) {
  KnowBody();
  if (TextEnded()) return 0;
  const std::uint8_t* bytes = nullptr;
  std::size_t held =
      std::min<std::size_t>(reader_.HeldFrom(ReadAt(), bytes), static_cast<std::size_t>(textEnd_ - ReadAt()));
  if (held == 0) return 0;
  if (!nulFree_ || reader_.Version() != nulFreeVersion_) {
    if (const void* nul = std::memchr(bytes, 0, held))
      held = static_cast<std::size_t>(static_cast<const std::uint8_t*>(nul) - bytes);
  }
  run = reinterpret_cast<const char*>(bytes);
  mark = ReadAt();
  return held;
}

// A first line without BeginText before it holds the body as BeginText would.
void FidoBase::NextLine(std::int16_t maxLength, std::string& line) {
  const CheckedOnReturn checked(*this);
  if (messageOpen_ && !bodyKnown_) {
    KnowBody();
    HoldBody();
  }
  MessageBase::NextLine(std::min(maxLength, kLongestLine), line);
}

std::int32_t FidoBase::GetTextOffset() { return static_cast<std::int32_t>(ReadAt()); }
void FidoBase::SetTextOffset(std::int32_t offset) {
  lines_.SetAt(static_cast<std::size_t>(std::max<std::int32_t>(offset, 0)));
}
std::int32_t FidoBase::GetTextLength() {
  const CheckedOnReturn checked(*this);
  KnowBody();
  if (!messageOpen_) return 0;
  return static_cast<std::int32_t>(std::min<std::int64_t>(textEnd_, std::numeric_limits<std::int32_t>::max()));
}

// Changed fields are in the window; they go to the file now, or not at all.
void FidoBase::UpdateHeader() {
  const CheckedOnReturn checked(*this);
  if (!messageOpen_ && !ReaderReady()) {
    lastStatus_ = status::kHeaderNotLoaded;
    return;
  }
  // What a failed write leaves in the window is not written later.
  NoLocking none;
  OwnChange change(none, {});
  change.scope.OnPutBack([this] {
    lines_.Release();
    reader_.Discard();
  });
  reader_.FlushBuffer();
  lastStatus_ = reader_.Error();
  if (lastStatus_ == de::kOk) change.scope.Commit();
}

void FidoBase::RemoveMessage() {
  const CheckedOnReturn checked(*this);
  lastStatus_ = de::kOk;
  savedNumber_ = 0;
  if (messageOpen_) CloseMessage();
  if (lastStatus_ != de::kOk) return;
  if (!IsMember(current_)) {
    lastStatus_ = kMessageMissing;
    return;
  }
  NoLocking none;
  OwnChange change(none, {});
  lastStatus_ = platform::DeleteFile(FileOf(current_));
  if (lastStatus_ != de::kOk) return;
  SetMember(current_, false);
  change.scope.Commit();
}

void FidoBase::FirstAddressedTo(const std::string& name, const std::string& alias) {
  const CheckedOnReturn checked(*this);
  searchName_ = UpperText(Slice(name, 0, kNameLength));
  searchAlias_ = UpperText(Slice(alias, 0, kNameLength));
  current_ = 0;
  NextAddressedTo();
}

void FidoBase::NextAddressedTo() {
  const CheckedOnReturn checked(*this);
  GoToNumber(current_ + 1);
  while (current_ != 0) {
    ReadHeader();
    const std::string to = UpperText(GetToName());
    if (lastStatus_ == de::kOk && (to == searchName_ || to == searchAlias_) && !HasReceived()) return;
    GoNext();
  }
}

}  // namespace msgbase
