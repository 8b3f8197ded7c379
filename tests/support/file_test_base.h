// A folder of its own for each test of the file layers, with the fault hook
// and the retry policy as at start.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "platform/dos_file.h"
#include "support/base_file.h"
#include "support_lib/test_board.h"

namespace support {

// first, first + 1, ... (wrapping at 256).
inline testing_board::Bytes Sequence(std::size_t n, std::uint8_t first = 1) {
  testing_board::Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(first + i);
  return b;
}

class FileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::ClearFaults();
    ResetRetryPolicy();
  }
  void TearDown() override {
    platform::ClearFaults();
    ResetRetryPolicy();
  }
  std::string Path(std::string_view relative) const { return dir_ / relative; }
  testing_board::TempDir dir_;
};

}  // namespace support
