// The fault sweep: a piece of work is run once to count its file operations,
// then once more for every n with the n-th file operation failing, each time
// on fresh state, and what it left is checked with the file layer healthy.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/dos_file.h"

namespace testing_board {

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

// prepare() makes fresh state before every run (its own file operations are
// not counted), work(state) runs with the fault and answers an outcome, and
// check(state, outcome, fault) looks at what it left. A first run without a
// fault counts the operations.
template <typename Prepare, typename Work, typename Check>
void ForEveryFault(Prepare prepare, Work work, Check check, platform::DosError error = kInjectedFault) {
  unsigned total = 0;
  {
    auto state = prepare();
    total = FileOperationsOf([&] { work(state); });
  }
  ASSERT_GT(total, 0u) << "the work performs no file operation";
  for (unsigned nth = 1; nth <= total; ++nth) {
    auto state = prepare();
    platform::ClearFaults();
    platform::InjectFault(nth, error);
    auto outcome = work(state);
    platform::ClearFaults();
    check(state, outcome, Fault{nth, total, "fault at operation " + std::to_string(nth) + " of " + std::to_string(total)});
  }
}

}  // namespace testing_board
