// The run-time error exit: unwinding to RunProgram, exit codes, addresses,
// and the exit-handler chain.
#include "platform/runtime_exit.h"

#include <gtest/gtest.h>

#include <new>
#include <string>
#include <vector>

namespace {

using platform::ExitState;

// Each test starts and ends with the default handler.
class RunProgramTest : public ::testing::Test {
 protected:
  // SetExitHandler returns the handler it replaces, and nullptr selects the default one. Keeping
  // the old handler lets TearDown put it back even when an assertion ends the test early.
  void SetUp() override { saved_ = platform::SetExitHandler(nullptr); }
  void TearDown() override { platform::SetExitHandler(saved_); }

  // Installs a handler that records what it saw.
  void Record() {
    // Stores a copy of the state, so seen holds what the handler was given at that moment. The
    // lambda captures this, so it must be replaced before the fixture dies, as TearDown does.
    platform::SetExitHandler([this](ExitState& state) { seen.push_back(state); });
  }
  std::vector<ExitState> seen;

 private:
  platform::ExitHandler saved_;
};

[[noreturn]] void FailWith(std::uint16_t code) { platform::RunError(code); }

TEST_F(RunProgramTest, NormalEndKeepsTheCodeAndHasNoAddress) {
  Record();
  EXPECT_EQ(platform::RunProgram([] { return 10; }), 10);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].code, 10);
  EXPECT_TRUE(seen[0].address.IsZero());
}

TEST_F(RunProgramTest, RunErrorUnwindsWithItsCodeAndCallSite) {
  Record();
  int afterwards = 0;
  int code = platform::RunProgram([&] {
    try {
      platform::CheckIo(0);
      // FailWith is reached only if code 0 passes CheckIo as no error.
      FailWith(3);
    } catch (const std::exception&) {
      afterwards = 1;  // a catch of ordinary exceptions must not stop the exit
    }
    afterwards = 2;
    return 0;
  });
  EXPECT_EQ(code, 3);
  // Still 0: neither the catch nor the line after the try ran, so what RunError throws is not a
  // std::exception.
  EXPECT_EQ(afterwards, 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].code, 3);
  EXPECT_FALSE(seen[0].address.IsZero());
}

TEST_F(RunProgramTest, AddressIsStablePerCallSite) {
  Record();
  // One lambda called twice gives one CheckIo line for both runs; the third run fails with the
  // same code 5 from another line, so only the place can make the addresses differ.
  auto failHere = [] {
    return platform::RunProgram([] {
      platform::CheckIo(5);
      return 0;
    });
  };
  EXPECT_EQ(failHere(), 5);
  EXPECT_EQ(failHere(), 5);
  EXPECT_EQ(platform::RunProgram([] {
              platform::CheckIo(5);
              return 0;
            }),
            5);
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].address.segment, seen[1].address.segment);
  EXPECT_EQ(seen[0].address.offset, seen[1].address.offset);
  bool sameAsOtherSite =
      seen[0].address.segment == seen[2].address.segment && seen[0].address.offset == seen[2].address.offset;
  EXPECT_FALSE(sameAsOtherSite);

  platform::ErrorAddress a = platform::AddressOf(std::source_location::current());
  EXPECT_FALSE(a.IsZero());
}

TEST_F(RunProgramTest, HaltEndsNormallyWithItsCode) {
  Record();
  EXPECT_EQ(platform::RunProgram([]() -> int { platform::Halt(1); }), 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0].address.IsZero());
}

TEST_F(RunProgramTest, OutOfMemoryIs203) {
  Record();
  // An escaping bad_alloc counts as a run-time error, so it gets an address though no RunError
  // call was made. The lambda needs its written return type because it has no return statement.
  EXPECT_EQ(platform::RunProgram([]() -> int { throw std::bad_alloc(); }), 203);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_FALSE(seen[0].address.IsZero());
}

TEST_F(RunProgramTest, LastInstalledHandlerRunsFirstAndCallsThePrevious) {
  std::vector<std::string> order;
  platform::ExitHandler before = platform::SetExitHandler(
      [&](ExitState& s) { order.push_back("first installed, code " + std::to_string(s.code)); });
  EXPECT_TRUE(static_cast<bool>(before));  // the default handler, callable
  // Taking the first handler out with nullptr is how the test gets a copy of it to chain to; the
  // default stands in until the next call.
  platform::ExitHandler previous = platform::SetExitHandler(nullptr);
  platform::SetExitHandler([&, previous](ExitState& s) {
    order.push_back("second installed");
    s.address = {};  // a handler may clear the address
    // RunError(201) arrives here as 201, becomes 99, and both the earlier handler and RunProgram's
    // result then see 99.
    s.code = 99;
    previous(s);
  });
  EXPECT_EQ(platform::RunProgram([]() -> int { platform::RunError(201); }), 99);
  EXPECT_EQ(order, (std::vector<std::string>{"second installed", "first installed, code 99"}));
}

TEST_F(RunProgramTest, DefaultHandlerDoesNothingAndEmptyRestoresIt) {
  EXPECT_EQ(platform::RunProgram([] { return 0; }), 0);
  platform::ExitHandler current = platform::CurrentExitHandler();
  ASSERT_TRUE(static_cast<bool>(current));
  ExitState state{7, {1, 2}, {}};
  current(state);
  EXPECT_EQ(state.code, 7);
}

TEST_F(RunProgramTest, ErrorInsideAHandlerEndsTheChainWithThatError) {
  // The program itself ends with 0; the handler's own error replaces that code and must not start
  // the handler again, or the exit would never finish.
  platform::SetExitHandler([](ExitState&) { platform::RunError(162); });
  EXPECT_EQ(platform::RunProgram([] { return 0; }), 162);
}

}  // namespace
