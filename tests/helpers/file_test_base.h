// A folder of its own for each test of the file layers, with the fault hook
// and the retry policy as at start.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "helpers/test_board.h"
#include "platform/dos_file.h"
#include "support/base_file.h"

namespace test_helpers {

// first, first + 1, ... (wrapping at 256).
inline Bytes Sequence(std::size_t n, std::uint8_t first = 1) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClearFaults();
    support::ResetRetryPolicy();
  }
  void TearDown() override {
    platform::ClearFaults();
    support::ResetRetryPolicy();
  }
  std::string Path(std::string_view relative) const { return dir_ / relative; }
  TempDir dir_;
};

}  // namespace test_helpers
