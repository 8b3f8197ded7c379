#include "platform/file_faults.h"

#include <algorithm>
#include <vector>

namespace platform {
namespace {

struct PlannedFault {
  unsigned operation;  // value of the counter at which it strikes
  DosError error;
};

unsigned operationCount = 0;
std::vector<PlannedFault> plannedFaults;

}  // namespace

void InjectFault(unsigned nth, DosError error) {
  if (nth == 0) return;
  plannedFaults.push_back({operationCount + nth, error});
}

void ClearFaults() {
  plannedFaults.clear();
  operationCount = 0;
}

unsigned FileOperationCount() { return operationCount; }

namespace detail {

bool InjectedFault(DosError& error) {
  ++operationCount;
  if (plannedFaults.empty()) return false;
  auto hit = std::find_if(plannedFaults.begin(), plannedFaults.end(),
                          [](const PlannedFault& f) { return f.operation == operationCount; });
  if (hit == plannedFaults.end()) return false;
  error = hit->error;
  plannedFaults.erase(hit);
  return true;
}

}  // namespace detail
}  // namespace platform
