// The fault sweep: a piece of work is run once to count its file operations,
// then once more for every n with the n-th file operation failing, each time
// on fresh state, and what it left is checked with the file layer healthy.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/dos_file.h"

namespace test_helpers {

// The error the sweeps inject unless they ask for another: no code of ours
// answers it by itself.
inline constexpr platform::DosError kInjectedFault = platform::dos_error::kHardwareFailure;

// One run of a sweep: the operation that failed, of how many.
struct Fault {
  unsigned nth = 0;
  unsigned total = 0;
  std::string what;  // "fault at operation n of total", for messages
  bool AtLast() const { return nth == total; }
};

// The number of file operations `work` performs.
template <typename Work>
unsigned FileOperationsOf(Work work) {
  platform::ClearFaults();
  work();
  const unsigned total = platform::FileOperationCount();
  platform::ClearFaults();
  return total;
}

// The sweep itself; inject(nth) plans the fault of one run.
template <typename Prepare, typename Work, typename Check, typename Inject>
void SweepFaults(Prepare prepare, Work work, Check check, Inject inject) {
  unsigned total = 0;
  {
    auto state = prepare();
    total = FileOperationsOf([&] { work(state); });
  }
  ASSERT_GT(total, 0u) << "the work performs no file operation";
  for (unsigned nth = 1; nth <= total; ++nth) {
    auto state = prepare();
    platform::ClearFaults();
    inject(nth);
    auto outcome = work(state);
    platform::ClearFaults();
    check(state, outcome,
          Fault{nth, total, "fault at operation " + std::to_string(nth) + " of " + std::to_string(total)});
  }
}

// prepare() makes fresh state before every run (its own file operations are
// not counted), work(state) runs with the fault and answers an outcome, and
// check(state, outcome, fault) looks at what it left. A first run without a
// fault counts the operations.
template <typename Prepare, typename Work, typename Check>
void ForEveryFault(Prepare prepare, Work work, Check check, platform::DosError error = kInjectedFault) {
  SweepFaults(prepare, work, check, [error](unsigned nth) { platform::InjectFault(nth, error); });
}

// The same with the failing call answering as the kernel's errno would make
// it: ENOSPC for a full disk, EIO for a failing one.
template <typename Prepare, typename Work, typename Check>
void ForEveryErrno(Prepare prepare, Work work, Check check, int errnoValue) {
  SweepFaults(prepare, work, check, [errnoValue](unsigned nth) { platform::InjectErrno(nth, errnoValue); });
}

}  // namespace test_helpers
