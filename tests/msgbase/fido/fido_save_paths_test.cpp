// The ways a save can take, with and without a file without a name and a
// folder watch: each keeps the same rules for numbers and leaves the same
// folder behind.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "fido_test_base.h"
#include "platform/anonymous_file.h"
#include "platform/folder_watch.h"

namespace {

using namespace fidotest;
using test_helpers::ListDir;
using test_helpers::ReadBytes;
using test_helpers::TempDir;
using test_helpers::WriteBytes;

// Runs the same save tests under four settings: anonymous files allowed or not, combined with
// folder watches allowed or not. The fixture sets both switches before a test opens its base, and
// the tests then change the folder behind that base's back. Whichever way a save takes, it must
// see those changes, pick a free number and leave only finished messages in the folder.
struct Way {
  const char* name;
  bool anonymous;
  bool watch;
};

class FidoSaveWays : public ::testing::TestWithParam<Way> {
 protected:
  void SetUp() override {
    platform::AllowAnonymousFiles(GetParam().anonymous);
    platform::FolderWatch::AllowWatches(GetParam().watch);
  }
  // The switches are not part of the fixture object and would outlast it, so both are put back to
  // true for whatever test runs next in this process.
  void TearDown() override {
    platform::AllowAnonymousFiles(true);
    platform::FolderWatch::AllowWatches(true);
  }
  TempDir dir_;
};

TEST_P(FidoSaveWays, ANameInAnotherCaseMadeAfterTheListingIsNeverTaken) {
  auto base = OpenFido(dir_.path());
  ASSERT_EQ(SaveSimple(*base, "A", "B", "one", "1\r"), 0);
  const Bytes theirs = MessageFile({.from = "Other program", .body = "theirs\r"});
  // Where file names are case-sensitive, 2.msg could be created beside 2.MSG without any error,
  // giving two files for number 2. The save therefore has to compare numbers, not rely on the name
  // being refused.
  WriteBytes(dir_ / "2.MSG", theirs);
  ASSERT_EQ(SaveSimple(*base, "A", "B", "two", "2\r"), 0);
  EXPECT_EQ(base->GetNumber(), 3);
  ASSERT_EQ(SaveSimple(*base, "A", "B", "three", "3\r"), 0);
  EXPECT_EQ(base->GetNumber(), 4);
  EXPECT_EQ(ReadBytes(dir_ / "2.MSG"), theirs) << "never replaced";
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"1.msg", "2.MSG", "3.msg", "4.msg"}));
}

// The watch is armed only at the first save: what came between the open's
// listing and that save is not missed.
TEST_P(FidoSaveWays, ANameMadeBetweenTheOpenAndTheFirstSaveIsNeverTaken) {
  WriteBytes(dir_ / "1.msg", MessageFile({.body = "first\r"}));
  // Long enough after the folder's last change for its listing to be trusted.
  std::this_thread::sleep_for(std::chrono::milliseconds(120));
  auto base = OpenFido(dir_.path());
  // Made after the base was opened and before its first save. A base that only counted on from its
  // first listing would take 2.
  WriteBytes(dir_ / "2.MSG", MessageFile({.body = "theirs\r"}));
  ASSERT_EQ(SaveSimple(*base, "A", "B", "ours", "3\r"), 0);
  EXPECT_EQ(base->GetNumber(), 3);
  ASSERT_EQ(SaveSimple(*base, "A", "B", "ours", "4\r"), 0);
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"1.msg", "2.MSG", "3.msg", "4.msg"}));
}

TEST_P(FidoSaveWays, AFolderPutInThePlaceOfTheBaseIsLookedAt) {
  std::filesystem::create_directory(dir_ / "area");
  auto base = OpenFido(dir_ / "area");
  ASSERT_EQ(SaveSimple(*base, "A", "B", "one", "1\r"), 0);
  // The open base now has its path leading to another folder. Counting on from its own last save
  // would give 2, but 2.MSG is already in the new folder, so the message must become 3.msg there
  // and the old folder must stay as it was.
  std::filesystem::rename(dir_ / "area", dir_ / "old");
  std::filesystem::create_directory(dir_ / "area");
  WriteBytes(dir_ / "area/2.MSG", MessageFile({.body = "theirs\r"}));
  ASSERT_EQ(SaveSimple(*base, "A", "B", "two", "2\r"), 0);
  EXPECT_EQ(ListDir(dir_ / "area"), (std::vector<std::string>{"2.MSG", "3.msg"}));
  EXPECT_EQ(ListDir(dir_ / "old"), (std::vector<std::string>{"1.msg"}));
}

TEST_P(FidoSaveWays, SavesInARowTakeTheNextNumbersAndAMessageNotSavedLeavesNothing) {
  {
    auto base = OpenFido(dir_.path());
    for (int n = 1; n <= 20; ++n) ASSERT_EQ(SaveSimple(*base, "A", "B", "s" + std::to_string(n), "text\r"), 0);
    // Begins a message and lets the base go out of scope without saving it. The listing after the
    // block proves that destruction also clears up a named temporary file.
    base->NewMessage();
    base->PutString("never saved\r");
    // Checked only for anonymous files, since a named temporary file may be in the folder while
    // the message is being built.
    if (GetParam().anonymous) {
      EXPECT_EQ(ListDir(dir_.path()).size(), 20u) << "a message being built has no name in the folder";
    }
  }
  std::vector<std::int32_t> expected;
  for (int n = 1; n <= 20; ++n) expected.push_back(n);
  EXPECT_EQ(ListDir(dir_.path()).size(), 20u);
  // A new base has to find the numbers from the folder itself, with nothing remembered from the
  // saves.
  auto again = OpenFido(dir_.path());
  EXPECT_EQ(LiveNumbers(*again), expected);
  again->GoToNumber(20);
  again->ReadHeader();
  EXPECT_EQ(again->GetSubject(), "s20");
}

INSTANTIATE_TEST_SUITE_P(Ways, FidoSaveWays,
                         ::testing::Values(Way{"AnonymousWatched", true, true}, Way{"AnonymousUnwatched", true, false},
                                           Way{"NamedWatched", false, true}, Way{"NamedUnwatched", false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
