// A message base in the Squish format: ".SQD" holds a base header and two
// doubly linked chains of frames (messages and free frames), ".SQI" one index
// record per message, ".SQL" one last-read number per user.
//
// Changes (save, trim, removal, header update) run under the base lock and
// publish what they changed before they end, but for saves into new frames
// under the caller's lock, whose base header waits for UnlockBase (the next
// lock holder completes such saves after a kill); a change that fails
// writes back the bytes it replaced and cuts the files back, so the base is
// left as it was. The memory copy of the index is reloaded only when it may differ
// from the file: when the base header differs from the one this object last
// read or wrote, or before a change that rewrites records of other messages.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "msgbase/base_file_names.h"
#include "msgbase/base_lock.h"
#include "msgbase/body_buffer.h"
#include "msgbase/change_scope.h"
#include "msgbase/invariants.h"
#include "msgbase/message_base.h"
#include "msgbase/squish/index_table.h"
#include "msgbase/squish/squish_records.h"
#include "msgbase/status.h"
#include "support/base_file.h"
#include "support/kept_lengths.h"

namespace msgbase {

// Statuses of this back-end besides those of msgbase/status.h.
namespace squish_status {
inline constexpr std::uint16_t kIndexNotOpened = 100;  // ".SQI" could not be opened
inline constexpr std::uint16_t kBaseIsOpen = 176;      // CreateBase on an open base
inline constexpr std::uint16_t kIndexSeek = 300;       // the index file could not be cut
inline constexpr std::uint16_t kNoIndex = 999;         // no index in memory
inline constexpr std::uint16_t kBadHeaderSize = 1001;  // base or frame header of an unusable size
// A frame, chain or count that is not what it should be.
inline constexpr std::uint16_t kDamaged = status::kBaseDamaged;
}  // namespace squish_status

class SquishBase final : public MessageBase, private ChangeLocking {
 public:
  // The first rule of this object's state that does not hold, or nullptr
  // (see msgbase/invariants.h).
  const char* CheckInvariants() const;

  static constexpr std::size_t kMaxBasePath = 255;
  static constexpr std::uint32_t kTextBufferSize = 34000;
  static constexpr std::size_t kCacheEntries = 500;

  // Use `new (std::nothrow) SquishBase` and then Constructed().
  SquishBase();
  ~SquishBase() override;
  bool Constructed() const { return body_.Constructed(); }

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
  std::string GetDateText() override;
  std::string GetTimeText() override;
  std::int32_t GetRepliesTo() override;
  std::int32_t GetFirstReply() override;
  // The header's whole reply list: slot 0 is the first reply, 1 to 8 the
  // answers after it (squish_links.cpp).
  static constexpr std::size_t kReplySlots = 9;
  std::size_t ReplySlots() const override { return kReplySlots; }
  std::int32_t GetReplyAt(std::size_t slot) override;
  void SetReplyAt(std::size_t slot, std::int32_t number) override;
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
  void MarkEchoPending(bool on) override;
  std::int32_t CountActive() override;
  std::int32_t LoadLastRead(std::int32_t user) override;
  void StoreLastRead(std::int32_t user, std::int32_t number) override;
  std::int32_t GetOrdinal() override;
  std::int32_t GetTextOffset() override;
  void SetTextOffset(std::int32_t offset) override;
  std::int32_t GetTextLength() override;
  BaseDescription Describe() override;

  // The back-end's own operations, in their order.
  std::uint16_t OpenDataFile();
  std::uint16_t OpenIndexFile();
  void CloseDataFile();
  void CloseIndexFile();
  std::uint16_t ReadBaseHeader();
  std::uint16_t WriteBaseHeader();
  std::uint32_t GetFirstFrame() const;
  std::uint32_t GetHighWater() const;
  std::uint16_t LoadFrameHeader(std::uint32_t offset);
  std::uint16_t ReadFrameHeader(std::uint32_t offset, squish::FrameHeader& frame);
  std::uint16_t StoreFrameHeader(std::uint32_t offset);
  std::uint16_t WriteFrameHeader(std::uint32_t offset, const squish::FrameHeader& frame);
  // Joins the neighbours of the frame at `offset`; each must point back at it.
  std::uint16_t UnlinkFrame(std::uint32_t offset, const squish::FrameHeader& frame);
  std::uint16_t LinkAfterFrame(squish::FrameHeader& frame, std::uint32_t offset, std::uint32_t next);
  // A free frame longer than `length` (then `length` is its FrameLength),
  // taken out of the free chain; else `offset` is EndOfFrames and `length` 0.
  std::uint16_t FindFreeFrame(std::uint32_t& length, std::uint32_t& offset);
  std::uint32_t GetNextFrame() const;
  std::uint16_t ReadMessageHeader(std::uint32_t offset);
  std::uint16_t WriteMessageHeader(std::uint32_t offset);
  std::uint16_t WriteText(std::uint32_t offset);
  static std::uint32_t SquishNameHash(std::string_view text);
  std::uint16_t ReadText(std::uint32_t offset);
  void DeliverText(const std::uint8_t* raw, std::size_t control, std::size_t done);
  void ResetText();
  std::uint16_t LoadIndex();
  std::uint16_t SaveIndex();
  std::int64_t GetCurrentFrameOffset() const;  // -1 off every message
  std::uint32_t GetCurrentHash() const;
  void ChangeAttributes(bool on, std::uint32_t bits);
  std::uint16_t BuildFreeCache();
  std::uint32_t GetHighestId();
  std::uint16_t TrimToLimit();
  std::uint16_t RemoveById(std::uint32_t id);
  // The number the next save takes, 0 when none fits (see SaveMessage).
  std::uint32_t NumberForSave() const;

  // What the base keeps: MaxMessages (0 for no limit), the first messages a
  // trim spares, and the days a purge keeps; as the base header last read.
  struct Limits {
    std::uint32_t maxMessages = 0;
    std::uint32_t keepFirst = 0;
    std::uint16_t keepDays = 0;
  };
  Limits GetLimits() const;

  const std::string& BasePath() const { return basePath_; }
  std::uint16_t HeaderLength() const { return headerLength_; }
  std::uint16_t FrameHeaderSize() const { return frameHeaderSize_; }

 private:
  template <typename>
  friend class CheckedOnReturn;
  mutable OperationDepth operations_;

  struct CacheEntry {
    std::uint32_t offset = 0;
    std::uint32_t length = 0;
  };

  // The base: header fields, files, lock, half-made bases (squish_base.cpp).
  std::uint32_t Field(std::size_t offset) const;
  void SetField(std::size_t offset, std::uint32_t value);
  std::uint32_t MessageCount() const;
  // Records in use: the header's count, but no more than were loaded.
  std::size_t Count() const;
  std::uint32_t Attributes() const;
  bool HasAttribute(std::uint32_t bit) const;
  bool TakeLock();
  std::uint16_t lockStatus_ = 0;  // why the last LockBase failed
  bool HalfMade();
  // A file of the base by name, spelled as the base creates it.
  std::string FileName(const char* extension) const { return names_.Created(extension); }
  std::uint16_t FinishHalfMade();
  std::uint16_t WriteHalfMadeHeader();
  void NewHeader(std::uint8_t* block, std::uint16_t maxMessages, std::uint16_t keepDays) const;

  // Changes: each one is a ChangeScope over change_, and every write inside
  // goes through Put, which keeps the bytes it replaces (squish_changes.cpp,
  // squish_message.cpp).
  bool EnterChange() override;
  void LeaveChange() override;
  std::uint16_t OpenJournal(ChangeScope& scope);
  void ForgetWritten();
  std::uint16_t Put(support::BaseFile& file, std::int64_t offset, const void* data, std::uint32_t count,
                    const std::uint8_t* old = nullptr);
  std::uint16_t CutIndex(std::int64_t length);
  void ForgetLengths(bool known);
  std::uint16_t Publish(std::size_t firstChanged);
  std::uint16_t SettleBatch();
  std::uint16_t SaveFrame(std::uint32_t& offset, squish::FrameHeader& frame, bool& deferred);
  std::uint16_t RemoveAhead(std::size_t at);
  std::uint16_t TrimUnder(bool callerHolds);

  // The index (squish_index.cpp).
  std::uint16_t LockedIndex(bool fresh);
  void EnsureIndex();
  std::uint16_t FreshFrom(std::size_t first);
  const std::uint8_t* IndexAsRead(std::size_t at);
  std::uint16_t MoveIndexDown(std::size_t at, std::size_t count, const std::uint8_t* bytes);
  std::uint16_t WriteIndexFrom(std::size_t first);
  std::uint16_t FlushIndex();
  void ReadIndexTail();
  std::uint16_t CutSlack();
  std::uint16_t IndexBytesAt(std::int64_t offset, std::uint8_t* bytes, std::uint32_t count);

  // Frames and the free chain (squish_frames.cpp).
  std::uint16_t PutFrameHeader(std::uint32_t offset, const squish::FrameHeader& frame, const squish::FrameHeader* old);
  std::uint16_t ReadCheckedFrame(std::uint32_t offset, squish::FrameHeader& frame, std::uint16_t type);
  std::uint16_t CheckFrame(const squish::FrameHeader& frame, std::uint16_t type);
  std::uint16_t FreeFrame(std::uint32_t offset);
  std::uint16_t MendBackLink(std::uint32_t offset, squish::FrameHeader& frame, std::uint32_t previous);
  bool FreeFrameFits(std::uint32_t need);
  std::size_t ShortestFreeLongerThan(std::uint32_t need) const;
  std::uint16_t ReadLastFrame(std::uint32_t last, squish::FrameHeader& frame);

  // Repairs of what changes cut short leave, run once the lock is ours
  // (squish_repairs.cpp).
  std::uint16_t Repair(bool& repaired);
  bool RepairTornSave();
  bool TornFrame(std::uint32_t at);
  bool RepairTornRemoval();
  bool UnclaimedFrame(const std::vector<squish::IndexRecord>& index);
  bool LinksAlong(const std::vector<squish::IndexRecord>& index,
                  std::vector<std::pair<std::uint32_t, squish::FrameHeader>>& relink);
  bool FreeTailGrew(squish::FrameHeader& tailFrame);
  bool EndFreeChainPastTail(squish::FrameHeader tailFrame);
  bool RepairCutRemovals();
  bool RepairCutBatch();

  // Reading (squish_read.cpp, squish_message.cpp).
  std::uint16_t ReloadForReading();
  std::uint16_t LoadMessageAt(std::size_t at);
  std::uint16_t ConfirmUnlocked(std::uint16_t status);

  // Opened as a half-made base: empty, no file open, finished by LockBase.
  bool halfMade_ = false;

  std::string basePath_;
  BaseFileNames names_;
  support::BaseFile dataFile_, indexFile_;
  bool dataReady_ = false;  // ".SQD" open with a header of a usable size
  std::array<std::uint8_t, squish::kMaxBaseHeaderSize> header_{};
  // The base header as this object last read or wrote it.
  std::array<std::uint8_t, squish::kMaxBaseHeaderSize> seenHeader_{};
  std::uint16_t headerLength_ = squish::kBaseHeaderSize;
  std::uint16_t frameHeaderSize_ = squish::kFrameHeaderSize;
  BaseLock lock_{BaseLock::Nesting::kNone};

  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);
  squish::IndexTable index_;
  // The memory copy of the index against the file.
  enum class IndexCopy : std::uint8_t {
    kNone,     // nothing loaded
    kPending,  // opened, not read yet
    kShort,    // loaded with fewer records than the count
    kValid,    // positions, offsets and numbers as the file holds them
    kFresh,    // valid, and loaded under the lock in force: receiver hashes too
  };
  struct IndexState {
    IndexCopy copy = IndexCopy::kNone;
    // The first record in memory that the index file does not hold yet:
    // removals under the caller's lock leave the index to UnlockBase (kNone
    // when the file holds them all).
    std::size_t dirtyFrom = kNone;
    // Under the lock: the records from here on are as the file holds them,
    // receiver hashes too (kNone: none known).
    std::size_t freshFrom = kNone;
    bool Loaded() const { return copy >= IndexCopy::kShort; }
    bool Valid() const { return copy >= IndexCopy::kValid; }
    bool Fresh() const { return copy == IndexCopy::kFresh; }
  };
  IndexState indexState_;

  std::array<CacheEntry, kCacheEntries> cache_{};
  bool cacheValid_ = false;
  std::size_t cacheCount_ = 0;

  // The files' lengths while the lock is this object's, and what a change
  // put back if it fails.
  ChangeJournal change_{lock_, *this, {&dataFile_, &indexFile_}};
  // The frame header of the last message this object saved under the lock
  // it still holds (offset 0: none); any write over it forgets it.
  std::uint32_t savedFrameAt_ = 0;
  squish::FrameHeader savedFrame_;
  // Saves under the caller's lock into new frames write the frame and the
  // index record only: the base header waits (batchOwed_), and the last
  // such frame points on at its own end, where the next one goes
  // (predictedAt_; 0: none). SettleBatch puts both right, at UnlockBase and
  // before any other change.
  bool batchOwed_ = false;
  std::uint32_t predictedAt_ = 0;

  // The index records from tailAt_ on as TakeLock read them (tailDone_
  // bytes), while no repair has written the index since.
  std::array<std::uint8_t, 3 * squish::kIndexRecordSize> tail_{};
  std::int64_t tailAt_ = 0;
  std::uint32_t tailDone_ = 0;
  bool tailValid_ = false;
  // A last frame read on to EndOfFrames when it lies this close before it.
  static constexpr std::uint32_t kLastFrameRide = 4096;

  squish::FrameHeader currentFrame_;
  std::int64_t position_ = 0;
  std::array<std::uint8_t, squish::kMessageHeaderSize> currentHeader_{};
  bool headerLoaded_ = false;
  bool removedWhileRead_ = false;  // the message read went while the index was old
  std::uint32_t currentOffset_ = 0;
  std::uint32_t currentId_ = 0;

  // The bytes from the current frame on, as its header's read took them.
  static constexpr std::size_t kReadAhead = 8192;
  // A longer text is read in pieces of this size.
  static constexpr std::size_t kTextPiece = 64 * 1024;
  std::uint16_t RunBeforeZero(std::int64_t start, std::uint32_t from, std::uint32_t to, std::uint32_t& end);
  std::uint16_t ReadPieces(std::int64_t offset, std::uint8_t* bytes, std::uint32_t count);
  void PutControlLines(const std::uint8_t* raw, std::size_t control);
  std::vector<std::uint8_t> ahead_;
  std::size_t aheadAsked_ = 0;
  std::size_t aheadDone_ = 0;
  bool aheadValid_ = false;

  // Reading: control lines, then the text, as delivered: in text_ when
  // control lines came first, else where the read put it (ahead_), which
  // nothing changes before the next ReadHeader or BeginText clears it.
  void ClearText();
  std::vector<std::uint8_t> text_;
  const std::uint8_t* textData_ = nullptr;
  std::size_t textSize_ = 0;
  bool textDone_ = true;
  void HoldFrom(std::size_t at);

  // Writing: the control area's lines, each behind its ^A, and the text.
  std::uint32_t ControlSize() const;
  // The bytes the message takes in its frame: header, control area, text.
  std::int64_t StoredLength() const {
    return static_cast<std::int64_t>(squish::kMessageHeaderSize) + ControlSize() + body_.Size();
  }
  std::string control_;
  BodyBuffer body_{kTextBufferSize};
  bool zeroPut_ = false;
  std::string dateText_, timeText_;
  // The written date of the last save, made from these texts.
  bool writtenKnown_ = false;
  std::string writtenDate_, writtenTime_;
  std::string writtenFts_;
  std::uint32_t writtenPacked_ = 0;

  std::string searchName_, searchAlias_;
  std::uint32_t searchHash_ = 0, aliasHash_ = 0;
};

}  // namespace msgbase
