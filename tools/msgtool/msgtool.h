// msgtool: a message base of any of the four formats from the command line.
// Every subcommand works through the MessageBase interface alone, so a
// format works here as soon as its back-end is built.
#pragma once

namespace msgtool {

// Exit codes.
inline constexpr int kExitDone = 0;
inline constexpr int kExitRefused = 1;   // the base refused, or what was named is not there
inline constexpr int kExitBadUsage = 2;  // the command line is wrong; nothing was touched
// check: the base could not be read (or, for a repair, locked); refused is damage found.
inline constexpr int kExitUnreadable = 3;

// The whole run over the process's arguments, standard input and output.
int RunMsgTool(int argc, char** argv);

}  // namespace msgtool
