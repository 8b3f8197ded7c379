#pragma once

#include <string>

namespace tools {

// Writes the demo board into `folder`; returns 0, or the DOS error of a failed step.
int LayOutDemoBoard(const std::string& folder);

}  // namespace tools
