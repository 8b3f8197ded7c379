// Builds the back-end for a kind letter of the area list.
#pragma once

#include <memory>

#include "msgbase/message_base.h"

namespace msgbase {

// J JAM, S Squish, H Hudson, F Fido, matched exactly. No object (nullptr) for
// an unknown letter, a back-end not built yet, or one that could not get its
// memory.
std::unique_ptr<MessageBase> NewMessageBase(char kind);

}  // namespace msgbase
