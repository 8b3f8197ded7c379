/*
 * Turns run-time error numbers into readable text and hooks the program's exit to show it.
 * InstallErrorHandler puts ErrorExitHandler in front of the handler already there; at exit it
 * builds the line through RunTimeErrorLine, clears the address and passes the same state on.
 * Handlers therefore form a chain, the newest running first.
 */
#include "common/error_texts.h"


#include "platform/console.h"

namespace common {

namespace {

struct ErrorText {
  std::uint16_t code;
  const char* text;
};

// The search compares each code in turn, so gaps in the numbering do no harm; with a duplicate
// code the first entry would win.
constexpr ErrorText kErrorTexts[] = {
    {2, "File not found"},
    {3, "Path not found"},
    {4, "Too many open files"},
    {5, "File access denied"},
    {6, "Invalid file handle"},
    {12, "Invalid file access code"},
    {15, "Invalid drive number"},
    {16, "Cannot remove current directory"},
    {17, "Cannot rename across drives"},
    {100, "Disk read error"},
    {101, "Disk write error"},
    {102, "File not assigned"},
    {103, "File not open"},
    {104, "File not open for input"},
    {105, "File not open for output"},
    {106, "Invalid numeric format"},
    {150, "Disk is write protected"},
    {151, "Unknown unit"},
    {152, "Drive not ready"},
    {153, "Unknown command"},
    {154, "CRC error in data"},
    {155, "Bad drive request structure length"},
    {156, "Disk seek error"},
    {157, "Unknown media type"},
    {158, "Sector not found"},
    {159, "Printer out of paper"},
    {160, "Device write fault"},
    {161, "Device read fault"},
    {162, "Hardware failure"},
    {200, "Division by zero"},
    {201, "Range check error"},
    {202, "Stack overflow error"},
    {203, "Heap overflow error"},
    {204, "Invalid pointer operation"},
    {205, "Floating point overflow"},
    {206, "Floating point underflow"},
    {207, "Invalid floating point operation"},
    {208, "Overlay manager not installed"},
    {209, "Overlay file read error"},
};

std::string Hex4(std::uint16_t value) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text(4, '0');
  // Takes the lowest four bits each time and fills from the right, so leading zeros stay: 0x00ff
  // becomes 00ff.
  for (int i = 3; i >= 0; --i) {
    text[static_cast<std::size_t>(i)] = kDigits[value & 0x0F];
    value = static_cast<std::uint16_t>(value >> 4);
  }
  return text;
}

// Shows the line for a stop with an error address, then lets the handler
// installed before this one run. The exit code stays the error number.
void ErrorExitHandler(const platform::ExitHandler& previous, platform::ExitState& state) {
  // A stop without an error address prints nothing here and goes straight to the previous handler.
  if (!state.address.IsZero()) {
    platform::ConsoleWriteErrorLine(RunTimeErrorLine(state.code, state.address));
    // Cleared before passing on, so that a handler further down that tests the address does not
    // report the same error again.
    state.address = platform::ErrorAddress{};
  }
  // An empty handler must not be called, since std::function throws on that.
  if (previous) previous(state);
}

}  // namespace

std::string RunTimeErrorText(std::uint16_t code) {
  for (const ErrorText& entry : kErrorTexts) {
    if (entry.code == code) return entry.text;
  }
  // Code 999, for instance, gives "UNKNOWN error (code 999)".
  return "UNKNOWN error (code " + std::to_string(code) + ")";
}

std::string RunTimeErrorLine(std::uint16_t code, platform::ErrorAddress address) {
  return ">>> " + RunTimeErrorText(code) + " at address " + Hex4(address.segment) + ":" + Hex4(address.offset) +
         "!";
}

void InstallErrorHandler() {
  // Must be fetched before the new handler is set, or the handler would pass on to itself. The
  // lambda holds its own copy because this local ends with the function.
  platform::ExitHandler previous = platform::CurrentExitHandler();
  platform::SetExitHandler([previous](platform::ExitState& state) { ErrorExitHandler(previous, state); });
}

}  // namespace common
