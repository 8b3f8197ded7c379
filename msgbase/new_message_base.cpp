/*
 * Turns a kind letter into a back-end the caller owns, with one template doing the allocation and
 * the check for each kind.
 */
#include "msgbase/new_message_base.h"

#include <new>

#include "msgbase/fido/fido_base.h"
#include "msgbase/hudson/hudson_base.h"
#include "msgbase/jam/jam_base.h"
#include "msgbase/squish/squish_base.h"

namespace msgbase {

namespace {

// A back-end whose constructor could not get its buffers is no object.
template <typename Backend>
std::unique_ptr<MessageBase> Construct() {
  std::unique_ptr<Backend> base(new (std::nothrow) Backend());
  // The null test must come first; a back-end refused here is freed by `base`.
  if (!base || !base->Constructed()) return nullptr;
  // Ownership moves to a MessageBase pointer, so deletion relies on a virtual destructor there.
  return base;
}

}  // namespace

std::unique_ptr<MessageBase> NewMessageBase(char kind) {
  switch (kind) {
    case 'J':
      return Construct<JamBase>();
    case 'F':
      return Construct<FidoBase>();
    case 'H':
      return Construct<HudsonBase>();
    case 'S':
      return Construct<SquishBase>();
    default:
      return nullptr;
  }
}

}  // namespace msgbase
