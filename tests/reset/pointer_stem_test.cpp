/*
 * Pins how a base path becomes a stem: the last component after either kind of slash, trailing
 * separators dropped, a dot turned into an underscore, and eight characters kept, so LOCALAREA
 * gives LOCALARE.
 */
#include <gtest/gtest.h>

#include "reset/reset_driver.h"

namespace {

TEST(PointerStem, FromBasePaths) {
  struct Case {
    const char* path;
    const char* stem;
  } cases[] = {
      {"C:\\FD\\MAIL\\", "MAIL"},
      {"C:\\JAM\\NETMAIL", "NETMAIL"},
      {"C:\\MSGS\\LOCALAREA", "LOCALARE"},
      {"D:\\SQ\\AREA.1", "AREA_1"},
      {"ECHO", "ECHO"},
      {"/srv/bbs/msg/netmail/", "netmail"},
      {"/srv/bbs/jam/net.mail", "net_mail"},
      {"C:\\FD\\MAIL\\\\", "MAIL"},
      {"mixed/dir\\name", "name"},
  };
  for (const Case& c : cases) EXPECT_EQ(reset::PointerStem(c.path), c.stem) << c.path;
}

}  // namespace
