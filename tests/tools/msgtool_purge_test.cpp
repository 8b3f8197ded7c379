// msgtool purge run as a process over the four formats: by age (written or
// arrived) and by count, sparing unreceived private mail unless asked, a dry
// run that lists and changes nothing, a base's own stored limits, and the
// JSON summary.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/msgtool_runner.h"
#include "helpers/test_board.h"

namespace {

using test_helpers::Format;
using test_helpers::JsonLines;
using test_helpers::Msgtool;
using test_helpers::ProcessResult;
using test_helpers::TempDir;

// Tests drive msgtool from the outside, once for each format in kFormats: SetUp makes an empty
// area, Post fills it through the post command, a purge runs, and Subjects reads back through list
// what is left. The steps share nothing but the files in the temporary folder, so the order of the
// posts settles the message numbers and subjects that later expectations name.
class Purge : public ::testing::TestWithParam<Format> {
 protected:
  // The skip and a failed create both leave SetUp early, and googletest then does not run the test
  // body, so no purge is tried on an area that was not made.
  void SetUp() override {
    if (!test_helpers::BackEndBuilt(GetParam().kind)) GTEST_SKIP() << "back-end not built";
    area_ = GetParam().area(dir_.path(), "area");
    ASSERT_EQ(Msgtool({"create", area_}).exitCode, 0);
  }

  // An empty date leaves out --date and --time, and the message then counts as written today. A
  // failed post ends this helper but not the calling test.
  void Post(const std::string& subject, const std::string& date, const std::vector<std::string>& more = {}) {
    std::vector<std::string> args = {"post", area_, "--from", "Writer", "--to", "Sysop", "--subject", subject};
    if (!date.empty()) args.insert(args.end(), {"--date", date, "--time", "10:00"});
    args.insert(args.end(), more.begin(), more.end());
    ASSERT_EQ(Msgtool(args, "text\n").exitCode, 0);
  }

  std::vector<std::string> Subjects() {
    std::vector<std::string> subjects;
    for (const auto& line : JsonLines(Msgtool({"list", "--json", area_}).out)) subjects.push_back(line["subject"]);
    return subjects;
  }

  TempDir dir_;
  std::string area_;
};

// Three of 2020 (one private and not received), three of today.
TEST_P(Purge, OldMessagesGoButUnreceivedPrivateMailStaysUnlessAllMailIsAsked) {
  Post("old 1", "01-01-20");
  // Number 2 lies between the two that may go, so the purge has to step over it and report 1 and
  // 3, not a plain run of numbers.
  Post("old private", "01-02-20", {"--private"});
  Post("old 3", "01-03-20");
  for (const char* subject : {"new 1", "new 2", "new 3"}) Post(subject, "");

  const auto files = test_helpers::Snapshot(dir_.path());
  ProcessResult dry = Msgtool({"purge", "--days", "30", "--dry-run", "--json", area_});
  ASSERT_EQ(dry.exitCode, 0) << dry.err;
  const nlohmann::json summary = JsonLines(dry.out).at(0);
  EXPECT_EQ(summary["would_remove"], 2);
  EXPECT_EQ(summary["numbers"], (nlohmann::json{1, 3}));
  EXPECT_EQ(summary["kept_unreceived_private"], 1);
  ProcessResult listed = Msgtool({"purge", "--days", "30", "--dry-run", area_});
  EXPECT_EQ(listed.out,
            "1  01-01-20  old 1\n3  01-03-20  old 3\nwould remove 2 of 6 messages; kept 1 unreceived private\n");
  EXPECT_EQ(test_helpers::Snapshot(dir_.path()), files) << "a dry run changes nothing";

  // The real run must arrive at the same 2 of 6 as the dry run before it.
  ProcessResult purged = Msgtool({"purge", "--days", "30", area_});
  ASSERT_EQ(purged.exitCode, 0) << purged.err;
  EXPECT_EQ(purged.out, "removed 2 of 6 messages; kept 1 unreceived private\n");
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"old private", "new 1", "new 2", "new 3"}));
  // Four messages are left here and one of them is old, so --all-mail takes just the private one.
  ASSERT_EQ(Msgtool({"purge", "--days", "30", "--all-mail", area_}).exitCode, 0);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"new 1", "new 2", "new 3"}));
  // The count keeps the newest: of three left, the last posted stays.
  ASSERT_EQ(Msgtool({"purge", "--keep", "1", area_}).exitCode, 0);
  EXPECT_EQ(Subjects(), (std::vector<std::string>{"new 3"}));
  EXPECT_EQ(Msgtool({"check", area_}).exitCode, 0);
}

// Written long ago, arrived today: by arrival they stay, where the format
// keeps an arrival; Hudson keeps none, and its date written counts.
TEST_P(Purge, ByArrivalTheDayAMessageArrivedCountsWhereTheFormatKeepsOne) {
  Post("written 1", "01-01-20");
  Post("written 2", "01-02-20");
  // This run must come before the one by date written, which would empty the area. Together they
  // remove two messages: Hudson gives 2 and then 0, the others 0 and then 2.
  ProcessResult arrived = Msgtool({"purge", "--days", "30", "--by-arrival", "--json", area_});
  ASSERT_EQ(arrived.exitCode, 0) << arrived.err;
  EXPECT_EQ(JsonLines(arrived.out).at(0)["removed"], GetParam().kind == 'H' ? 2 : 0);
  ProcessResult written = Msgtool({"purge", "--days", "30", "--json", area_});
  EXPECT_EQ(JsonLines(written.out).at(0)["removed"], GetParam().kind == 'H' ? 0 : 2);
}

// Only Squish stores limits: its KeepDays purges, the others keep all.
TEST_P(Purge, LimitsAreTheOnesTheBaseStores) {
  // A second area is needed because the limit is given to create, and SetUp made area_ without
  // one.
  const std::string limited = GetParam().area(dir_.path(), "limited");
  ASSERT_EQ(Msgtool({"create", "--keep-days", "30", limited}).exitCode, 0);
  for (const char* date : {"01-01-20", "01-02-20", ""}) {
    std::vector<std::string> args = {"post", limited, "--from", "W", "--to", "All", "--subject", "s"};
    if (*date != '\0') args.insert(args.end(), {"--date", date});
    ASSERT_EQ(Msgtool(args, "t\n").exitCode, 0);
  }
  ProcessResult purged = Msgtool({"purge", "--limits", "--json", limited});
  ASSERT_EQ(purged.exitCode, 0) << purged.err;
  // With no stored limit the purge still ends with 0 and removes nothing; that is not bad usage.
  EXPECT_EQ(JsonLines(purged.out).at(0)["removed"], GetParam().kind == 'S' ? 2 : 0);
}

TEST_P(Purge, WithoutDaysKeepOrLimitsItIsBadUsageAndChangesNothing) {
  // The message is years old, so a purge that fell back on some default age would show in the
  // count below.
  Post("one", "01-01-20");
  ProcessResult none = Msgtool({"purge", area_});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_EQ(none.err, "msgtool: purge: purge needs --days, --keep or --limits\n");
  EXPECT_EQ(Subjects().size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Formats, Purge, ::testing::ValuesIn(test_helpers::kFormats), test_helpers::FormatName);

}  // namespace
