// The message base as the programs see it, whatever the storage format.
// Operations stand in their fixed order; the ones with a body here are the
// shared defaults a back-end may keep. Statuses: msgbase/status.h.
#pragma once

#include <cstdint>
#include <string>

#include "msgbase/base_description.h"
#include "msgbase/line_reader.h"
#include "support/address.h"

namespace msgbase {

using support::NodeAddress;

inline constexpr char kKludgeMark = 1;  // ^A, first byte of a control line

// Reading lines goes through a LineReader over the back-end, whose text
// hooks below are the reader's source.
class MessageBase : protected TextSource {
 public:
  MessageBase() = default;
  MessageBase(const MessageBase&) = delete;
  MessageBase& operator=(const MessageBase&) = delete;

  // Destroy: frees the back-end's heap records.
  virtual ~MessageBase();

  // The base as a whole.
  virtual void SetBasePath(const std::string& path) = 0;
  virtual std::uint16_t OpenBase() = 0;
  virtual std::uint16_t CloseBase() = 0;
  virtual std::uint16_t CreateBase(std::uint16_t maxMessages, std::uint16_t keepDays) = 0;
  virtual bool BaseExists() = 0;
  virtual bool LockBase();
  virtual bool UnlockBase();

  // Building a new message.
  virtual void SetToAddress(const NodeAddress& address) = 0;
  virtual void SetFromAddress(const NodeAddress& address) = 0;
  virtual void SetFromName(const std::string& name) = 0;
  virtual void SetToName(const std::string& name) = 0;
  virtual void SetSubject(const std::string& text) = 0;
  virtual void SetCharge(std::uint16_t cost);
  virtual void SetRepliesTo(std::int32_t number) = 0;
  virtual void SetFirstReply(std::int32_t number) = 0;
  virtual void SetDateText(const std::string& date) = 0;
  virtual void SetTimeText(const std::string& time) = 0;
  virtual void MarkLocal(bool on) = 0;
  virtual void MarkReceived(bool on) = 0;
  virtual void MarkPrivate(bool on) = 0;
  virtual void MarkCrash(bool on) = 0;
  virtual void MarkKillSent(bool on) = 0;
  virtual void MarkSent(bool on) = 0;
  virtual void MarkFileAttached(bool on) = 0;
  virtual void MarkReceiptRequest(bool on) = 0;
  virtual void MarkConfirmRequest(bool on) = 0;
  virtual void MarkReturnReceipt(bool on) = 0;
  virtual void MarkFileRequest(bool on) = 0;
  virtual void PutString(const std::string& text);
  virtual void PutChar(char ch) = 0;
  virtual void PutLine(const std::string& text);
  virtual void PutKludge(const std::string& line);
  virtual std::uint16_t SaveMessage() = 0;

  // Reading the current message.
  virtual char NextChar() = 0;
  virtual bool TextEnded() = 0;
  // The next body line of at most maxLength (0 to 255) characters, wrapped
  // after its last blank that fits; LF and 0x8D are never part of it, NUL
  // only where the back-end keeps it (LineKeepsNul).
  std::string NextLine(std::int16_t maxLength);
  std::string NextPlainLine(std::int16_t maxLength);
  // The same into `line`, whose room is kept: a reader of many lines then
  // allocates nothing once the room is there. A back-end that overrides
  // these brings the forms above back with `using MessageBase::NextLine`.
  virtual void NextLine(std::int16_t maxLength, std::string& line);
  virtual void NextPlainLine(std::int16_t maxLength, std::string& line);
  virtual bool LineWasWrapped();
  virtual std::string GetFromName() = 0;
  virtual std::string GetToName() = 0;
  virtual std::string GetSubject() = 0;
  virtual std::uint16_t GetCharge();
  virtual std::string GetDateText() = 0;
  virtual std::string GetTimeText() = 0;
  virtual std::int32_t GetRepliesTo() = 0;
  virtual std::int32_t GetFirstReply() = 0;
  virtual std::int32_t GetNextReply();
  virtual void SetNextReply(std::int32_t number);
  virtual std::int32_t GetNumber() = 0;
  virtual void GetFromAddress(NodeAddress& address) = 0;
  virtual void GetToAddress(NodeAddress& address) = 0;
  virtual bool HasLocal() = 0;
  virtual bool HasCrash() = 0;
  virtual bool HasKillSent() = 0;
  virtual bool HasSent() = 0;
  virtual bool HasFileAttached() = 0;
  virtual bool HasReceiptRequest() = 0;
  virtual bool HasConfirmRequest() = 0;
  virtual bool HasReturnReceipt() = 0;
  virtual bool HasFileRequest() = 0;
  virtual bool HasReceived() = 0;
  virtual bool HasPrivate() = 0;
  virtual bool HasDeleted() = 0;
  virtual bool HasEchoPending() = 0;

  // Positions, headers, navigation and search.
  virtual std::int32_t GetPlace() = 0;
  virtual void SetPlace(std::int32_t place) = 0;
  virtual void ReadHeader() = 0;
  virtual void BeginText() = 0;
  virtual void NewMessage() = 0;
  virtual void GoToNumber(std::int32_t number) = 0;
  virtual void GoNext() = 0;
  virtual void GoPrevious() = 0;
  virtual bool OnMessage() = 0;
  virtual void FirstAddressedTo(const std::string& name, const std::string& alias) = 0;
  virtual void NextAddressedTo() = 0;
  virtual bool AddressedToFound() = 0;
  virtual std::int32_t GetHighestNumber() = 0;
  virtual void SetMailKind(std::uint8_t kind) = 0;
  virtual std::uint16_t GetBoardNumber() = 0;
  virtual void UpdateHeader() = 0;
  virtual void RemoveMessage() = 0;
  virtual void MarkEchoPending(bool on);
  virtual std::int32_t CountActive() = 0;
  virtual std::int32_t LoadLastRead(std::int32_t user) = 0;
  virtual void StoreLastRead(std::int32_t user, std::int32_t number) = 0;
  virtual std::int32_t GetOrdinal();
  virtual std::int32_t GetTextOffset() = 0;
  virtual void SetTextOffset(std::int32_t offset) = 0;
  virtual std::int32_t GetHighestLiveNumber();
  virtual std::int32_t GetLowestNumber();
  virtual std::int32_t GetTextLength() = 0;

  // The failure behind `status`, which an operation of this base just
  // answered, in words for people: the call, the file, the offset and the
  // reason the file layer or the back-end recorded (support/file_failure.h),
  // else what the status means; the number last. "cannot open X.sqd for
  // writing: permission denied (status 5)".
  std::string FailureText(std::uint16_t status) const;
  // The base's files and the counters only its format keeps.
  virtual BaseDescription Describe();
  // The answers the current header lists, slot 0 being the first reply:
  // one slot where the format keeps one link (the default), nine in Squish.
  virtual std::size_t ReplySlots() const;
  virtual std::int32_t GetReplyAt(std::size_t slot);
  virtual void SetReplyAt(std::size_t slot, std::int32_t number);

  // The outcome of the last operation that answers none (0 = success).
  std::uint16_t LastStatus() const { return lastStatus_; }

 protected:
  // The hooks the line reader reads through when the back-end holds no text
  // (see msgbase/line_reader.h). By default: FetchLineChar answers false at
  // TextEnded, else NextChar; the mark is the text offset; no run is at
  // hand; NUL is dropped (Hudson keeps it).
  bool FetchLineChar(char& ch) override;
  std::int64_t LineMark() override;
  void ReturnToMark(std::int64_t mark) override;
  bool LineKeepsNul() const override;
  std::size_t TextRun(const char*& run, std::int64_t& mark) override;

  // The lines of the current message. A back-end that holds a body whole
  // hands it to lines_.Hold and keeps lines_.At() as its read position; its
  // open flag is also JAM's "text put since the last CR" while building.
  LineReader lines_{*this};

  std::uint16_t lastStatus_ = 0;
};

}  // namespace msgbase
