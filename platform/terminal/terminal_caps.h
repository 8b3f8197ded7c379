// What the terminal description (TERM) says of the terminal. Apart from the
// presenter because <term.h> defines its capability names as macros.
#pragma once

#include <string>

namespace platform {

enum class TerminalKind {
  kUnknown,             // no description for TERM
  kNoCursorAddressing,  // a line printer's view of the screen: cannot place text
  kAddressable,
};

// The terminal on standard output, before curses takes it over. Reads the
// description only; nothing is sent to the terminal.
TerminalKind DescribeTerminal();

// The sequences that select and leave the alternate character set on the
// terminal curses drives (empty where it has none), for output written
// after curses has let go.
struct AltCharsetSequences {
  std::string enable;  // sent once, before the first use
  std::string enter;
  std::string exit;
};
AltCharsetSequences CurrentAltCharset();

}  // namespace platform
