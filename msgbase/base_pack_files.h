// The files of a pack: the old ones read whole, the new ones written beside
// them, and the switch from the old set to the new through a journal.
//
// The journal (name.pkj beside the base, in lower case) is first a list of the new files
// being built ("building"): a pack cut short then leaves the old base and
// files the next pack removes. Once every new file is synced, a second
// journal saying which new file replaces which old one ("commit") is put
// in its place in one rename, and the replacements follow. Whoever finds a
// committed journal (the back-ends' OpenBase, the next pack) carries it out:
// each step can be done again, so a cut during the replacements ends in the
// new base. Only then is the journal removed.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "msgbase/base_pack.h"
#include "platform/dos_file.h"
#include "platform/mapped_file.h"
#include "support/base_file.h"

namespace msgbase {

// Where the journal of a pack of the base lies.
std::string PackJournalName(char kind, const std::string& basePath);

// Carries out a committed journal a cut pack left (nothing when there is
// none, or only a building one, which the next pack removes). The back-ends'
// OpenBase call it first.
std::uint16_t FinishPack(char kind, const std::string& basePath);

// Bytes of a whole file, left uninitialised until read into: a pack reads
// files of hundreds of megabytes, and zeros would be written over first.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  explicit UninitialisedAllocator(const UninitialisedAllocator<U>&) {}
  template <typename U>
  void construct(U* at) {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};
using FileBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// The whole of a file; 2 when it is not there.
std::uint16_t ReadWholeFile(const std::string& name, FileBytes& bytes);

// The whole of a large file that is only read, mapped: the records of the
// base, read once while the lock keeps writers out.
class MappedBytes {
 public:
  std::uint16_t Read(const std::string& name) { return file_.Map(name); }
  const std::uint8_t* data() const { return file_.data(); }
  std::size_t size() const { return file_.size(); }
  bool empty() const { return file_.size() == 0; }
  const std::uint8_t* begin() const { return file_.data(); }
  const std::uint8_t* end() const { return file_.data() + file_.size(); }
  std::uint8_t operator[](std::size_t at) const { return file_.data()[at]; }

 private:
  platform::MappedFile file_;
};
inline std::uint16_t ReadWholeFile(const std::string& name, MappedBytes& bytes) { return bytes.Read(name); }

// A new file filled from the front, in large writes.
class PackWriter {
 public:
  explicit PackWriter(support::BaseFile& file) : file_(file) {}
  std::uint16_t Append(const void* data, std::size_t count);
  std::uint16_t Flush();
  std::int64_t Offset() const { return written_ + static_cast<std::int64_t>(buffer_.size()); }

 private:
  support::BaseFile& file_;
  std::vector<std::uint8_t> buffer_;
  std::int64_t written_ = 0;
};

class PackSwitch {
 public:
  PackSwitch(char kind, const std::string& basePath);
  ~PackSwitch();  // new files not put in place are removed
  PackSwitch(const PackSwitch&) = delete;
  PackSwitch& operator=(const PackSwitch&) = delete;

  // A journal of an earlier pack is carried out (committed) or its new
  // files removed (building); then this pack's building journal is begun.
  std::uint16_t Begin();
  // An old file of the base the pack reads: Commit refuses the switch
  // (kPackBaseInUse) when another process has one of them open.
  std::uint16_t Guard(const std::string& name);
  // kPackBaseInUse when another process has a guarded file open (Holder says which).
  std::uint16_t InUse();
  // A new file that is to replace `finalName` (the name as on disk); it
  // stays open in `file` until Commit.
  std::uint16_t Create(const std::string& finalName, support::BaseFile*& file);
  // The same for a new file whose bytes are all at hand (a last-read file).
  std::uint16_t CreateWith(const std::string& finalName, const FileBytes& bytes);
  // An old file that goes at the switch (a Fido message above the new highest).
  std::uint16_t RemoveAtSwitch(const std::string& finalName);
  // The new files synced, closed, and put in place. `problem` tells a refusal.
  std::uint16_t Commit(std::string& problem);
  const std::string& Holder() const { return holder_; }

 private:
  struct Replacement {
    std::string temporary, final;
  };
  struct Removal {
    std::string final;
    platform::FileIdentity identity;
  };
  std::uint16_t Log(const std::string& line);
  void DropNew();

  char kind_;
  std::string basePath_, journal_;
  support::BaseFile journalFile_;
  std::int64_t journalEnd_ = 0;
  std::vector<Replacement> replacements_;
  std::deque<support::BaseFile> newFiles_;
  std::vector<Removal> removals_;
  std::vector<platform::FileIdentity> guarded_;
  std::vector<std::string> guardedNames_;
  std::string holder_;
  bool begun_ = false, committed_ = false;
};

// The packers of the formats: each reads the old files through `files`,
// writes the new ones and fills `result`; PackBase commits.
std::uint16_t PackJam(const std::string& basePath, const PackOptions& options, PackSwitch& files, PackResult& result);
std::uint16_t PackSquish(const std::string& basePath, const PackOptions& options, PackSwitch& files,
                         PackResult& result);
std::uint16_t PackHudson(const std::string& basePath, const PackOptions& options, PackSwitch& files,
                         PackResult& result);
std::uint16_t PackFido(const std::string& basePath, const PackOptions& options, PackSwitch& files, PackResult& result);

// A link after a renumber: the new number of the message it names, 0 when
// that one went.
template <typename Number>
Number RenumberedLink(const std::map<std::int32_t, std::int32_t>& numbers, Number old) {
  auto found = numbers.find(static_cast<std::int32_t>(old));
  return found == numbers.end() ? Number{0} : static_cast<Number>(found->second);
}

// The arrival days of ArrivalDays, per format.
std::uint16_t JamArrivalDays(const std::string& basePath, std::map<std::int32_t, std::int32_t>& days);
std::uint16_t SquishArrivalDays(const std::string& basePath, std::map<std::int32_t, std::int32_t>& days);
std::uint16_t FidoArrivalDays(const std::string& basePath, std::map<std::int32_t, std::int32_t>& days);
// The Julian day of a DOS packed date and time (date in the high word); -1 for none.
std::int32_t DayOfPacked(std::uint32_t packed);

}  // namespace msgbase
