/*
 * Ends the program with run-time error 204, handing on the rule's text.
 */
#include "msgbase/invariants.h"

#include "platform/runtime_exit.h"

namespace msgbase {

void InvariantBroken(const char* rule) { platform::RunError(kInvariantBroken, rule); }

}  // namespace msgbase
