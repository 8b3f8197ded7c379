// Reading a pointer file the tools wrote, for the tests of this folder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "helpers/test_board.h"

namespace test_helpers {

// The signed number of a 4-byte pointer file (a failed expectation when it is not 4 bytes).
inline std::int32_t PointerValue(const std::string& path) {
  test_helpers::Bytes b = test_helpers::ReadBytes(path);
  EXPECT_EQ(b.size(), 4u) << path;
  return b.size() == 4 ? static_cast<std::int32_t>(test_helpers::GetU32(b, 0)) : -1;
}

}  // namespace test_helpers
