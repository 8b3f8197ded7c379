/*
 * Checks how network addresses are written as text and read back, including what a text that
 * leaves out parts takes from the defaults and what remains after a part that cannot be read.
 */
#include "support/address.h"

#include <gtest/gtest.h>

namespace support {
namespace {

TEST(FormatAddress, PointOnlyWhenNotZero) {
  EXPECT_EQ(FormatAddress({2, 280, 1, 0}), "2:280/1");
  EXPECT_EQ(FormatAddress({2, 280, 1, 5}), "2:280/1.5");
  EXPECT_EQ(FormatAddress({65535, 65535, 65535, 65535}), "65535:65535/65535.65535");
  EXPECT_EQ(FormatAddress({}), "0:0/0");
  EXPECT_EQ(FormatAddress3({2, 280, 1, 5}), "2:280/1");
  EXPECT_EQ(FormatAddress3({1, 2, 3, 0}), "1:2/3");
}

// Missing leading parts come from the defaults, a missing point does not: "17" with defaults
// 2:280/1.9 gives 2:280/17 with point 0. An unreadable zone, net or node becomes 0 and the answer
// is false, while the other parts are kept; an unreadable point becomes 0 and the answer stays
// true.
TEST(ParseAddress, PartsAndDefaults) {
  struct Case {
    const char* text;
    NodeAddress defaults;
    bool ok;
    NodeAddress expected;
  } cases[] = {
      {"2:280/1.5@fidonet", {}, true, {2, 280, 1, 5}},
      {"280/1", {2, 0, 0, 0}, true, {2, 280, 1, 0}},
      {".7", {1, 2, 3, 0}, true, {1, 2, 3, 7}},
      {"2:280/1.x", {}, true, {2, 280, 1, 0}},
      {"2:abc/1", {}, false, {2, 0, 1, 0}},
      {"", {1, 2, 3, 4}, true, {1, 2, 3, 0}},
      {"  3:4/5  ", {}, true, {3, 4, 5, 0}},
      {"17", {2, 280, 1, 9}, true, {2, 280, 17, 0}},
      {"2:280/", {9, 9, 9, 9}, true, {2, 280, 9, 0}},
      {"x:280/1", {}, false, {0, 280, 1, 0}},
      {"2:280/1z", {}, false, {2, 280, 0, 0}},
      {"2:70000/1", {}, false, {2, 0, 1, 0}},
      {"2:280/1.5@FidoNet.org", {}, true, {2, 280, 1, 5}},
      {"@domain", {1, 2, 3, 4}, true, {1, 2, 3, 0}},
      {"2 : 280 / 1", {}, true, {2, 280, 1, 0}},
  };
  for (const auto& c : cases) {
    // Starts with sevens so that a part left unwritten shows up, also when parsing fails.
    NodeAddress got{7, 7, 7, 7};
    EXPECT_EQ(ParseAddress(c.text, c.defaults, got), c.ok) << c.text;
    EXPECT_EQ(got, c.expected) << c.text << " -> " << FormatAddress(got);
  }
}

TEST(ParseAddress, ReadsBackWhatFormatWrites) {
  for (NodeAddress a : {NodeAddress{2, 280, 1, 0}, NodeAddress{1, 0, 0, 0}, NodeAddress{65535, 1, 2, 3}}) {
    NodeAddress back;
    ASSERT_TRUE(ParseAddress(FormatAddress(a), {}, back));
    EXPECT_EQ(back, a);
  }
  // A point alone is enough to make an address not empty.
  EXPECT_TRUE((NodeAddress{}).IsEmpty());
  EXPECT_FALSE((NodeAddress{0, 0, 0, 1}).IsEmpty());
}

}  // namespace
}  // namespace support
