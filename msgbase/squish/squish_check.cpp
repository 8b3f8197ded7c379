#include "msgbase/base_check_parts.h"

namespace msgbase::check {

CheckResult CheckSquish(const std::string&) { return {}; }
RepairResult RepairSquish(const std::string&) { return {}; }

}  // namespace msgbase::check
