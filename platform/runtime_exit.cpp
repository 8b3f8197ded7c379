#include "platform/runtime_exit.h"

#include <unistd.h>

#include <new>
#include <string>
#include <string_view>
#include <utility>

#include "platform/dos_file.h"
#include "platform/name_resolution.h"

namespace platform {
namespace {

// Deliberately no std::exception: a catch of those on the way must not stop
// the run-time error exit.
struct ProgramExit {
  ExitState state;
};

ExitHandler DoNothing() {
  return [](ExitState&) {};
}

ExitHandler& InstalledHandler() {
  static ExitHandler handler = DoNothing();
  return handler;
}

std::string_view BaseName(std::string_view path) {
  std::size_t slash = path.find_last_of("/\\");
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// FNV-1a, 32 bits.
std::uint32_t Hash(std::uint32_t hash, std::string_view bytes) {
  for (char c : bytes) {
    hash ^= static_cast<std::uint8_t>(c);
    hash *= 16777619u;
  }
  return hash;
}

std::uint32_t Hash(std::uint32_t hash, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    hash ^= (value >> (8 * i)) & 0xFF;
    hash *= 16777619u;
  }
  return hash;
}

// Unusable TALLIMO_DRIVES entries, told once before the program runs; the
// drives they meant are then simply not mapped (3 where a path uses one).
void ReportDriveTableProblems() {
  for (const std::string& problem : detail::DriveTableProblems()) {
    std::string line = problem + "\n";
    if (::write(STDERR_FILENO, line.data(), line.size()) < 0) return;
  }
}

void RunExitHandler(ExitState& state) {
  ExitHandler handler = InstalledHandler();
  try {
    handler(state);
  } catch (const ProgramExit& inner) {
    // A handler that stops with its own error ends the chain with that error.
    state = inner.state;
  }
}

}  // namespace

// The base name of the file, not its path, so the address of a call site
// does not change with the build folder.
ErrorAddress AddressOf(const std::source_location& where) {
  std::uint32_t hash = 2166136261u;
  hash = Hash(hash, BaseName(where.file_name()));
  hash = Hash(hash, where.line());
  hash = Hash(hash, where.column());
  ErrorAddress address{static_cast<std::uint16_t>(hash >> 16), static_cast<std::uint16_t>(hash & 0xFFFF)};
  if (address.IsZero()) address.offset = 1;  // zero means a normal end
  return address;
}

void RunError(std::uint16_t code, std::source_location where) {
  throw ProgramExit{ExitState{code, AddressOf(where), {}}};
}

void RunError(std::uint16_t code, std::string_view file, std::source_location where) {
  throw ProgramExit{ExitState{code, AddressOf(where), std::string(file)}};
}

void CheckIo(std::uint16_t error, std::source_location where) {
  if (error != dos_error::kOk) RunError(error, where);
}

void CheckIo(std::uint16_t error, std::string_view file, std::source_location where) {
  if (error != dos_error::kOk) RunError(error, file, where);
}

void Halt(std::uint16_t code) { throw ProgramExit{ExitState{code, ErrorAddress{}, {}}}; }

ExitHandler SetExitHandler(ExitHandler handler) {
  ExitHandler previous = std::move(InstalledHandler());
  // An empty handler stands for the default one, so a handler can always
  // call the one it replaced.
  InstalledHandler() = handler ? std::move(handler) : DoNothing();
  return previous;
}

ExitHandler CurrentExitHandler() { return InstalledHandler(); }

int RunProgram(const std::function<int()>& body) {
  ReportDriveTableProblems();
  ExitState state;
  try {
    state.code = static_cast<std::uint16_t>(body());
  } catch (const ProgramExit& exit) {
    state = exit.state;
  } catch (const std::bad_alloc&) {
    state = ExitState{kHeapOverflow, AddressOf(std::source_location::current()), {}};
  }
  RunExitHandler(state);
  return state.code;
}

}  // namespace platform
