// The logs the workers leave: a line is a report only when it is whole.
#include <gtest/gtest.h>

#include <string>

#include "helpers/test_board.h"
#include "stress/stress_checker.h"

namespace stress {
namespace {

TEST(StressLogs, ALastLineCutShortByAKillIsNoReport) {
  test_helpers::TempDir dir;
  const std::string writer = dir / "w0";
  // Killed while it wrote "saved 2 4711\n": the number was cut to 47.
  test_helpers::WriteText(writer, "saved 0 4709\nsaved 1 4710\nsaved 2 47");
  const std::string other = dir / "changer";
  test_helpers::WriteText(other, "removed Subject 1\nupdated Subject 2\nremoved Subj");
  Reports reports;
  ReadWriterLog(writer, 0, reports);
  ReadOtherLog(other, reports);
  EXPECT_EQ(reports.saved.size(), 2u);
  EXPECT_EQ(reports.saved.at({0, 1}), 4710);
  EXPECT_EQ(reports.saved.count({0, 2}), 0u);
  EXPECT_EQ(reports.removed.size(), 1u);
  EXPECT_EQ(reports.removed.count("Subject 1"), 1u);
  EXPECT_EQ(reports.updated.count("Subject 2"), 1u);
}

}  // namespace
}  // namespace stress
