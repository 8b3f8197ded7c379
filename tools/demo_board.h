#pragma once

#include <string>

namespace tools {

// What LayOutDemoBoard answers when `folder` already holds a board.
inline constexpr int kBoardAlreadyLaidOut = 1;

// Writes the demo board's configuration, area list and base folders into `folder`, an existing folder that holds no
// board yet; returns 0, the status of the step that failed, or kBoardAlreadyLaidOut. `step` names the step it was at,
// for the line that reports a failure; a failing write may also end the program through the run-time error exit with
// `step` set.
int LayOutDemoBoard(const std::string& folder, std::string& step);

}  // namespace tools
