// The reply list of the current header beyond what the interface keeps.
#include "msgbase/squish/squish_base.h"
#include "support/byte_layout.h"

namespace msgbase {

std::int32_t SquishBase::GetReplyAt(std::size_t slot) {
  if (slot >= kReplySlots) return 0;
  return static_cast<std::int32_t>(support::GetU32(currentHeader_.data(), squish::kMhReplyIds + 4 * slot));
}

void SquishBase::SetReplyAt(std::size_t slot, std::int32_t number) {
  if (slot < kReplySlots) {
    support::PutU32(currentHeader_.data(), squish::kMhReplyIds + 4 * slot, static_cast<std::uint32_t>(number));
  }
}

}  // namespace msgbase
