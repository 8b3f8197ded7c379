// A message base in the JAM format: ".JHR" headers, ".JDT" texts, ".JDX"
// index, ".JLR" last-read records, sharing one base name.
#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/base_file_names.h"
#include "msgbase/base_lock.h"
#include "msgbase/body_buffer.h"
#include "msgbase/change_scope.h"
#include "msgbase/invariants.h"
#include "msgbase/jam/jam_records.h"
#include "msgbase/jam/jam_seen_by.h"
#include "msgbase/kludge.h"
#include "msgbase/message_base.h"
#include "msgbase/status.h"
#include "support/base_file.h"
#include "support/kept_lengths.h"

namespace msgbase {

class JamBase final : public MessageBase, private ChangeLocking {
 public:
  // The first rule of this object's state that does not hold, or nullptr
  // (see msgbase/invariants.h).
  const char* CheckInvariants() const;

  static constexpr std::size_t kMaxBasePath = 255;
  static constexpr std::uint16_t kWindowRecords = 500;
  static constexpr std::uint32_t kTextBufferSize = 4000;
  // Reading goes through a larger buffer, and a body stays in memory up to
  // a larger size before it spills: fewer calls for the same bytes.
  static constexpr std::uint32_t kReadBufferSize = 32 * 1024;
  static constexpr std::uint32_t kBodyInMemory = 64 * 1024;
  // What a header field keeps of a longer text.
  static constexpr std::size_t kNameLimit = 65;
  static constexpr std::size_t kSubjectLimit = 100;

  // Use `new (std::nothrow) JamBase` and then Constructed(): an object that
  // could not get its buffers is no object.
  JamBase();
  ~JamBase() override;
  bool Constructed() const { return indexWindow_ != nullptr && textBuffer_ != nullptr && body_.Constructed(); }

  void SetBasePath(const std::string& path) override;
  std::uint16_t OpenBase() override;
  std::uint16_t CloseBase() override;
  std::uint16_t CreateBase(std::uint16_t maxMessages, std::uint16_t keepDays) override;
  bool BaseExists() override;
  bool LockBase() override;
  bool UnlockBase() override;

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
  void PutKludge(const std::string& line) override;
  std::uint16_t SaveMessage() override;

  char NextChar() override;
  bool TextEnded() override;
  std::string GetFromName() override;
  std::string GetToName() override;
  std::string GetSubject() override;
  std::uint16_t GetCharge() override;
  std::string GetDateText() override;
  std::string GetTimeText() override;
  std::int32_t GetRepliesTo() override;
  std::int32_t GetFirstReply() override;
  std::int32_t GetNextReply() override;
  void SetNextReply(std::int32_t number) override;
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
  std::int32_t GetHighestLiveNumber() override;
  std::int32_t GetTextLength() override;
  BaseDescription Describe() override;

  const std::string& BasePath() const { return basePath_; }

 protected:
  // The read position is 64-bit: a ".JDT" may pass 2 GB.
  std::int64_t LineMark() override;
  void ReturnToMark(std::int64_t mark) override;
  std::size_t TextRun(const char*& run, std::int64_t& mark) override;

 private:
  template <typename>
  friend class CheckedOnReturn;
  mutable OperationDepth operations_;

  bool HalfMade() const;
  // Base header fields of the memory copy.
  std::uint32_t BaseNumber() const;
  bool StepOn();
  // The highest number with the outcome of the size query; the walks use
  // it and treat a failed query as an empty index.
  std::int32_t HighestNumber(std::uint16_t& status);
  // The same, asked only when `number` is not below the highest the last
  // size query found: a record below the last one known stays.
  std::int32_t HighestReaching(std::int64_t number, std::uint16_t& status);
  std::int32_t HighestOf(std::int64_t indexLength) const;
  std::uint32_t HeaderField(std::size_t offset) const;
  void SetHeaderField(std::size_t offset, std::uint32_t value);
  std::uint32_t Attributes() const;
  void SetAttribute(std::uint32_t bit, bool on);
  bool HasAttribute(std::uint32_t bit) const;

  // File helpers: one attempt each, DOS statuses.
  std::uint16_t OpenBaseFile(support::BaseFile& file, const char* extension);
  // A file of the base by name, spelled as the base creates it.
  std::string FileName(const char* extension) const { return names_.Created(extension); }
  std::uint16_t ReadBaseHeader(std::size_t from);
  // `old`: the bytes it replaces, kept by an open change.
  std::uint16_t WriteBaseHeader(const std::uint8_t* old = nullptr);
  std::uint16_t WriteLastRead(support::BaseFile& file, std::uint32_t key, std::uint32_t value);
  std::uint16_t LockByte();
  std::uint16_t ReleaseByte();

  // Index.
  std::uint16_t LocateCurrent(jam::IndexRecord& record);
  std::uint16_t WriteIndexRecord(std::int32_t relative, const jam::IndexRecord& record,
                                 const jam::IndexRecord* old = nullptr);
  void NoteIndexRecord(std::int32_t relative, const std::uint8_t* bytes);
  bool InRange(std::int32_t number);
  void LeaveWalkOn(std::uint16_t status);
  std::uint16_t CurrentRecordStatus();
  std::uint16_t LoadedHeaderStatus() const;
  std::uint16_t ReadStoredMessage(jam::IndexRecord& stored, bool& same, bool& markedThere);

  // The text buffer of reading.
  bool InTextBuffer() const;
  void FillTextBuffer();
  void KeepTextBufferFor(std::int32_t number);

  // Headers and subfields.
  std::uint16_t LoadHeaderAt(std::uint32_t offset);
  void ClearReadFields();
  void WalkSubfields();
  void TakeSubfield(std::uint16_t kind, const std::uint8_t* data, std::size_t length);
  void AppendKludgeLine(std::string& to, KludgeWord word, const std::uint8_t* data, std::size_t length);
  void AppendSeenByLine(const std::uint8_t* data, std::size_t length);
  void SettleTrailer();
  bool InTrailer();
  std::size_t AddSubfield(std::uint16_t kind, std::string_view text, std::size_t at = SIZE_MAX);
  struct Span {
    std::size_t at, length;
  };
  Span AddSeenBySubfields();
  void PutBody(std::string_view text);
  void AddSaveSubfields();
  std::uint32_t WrittenTime();
  void SettleDateTexts();
  void SettleAddresses();

  // Writing a message.
  std::uint16_t WriteHeaderAndIndex(std::int64_t headerEnd);
  // Changes: each one is a ChangeScope over change_.
  bool EnterChange() override;
  void LeaveChange() override;
  std::uint16_t PublishCounters(const ChangeScope& scope, const std::uint8_t* old);

  std::string basePath_;
  BaseFileNames names_;
  support::BaseFile headerFile_, textFile_, indexFile_;
  std::array<std::uint8_t, jam::kBaseHeaderSize> baseHeader_{};
  BaseLock lock_;
  std::int32_t windowFirst_ = -30;
  std::uint16_t windowCount_ = 0;

  // The index window, the text buffer of reading, and the body being built.
  std::unique_ptr<std::uint8_t[]> indexWindow_;
  std::unique_ptr<std::uint8_t[]> textBuffer_;
  BodyBuffer body_{kBodyInMemory};
  jam::TrailingSeenBy seenBy_;

  // The current header and its subfield area, which grows as needed.
  std::array<std::uint8_t, jam::kMessageHeaderSize> header_{};
  std::vector<std::uint8_t> subfields_;
  std::vector<std::uint8_t> headerBytes_;  // a header as one write, kept for the next

  NodeAddress toAddress_, fromAddress_;
  struct AddressText {
    std::string text;
    bool pending = false;
  } toAddressText_, fromAddressText_;
  std::string fromName_, toName_, subject_, dateText_, timeText_;
  // Where the date and time texts are still to be made from: the written
  // time of the header read (Unix), or the moment of NewMessage (DOS).
  enum class DatesFrom : std::uint8_t { kTexts, kWritten, kNow };
  DatesFrom datesFrom_ = DatesFrom::kTexts;
  std::uint32_t pendingTime_ = 0;
  std::int32_t currentNumber_ = 0;
  std::string searchName_, searchAlias_;
  std::uint32_t searchCrc_ = 0, aliasCrc_ = 0;
  std::int64_t textPos_ = 0;
  std::int64_t textEnd_ = -1;
  std::int64_t bufferStart_ = 0;
  std::uint32_t bufferFill_ = 0;
  // The ".JDX" length as the last size query found it or our own changes
  // left it (-1: not known), and the highest number it gave when the text
  // buffer was filled.
  std::int64_t indexLength_ = -1;
  std::int64_t bufferHighest_ = -1;
  // The three file sizes while the lock byte is ours, and what a change
  // puts back if it fails.
  ChangeJournal change_{lock_, *this, {&textFile_, &headerFile_, &indexFile_}};
  std::int64_t textFileLength_ = -1;  // ".JDT" size when BeginText last asked
  std::uint8_t mailKind_ = 0;
  // The last header load: its status and the message it was for. Only a
  // header loaded for the current message is ever written back.
  std::uint16_t headerStatus_ = status::kHeaderNotLoaded;
  std::int32_t loadedNumber_ = 0;
  std::int64_t loadedOffset_ = -1;  // its offset in ".JHR"
  std::string kludgeText_;
  // The seen-by and path lines of the header read, delivered behind the
  // text: from trailerStart_ (a ".JDT" offset past the body) on, as
  // trailer_, made when the reader first gets there.
  std::string trailerLines_, pathLines_;
  std::string trailer_;
  bool trailerSettled_ = true;
  std::int64_t trailerStart_ = std::numeric_limits<std::int64_t>::max();
};

}  // namespace msgbase
