// `check` and `check --repair`: the library's findings about a base, one
// line each (file, offset where one applies, what is wrong) or one JSON
// object, and for a repair what it changed and the backups it kept.
#pragma once

#include <ostream>
#include <string>

#include "tools/msgtool/area_spec.h"

namespace msgtool {

// The exit code: kExitDone clean (after a repair: clean now), kExitRefused
// damage found (left), kExitUnreadable the base could not be read or
// locked, with `problem` the line that says why.
int CheckArea(const AreaSpec& spec, bool repair, bool json, std::ostream& out, std::string& problem);

}  // namespace msgtool
