// The message side of a Hudson base: the header image and its accessors,
// building and saving a message with its export lists, reading bodies from
// text blocks, header updates and removal. Navigation and the receiver
// search are in hudson_navigation.cpp.
#include <algorithm>
#include <cstring>
#include <limits>
#include <new>

#include "msgbase/hudson/hudson_base.h"
#include "platform/dos_file.h"
#include "platform/runtime_exit.h"
#include "support/byte_layout.h"
#include "support/shared_file.h"
#include "support/text.h"

namespace msgbase {

namespace de = platform::dos_error;
using namespace hudson;
using support::GetCounted;
using support::PutCounted;

namespace {

constexpr std::string_view kBlank = "* Blank *";
constexpr std::uint8_t kKindLocal = 0, kKindEcho = 1, kKindNet = 2;

std::uint16_t SaturatedStep(std::uint16_t value, int step) {
  const int next = static_cast<int>(value) + step;
  return static_cast<std::uint16_t>(std::clamp(next, 0, 0xFFFF));
}

// A body is memory that grows with what the base holds: running out is the
// run-time heap error, never a quietly shorter text.
void ResizeOrStop(std::vector<std::uint8_t>& bytes, std::size_t size) {
  status::GrowOrStop([&] { bytes.resize(size); });
}

}  // namespace

// ---- header image ----------------------------------------------------------

std::uint16_t HudsonBase::Word(std::size_t offset) const { return support::GetU16(header_.data(), offset); }
void HudsonBase::SetWord(std::size_t offset, std::uint16_t value) { support::PutU16(header_.data(), offset, value); }
bool HudsonBase::HasFlag(std::size_t offset, std::uint8_t bit) const { return (header_[offset] & bit) != 0; }

void HudsonBase::SetFlag(std::size_t offset, std::uint8_t bit, bool on) {
  header_[offset] = static_cast<std::uint8_t>(on ? (header_[offset] | bit) : (header_[offset] & ~bit));
}

// The whole field is written, so that nothing of an earlier text is left
// behind its length.
void HudsonBase::SetText(std::size_t offset, std::size_t capacity, std::string_view text) {
  std::fill_n(header_.begin() + static_cast<std::ptrdiff_t>(offset), capacity + 1, std::uint8_t{0});
  PutCounted(header_.data(), offset, capacity, text);
}

void HudsonBase::SetFromName(const std::string& name) { SetText(kHdrFromName, kNameCapacity, name); }
void HudsonBase::SetToName(const std::string& name) { SetText(kHdrToName, kNameCapacity, name); }
void HudsonBase::SetSubject(const std::string& text) { SetText(kHdrSubject, kSubjectCapacity, text); }
void HudsonBase::SetCharge(std::uint16_t cost) { SetWord(kHdrCost, cost); }
void HudsonBase::SetRepliesTo(std::int32_t number) { SetWord(kHdrRepliesTo, static_cast<std::uint16_t>(number)); }
void HudsonBase::SetFirstReply(std::int32_t number) { SetWord(kHdrFirstReply, static_cast<std::uint16_t>(number)); }
void HudsonBase::SetMailKind(std::uint8_t kind) { mailKind_ = kind; }
// On a message read from the base the mark is the header's own bit, which
// UpdateHeader writes: net mail waits as unsent (0x02), any other as unmoved
// echo mail (0x20).
void HudsonBase::MarkEchoPending(bool on) {
  const CheckedOnReturn checked(*this);
  echoPending_ = on;
  if (headerLoaded_)
    SetFlag(kHdrMessageFlags, HasFlag(kHdrMessageFlags, kMsgNetMail) ? kMsgNetPending : kMsgEchoPending, on);
}

// Shorter texts are padded with zeros in front, longer ones cut; the
// separators are forced.
void HudsonBase::SetDateText(const std::string& date) {
  const CheckedOnReturn checked(*this);
  std::string text = support::PadLeft(date, '0', kDateCapacity);
  text[2] = '-';
  text[5] = '-';
  SetText(kHdrDate, kDateCapacity, text);
}

void HudsonBase::SetTimeText(const std::string& time) {
  const CheckedOnReturn checked(*this);
  std::string text = support::PadLeft(time, '0', kTimeCapacity);
  text[2] = ':';
  SetText(kHdrTime, kTimeCapacity, text);
}

// A point travels as a control line of net mail only; the header has no
// room for it. The line lands at the write position of the body.
void HudsonBase::SetAddress(const NodeAddress& address, std::size_t zone, std::size_t net, std::size_t node,
                            std::uint16_t& point, std::string_view word) {
  header_[zone] = static_cast<std::uint8_t>(address.zone);
  SetWord(net, address.net);
  SetWord(node, address.node);
  point = address.point;
  if (point != 0 && mailKind_ == kKindNet)
    PutLine(std::string(1, kKludgeMark) + std::string(word) + " " + std::to_string(point));
}

void HudsonBase::SetToAddress(const NodeAddress& address) {
  const CheckedOnReturn checked(*this);
  SetAddress(address, kHdrToZone, kHdrToNet, kHdrToNode, toPoint_, "TOPT");
}

void HudsonBase::SetFromAddress(const NodeAddress& address) {
  const CheckedOnReturn checked(*this);
  SetAddress(address, kHdrFromZone, kHdrFromNet, kHdrFromNode, fromPoint_, "FMPT");
}

void HudsonBase::MarkLocal(bool on) { SetFlag(kHdrMessageFlags, kMsgLocal, on); }
void HudsonBase::MarkReceived(bool on) { SetFlag(kHdrMessageFlags, kMsgReceived, on); }
void HudsonBase::MarkPrivate(bool on) { SetFlag(kHdrMessageFlags, kMsgPrivate, on); }
void HudsonBase::MarkCrash(bool on) { SetFlag(kHdrNetFlags, kNetCrash, on); }
void HudsonBase::MarkKillSent(bool on) { SetFlag(kHdrNetFlags, kNetKillSent, on); }
void HudsonBase::MarkSent(bool on) { SetFlag(kHdrNetFlags, kNetSent, on); }
void HudsonBase::MarkFileAttached(bool on) { SetFlag(kHdrNetFlags, kNetFileAttached, on); }
void HudsonBase::MarkReceiptRequest(bool on) { SetFlag(kHdrNetFlags, kNetReceiptRequest, on); }
void HudsonBase::MarkConfirmRequest(bool on) { SetFlag(kHdrNetFlags, kNetConfirmRequest, on); }
void HudsonBase::MarkReturnReceipt(bool on) { SetFlag(kHdrNetFlags, kNetReturnReceipt, on); }
void HudsonBase::MarkFileRequest(bool on) { SetFlag(kHdrNetFlags, kNetFileRequest, on); }

bool HudsonBase::HasLocal() { return HasFlag(kHdrMessageFlags, kMsgLocal); }
bool HudsonBase::HasReceived() { return HasFlag(kHdrMessageFlags, kMsgReceived); }
bool HudsonBase::HasPrivate() { return HasFlag(kHdrMessageFlags, kMsgPrivate); }
bool HudsonBase::HasDeleted() { return HasFlag(kHdrMessageFlags, kMsgDeleted); }
bool HudsonBase::HasCrash() { return HasFlag(kHdrNetFlags, kNetCrash); }
bool HudsonBase::HasKillSent() { return HasFlag(kHdrNetFlags, kNetKillSent); }
bool HudsonBase::HasSent() { return HasFlag(kHdrNetFlags, kNetSent); }
bool HudsonBase::HasFileAttached() { return HasFlag(kHdrNetFlags, kNetFileAttached); }
bool HudsonBase::HasReceiptRequest() { return HasFlag(kHdrNetFlags, kNetReceiptRequest); }
bool HudsonBase::HasConfirmRequest() { return HasFlag(kHdrNetFlags, kNetConfirmRequest); }
bool HudsonBase::HasReturnReceipt() { return HasFlag(kHdrNetFlags, kNetReturnReceipt); }
bool HudsonBase::HasFileRequest() { return HasFlag(kHdrNetFlags, kNetFileRequest); }
bool HudsonBase::HasEchoPending() {
  const CheckedOnReturn checked(*this);
  return headerLoaded_ ? HasFlag(kHdrMessageFlags, kMsgNetPending | kMsgEchoPending) : echoPending_;
}

std::string HudsonBase::GetFromName() { return GetCounted(header_.data(), kHdrFromName, kNameCapacity); }
std::string HudsonBase::GetToName() { return GetCounted(header_.data(), kHdrToName, kNameCapacity); }
std::string HudsonBase::GetSubject() { return GetCounted(header_.data(), kHdrSubject, kSubjectCapacity); }
std::uint16_t HudsonBase::GetCharge() { return Word(kHdrCost); }
std::string HudsonBase::GetDateText() { return GetCounted(header_.data(), kHdrDate, kDateCapacity); }
std::string HudsonBase::GetTimeText() { return GetCounted(header_.data(), kHdrTime, kTimeCapacity); }
std::int32_t HudsonBase::GetRepliesTo() { return Word(kHdrRepliesTo); }
std::int32_t HudsonBase::GetFirstReply() { return Word(kHdrFirstReply); }
std::int32_t HudsonBase::GetNumber() { return Word(kHdrNumber); }
std::uint16_t HudsonBase::GetBoardNumber() { return header_[kHdrBoard]; }
std::int32_t HudsonBase::GetTextLength() {
  return static_cast<std::int32_t>(Word(kHdrBlockCount)) * static_cast<std::int32_t>(kBlockSize);
}

void HudsonBase::GetFromAddress(NodeAddress& address) {
  const CheckedOnReturn checked(*this);
  address = {header_[kHdrFromZone], Word(kHdrFromNet), Word(kHdrFromNode), fromPoint_};
}

void HudsonBase::GetToAddress(NodeAddress& address) {
  const CheckedOnReturn checked(*this);
  address = {header_[kHdrToZone], Word(kHdrToNet), Word(kHdrToNode), toPoint_};
}

std::int32_t HudsonBase::GetPlace() { return place_; }
void HudsonBase::SetPlace(std::int32_t place) { place_ = static_cast<std::uint16_t>(place); }
bool HudsonBase::OnMessage() { return !notFound_; }
bool HudsonBase::AddressedToFound() { return found_; }

// ---- building ---------------------------------------------------------------

void HudsonBase::GrowBody(std::uint32_t blocks) {
  const std::size_t needed = static_cast<std::size_t>(blocks) * kBlockSize;
  if (body_.size() >= needed) return;
  ResizeOrStop(body_, std::max(needed, body_.size() * 2));
}

void HudsonBase::NewMessage() {
  const CheckedOnReturn checked(*this);
  header_.fill(0);
  headerLoaded_ = false;
  // New mail waits for export unless the caller says otherwise, as in the
  // other formats; local mail has no list to wait in.
  echoPending_ = true;
  SetText(kHdrTime, kTimeCapacity, "00:00");
  SetText(kHdrDate, kDateCapacity, "00-00-00");
  SetText(kHdrToName, kNameCapacity, kBlank);
  SetText(kHdrFromName, kNameCapacity, kBlank);
  SetText(kHdrSubject, kSubjectCapacity, kBlank);
  body_.clear();
  GrowBody(1);
  writeBlock_ = 1;
  writePosition_ = 0;
  bodyOverflow_ = false;
  lastWasCR_ = true;
}

// The body grows block by block; past the last block a word can number,
// the message cannot be saved (SaveMessage answers 99) rather than be cut.
// False when the body is full.
bool HudsonBase::RoomForChar() {
  if (bodyOverflow_) return false;
  if (writePosition_ < kBlockText) return true;
  if (writeBlock_ + 1 >= kMaxBlocks) {
    bodyOverflow_ = true;
    return false;
  }
  body_[(writeBlock_ - 1) * kBlockSize] = static_cast<std::uint8_t>(kBlockText);
  ++writeBlock_;
  GrowBody(writeBlock_);
  writePosition_ = 0;
  return true;
}

// Line feeds and soft returns leave the last line end as it was.
void HudsonBase::NoteLastChar(std::uint8_t byte) {
  if (byte == static_cast<std::uint8_t>(kCarriageReturn)) {
    lastWasCR_ = true;
  } else if (byte != static_cast<std::uint8_t>(kLineFeed) && byte != 0x8D) {
    lastWasCR_ = false;
  }
}

void HudsonBase::PutChar(char ch) {
  if (!RoomForChar()) return;
  const auto byte = static_cast<std::uint8_t>(ch);
  NoteLastChar(byte);
  ++writePosition_;
  body_[(writeBlock_ - 1) * kBlockSize + writePosition_] = byte;
}

// As PutChar for each character, a block's worth at a time.
void HudsonBase::PutString(const std::string& text) {
  const CheckedOnReturn checked(*this);
  std::size_t done = 0;
  while (done < text.size() && RoomForChar()) {
    const std::size_t run = std::min<std::size_t>(kBlockText - writePosition_, text.size() - done);
    std::memcpy(body_.data() + (writeBlock_ - 1) * kBlockSize + writePosition_ + 1, text.data() + done, run);
    writePosition_ += static_cast<std::uint32_t>(run);
    done += run;
  }
  for (std::size_t i = done; i-- > 0;) {
    const auto byte = static_cast<std::uint8_t>(text[i]);
    if (byte == static_cast<std::uint8_t>(kLineFeed) || byte == 0x8D) continue;
    NoteLastChar(byte);
    break;
  }
}

// ---- changes under the lock --------------------------------------------------

bool HudsonBase::EnterChange() { return LockBase(); }
// The change published its counters itself: only the bytes go.
void HudsonBase::LeaveChange() {
  lock_.Leave(de::kOk, [this] { ReleaseBytes(); });
}

// The three records of a place as the files hold them.
struct HudsonBase::PlaceRecords {
  std::array<std::uint8_t, kHeaderSize> header{};
  std::array<std::uint8_t, kNameIndexSize> name{};
  std::array<std::uint8_t, kIndexSize> index{};
};

// The information record as the files hold it: as the lock read it, or as
// this object's changes wrote it since.
std::uint16_t HudsonBase::KeepInfo() { return change_.Keep(infoFile_.file, 0, kInfoSize, info_.data()); }

// Lists the place for export; a change put back puts the list back too.
std::uint16_t HudsonBase::ListForExport(std::string_view list, std::uint16_t place) {
  change_.KeepNamedLength(ExportListName(list));
  return AppendExportEntry(list, place);
}

// Writes the counters while the lock is held. Inside the caller's lock the
// commit waits for UnlockBase: other programs see the records at once
// either way, and a batch need not sync its files for every message.
std::uint16_t HudsonBase::Publish(bool commitNow) {
  std::uint16_t status = WriteInfo();
  if (status != de::kOk || !HudsonModuleSettings().commitAfterSave) return status;
  if (!commitNow) {
    commitPending_ = true;
    return status;
  }
  return support::CommitFile(infoFile_.file);
}

std::uint16_t HudsonBase::RecordCounts(std::int64_t& records) {
  records = headerFile_.position / static_cast<std::int64_t>(kHeaderSize);
  const bool agree = indexFile_.position / static_cast<std::int64_t>(kIndexSize) == records &&
                     nameIndexFile_.position / static_cast<std::int64_t>(kNameIndexSize) == records;
  return agree ? de::kOk : kBaseInconsistent;
}

// The records go where the record counts say, each file at the same place,
// and the counters are written before the lock goes, so that a number is
// never handed out twice. 65,535 is never given out: in the index it marks
// a removed message, and the message would be lost to every walk.
std::uint16_t HudsonBase::SaveUnderLock(ChangeScope& scope, std::uint16_t& newPlace) {
  const bool commitNow = scope.TookLock();
  std::uint16_t status = scope.Begin();
  if (status != de::kOk) return status;
  for (RecordFile* file : {&indexFile_, &nameIndexFile_, &textFile_, &headerFile_}) {
    file->position = change_.LengthBefore(file->file);
  }
  std::int64_t records = 0;
  status = RecordCounts(records);
  const std::int64_t firstBlock = textFile_.position / static_cast<std::int64_t>(kBlockSize);
  const std::uint16_t blocks = Word(kHdrBlockCount);
  if (status == de::kOk && (records > 0xFFFF || firstBlock + blocks > static_cast<std::int64_t>(kMaxBlocks) ||
                            InfoWord(kInfoHighest) >= kRemovedNumber - 1)) {
    status = kBaseFull;
  }
  if (status == de::kOk) status = KeepInfo();
  if (status != de::kOk) return status;
  scope.KeepValue(info_);
  scope.KeepValue(header_);
  scope.OnPutBack([this] { leftWhole_.known = false; });
  newPlace = static_cast<std::uint16_t>(records);
  const auto number = static_cast<std::uint16_t>(InfoWord(kInfoHighest) + 1);
  SetWord(kHdrFirstBlock, static_cast<std::uint16_t>(firstBlock));
  SetWord(kHdrNumber, number);
  SetInfoWord(kInfoHighest, number);
  SetInfoWord(kInfoMessageCount, SaturatedStep(InfoWord(kInfoMessageCount), 1));
  SetInfoWord(BoardCountOffset(board_), SaturatedStep(InfoWord(BoardCountOffset(board_)), 1));

  MoveFilesToRecord(newPlace);
  textFile_.position = firstBlock * static_cast<std::int64_t>(kBlockSize);
  // The text goes first and the index record last: a reader finds a
  // message only through its index record, and then finds it whole.
  status = WriteRecords(textFile_, body_.data(), blocks);
  if (status == de::kOk) status = WriteMessageRecords(GetToName(), number, static_cast<std::uint8_t>(board_));
  const std::string_view list = mailKind_ == kKindEcho ? kEchoListName : mailKind_ == kKindNet ? kNetListName : "";
  if (status == de::kOk && !list.empty() && echoPending_) status = ListForExport(list, newPlace);
  if (status == de::kOk && HudsonModuleSettings().commitAfterSave && commitNow) {
    for (RecordFile* file : {&textFile_, &headerFile_, &nameIndexFile_, &indexFile_}) {
      if (status == de::kOk) status = support::CommitFile(file->file);
    }
  }
  if (status == de::kOk) status = Publish(commitNow);
  if (status != de::kOk) return status;
  scope.Commit();
  NoteLeftWhole();
  return status;
}

std::uint16_t HudsonBase::SaveMessage() {
  const CheckedOnReturn checked(*this);
  if (!isOpen_) return de::kInvalidHandle;
  if (!BoardInRange(board_)) return kBoardOutOfRange;
  if (!lastWasCR_) PutChar(kCarriageReturn);
  if (bodyOverflow_) return kBaseFull;
  SetWord(kHdrBlockCount, static_cast<std::uint16_t>(writeBlock_));
  body_[(writeBlock_ - 1) * kBlockSize] = static_cast<std::uint8_t>(writePosition_);
  std::uint8_t& flags = header_[kHdrMessageFlags];
  switch (mailKind_) {
    case kKindLocal:
      flags &= static_cast<std::uint8_t>(~(kMsgNetPending | kMsgNetMail | kMsgEchoPending));
      break;
    case kKindEcho:
      flags &= static_cast<std::uint8_t>(~(kMsgNetPending | kMsgNetMail));
      if (echoPending_) flags |= kMsgEchoPending;
      break;
    case kKindNet:
      flags &= static_cast<std::uint8_t>(~kMsgEchoPending);
      flags |= kMsgNetMail;
      if (echoPending_) flags |= kMsgNetPending;
      break;
    default:
      break;
  }
  header_[kHdrBoard] = static_cast<std::uint8_t>(board_);
  ChangeScope scope(change_);
  if (!scope.Locked()) return lastStatus_ = status::kLockedOut;
  std::uint16_t newPlace = 0;
  const std::uint16_t status = SaveUnderLock(scope, newPlace);
  if (status == de::kOk) {
    place_ = newPlace;
    headerLoaded_ = true;
  }
  return status;
}

// The header, the name entry and the index record of the place.
std::uint16_t HudsonBase::WriteMessageRecords(std::string_view nameEntry, std::uint16_t indexNumber,
                                              std::uint8_t board) {
  std::uint8_t name[kNameIndexSize];
  EncodeNameEntry(nameEntry, name);
  std::uint8_t index[kIndexSize];
  EncodeIndexRecord({indexNumber, board}, index);
  std::uint16_t status = WriteRecords(headerFile_, header_.data(), 1);
  if (status == de::kOk) status = WriteRecords(nameIndexFile_, name, 1);
  if (status == de::kOk) status = WriteRecords(indexFile_, index, 1);
  return status;
}

// The index record goes first: a removal cut short after it leaves the
// counters one above the live records of the index, which the next lock
// holder can tell (RepairTornRemoval) without reading any header.
std::uint16_t HudsonBase::WriteRemovedRecords(std::uint8_t board) {
  std::uint8_t name[kNameIndexSize];
  EncodeNameEntry(kDeletedEntry, name);
  std::uint8_t index[kIndexSize];
  EncodeIndexRecord({kRemovedNumber, board}, index);
  MoveFilesToRecord(static_cast<std::uint16_t>(place_));
  std::uint16_t status = WriteRecords(indexFile_, index, 1);
  if (status == de::kOk) status = WriteRecords(headerFile_, header_.data(), 1);
  if (status == de::kOk) status = WriteRecords(nameIndexFile_, name, 1);
  return status;
}

// Under the lock: the record at the place must still be the message whose
// header was loaded; another program may have changed the base since. The
// three records of the place are kept, to be put back if the change fails.
std::uint16_t HudsonBase::ReadPlaceRecords(PlaceRecords& before) {
  if (!headerLoaded_ || place_ < 0 || place_ > 0xFFFF) return status::kHeaderNotLoaded;
  const auto place = static_cast<std::int64_t>(place_);
  std::uint16_t status = support::ReadExactAt(headerFile_.file, place * kHeaderSize, before.header.data(), kHeaderSize);
  if (status == de::kOk && support::GetU16(before.header.data(), kHdrNumber) != Word(kHdrNumber)) {
    status = status::kHeaderNotLoaded;
  }
  if (status == de::kOk)
    status = support::ReadExactAt(nameIndexFile_.file, place * kNameIndexSize, before.name.data(), kNameIndexSize);
  if (status == de::kOk)
    status = support::ReadExactAt(indexFile_.file, place * kIndexSize, before.index.data(), kIndexSize);
  if (status == de::kOk)
    status = change_.Keep(headerFile_.file, place * kHeaderSize, kHeaderSize, before.header.data());
  if (status == de::kOk)
    status = change_.Keep(nameIndexFile_.file, place * kNameIndexSize, kNameIndexSize, before.name.data());
  if (status == de::kOk) status = change_.Keep(indexFile_.file, place * kIndexSize, kIndexSize, before.index.data());
  return status;
}

void HudsonBase::UpdateHeader() {
  const CheckedOnReturn checked(*this);
  ChangeScope scope(change_);
  if (!scope.Locked()) {
    lastStatus_ = status::kLockedOut;
    return;
  }
  PlaceRecords before;
  std::uint16_t status = scope.BeginOverwrite();
  if (status == de::kOk) status = ReadPlaceRecords(before);
  if (status == de::kOk) {
    if ((before.header[kHdrMessageFlags] & kMsgDeleted) != 0) SetFlag(kHdrMessageFlags, kMsgDeleted, true);
    const std::string toName = GetToName();
    std::string_view entry = HasReceived() ? kReceivedEntry : std::string_view(toName);
    std::uint16_t number = Word(kHdrNumber);
    if (HasDeleted()) {
      entry = kDeletedEntry;
      number = kRemovedNumber;
    }
    MoveFilesToRecord(static_cast<std::uint16_t>(place_));
    status = WriteMessageRecords(entry, number, header_[kHdrBoard]);
    // Marked for export now: the tossers look for it in the list.
    const std::uint8_t pending =
        header_[kHdrMessageFlags] & ~before.header[kHdrMessageFlags] & (kMsgNetPending | kMsgEchoPending);
    if (status == de::kOk && pending != 0 && !HasDeleted()) {
      status =
          ListForExport(pending & kMsgNetPending ? kNetListName : kEchoListName, static_cast<std::uint16_t>(place_));
    }
  }
  if (status == de::kOk) scope.Commit();
  lastStatus_ = status;
}

void HudsonBase::RemoveMessage() {
  const CheckedOnReturn checked(*this);
  ChangeScope scope(change_);
  if (!scope.Locked()) {
    lastStatus_ = status::kLockedOut;
    return;
  }
  PlaceRecords before;
  std::uint16_t status = scope.BeginOverwrite();
  if (status == de::kOk) status = ReadPlaceRecords(before);
  const std::uint8_t board = before.header[kHdrBoard];
  if (status == de::kOk && !BoardInRange(board)) status = kBoardOutOfRange;
  if (status == de::kOk) status = KeepInfo();
  if (status == de::kOk) {
    header_ = before.header;
    scope.KeepValue(header_);
    scope.KeepValue(info_);
    if (!HasDeleted()) {
      SetInfoWord(kInfoMessageCount, SaturatedStep(InfoWord(kInfoMessageCount), -1));
      SetInfoWord(BoardCountOffset(board), SaturatedStep(InfoWord(BoardCountOffset(board)), -1));
    }
    SetFlag(kHdrMessageFlags, kMsgDeleted, true);
    status = WriteRemovedRecords(board);
  }
  if (status == de::kOk) status = Publish(scope.TookLock());
  if (status == de::kOk) scope.Commit();
  lastStatus_ = status;
}

// ---- reading ------------------------------------------------------------------

// The points are not stored; a header that could not be read leaves an
// empty image, so that nothing of the message before shows.
void HudsonBase::ReadHeader() {
  const CheckedOnReturn checked(*this);
  fromPoint_ = 0;
  toPoint_ = 0;
  headerLoaded_ = false;
  bodyBlocks_ = 0;
  lastStatus_ = place_ == kNoPlace ? status::kHeaderNotLoaded : MoveFilesToRecord(static_cast<std::uint16_t>(place_));
  std::uint32_t done = 0;
  if (lastStatus_ == de::kOk) lastStatus_ = ReadRecords(headerFile_, header_.data(), 1, done);
  if (lastStatus_ == de::kOk && done != 1) lastStatus_ = de::kDiskRead;
  if (lastStatus_ != de::kOk) {
    header_.fill(0);
    return;
  }
  headerLoaded_ = true;
}

// Only the blocks the file really holds are walked, however many the
// header claims, and they are read a window at a time: memory stays the
// window's whatever the length. The size bounds what is walked and is
// asked again only for a body that ends past the size last seen: a body
// within it is read as the file holds it now, and a file cut since answers
// fewer blocks, which the read tells (1111).
void HudsonBase::BeginText() {
  const CheckedOnReturn checked(*this);
  lines_.SetOpen(false);
  textBlock_ = 1;
  textPosition_ = 1;
  bodyBlocks_ = 0;
  windowCount_ = 0;
  const std::int64_t first = Word(kHdrFirstBlock);
  const std::int64_t wanted = Word(kHdrBlockCount);
  if (!isOpen_) {
    lastStatus_ = kTextSeekFailed;
    return;
  }
  if ((first + wanted) * static_cast<std::int64_t>(kBlockSize) > textLengthSeen_) {
    std::int64_t length = 0;
    if (change_.lengths.LengthOf(textFile_.file, length) != de::kOk) {
      lastStatus_ = kTextSeekFailed;
      return;
    }
    textLengthSeen_ = length;
  }
  const std::int64_t held = std::max<std::int64_t>(textLengthSeen_ / static_cast<std::int64_t>(kBlockSize) - first, 0);
  bodyBlocks_ = static_cast<std::uint32_t>(std::min(wanted, held));
  if (text_.size() < kWindowBlocks * kBlockSize) ResizeOrStop(text_, kWindowBlocks * kBlockSize);
  if (bodyBlocks_ > 0) LoadWindow(1);
  if (lastStatus_ == de::kOk && bodyBlocks_ < wanted) {
    lastStatus_ = support::RecordDamage(textFile_.file.name, textLengthSeen_, "the file ends inside the message's text",
                                        kTextShort);
  }
}

// Reads the window from body block `block` on; blocks the file no longer
// holds end the body there.
void HudsonBase::LoadWindow(std::uint32_t block) {
  windowFirst_ = block;
  windowCount_ = 0;
  textFile_.position =
      (static_cast<std::int64_t>(Word(kHdrFirstBlock)) + block - 1) * static_cast<std::int64_t>(kBlockSize);
  const std::uint32_t count = std::min<std::uint32_t>(bodyBlocks_ - block + 1, kWindowBlocks);
  std::uint32_t done = 0;
  const std::uint16_t status = ReadRecords(textFile_, text_.data(), count, done);
  windowCount_ = done;
  if (status != de::kOk || done < count) {
    bodyBlocks_ = block - 1 + done;
    lastStatus_ = status != de::kOk ? status : kTextShort;
  }
}

// The block in the window; false past the body.
bool HudsonBase::HoldsBlock(std::uint32_t block) {
  if (block > bodyBlocks_) return false;
  if (block < windowFirst_ || block >= windowFirst_ + windowCount_) LoadWindow(block);
  return block <= bodyBlocks_;
}

std::uint8_t* HudsonBase::BlockAt(std::uint32_t block) { return text_.data() + (block - windowFirst_) * kBlockSize; }

// Moves a position past blocks that are used up; true when a character
// stands there. Blocks and characters count from 1: a position of 0 (from
// SetTextOffset) is the first one, never the length byte or a block before
// the text.
bool HudsonBase::CharAvailable(std::uint32_t& block, std::uint32_t& position) {
  if (block == 0) block = 1;
  if (position == 0) position = 1;
  while (HoldsBlock(block) && BlockAt(block)[0] < position) {
    ++block;
    position = 1;
  }
  return block <= bodyBlocks_;
}

bool HudsonBase::FetchLineChar(char& ch) {
  if (!CharAvailable(textBlock_, textPosition_)) return false;
  ch = static_cast<char>(BlockAt(textBlock_)[textPosition_]);
  ++textPosition_;
  return true;
}

char HudsonBase::NextChar() {
  char ch = 0;
  if (!FetchLineChar(ch)) ++textPosition_;
  return ch;
}

// Told by the position alone: at the end as soon as the last character has
// been read, so that a reading loop meets no empty line past the text, and
// no longer at the end after SetTextOffset goes back.
bool HudsonBase::TextEnded() {
  const CheckedOnReturn checked(*this);
  std::uint32_t block = textBlock_, position = textPosition_;
  return !CharAvailable(block, position);
}

std::int32_t HudsonBase::GetTextOffset() {
  const CheckedOnReturn checked(*this);
  return static_cast<std::int32_t>((static_cast<std::uint32_t>(textBlock_) << 16) | (textPosition_ & 0xFFFF));
}

void HudsonBase::SetTextOffset(std::int32_t offset) {
  const CheckedOnReturn checked(*this);
  const auto bits = static_cast<std::uint32_t>(offset);
  textBlock_ = bits >> 16;
  textPosition_ = bits & 0xFFFF;
}

// The rest of the current block, in the window.
std::size_t HudsonBase::TextRun(const char*& run, std::int64_t& mark) {
  if (!CharAvailable(textBlock_, textPosition_)) return 0;
  run = reinterpret_cast<const char*>(BlockAt(textBlock_) + textPosition_);
  mark = LineMark();
  return BlockAt(textBlock_)[0] - textPosition_ + 1;
}

std::int64_t HudsonBase::LineMark() { return (static_cast<std::int64_t>(textBlock_) << 16) | textPosition_; }

void HudsonBase::ReturnToMark(std::int64_t mark) {
  const CheckedOnReturn checked(*this);
  textBlock_ = static_cast<std::uint32_t>(mark >> 16);
  textPosition_ = static_cast<std::uint32_t>(mark & 0xFFFF);
}

}  // namespace msgbase
