#include "common/error_texts.h"

#include "platform/dos_file.h"
#include "platform/terminal/console.h"

namespace common {

namespace {

// One row per error number: the run-time error text (none where the
// run-time library has no text for it) and the reason in words a sysop reads
// after a file name. Statuses of the message bases are DOS numbers too.
struct ErrorText {
  std::uint16_t code;
  const char* text;
  const char* reason;
};

constexpr ErrorText kErrorTexts[] = {
    {2, "File not found", "not found"},
    {3, "Path not found", "folder not found"},
    {4, "Too many open files", "too many open files"},
    {5, "File access denied", "permission denied"},
    {6, "Invalid file handle", "invalid file handle"},
    {8, nullptr, "not enough memory"},
    {12, "Invalid file access code", "invalid file access code"},
    {13, nullptr, "damaged (its records cannot be right)"},
    {15, "Invalid drive number", "invalid drive"},
    {16, "Cannot remove current directory", "cannot remove the current folder"},
    {17, "Cannot rename across drives", "cannot rename across drives"},
    {18, nullptr, "no matching files"},
    {33, nullptr, "locked by another program"},
    {36, nullptr, "too many locks"},
    {80, nullptr, "already exists"},
    {87, nullptr, "invalid parameter"},
    {100, "Disk read error", "read error, or shorter than its records say"},
    {101, "Disk write error", "disk full or write error"},
    {102, "File not assigned", "file not assigned"},
    {103, "File not open", "file not open"},
    {104, "File not open for input", "file not open for input"},
    {105, "File not open for output", "file not open for output"},
    {106, "Invalid numeric format", "invalid numeric format"},
    {150, "Disk is write protected", "read-only file system"},
    {151, "Unknown unit", "unknown unit"},
    {152, "Drive not ready", "drive not ready"},
    {153, "Unknown command", "unknown command"},
    {154, "CRC error in data", "CRC error in data"},
    {155, "Bad drive request structure length", "bad drive request structure length"},
    {156, "Disk seek error", "disk seek error"},
    {157, "Unknown media type", "unknown media type"},
    {158, "Sector not found", "sector not found"},
    {159, "Printer out of paper", "printer out of paper"},
    {160, "Device write fault", "device write fault"},
    {161, "Device read fault", "device read fault"},
    {162, "Hardware failure", "unexpected system error"},
    {200, "Division by zero", nullptr},
    {201, "Range check error", nullptr},
    {202, "Stack overflow error", nullptr},
    {203, "Heap overflow error", "out of memory"},
    {204, "Invalid pointer operation", nullptr},
    {205, "Floating point overflow", nullptr},
    {206, "Floating point underflow", nullptr},
    {207, "Invalid floating point operation", nullptr},
    {208, "Overlay manager not installed", nullptr},
    {209, "Overlay file read error", nullptr},
};

const ErrorText* RowOf(std::uint16_t code) {
  for (const ErrorText& row : kErrorTexts) {
    if (row.code == code) return &row;
  }
  return nullptr;
}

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

// Shows the line for a stop with an error address (and the file and the
// reason on the next line when the failure was on a named file), then lets the handler
// installed before this one run. The exit code stays the error number.
void ErrorExitHandler(const platform::ExitHandler& previous, platform::ExitState& state) {
  if (!state.address.IsZero()) {
    platform::ConsoleWriteErrorLine(RunTimeErrorLine(state.code, state.address));
    if (!state.file.empty()) platform::ConsoleWriteErrorLine(FileFailureText(state.file, state.code));
    state.address = platform::ErrorAddress{};
  }
  if (previous) previous(state);
}

}  // namespace

std::string RunTimeErrorText(std::uint16_t code) {
  const ErrorText* row = RowOf(code);
  if (row != nullptr && row->text != nullptr) return row->text;
  return "UNKNOWN error (code " + std::to_string(code) + ")";
}

std::string FailureReason(std::uint16_t code) {
  const ErrorText* row = RowOf(code);
  if (row != nullptr && row->reason != nullptr) return row->reason;
  return "error " + std::to_string(code);
}

std::string FileFailureText(std::string_view name, std::uint16_t code) {
  return FileFailureText(name, std::string_view(FailureReason(code)));
}

std::string FileFailureText(std::string_view name, std::string_view reason) {
  std::string text(name);
  std::string host;
  // The folder a cron job runs in is not the sysop's: the host path too.
  if (platform::ResolveName(name, host) == platform::dos_error::kOk) {
    if (!host.empty() && host.front() != '/') host = platform::CurrentDirectory() + "/" + host;
    if (host != name) text += " (" + host + ")";
  }
  const char drive = platform::UnmappedDrive(name);
  if (drive != 0) {
    return text + ": drive " + drive + ": is not mapped; set TALLIMO_DRIVES=" + drive + "=/folder";
  }
  // Access denied to what is no file at all says so: a pipe where a pointer
  // file should be is no matter of permissions.
  std::uint8_t attributes = 0;
  if (reason == FailureReason(platform::dos_error::kAccessDenied) &&
      platform::GetAttributes(name, attributes) == platform::dos_error::kOk &&
      (attributes & platform::kAttrSystem) != 0) {
    return text + ": not a regular file (a pipe, device or socket)";
  }
  return text + ": " + std::string(reason);
}

std::string RunTimeErrorLine(std::uint16_t code, platform::ErrorAddress address) {
  return ">>> " + RunTimeErrorText(code) + " at address " + Hex4(address.segment) + ":" + Hex4(address.offset) + "!";
}

void InstallErrorHandler() {
  // Must be fetched before the new handler is set, or the handler would pass on to itself. The
  // lambda holds its own copy because this local ends with the function.
  platform::ExitHandler previous = platform::CurrentExitHandler();
  platform::SetExitHandler([previous](platform::ExitState& state) { ErrorExitHandler(previous, state); });
}

}  // namespace common
