#include "platform/terminal/terminal_caps.h"

#include <curses.h>
#include <term.h>
#include <unistd.h>

namespace platform {
namespace {

// A string capability of the current terminal; empty when it has none.
const char* StringCapability(const char* name) {
  const char* value = tigetstr(name);
  if (value == nullptr || value == reinterpret_cast<const char*>(-1)) return "";
  return value;
}

std::string* expanding = nullptr;

int AppendByte(int byte) {
  *expanding += static_cast<char>(byte);
  return byte;
}

// The bytes the terminal is sent for a capability, its delays resolved.
std::string Expanded(const char* name) {
  std::string bytes;
  const char* value = StringCapability(name);
  if (*value == '\0') return bytes;
  expanding = &bytes;
  tputs(value, 1, AppendByte);
  expanding = nullptr;
  return bytes;
}

}  // namespace

TerminalKind DescribeTerminal() {
  int error = 0;
  if (setupterm(nullptr, STDOUT_FILENO, &error) != OK) return TerminalKind::kUnknown;
  // Curses can only paint a form where it can put the cursor on any cell.
  bool addressable = *StringCapability("cup") != '\0';
  del_curterm(cur_term);
  return addressable ? TerminalKind::kAddressable : TerminalKind::kNoCursorAddressing;
}

AltCharsetSequences CurrentAltCharset() {
  if (cur_term == nullptr) return {};
  return AltCharsetSequences{Expanded("enacs"), Expanded("smacs"), Expanded("rmacs")};
}

}  // namespace platform
