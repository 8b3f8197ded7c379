// A password typed for a news server's users file: read from standard
// input, without echo when that is a terminal.
#pragma once

#include <string>

namespace platform {

// One line of standard input without its line end; false at its end
// before any line. On a terminal the typing is not shown.
bool ReadPasswordLine(const std::string& prompt, std::string& line);

}  // namespace platform
