// Board-wise navigation of a Hudson base through MSGIDX.BBS, and the
// receiver search through MSGTOIDX.BBS.
#include <algorithm>
#include <limits>

#include "msgbase/hudson/hudson_base.h"
#include "support/byte_layout.h"
#include "support/shared_file.h"
#include "support/text.h"

namespace msgbase {

namespace de = platform::dos_error;
using namespace hudson;
using support::GetCounted;

// ---- navigation ---------------------------------------------------------------

namespace {

constexpr std::uint32_t EntryOf(std::uint16_t number, std::int64_t place) {
  return (static_cast<std::uint32_t>(number) << 16) | static_cast<std::uint32_t>(place);
}
constexpr std::uint16_t NumberOf(std::uint32_t entry) { return static_cast<std::uint16_t>(entry >> 16); }
constexpr std::int32_t PlaceOf(std::uint32_t entry) { return static_cast<std::int32_t>(entry & 0xFFFF); }
// A stand on an entry, or just below the first entry of a number.
constexpr std::int64_t On(std::uint32_t entry) { return 2 * static_cast<std::int64_t>(entry); }
constexpr std::int64_t Below(std::uint32_t number) { return 2 * (static_cast<std::int64_t>(number) << 16) - 1; }

}  // namespace

// The board's records read since the last look, up to the last place a
// word can name. Records come in order of their places; where a number does
// not follow the one before, the table is sorted again, so a stand keeps
// its meaning whatever order the index holds.
bool HudsonBase::ReadOrder() {
  std::int64_t length = 0;
  if (!isOpen_ || change_.lengths.LengthOf(indexFile_.file, length) != de::kOk) {
    lastStatus_ = kIndexReadFailed;
    return false;
  }
  const std::int64_t records = std::min<std::int64_t>(length / static_cast<std::int64_t>(kIndexSize), kMaxPlaces);
  if (records < orderRead_) {  // cut by another program: read it afresh
    order_.clear();
    orderRead_ = 0;
  }
  bool sorted = true, read = true;
  while (read && orderRead_ < records) {
    const auto count = static_cast<std::uint32_t>(std::min<std::int64_t>(records - orderRead_, kChunkRecords));
    std::uint32_t done = 0;
    if (support::ReadSomeAt(indexFile_.file, orderRead_ * static_cast<std::int64_t>(kIndexSize), chunk_.get(),
                            count * kIndexSize, done) != de::kOk ||
        done < kIndexSize) {
      read = false;
    }
    for (std::uint32_t i = 0; i < done / kIndexSize; ++i, ++orderRead_) {
      const IndexRecord record = DecodeIndexRecord(chunk_.get() + i * kIndexSize);
      // Numbers start at 1: a record of 0 is no message.
      if (!record.IsLive() || record.number == 0 || record.board != board_) continue;
      const std::uint32_t entry = EntryOf(record.number, orderRead_);
      if (!order_.empty() && entry < order_.back()) sorted = false;
      order_.push_back(entry);
    }
  }
  if (!sorted) std::sort(order_.begin(), order_.end());
  if (!read) lastStatus_ = kIndexReadFailed;
  return read;
}

void HudsonBase::ForgetOrder() {
  order_.clear();
  orderRead_ = 0;
  stand_ = -1;
  notFound_ = true;
}

// What the index record of an entry holds now: removals by anyone since
// the table was read are passed over; a record holding another live
// message means the index was written anew (another program packed it).
HudsonBase::EntryState HudsonBase::StateOf(std::uint32_t entry) {
  std::uint8_t bytes[kIndexSize];
  if (support::ReadExactAt(indexFile_.file, static_cast<std::int64_t>(PlaceOf(entry)) * kIndexSize, bytes,
                           kIndexSize) != de::kOk) {
    return EntryState::kUnreadable;
  }
  const IndexRecord record = DecodeIndexRecord(bytes);
  if (!record.IsLive()) return EntryState::kGone;
  return record.number == NumberOf(entry) && record.board == board_ ? EntryState::kStands : EntryState::kRewritten;
}

// From the stand to the next entry up (or down) whose record still holds
// it; past the last entry the index is looked at again for messages saved
// since, and an index written anew is read again whole (once a step). A
// record that cannot be read ends the walk with 1000.
void HudsonBase::Step(bool up) {
  notFound_ = true;
  for (bool lookedAgain = false, readAgain = false;;) {
    std::uint32_t entry = 0;
    if (up) {
      const auto next = std::upper_bound(order_.begin(), order_.end(), stand_,
                                         [](std::int64_t stand, std::uint32_t e) { return stand < On(e); });
      if (next == order_.end()) {
        if (lookedAgain || !ReadOrder()) break;
        lookedAgain = true;
        continue;
      }
      entry = *next;
    } else {
      const auto next = std::lower_bound(order_.begin(), order_.end(), stand_,
                                         [](std::uint32_t e, std::int64_t stand) { return On(e) < stand; });
      if (next == order_.begin()) break;
      entry = *std::prev(next);
    }
    const EntryState state = StateOf(entry);
    if (state == EntryState::kRewritten && !readAgain) {
      readAgain = true;
      order_.clear();
      orderRead_ = 0;
      if (!ReadOrder()) break;
      continue;
    }
    stand_ = On(entry);
    if (state == EntryState::kStands) {
      notFound_ = false;
      lastNumber_ = NumberOf(entry);
      break;
    }
    if (state == EntryState::kUnreadable) {
      lastStatus_ = kIndexReadFailed;
      break;
    }
  }
  if (notFound_) stand_ = up ? std::numeric_limits<std::int64_t>::max() : -1;
  SettlePlace();
}

// A number past what a word holds has no message; none is taken by its
// low 16 bits. One below 1 asks for the first message: no number is lower.
void HudsonBase::GoToNumber(std::int32_t number) {
  const CheckedOnReturn checked(*this);
  lastStatus_ = de::kOk;
  stand_ = Below(static_cast<std::uint32_t>(std::clamp<std::int32_t>(number, 1, 0x10000)));
  if (!ReadOrder()) {
    notFound_ = true;
    stand_ = -1;
    SettlePlace();
    return;
  }
  Step(true);
}

void HudsonBase::GoNext() { Step(true); }
void HudsonBase::GoPrevious() { Step(false); }

// The walk of the default, answered with the number the walk stands on:
// the header image may still be that of a message read before.
std::int32_t HudsonBase::GetHighestLiveNumber() {
  const CheckedOnReturn checked(*this);
  GoToNumber(GetHighestNumber());
  if (!OnMessage()) GoPrevious();
  return OnMessage() ? lastNumber_ : 0;
}

// A walk that ended off every message leaves no place: a header read or a
// change there must not land on whatever record the walk stopped at.
void HudsonBase::SettlePlace() { place_ = notFound_ ? kNoPlace : PlaceOf(static_cast<std::uint32_t>(stand_ / 2)); }

// ---- receiver search ------------------------------------------------------------

void HudsonBase::FirstAddressedTo(const std::string& name, const std::string& alias) {
  const CheckedOnReturn checked(*this);
  entryCount_ = 0;
  entryStart_ = 0;
  entryPosition_ = 0;
  found_ = false;
  searchName_ = support::TrimBoth(support::UpperText(support::Slice(name, 0, kNameCapacity)), ' ');
  searchAlias_ = support::TrimBoth(support::UpperText(support::Slice(alias, 0, kNameCapacity)), ' ');
  NextAddressedTo();
}

// Every board's messages; received and removed ones are passed by, and an
// empty name matches nothing.
void HudsonBase::NextAddressedTo() {
  const CheckedOnReturn checked(*this);
  lastStatus_ = de::kOk;
  ++entryPosition_;
  found_ = false;
  while (!found_) {
    if (entryPosition_ > entryCount_) {
      entryStart_ += entryCount_;
      entryPosition_ = 1;
      std::uint32_t done = 0;
      const std::uint16_t status =
          isOpen_ ? support::ReadSomeAt(nameIndexFile_.file, entryStart_ * static_cast<std::int64_t>(kNameIndexSize),
                                        names_.get(), kSearchEntries * kNameIndexSize, done)
                  : de::kInvalidHandle;
      entryCount_ = static_cast<std::uint16_t>(done / kNameIndexSize);
      if (status != de::kOk) {
        lastStatus_ = kIndexReadFailed;
        entryCount_ = 0;
      }
    }
    if (entryCount_ == 0) return;
    const std::string entry =
        support::UpperText(GetCounted(names_.get() + (entryPosition_ - 1u) * kNameIndexSize, 0, kNameCapacity));
    if ((!searchName_.empty() && entry == searchName_) || (!searchAlias_.empty() && entry == searchAlias_)) {
      place_ = static_cast<std::int32_t>(entryStart_ + entryPosition_ - 1);
      ReadHeader();
      found_ = lastStatus_ == de::kOk && !HasReceived() && !HasDeleted();
      if (lastStatus_ != de::kOk) return;
    }
    if (!found_) ++entryPosition_;
  }
}

}  // namespace msgbase
