#include "msgbase/base_check_parts.h"

namespace msgbase::check {

CheckResult CheckFido(const std::string&) { return {}; }

}  // namespace msgbase::check
