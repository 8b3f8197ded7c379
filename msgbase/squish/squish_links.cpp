// The reply list of the current header beyond what the interface keeps.
#include "msgbase/squish/squish_base.h"

#include "support/byte_layout.h"

namespace msgbase {

std::uint32_t SquishBase::GetReplySlot(std::size_t slot) const {
  return slot < kReplySlots ? support::GetU32(currentHeader_.data(), squish::kMhReplyIds + 4 * slot) : 0;
}

void SquishBase::SetReplySlot(std::size_t slot, std::uint32_t number) {
  if (slot < kReplySlots) support::PutU32(currentHeader_.data(), squish::kMhReplyIds + 4 * slot, number);
}

}  // namespace msgbase
