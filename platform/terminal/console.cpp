#include "platform/terminal/console.h"

#include <fcntl.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/terminal/terminal_cp437.h"

namespace platform {
namespace {

constexpr unsigned short kDefaultRows = 25;

struct ConsoleState {
  bool probed = false;
  int terminalFd = -1;  // the controlling terminal, -1 without one
  bool capturing = false;
  std::string captured;
};

ConsoleState& State() {
  static ConsoleState state;
  return state;
}

int TerminalFd() {
  ConsoleState& state = State();
  if (!state.probed) {
    state.probed = true;
    // Opening /dev/tty succeeds only for a process with a controlling terminal.
    state.terminalFd = ::open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
  }
  return state.terminalFd;
}

// Console output has nowhere to report a failure; a lost line is lost.
void WriteAll(int fd, std::string_view text) {
  while (!text.empty()) {
    ssize_t put = ::write(fd, text.data(), text.size());
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(put));
  }
}

unsigned short TerminalRows(int fd) {
  winsize size{};
  if (::ioctl(fd, TIOCGWINSZ, &size) != 0 || size.ws_row == 0) return kDefaultRows;
  return size.ws_row;
}

// While a test captures the console, output goes into the capture instead.
bool Captured(std::string_view text, bool lineEnd) {
  ConsoleState& state = State();
  if (!state.capturing) return false;
  state.captured += text;
  if (lineEnd) state.captured += '\n';
  return true;
}

// The locale the environment asks for (LC_ALL, LC_CTYPE, LANG), looked at
// without changing the process's own.
bool EnvironmentLocaleIsUtf8() {
  static const bool utf8 = [] {
    locale_t wanted = ::newlocale(LC_CTYPE_MASK, "", static_cast<locale_t>(0));
    if (wanted == static_cast<locale_t>(0)) return false;
    const char* codeset = ::nl_langinfo_l(CODESET, wanted);
    const bool is = codeset != nullptr && (::strcasecmp(codeset, "UTF-8") == 0 || ::strcasecmp(codeset, "UTF8") == 0);
    ::freelocale(wanted);
    return is;
  }();
  return utf8;
}

}  // namespace

std::string ConsoleText(std::string_view cp437) { return Cp437ForOutput(cp437, EnvironmentLocaleIsUtf8()); }

bool ConsoleIsTerminal() { return TerminalFd() >= 0; }

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

bool StandardInputIsTerminal() { return ::isatty(STDIN_FILENO) == 1; }
bool StandardOutputIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

int StandardOutputColumns() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0) return 0;
  return size.ws_col;
}

void ConsoleGoToColumnOne() {
  if (State().capturing) return;
  int fd = TerminalFd();
  if (fd >= 0) WriteAll(fd, "\r");
}

void ConsoleWrite(std::string_view text) {
  if (Captured(text, false)) return;
  int fd = TerminalFd();
  WriteAll(fd >= 0 ? fd : STDOUT_FILENO, text);
}

void ConsoleWriteLine(std::string_view text) {
  if (Captured(text, true)) return;
  int fd = TerminalFd();
  std::string line(text);
  // A terminal driver may be in raw mode; "\r\n" works either way.
  line += fd >= 0 ? "\r\n" : "\n";
  WriteAll(fd >= 0 ? fd : STDOUT_FILENO, line);
}

void ConsoleWriteErrorLine(std::string_view text) {
  if (Captured(text, true)) return;
  int fd = TerminalFd();
  if (fd < 0) {
    std::string line(text);
    line += '\n';
    WriteAll(STDERR_FILENO, line);
    return;
  }
  // Bottom row, column 1, white on black; the line end scrolls the screen by
  // one line and the new bottom line is cleared.
  std::string line = "\x1b[" + std::to_string(TerminalRows(fd)) + ";1H\x1b[0;1;37;40m";
  line += text;
  line += "\r\n\x1b[2K\x1b[0m";
  WriteAll(fd, line);
}

void ConsoleCaptureBegin() {
  ConsoleState& state = State();
  state.capturing = true;
  state.captured.clear();
}

std::string ConsoleCaptureEnd() {
  ConsoleState& state = State();
  state.capturing = false;
  std::string result;
  result.swap(state.captured);
  return result;
}

}  // namespace platform
