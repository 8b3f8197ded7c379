// The files of a Hudson base in the order the Hudson fuzz input packs them.
#pragma once

#include <string_view>

#include "msgbase/hudson/hudson_records.h"

namespace fuzzing {

inline constexpr std::string_view kHudsonFiles[] = {msgbase::hudson::kInfoName, msgbase::hudson::kIndexName,
                                                    msgbase::hudson::kNameIndexName, msgbase::hudson::kHeaderName,
                                                    msgbase::hudson::kTextName};

}  // namespace fuzzing
