// A Fido message directory: one file per message, named by its number with
// the extension MSG, and a "LastRead" file of one word per user. There is no
// index and no lock; which numbers exist is learnt by searching the folder
// and kept in a table of bits, refreshed on open and when a save finds its
// number taken.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

#include "msgbase/fido/buffered_reader.h"
#include "msgbase/fido/fido_records.h"
#include "msgbase/invariants.h"
#include "msgbase/message_base.h"
#include "msgbase/status.h"
#include "platform/folder_watch.h"

namespace msgbase {

class FidoBase final : public MessageBase {
 public:
  // The first rule of this object's state that does not hold, or nullptr
  // (see msgbase/invariants.h).
  const char* CheckInvariants() const;

  static constexpr std::size_t kMaxBasePath = 255;
  // Room for nearly every message whole: one read brings its header and
  // body, and a save goes out in one write.
  static constexpr std::uint32_t kWindowSize = 32 * 1024;

  // Statuses of this back-end.
  static constexpr std::uint16_t kMessageMissing = 200;     // the current number has no file
  static constexpr std::uint16_t kFolderMissing = 500;      // OpenBase: no such directory
  static constexpr std::uint16_t kMessageNotOpened = 1000;  // its file is there but would not open
  static constexpr std::uint16_t kNoTempFile = 1001;        // no temporary file could be made
  static constexpr std::uint16_t kTempNotOpened = 1002;     // the temporary file would not open
  static constexpr std::uint16_t kNoNumberLeft = 1003;      // the highest number is 65,535
  static constexpr std::uint16_t kNumberTaken = platform::dos_error::kFileExists;  // every number above taken
  static constexpr std::uint16_t kMessageCut = status::kBaseDamaged;               // the file is shorter than a header

  // Use `new (std::nothrow) FidoBase` and then Constructed().
  FidoBase();
  ~FidoBase() override;
  bool Constructed() const { return reader_.Constructed(); }

  void SetBasePath(const std::string& path) override;
  std::uint16_t OpenBase() override;
  std::uint16_t CloseBase() override;
  std::uint16_t CreateBase(std::uint16_t maxMessages, std::uint16_t keepDays) override;
  bool BaseExists() override;

  void SetToAddress(const NodeAddress& address) override;
  void SetFromAddress(const NodeAddress& address) override;
  void SetFromName(const std::string& name) override;
  void SetToName(const std::string& name) override;
  void SetSubject(const std::string& text) override;
  void SetCharge(std::uint16_t cost) override;
  void SetRepliesTo(std::int32_t number) override;
  void SetFirstReply(std::int32_t number) override;
  void SetDateText(const std::string& date) override;
  void SetTimeText(const std::string& time) override;
  void MarkLocal(bool on) override;
  void MarkReceived(bool on) override;
  void MarkPrivate(bool on) override;
  void MarkCrash(bool on) override;
  void MarkKillSent(bool on) override;
  void MarkSent(bool on) override;
  void MarkFileAttached(bool on) override;
  void MarkReceiptRequest(bool on) override;
  void MarkConfirmRequest(bool on) override;
  void MarkReturnReceipt(bool on) override;
  void MarkFileRequest(bool on) override;
  void PutChar(char ch) override;
  void PutString(const std::string& text) override;
  std::uint16_t SaveMessage() override;

  char NextChar() override;
  bool TextEnded() override;
  using MessageBase::NextLine;
  void NextLine(std::int16_t maxLength, std::string& line) override;
  std::string GetFromName() override;
  std::string GetToName() override;
  std::string GetSubject() override;
  std::uint16_t GetCharge() override;
  std::string GetDateText() override;
  std::string GetTimeText() override;
  std::int32_t GetRepliesTo() override;
  std::int32_t GetFirstReply() override;
  std::int32_t GetNumber() override;
  void GetFromAddress(NodeAddress& address) override;
  void GetToAddress(NodeAddress& address) override;
  bool HasLocal() override;
  bool HasCrash() override;
  bool HasKillSent() override;
  bool HasSent() override;
  bool HasFileAttached() override;
  bool HasReceiptRequest() override;
  bool HasConfirmRequest() override;
  bool HasReturnReceipt() override;
  bool HasFileRequest() override;
  bool HasReceived() override;
  bool HasPrivate() override;
  bool HasDeleted() override;
  bool HasEchoPending() override;

  std::int32_t GetPlace() override;
  void SetPlace(std::int32_t place) override;
  void ReadHeader() override;
  void BeginText() override;
  void NewMessage() override;
  void GoToNumber(std::int32_t number) override;
  void GoNext() override;
  void GoPrevious() override;
  bool OnMessage() override;
  void FirstAddressedTo(const std::string& name, const std::string& alias) override;
  void NextAddressedTo() override;
  bool AddressedToFound() override;
  std::int32_t GetHighestNumber() override;
  void SetMailKind(std::uint8_t kind) override;
  std::uint16_t GetBoardNumber() override;
  void UpdateHeader() override;
  void RemoveMessage() override;
  std::int32_t CountActive() override;
  std::int32_t LoadLastRead(std::int32_t user) override;
  void StoreLastRead(std::int32_t user, std::int32_t number) override;
  std::int32_t GetTextOffset() override;
  void SetTextOffset(std::int32_t offset) override;
  std::int32_t GetTextLength() override;
  BaseDescription Describe() override;

  // Operations of this back-end alone.
  void SetDefaultZone(std::uint16_t zone);
  void SkipLineStart();
  void ParseIntlLine(const std::string& line);
  void ParsePointLine(const std::string& line);
  void ParseControlLine(const std::string& line);
  bool ParseDateField();
  std::uint16_t ReadWordAt(std::int64_t offset);
  std::uint8_t ReadByteAt(std::int64_t offset);
  std::string ReadTextAt(std::int64_t offset, std::size_t maximum);

  const std::string& BasePath() const { return path_; }
  // The file the number stands for: the name found for it, or N.MSG.
  static std::string SavedName(std::int32_t number);
  std::string FileOf(std::int32_t number) const;

 protected:
  std::size_t TextRun(const char*& run, std::int64_t& mark) override;

 private:
  template <typename>
  friend class CheckedOnReturn;
  mutable OperationDepth operations_;

  // The number table.
  bool IsMember(std::int32_t number) const;
  void SetMember(std::int32_t number, bool on);
  std::int32_t HighestBelow(std::size_t end) const;
  void ClearTable();
  std::uint16_t RebuildTable();
  static std::string FolderOfPath(const std::string& path);
  const std::string& TempFolder() const { return tempFolder_; }

  // The reader at an offset.
  bool ReaderReady();
  std::string_view FieldAt(std::int64_t offset, std::size_t maximum, std::string& spare);
  void WriteBytesAt(std::int64_t offset, const void* bytes, std::uint32_t count);
  void WriteByteAt(std::int64_t offset, std::uint8_t value);
  void WriteWordAt(std::int64_t offset, std::uint16_t value);
  void WriteLongAt(std::int64_t offset, std::uint32_t value);
  void WriteTextAt(std::string_view text, std::size_t maximum, std::int64_t offset);
  void PutBytes(const char* bytes, std::size_t count);
  void SetAttribute(std::uint16_t bit, bool on);
  bool HasAttribute(std::uint16_t bit);

  bool OpenTemp();
  std::uint16_t PlaceTemp(const std::string& target);
  std::uint16_t WatchForSaves();
  void DiscardTemp();
  void CloseMessage();
  void StartLineIfNeeded();
  void PutIntlLine();
  void PutAddressLines(const NodeAddress& address, const char* pointWord, const NodeAddress& other);
  std::uint16_t RenameTemp(std::int32_t& number);
  std::uint16_t ScanBody();
  void ScanWholeBody(const char* body, const char* end);
  void HoldBody();
  void KnowBody();
  std::int64_t ReadAt() const { return static_cast<std::int64_t>(lines_.At()); }

  BufferedReader reader_{kWindowSize};
  // Where the next put goes while a message is built; a message read keeps
  // its read position in lines_.At(), held for the line reader or not.
  std::int64_t textPosition_ = fido::kHeaderSize;
  bool tempOpen_ = false;
  bool tempAnonymous_ = false;     // the message being built has no name yet
  std::uint16_t buildStatus_ = 0;  // of the last NewMessage
  bool messageOpen_ = false;
  std::int32_t openNumber_ = 0;  // whose file the reader holds, while messageOpen_
  // The body's end and its control lines are read the first time something
  // asks for them (an address, the length, the text), never for the header.
  bool bodyKnown_ = false;
  std::string path_;
  std::string tempFolder_;  // of path_, made with it
  NodeAddress toAddress_, fromAddress_;
  std::int64_t textEnd_ = fido::kHeaderSize;
  // The body up to textEnd_ was seen without a NUL in the window of this
  // version of the reader: a line read there need not look for one again.
  bool nulFree_ = false;
  std::uint32_t nulFreeVersion_ = 0;
  // The zone where nothing of a message tells one: unknown unless a caller knows.
  std::uint16_t defaultZone_ = 0;
  fido::ZoneClues zoneClues_;  // of the message read
  std::string dateText_, timeText_;
  bool textEnded_ = false;
  std::int32_t current_ = 0;
  bool pastLast_ = false;         // current_ is 0 because a walk ran off the end
  std::int32_t savedNumber_ = 0;  // of the save just made, until another message is taken up
  std::string searchName_, searchAlias_;
  std::uint8_t mailKind_ = 0;
  std::array<std::uint8_t, (fido::kHighestNumber + 1) / 8> table_{};
  std::int32_t highest_ = 0;  // the highest member of table_, 0 when it has none
  // Names found that are not spelt N.MSG (0017.MSG, 17.msg is fine either way).
  std::unordered_map<std::int32_t, std::string> names_;
  // Armed before the folder is listed: while it hears nothing but our own
  // saves, the table still knows every name of the folder in any case.
  platform::FolderWatch watch_;
  bool watchTried_ = true;  // since the last listing
};

}  // namespace msgbase
