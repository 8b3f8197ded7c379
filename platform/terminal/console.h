// The console of the batch program: the controlling terminal when the process
// has one (so redirecting standard output does not capture it, as on DOS,
// where output went to the screen), else standard output.
#pragma once

#include <string>
#include <string_view>

namespace platform {

void ConsoleWrite(std::string_view text);
void ConsoleWriteLine(std::string_view text = {});
// Puts the run-time error line on the bottom row of the terminal, or on
// standard error without one.
void ConsoleWriteErrorLine(std::string_view text);
bool ConsoleIsTerminal();
// Text of the code page (an area name from a DOS list) as the console can
// show it: in UTF-8 where the locale's characters are, else in ASCII.
std::string ConsoleText(std::string_view cp437);
// Whether standard error goes to a terminal (a progress line belongs there only).
bool StandardErrorIsTerminal();
// Whether standard input is a terminal, where someone types.
bool StandardInputIsTerminal();
// Whether standard output goes to a terminal, and that terminal's width in
// columns (0 when it is none or does not say).
bool StandardOutputIsTerminal();
int StandardOutputColumns();
// Moves the cursor to column 1 of its row on a terminal; output into a file
// or pipe has no cursor, and gets nothing.
void ConsoleGoToColumnOne();

// Tests capture console output instead.
void ConsoleCaptureBegin();
std::string ConsoleCaptureEnd();

}  // namespace platform
