// A message base in the Hudson format: one folder whose five files
// (MSGINFO.BBS, MSGIDX.BBS, MSGTOIDX.BBS, MSGHDR.BBS, MSGTXT.BBS) hold up to
// 200 boards, numbered from one counter for the whole base. An object works
// on one board: the number in the first three characters of its base path.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/base_lock.h"
#include "msgbase/change_scope.h"
#include "msgbase/hudson/hudson_records.h"
#include "msgbase/invariants.h"
#include "msgbase/message_base.h"
#include "msgbase/status.h"
#include "support/base_file.h"
#include "support/kept_lengths.h"

namespace msgbase {

// Shared by every HudsonBase; no program of ours changes them, tests do.
struct HudsonSettings {
  std::string lastReadDir;    // of LastRead.Bbs; empty: the base folder
  std::string exportListDir;  // of ECHOMAIL.BBS and NETMAIL.BBS; empty: the base folder
  bool commitAfterSave = true;
};
HudsonSettings& HudsonModuleSettings();

class HudsonBase final : public MessageBase, private ChangeLocking {
 public:
  // The first rule of this object's state that does not hold, or nullptr
  // (see msgbase/invariants.h).
  const char* CheckInvariants() const;

  static constexpr std::size_t kMaxBasePath = 255;
  static constexpr std::uint16_t kChunkRecords = 250;   // index records per read
  static constexpr std::uint16_t kSearchEntries = 100;  // name entries per read

  using BoardTable = std::array<std::uint16_t, hudson::kBoards>;
  using LastReadRecord = std::array<std::uint8_t, hudson::kLastReadSize>;

  // Use `new (std::nothrow) HudsonBase` and then Constructed().
  HudsonBase();
  ~HudsonBase() override;
  bool Constructed() const { return chunk_ != nullptr && names_ != nullptr; }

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
  std::int32_t GetTextOffset() override;
  void SetTextOffset(std::int32_t offset) override;
  std::int32_t GetHighestLiveNumber() override;
  std::int32_t GetLowestNumber() override;
  std::int32_t GetTextLength() override;
  BaseDescription Describe() override;

  // The operations only this back-end has.
  std::uint16_t MoveFilesToRecord(std::uint16_t record);
  // 0 complete, 1 all five files missing, 2 partial or inconsistent.
  std::uint8_t CheckFiles();
  std::uint16_t AppendExportEntry(std::string_view fileName, std::uint16_t record);
  std::uint16_t CountIndexRecords();
  std::uint16_t GetMessageCount();
  std::uint16_t GetInfoLowNumber();
  void ReadLastReadRecord(std::int32_t user, LastReadRecord& record);
  void FindBoardHighs(BoardTable& table);
  // Every board's count (board b at b - 1) as MSGINFO.BBS holds it now,
  // open or not; false, all zero, when the record cannot be read.
  bool ReadBoardCounts(BoardTable& counts);

  std::uint16_t Board() const { return board_; }
  const std::string& BasePath() const { return path_; }

 protected:
  bool FetchLineChar(char& ch) override;
  std::int64_t LineMark() override;
  std::size_t TextRun(const char*& run, std::int64_t& mark) override;
  void ReturnToMark(std::int64_t mark) override;
  bool LineKeepsNul() const override { return true; }

 private:
  template <typename>
  friend class CheckedOnReturn;
  mutable OperationDepth operations_;

  // A base file with the position its next record read or write goes to.
  struct RecordFile {
    support::BaseFile file;
    std::int64_t position = 0;
    std::uint32_t recordSize = 0;
  };

  std::string FileName(std::string_view name) const { return path_ + std::string(name); }
  std::string LastReadName() const;
  std::string ExportListName(std::string_view name) const;
  std::uint16_t UsablePath() const;
  std::uint16_t OpenFiles(int& missing);
  bool OpenFilesAgree();
  bool HoldsNothing();
  std::uint16_t FinishBase(bool overRecord);
  std::uint16_t WriteNewInfo(bool overRecord);
  void CloseFiles();
  std::uint16_t ReadRecords(RecordFile& file, void* buffer, std::uint32_t count, std::uint32_t& done);
  std::uint16_t WriteRecords(RecordFile& file, const void* buffer, std::uint32_t count);
  std::uint16_t ReadInfo();
  std::uint16_t WriteInfo();
  std::uint16_t LockBytes();
  void ReleaseBytes();
  void ReopenInfo();
  std::uint16_t CommitPending();
  std::uint16_t RecordCounts(std::int64_t& records);
  bool HeaderNumber(std::int64_t record, std::uint16_t& number);
  bool HeaderWithoutIndex(std::int64_t& records);
  void Repair();
  void RepairTornSave();
  void RepairTornRemoval();

  // Header image.
  std::uint16_t Word(std::size_t offset) const;
  void SetWord(std::size_t offset, std::uint16_t value);
  void SetFlag(std::size_t offset, std::uint8_t bit, bool on);
  bool HasFlag(std::size_t offset, std::uint8_t bit) const;
  void SetText(std::size_t offset, std::size_t capacity, std::string_view text);
  void SetAddress(const NodeAddress& address, std::size_t zone, std::size_t net, std::size_t node, std::uint16_t& point,
                  std::string_view word);
  std::uint16_t InfoWord(std::size_t offset) const;
  void SetInfoWord(std::size_t offset, std::uint16_t value);

  // Text.
  bool CharAvailable(std::uint32_t& block, std::uint32_t& position);
  void LoadWindow(std::uint32_t block);
  bool HoldsBlock(std::uint32_t block);
  std::uint8_t* BlockAt(std::uint32_t block);
  void GrowBody(std::uint32_t blocks);
  bool RoomForChar();
  void NoteLastChar(std::uint8_t byte);

  // Navigation.
  bool ReadOrder();
  void ForgetOrder();
  enum class EntryState { kStands, kGone, kRewritten, kUnreadable };
  EntryState StateOf(std::uint32_t entry);
  void Step(bool up);
  void SettlePlace();

  // Changes: each one is a ChangeScope over change_.
  bool EnterChange() override;
  void LeaveChange() override;
  struct PlaceRecords;
  std::uint16_t ReadPlaceRecords(PlaceRecords& before);
  std::uint16_t KeepInfo();
  std::uint16_t ListForExport(std::string_view list, std::uint16_t place);
  std::uint16_t WriteMessageRecords(std::string_view nameEntry, std::uint16_t indexNumber, std::uint8_t board);
  std::uint16_t WriteRemovedRecords(std::uint8_t board);
  std::uint16_t Publish(bool commitNow);
  std::uint16_t SaveUnderLock(ChangeScope& scope, std::uint16_t& newPlace);

  std::string path_;
  std::uint16_t board_ = 0;
  std::uint16_t pathStatus_ = 0;  // why the path given cannot hold a base, or 0
  RecordFile infoFile_, textFile_, headerFile_, nameIndexFile_, indexFile_;
  bool isOpen_ = false;
  bool countsChecked_ = false;  // the counters held against the index since the open
  // The sizes and the information record our last save left, whole: a lock
  // that finds them again finds no save of another writer cut short, and
  // need not read the last index record to tell.
  struct LeftWhole {
    bool known = false;
    std::int64_t index = 0, names = 0, headers = 0;
    std::array<std::uint8_t, hudson::kInfoSize> info{};
  } leftWhole_;
  void NoteLeftWhole();
  // Saves inside the caller's lock commit their files once, when it goes.
  bool commitPending_ = false;
  BaseLock lock_{BaseLock::Nesting::kNone};
  // Under the lock no other writer changes the record files' sizes: each
  // is measured once and kept up by our own writes; and what a change puts
  // back if it fails.
  ChangeJournal change_{lock_, *this, {&indexFile_.file, &nameIndexFile_.file, &textFile_.file, &headerFile_.file}};

  std::array<std::uint8_t, hudson::kHeaderSize> header_{};
  std::array<std::uint8_t, hudson::kInfoSize> info_{};
  static constexpr std::int32_t kNoPlace = -1;
  std::int32_t place_ = kNoPlace;
  // The image was read from (or saved as) the record at place_; only such
  // an image is ever written back.
  bool headerLoaded_ = false;

  // Where navigation stands. The board's live records of the index, each
  // as number * 65,536 + place, in ascending order: a walk goes by number
  // whatever order the index holds them in (other software and damage
  // leave numbers that do not ascend), so that it reaches every one.
  // orderRead_ records of the index are in it. A stand is twice an entry
  // (on it) or one less (below it); lastNumber_ the number stood on last.
  static constexpr std::int64_t kMaxPlaces = 0x10000;  // places are words
  std::unique_ptr<std::uint8_t[]> chunk_;              // index records being read
  std::vector<std::uint32_t> order_;
  std::int64_t orderRead_ = 0;
  std::int64_t stand_ = -1;
  bool notFound_ = true;
  std::int32_t lastNumber_ = 0;

  // Name search.
  std::unique_ptr<std::uint8_t[]> names_;
  std::uint16_t entryCount_ = 0, entryPosition_ = 0;
  std::int64_t entryStart_ = 0;
  bool found_ = false;
  std::string searchName_, searchAlias_;

  // The body being built, block by block as MSGTXT.BBS holds it; it grows
  // as the text does, up to what block numbers can address.
  std::vector<std::uint8_t> body_;
  std::uint32_t writeBlock_ = 1, writePosition_ = 0;
  bool bodyOverflow_ = false;
  bool lastWasCR_ = true;

  // The body being read: the blocks of it the file holds, the window of
  // them in memory (from body block windowFirst_, counted from 1), and the
  // position.
  static constexpr std::uint32_t kWindowBlocks = 64;
  std::vector<std::uint8_t> text_;
  std::uint32_t bodyBlocks_ = 0, windowFirst_ = 1, windowCount_ = 0;
  std::int64_t textLengthSeen_ = -1;  // MSGTXT.BBS size when BeginText last asked
  std::uint32_t textBlock_ = 1, textPosition_ = 1;

  std::uint16_t fromPoint_ = 0, toPoint_ = 0;
  bool echoPending_ = false;
  std::uint8_t mailKind_ = 0;
};

}  // namespace msgbase
