// One change of a base, made the same way by every back-end.
//
// A ChangeJournal belongs to an open base. It follows the lengths of the
// base's files while the base lock is held (nobody else changes them then),
// and while a change is open it keeps every byte the change overwrites and
// every length the files had when it began.
//
// A ChangeScope is one change, on the stack: it takes the base lock unless
// the caller holds it, opens the journal at Begin, and on any return before
// Commit writes every kept byte back, cuts or grows each file back to its
// length, puts back the values the change kept in memory, and leaves the
// lock it took. A committed scope only leaves the lock it took.
//
//   ChangeScope scope(change_);
//   if (!scope.Locked()) return kLockedOut;
//   if (status == kOk) status = scope.Begin();
//   scope.KeepValue(header_);
//   ... writes through change_.Put ...
//   if (status != kOk) return status;   // everything goes back
//   scope.Commit();
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

#include "msgbase/base_lock.h"
#include "support/base_file.h"
#include "support/kept_lengths.h"

namespace msgbase {

// How a back-end takes its base lock for a change and leaves it after.
class ChangeLocking {
 public:
  // Takes the lock (the caller holds none); false when it cannot be had.
  virtual bool EnterChange() = 0;
  // Gives up the lock EnterChange took.
  virtual void LeaveChange() = 0;

 protected:
  ~ChangeLocking() = default;
};

// No lock to take: a format without one (Fido), or a change of one record
// that other programs write without a lock (last-read numbers).
class NoLocking final : public ChangeLocking {
 public:
  bool EnterChange() override { return true; }
  void LeaveChange() override {}
};

// A lock taken and given up by two calls of the back-end's own: the bytes a
// create takes before the base is open.
template <typename Enter, typename Leave>
class LockingBy final : public ChangeLocking {
 public:
  LockingBy(Enter enter, Leave leave) : enter_(enter), leave_(leave) {}
  bool EnterChange() override { return enter_(); }
  void LeaveChange() override { leave_(); }

 private:
  Enter enter_;
  Leave leave_;
};

class ChangeJournal {
 public:
  // `files` are the base's files whose lengths are kept and put back; they
  // and `locking` must outlive the journal.
  ChangeJournal(BaseLock& lock, ChangeLocking& locking, std::initializer_list<support::BaseFile*> files);
  ChangeJournal(const ChangeJournal&) = delete;
  ChangeJournal& operator=(const ChangeJournal&) = delete;

  // The files' lengths while the lock is held (see support/kept_lengths.h).
  support::KeptLengths lengths;

  // A change is open: writes through Put keep what they replace.
  bool Open() const { return open_; }
  // Keeps the bytes at `offset` that lay inside the file when the change
  // began (`old` when the caller knows them); bytes past that end go when
  // the file is cut back. A file whose length was not taken (not one of the
  // set, or a change begun to overwrite) keeps all `count` bytes. Outside a
  // change nothing is kept.
  std::uint16_t Keep(support::BaseFile& file, std::int64_t offset, std::uint32_t count,
                     const std::uint8_t* old = nullptr);
  // Keep's read of `count` bytes the file holds, answering them as kept
  // (valid until the change ends or is put back), or nullptr when the read
  // failed or found fewer: one read serves the change and its rollback.
  const std::uint8_t* KeepAsRead(support::BaseFile& file, std::int64_t offset, std::uint32_t count);
  // Keep, then the write; the kept length follows it.
  std::uint16_t Put(support::BaseFile& file, std::int64_t offset, const void* data, std::uint32_t count,
                    const std::uint8_t* old = nullptr);
  // Cuts the file at `length`, keeping the bytes cut off.
  std::uint16_t Cut(support::BaseFile& file, std::int64_t length);
  // The length of a file named only by its path (not one of the base's
  // open files, e.g. a list other programs read), put back at rollback:
  // cut to it, or removed if it did not exist.
  void KeepNamedLength(const std::string& name);
  // The length `file` had when the change began (-1: not taken).
  std::int64_t LengthBefore(const support::BaseFile& file) const;

  // A point to put back to inside a change, keeping what came before it.
  std::size_t Mark() const { return undo_.size(); }
  void PutBackTo(std::size_t mark);

 private:
  friend class ChangeScope;
  struct Undo {
    support::BaseFile* file;
    std::int64_t offset;
    std::vector<std::uint8_t> bytes;
  };
  struct NamedLength {
    std::string name;
    std::int32_t length;
  };

  std::uint16_t Begin(bool takeLengths);
  void PutBackAll();
  void End();
  // The room of kept bytes no longer needed serves the next Keep: a change
  // that keeps much, again and again, allocates it once.
  void Recycle(std::vector<std::uint8_t>& bytes);
  std::vector<std::uint8_t> TakeRoom();

  BaseLock& lock_;
  ChangeLocking& locking_;
  std::array<support::BaseFile*, support::KeptLengths::kMaxFiles> files_{};
  std::array<std::int64_t, support::KeptLengths::kMaxFiles> before_{};
  std::size_t count_ = 0;
  std::vector<Undo> undo_;
  std::vector<NamedLength> named_;
  std::vector<std::uint8_t> spare_;
  bool open_ = false;
  bool lengthsTaken_ = false;
};

class ChangeScope {
 public:
  // Takes the lock unless the caller holds it.
  explicit ChangeScope(ChangeJournal& journal);
  // Inside LockBase, once its bytes are taken and before it counts them
  // held (the repairs found then): the lock is the caller's, and is neither
  // taken again nor given up.
  enum class InsideLock : std::uint8_t { kTaken };
  ChangeScope(ChangeJournal& journal, InsideLock);
  ~ChangeScope();
  ChangeScope(const ChangeScope&) = delete;
  ChangeScope& operator=(const ChangeScope&) = delete;

  // The lock is held, by the caller or by this scope.
  bool Locked() const { return locked_; }
  // This scope took the lock: its change is the outermost one.
  bool TookLock() const { return took_; }
  // Opens the journal: the files' lengths now are what a rollback puts back.
  // Inside a change already open the scope joins it, and a rollback puts
  // back only what was written since.
  std::uint16_t Begin();
  // Opens the journal for a change that only writes over bytes the files
  // hold, each kept as the caller read it: no length is asked or put back.
  std::uint16_t BeginOverwrite();
  bool Begun() const { return begun_; }

  // Puts `value` back as it is now if the change does not commit.
  template <typename T>
  void KeepValue(T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    Slot& slot = NewSlot(sizeof value);
    slot.value = &value;
    std::memcpy(values_.data() + slot.at, &value, sizeof value);
  }
  // Runs `undo` (small, trivially copyable: `this` and a few values) if the
  // change does not commit, after the files are put back, the last first.
  template <typename Undo>
  void OnPutBack(Undo undo) {
    static_assert(std::is_trivially_copyable_v<Undo> && std::is_trivially_destructible_v<Undo>);
    static_assert(sizeof(Undo) <= kActionSize && alignof(Undo) <= alignof(std::max_align_t));
    Slot& slot = NewSlot(0);
    ::new (static_cast<void*>(slot.action)) Undo(undo);
    slot.run = [](void* action) { (*static_cast<Undo*>(action))(); };
  }

  // The change stands: nothing is put back; the lock taken goes at the end
  // of the scope.
  void Commit();

 private:
  static constexpr std::size_t kSlots = 8;
  static constexpr std::size_t kValueBytes = 2048;
  static constexpr std::size_t kActionSize = 48;
  struct Slot {
    void* value = nullptr;
    std::size_t at = 0, size = 0;
    alignas(std::max_align_t) unsigned char action[kActionSize];
    void (*run)(void*) = nullptr;
  };
  Slot& NewSlot(std::size_t bytes);
  void PutBack();
  std::uint16_t Open(bool takeLengths);

  ChangeJournal& journal_;
  bool locked_ = false;
  bool took_ = false;
  bool begun_ = false;
  bool joined_ = false;  // begun inside an open change: puts back to mark_ only
  bool done_ = false;
  std::size_t mark_ = 0;
  std::array<Slot, kSlots> slots_;
  std::size_t slotCount_ = 0;
  std::array<unsigned char, kValueBytes> values_{};
  std::size_t valueBytes_ = 0;
};

// A change of files apart from the base's own journal: a create, a
// last-read write, a Fido change. Its journal keeps `files` (opened by the
// change itself), the scope takes `locking` and is committed once.
class OwnChange {
 public:
  OwnChange(ChangeLocking& locking, std::initializer_list<support::BaseFile*> files)
      : journal(lock_, locking, files), scope(journal) {}

 private:
  BaseLock lock_;  // never held: the scope takes `locking` itself

 public:
  ChangeJournal journal;
  ChangeScope scope;
};

}  // namespace msgbase
