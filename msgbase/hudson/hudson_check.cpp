#include "msgbase/base_check_parts.h"

namespace msgbase::check {

CheckResult CheckHudson(const std::string&) { return {}; }
RepairResult RepairHudson(const std::string&) { return {}; }

}  // namespace msgbase::check
