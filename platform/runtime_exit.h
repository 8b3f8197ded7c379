// The run-time error exit: the one unwinding path of the programs.
//
// A failure that the programs treat as fatal calls RunError. It unwinds to
// RunProgram in main, which runs the exit handlers (last installed first) and
// returns the error number as the process exit code.
#pragma once

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>
#include <string_view>

namespace platform {

// The run-time error of a program that ran out of memory.
inline constexpr std::uint16_t kHeapOverflow = 203;

// The error "address": a stable segment:offset made from the failing call site.
struct ErrorAddress {
  std::uint16_t segment = 0;
  std::uint16_t offset = 0;
  bool IsZero() const { return segment == 0 && offset == 0; }
};

ErrorAddress AddressOf(const std::source_location& where);

[[noreturn]] void RunError(std::uint16_t code, std::source_location where = std::source_location::current());

// The same for a failure on a named file: the exit handlers learn which.
[[noreturn]] void RunError(std::uint16_t code, std::string_view file,
                           std::source_location where = std::source_location::current());

// RunError(error) unless error is 0.
void CheckIo(std::uint16_t error, std::source_location where = std::source_location::current());
void CheckIo(std::uint16_t error, std::string_view file, std::source_location where = std::source_location::current());

// Ends the program normally with the given code (no error address), running the exit handlers.
[[noreturn]] void Halt(std::uint16_t code);

// What an exit handler sees. A handler may clear `address`.
struct ExitState {
  std::uint16_t code = 0;
  ErrorAddress address;
  std::string file;  // the named file the failure was on, if any
};

using ExitHandler = std::function<void(ExitState&)>;

// Installs a handler and returns the one it replaces; a handler that wants
// the chain to go on calls the previous one itself.
ExitHandler SetExitHandler(ExitHandler handler);
ExitHandler CurrentExitHandler();

// Runs body; catches RunError, Halt and out-of-memory (203); runs the exit
// handler; returns the exit code. `main` is `return platform::RunProgram(...)`.
int RunProgram(const std::function<int()>& body);

}  // namespace platform
