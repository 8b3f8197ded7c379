// The words MessageBase::FailureText gives.
#include "msgbase/message_base.h"
#include "msgbase/status.h"
#include "support/file_failure.h"

namespace msgbase {

namespace de = platform::dos_error;

// Statuses of this library have words of their own; the listed DOS errors are worded as failures
// of a write, because the number alone does not tell which call failed. A value not listed gets
// the general phrase.
std::string status::Words(std::uint16_t value) {
  switch (value) {
    case kOk:
      return "no failure";
    case kHeaderNotLoaded:
      return "no message header is loaded for it";
    case kBaseDamaged:
      return "the base's records are damaged";
    case kNoMemory:
      return "out of memory";
    case kTempFileFailed:
      return "the temporary file of the message could not be made or written";
    case kBaseHoldsMessages:
      return "the base holds messages";
    case de::kFileNotFound:
    case de::kPathNotFound:
    case de::kTooManyOpenFiles:
    case de::kAccessDenied:
    case de::kInvalidHandle:
    case de::kLockViolation:
    case de::kDiskWrite:
    case de::kFileNotOpen:
    case de::kWriteProtected:
      return support::ReasonWords(value, 0, support::FileCall::kWrite);
    default:
      return "the operation failed";
  }
}

// A recorded file failure takes precedence over the words for `status`, but the number shown is
// still the caller's. With none recorded, kOk gives "no failure" followed by its number.
std::string MessageBase::FailureText(std::uint16_t status) const {
  const support::FileFailure* failure = support::LastFailure();
  const std::string words = failure != nullptr ? support::FailureWords(*failure) : status::Words(status);
  return words + " (status " + std::to_string(status) + ")";
}

}  // namespace msgbase
