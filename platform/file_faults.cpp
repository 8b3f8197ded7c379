/*
 * Plans failures against a running count of file operations; an operation whose number matches a
 * plan answers that plan's error or ends the process. Plans and counters are shared by the whole
 * process and take no lock.
 */
#include "platform/file_faults.h"

#include <unistd.h>

#include <algorithm>
#include <vector>

namespace platform {
namespace {

struct PlannedFault {
  unsigned operation;  // value of the counter at which it strikes
  DosError error;
  int errnoValue;      // when not 0, mapped as the failing call maps errno
  bool crash = false;  // the process ends there
};

unsigned operationCount = 0;
unsigned syncCount = 0;
std::vector<PlannedFault> plannedFaults;
int lastSystemError = 0;

}  // namespace

void InjectFault(unsigned nth, DosError error) {
  if (nth == 0) return;
  // Counted from now: after 5 operations, nth 1 strikes the sixth.
  plannedFaults.push_back({operationCount + nth, error, 0});
}

void InjectErrno(unsigned nth, int errnoValue) {
  if (nth == 0) return;
  plannedFaults.push_back({operationCount + nth, ErrnoToDos(errnoValue), errnoValue});
}

void InjectCrash(unsigned nth) {
  if (nth == 0) return;
  plannedFaults.push_back({operationCount + nth, 0, 0, true});
}

void ClearFaults() {
  plannedFaults.clear();
  operationCount = 0;
  syncCount = 0;
}

unsigned FileOperationCount() { return operationCount; }
int LastSystemError() { return lastSystemError; }
unsigned SyncCount() { return syncCount; }

namespace detail {

namespace {

bool Injected(DosError& error, bool writing) {
  ++operationCount;
  // Cleared per operation, so an earlier call's errno is not reported for this one.
  lastSystemError = 0;
  if (plannedFaults.empty()) return false;
  auto hit = std::find_if(plannedFaults.begin(), plannedFaults.end(),
                          [](const PlannedFault& f) { return f.operation == operationCount; });
  if (hit == plannedFaults.end()) return false;
  // _exit runs no atexit handlers and flushes no stdio buffers, much like a crash.
  if (hit->crash) _exit(kCrashExitCode);
  // Whether the call writes is known only here, not when the fault was planned.
  error = hit->errnoValue != 0 && writing ? WriteErrnoToDos(hit->errnoValue) : hit->error;
  lastSystemError = hit->errnoValue;
  // Each plan strikes once; of two for the same operation, the first added wins.
  plannedFaults.erase(hit);
  return true;
}

}  // namespace

void CountSync() { ++syncCount; }
void NoteSystemError(int errnoValue) { lastSystemError = errnoValue; }

bool InjectedFault(DosError& error) { return Injected(error, false); }
bool InjectedWriteFault(DosError& error) { return Injected(error, true); }

}  // namespace detail
}  // namespace platform
