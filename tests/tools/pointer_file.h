// Reading a pointer file the tools wrote, for the tests of this folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "support_lib/test_board.h"

namespace tools_test {

// The signed number of a 4-byte pointer file (a failed expectation when it is not 4 bytes).
inline std::int32_t PointerValue(const std::string& path) {
  testing_board::Bytes b = testing_board::ReadBytes(path);
  EXPECT_EQ(b.size(), 4u) << path;
  return b.size() == 4 ? static_cast<std::int32_t>(testing_board::GetU32(b, 0)) : -1;
}

}  // namespace tools_test
