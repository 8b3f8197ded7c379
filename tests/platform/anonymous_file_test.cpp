// Files without a name: nothing in the folder until named, named without
// ever replacing, gone with their handle when never named.
#include "platform/anonymous_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "helpers/test_board.h"
#include "platform/folder_watch.h"

namespace {

namespace de = platform::dos_error;
using test_helpers::Bytes;
using test_helpers::ListDir;
using test_helpers::ReadBytes;
using test_helpers::TempDir;
using test_helpers::WriteBytes;

// Each test makes its files through Made() in a fresh folder, then names or closes the handle
// itself. Made() hands over an open handle and does not keep it.
class AnonymousFile : public ::testing::Test {
 protected:
  // A file without a name in `folder` holding `text`; skips where none can be made.
  platform::Handle Made(const std::string& folder, const std::string& text) {
    platform::Handle handle = platform::kNoHandle;
    const platform::DosError made = platform::CreateAnonymousFile(folder, handle);
    // A skip raised in a helper would return from the helper and let the test run on. So kNoHandle
    // is given back instead, and each test checks for it and skips itself. Any other error is a
    // failure, not a reason to skip.
    if (made == de::kInvalidFunction) return platform::kNoHandle;
    EXPECT_EQ(made, de::kOk);
    std::uint32_t done = 0;
    EXPECT_EQ(platform::WriteFileAt(handle, 0, text.data(), static_cast<std::uint32_t>(text.size()), done), de::kOk);
    return handle;
  }
  // One test turns anonymous files off; without this the tests after it would find them off and
  // skip.
  void TearDown() override { platform::AllowAnonymousFiles(true); }
  TempDir dir_;
};

TEST_F(AnonymousFile, IsSeenOnlyOnceNamedAndKeepsItsBytes) {
  const platform::Handle handle = Made(dir_.path(), "whole message");
  if (handle == platform::kNoHandle) GTEST_SKIP() << "no anonymous files here";
  EXPECT_TRUE(ListDir(dir_.path()).empty()) << "nothing is seen before it is named";
  EXPECT_EQ(platform::NameAnonymousFile(handle, dir_ / "1.msg", false), de::kOk);
  EXPECT_EQ(platform::CloseFile(handle), de::kOk);
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"1.msg"}));
  const std::string text = "whole message";
  EXPECT_EQ(ReadBytes(dir_ / "1.msg"), Bytes(text.begin(), text.end()));
  struct stat info {};
  ASSERT_EQ(::stat((dir_ / "1.msg").c_str(), &info), 0);
  // umask can't be read without being set, so it is set to 0 and put back at once.
  const mode_t mask = ::umask(0);
  ::umask(mask);
  // With a mask of 022 this expects 0644, the mode an ordinary new file would get, rather than a
  // private mode such as 0600.
  EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask) << "as any new file, so that others of the group read it";
}

TEST_F(AnonymousFile, NeverReplacesAndTellsOtherSpellingsUnlessTheCallerKnows) {
  WriteBytes(dir_ / "1.msg", Bytes{'o', 'l', 'd'});
  WriteBytes(dir_ / "2.MSG", Bytes{'t', 'w', 'o'});
  const platform::Handle handle = Made(dir_.path(), "new");
  if (handle == platform::kNoHandle) GTEST_SKIP() << "no anonymous files here";
  struct Case {
    const char* name;
    // Passed on as the last argument of NameAnonymousFile: the caller vouches that no other
    // spelling of the name is in the folder. An exact match is refused all the same, as the second
    // case shows.
    bool othersKnownAbsent;
    platform::DosError expected;
  } cases[] = {
      {"1.msg", false, de::kAccessDenied},
      {"1.msg", true, de::kAccessDenied},  // the exact name is always refused
      {"2.msg", false, de::kAccessDenied},
      {"1.MSG", false, de::kAccessDenied},
  };
  // One handle goes through all four refusals and is still named afterwards, so a refused name
  // must leave the file open and whole.
  for (const Case& c : cases) {
    EXPECT_EQ(platform::NameAnonymousFile(handle, dir_ / c.name, c.othersKnownAbsent), c.expected) << c.name;
  }
  EXPECT_EQ(ReadBytes(dir_ / "1.msg"), (Bytes{'o', 'l', 'd'}));
  EXPECT_EQ(ReadBytes(dir_ / "2.MSG"), (Bytes{'t', 'w', 'o'}));
  // Spelt as a created file of that name would be.
  EXPECT_EQ(platform::NameAnonymousFile(handle, dir_ / "3.MSG", true), de::kOk);
  EXPECT_EQ(platform::CloseFile(handle), de::kOk);
  // Asked for as 3.MSG, the new file appears as 3.msg, while the 2.MSG that was there before keeps
  // its capitals.
  EXPECT_EQ(ListDir(dir_.path()), (std::vector<std::string>{"1.msg", "2.MSG", "3.msg"}));
}

TEST_F(AnonymousFile, AFolderWrittenInAnotherCaseIsFound) {
  std::filesystem::create_directory(dir_ / "Mail");
  // On disk the folder is Mail. Both making the file and naming it have to find it from MAIL, and
  // no second folder may appear.
  const platform::Handle handle = Made(dir_ / "MAIL", "x");
  if (handle == platform::kNoHandle) GTEST_SKIP() << "no anonymous files here";
  EXPECT_EQ(platform::NameAnonymousFile(handle, dir_ / "MAIL/5.msg", true), de::kOk);
  EXPECT_EQ(platform::CloseFile(handle), de::kOk);
  EXPECT_EQ(ListDir(dir_ / "Mail"), (std::vector<std::string>{"5.msg"}));
}

// Files made and named in turn in several folders, written the same way
// again after the folder took another case on disk: each lands in the
// folder its name gives, found again where it moved.
TEST_F(AnonymousFile, FilesInTurnInSeveralFoldersLandWhereNamed) {
  std::filesystem::create_directory(dir_ / "Mail");
  std::filesystem::create_directory(dir_ / "Echo");
  // The fourth step spells the folder MAIL while it is Mail on disk. The fifth renames it to mail
  // and still asks for Mail, so a folder remembered from an earlier step must not be trusted
  // blindly. The last one uses a backslash as separator.
  struct Step {
    const char* renameFrom;  // the folder is renamed to renameTo first
    const char* renameTo;
    const char* folder;
    const char* name;
  } steps[] = {
      {nullptr, nullptr, "Mail", "Mail/1.msg"}, {nullptr, nullptr, "Echo", "Echo/1.msg"},
      {nullptr, nullptr, "Mail", "Mail/2.msg"}, {nullptr, nullptr, "MAIL", "MAIL/3.msg"},
      {"Mail", "mail", "Mail", "Mail/4.msg"},   {nullptr, nullptr, "Echo", "Echo\\2.msg"},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.name);
    if (step.renameFrom != nullptr) std::filesystem::rename(dir_ / step.renameFrom, dir_ / step.renameTo);
    // Each file holds its own step's name as text, so a file that landed under another step's name
    // could be told by its bytes.
    const platform::Handle handle = Made(dir_ / step.folder, step.name);
    if (handle == platform::kNoHandle) GTEST_SKIP() << "no anonymous files here";
    EXPECT_EQ(platform::NameAnonymousFile(handle, dir_ / step.name, false), de::kOk);
    EXPECT_EQ(platform::CloseFile(handle), de::kOk);
  }
  EXPECT_EQ(ListDir(dir_ / "mail"), (std::vector<std::string>{"1.msg", "2.msg", "3.msg", "4.msg"}));
  EXPECT_EQ(ListDir(dir_ / "Echo"), (std::vector<std::string>{"1.msg", "2.msg"}));
  const std::string text = "Mail/4.msg";
  EXPECT_EQ(ReadBytes(dir_ / "mail/4.msg"), Bytes(text.begin(), text.end()));
}

TEST_F(AnonymousFile, OneNeverNamedLeavesNothingAndErrorsAreTold) {
  const platform::Handle handle = Made(dir_.path(), "cut short");
  if (handle == platform::kNoHandle) GTEST_SKIP() << "no anonymous files here";
  EXPECT_EQ(platform::CloseFile(handle), de::kOk);
  EXPECT_TRUE(ListDir(dir_.path()).empty());
  platform::Handle other = platform::kNoHandle;
  // A missing folder is kPathNotFound, which Made() would report as a failure, unlike the
  // kInvalidFunction below that it takes as a reason to skip.
  EXPECT_EQ(platform::CreateAnonymousFile(dir_ / "missing", other), de::kPathNotFound);
  EXPECT_EQ(platform::NameAnonymousFile(platform::kNoHandle, dir_ / "1.msg", false), de::kInvalidHandle);
  // TearDown turns this on again.
  platform::AllowAnonymousFiles(false);
  EXPECT_EQ(platform::CreateAnonymousFile(dir_.path(), other), de::kInvalidFunction);
}

// ---- the folder watch ----

class FolderWatch : public ::testing::Test {
 protected:
  // Arm starts the watch and Settle takes the folder as it now stands for known, so each test
  // begins quiet. A skip here keeps the test's body from running.
  void SetUp() override {
    if (!watch_.Arm(dir_.path(), "*.MSG")) GTEST_SKIP() << "no watch on this file system";
    ASSERT_TRUE(watch_.Settle());
  }
  // Undoes the test that forbids watches, so that the next SetUp can arm one.
  void TearDown() override { platform::FolderWatch::AllowWatches(true); }
  TempDir dir_;
  platform::FolderWatch watch_;
};

TEST_F(FolderWatch, OnlyOurOwnNamesAndOtherPatternsKeepItQuiet) {
  EXPECT_TRUE(watch_.Quiet());
  WriteBytes(dir_ / "12345678", Bytes{1});  // not a message name
  WriteBytes(dir_ / "LastRead", Bytes{1});
  // Told before the file is written; the watch then takes the coming event for our own and stays
  // quiet.
  watch_.Expect("1.msg");
  WriteBytes(dir_ / "1.msg", Bytes{1});
  EXPECT_TRUE(watch_.Quiet());
  std::filesystem::rename(dir_ / "12345678", dir_ / "2.msg");  // told to nobody
  EXPECT_FALSE(watch_.Quiet());
  WriteBytes(dir_ / "x", Bytes{1});
  EXPECT_FALSE(watch_.Quiet()) << "stays false until settled";
  EXPECT_TRUE(watch_.Settle());
  EXPECT_TRUE(watch_.Quiet());
}

// The pattern *.MSG matches in either case, but an expected name has to match exactly. A folder
// with a message's name counts as a change too, though it is no message.
TEST_F(FolderWatch, ANameInAnotherCaseOrAFolderEndsTheQuiet) {
  watch_.Expect("3.msg");
  WriteBytes(dir_ / "3.MSG", Bytes{1});
  EXPECT_FALSE(watch_.Quiet()) << "3.MSG is not the 3.msg expected";
  ASSERT_TRUE(watch_.Settle());
  std::filesystem::create_directory(dir_ / "4.msg");
  EXPECT_FALSE(watch_.Quiet());
}

// The path exists again at once, but it is another folder. Looking at the path alone would miss
// that the watch still hangs on the one moved away.
TEST_F(FolderWatch, AFolderMovedAwayOrReplacedIsNeverQuietAgain) {
  std::filesystem::rename(dir_.path(), dir_.path() + ".moved");
  std::filesystem::create_directory(dir_.path());
  EXPECT_FALSE(watch_.Quiet());
  EXPECT_FALSE(watch_.Armed()) << "the watch of a folder gone is given up";
  // Settle does not bring back a watch that was given up; it reports false.
  EXPECT_FALSE(watch_.Settle());
  // The moved folder lies outside the path that dir_ knows, so it is removed by hand.
  std::filesystem::remove_all(dir_.path() + ".moved");
}

// Expected names belong to the one watch that was told of them. The same save is therefore quiet
// for watch_ and a change for other.
TEST_F(FolderWatch, TwoWatchesOfOneFolderHearAloneAndOneGivenUpLeavesTheOther) {
  platform::FolderWatch other;
  ASSERT_TRUE(other.Arm(dir_.path(), "*.MSG"));
  ASSERT_TRUE(other.Settle());
  watch_.Expect("1.msg");
  WriteBytes(dir_ / "1.msg", Bytes{1});
  EXPECT_TRUE(watch_.Quiet());
  EXPECT_FALSE(other.Quiet()) << "the first one's save is another program's to the second";
  // Settled first, so that the false below can come from 2.MSG alone, heard after the other watch
  // was given up.
  ASSERT_TRUE(watch_.Settle());
  other.Disarm();
  WriteBytes(dir_ / "2.MSG", Bytes{1});
  EXPECT_FALSE(watch_.Quiet());
}

// A child made by fork reads a queue of its own: what it reads is not
// lost to the parent.
TEST_F(FolderWatch, AForkedChildDoesNotTakeTheParentsEvents) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The child arms a watch of its own, since the inherited one answers false there. Results are
    // gathered in ok because a failed expectation in the child would not reach the parent; the
    // exit status carries them.
    platform::FolderWatch own;
    bool ok = !watch_.Quiet();  // the parent's watch is not the child's
    ok = ok && own.Arm(dir_.path(), "*.MSG") && own.Settle();
    WriteBytes(dir_ / "7.MSG", Bytes{1});
    ok = ok && !own.Quiet();
    // _exit leaves without running destructors or going back to the test runner. Otherwise the
    // child would tear down the fixture the parent still uses and run the remaining tests a second
    // time.
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  // Waiting here also makes sure that 7.MSG has been written before the parent asks its watch.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_FALSE(watch_.Quiet()) << "the child's 7.MSG is heard here too";
}

TEST_F(FolderWatch, NoneIsArmedWhereWatchesAreNotAllowed) {
  platform::FolderWatch::AllowWatches(false);
  platform::FolderWatch other;
  EXPECT_FALSE(other.Arm(dir_.path(), "*.MSG"));
  EXPECT_FALSE(other.Settle());
  // A watch that isn't armed never claims quiet, so a caller that relies on Quiet() looks at the
  // folder itself.
  EXPECT_FALSE(other.Quiet());
  EXPECT_FALSE(watch_.Arm(dir_ / "missing", "*.MSG"));
}

}  // namespace
