// DOS names on Linux: drive mapping, case-insensitive lookup, the case of
// created names, and the odd corners of DOS path syntax.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "helpers/platform_test_env.h"
#include "helpers/test_board.h"
#include "platform/dos_file.h"
#include "platform/folder_watch.h"
#include "platform/name_resolution.h"

namespace {

namespace de = platform::dos_error;
using test_helpers::DriveBoard;
using test_helpers::ListDir;
using test_helpers::MakeDirs;
using test_helpers::ReadBytes;
using test_helpers::ScopedEnv;
using test_helpers::WriteText;

std::string ReadWhole(std::string_view name, platform::DosError& error) {
  platform::Handle handle = platform::kNoHandle;
  error = platform::OpenFile(name, platform::kOpenReadDenyNone, handle);
  if (error != de::kOk) return {};
  char buffer[256];
  std::uint32_t done = 0;
  error = platform::ReadFile(handle, buffer, sizeof buffer, done);
  platform::CloseFile(handle);
  return std::string(buffer, done);
}

std::string ReadWhole(std::string_view name) {
  platform::DosError error = 0;
  std::string text = ReadWhole(name, error);
  EXPECT_EQ(error, de::kOk) << name;
  return text;
}

void CreateEmpty(std::string_view name) {
  platform::Handle handle = platform::kNoHandle;
  ASSERT_EQ(platform::CreateFile(name, handle), de::kOk) << name;
  platform::CloseFile(handle);
}

TEST(DosNames, FileWrittenInLowerCaseOpensUnderItsDosName) {
  DriveBoard board;
  MakeDirs(board.OnC("jam"));
  WriteText(board.OnC("jam/netmail.jhr"), "lower");
  EXPECT_EQ(ReadWhole("C:\\JAM\\NETMAIL.JHR"), "lower");
  EXPECT_EQ(ReadWhole("c:/Jam/NetMail.Jhr"), "lower");
  EXPECT_EQ(ReadWhole(board.dir() / "C/JAM/NETMAIL.JHR"), "lower");  // host paths match case too
}

// Names that differ only in case: the exact name, else the spelling a new
// file of that name gets, else the first in byte order. Searches for one name
// pick the same entry as opening does.
struct TwinCase {
  std::vector<std::string> onDisk;
  std::string asked;
  std::string chosen;
};

TEST(DosNames, CaseTwinsChooseExactThenCreatedSpellingThenByteOrder) {
  const TwinCase cases[] = {
      {{"B.JHR", "b.jhr"}, "C:\\b.JHR", "b.jhr"},  // a new "b.JHR" is made as "b.jhr"
      {{"B.JHR", "b.jhr"}, "C:\\B.JHR", "B.JHR"},  // exact
      {{"B.JHR", "b.jhr"}, "C:\\b.jhr", "b.jhr"},  // exact
      {{"B.JHR", "b.jhr"}, "C:\\B.jhr", "B.JHR"},  // a new "B.jhr" is made as "B.JHR"
      {{"netmail.jhr", "Netmail.jhr", "NETMAIL.JHR"}, "C:\\netmail.jhr", "netmail.jhr"},
      {{"netmail.jhr", "Netmail.jhr", "NETMAIL.JHR"}, "C:\\Netmail.jhr", "Netmail.jhr"},
      {{"netmail.jhr", "Netmail.jhr", "NETMAIL.JHR"}, "C:\\NetMail.JHR", "NETMAIL.JHR"},  // byte order
      {{"Netmail.jhr", "NETMAIL.JHR"}, "C:\\netmail.JHR", "NETMAIL.JHR"},
      {{"jam/x.dat", "JAM/x.dat"}, "C:\\Jam\\X.DAT", "JAM/x.dat"},  // folders: byte order
      {{"jam/x.dat", "JAM/x.dat"}, "C:\\jam\\X.DAT", "jam/x.dat"},
  };
  for (const TwinCase& c : cases) {
    DriveBoard board;
    for (const std::string& name : c.onDisk) {
      std::size_t slash = name.find('/');
      if (slash != std::string::npos) MakeDirs(board.OnC(name.substr(0, slash)));
      WriteText(board.OnC(name), name);
    }
    for (int again = 0; again < 2; ++again) EXPECT_EQ(ReadWhole(c.asked), c.chosen) << c.asked;
    std::vector<platform::DirEntry> found;
    ASSERT_EQ(platform::FindFiles(c.asked, 0x23, found), de::kOk) << c.asked;
    ASSERT_EQ(found.size(), 1u);
    std::size_t slash = c.chosen.find('/');
    EXPECT_EQ(found[0].name, slash == std::string::npos ? c.chosen : c.chosen.substr(slash + 1)) << c.asked;
  }
}

// A tosser renaming new files into a folder it keeps changing: each rename
// must still see a twin in another case made a moment ago by someone else,
// without reading the whole folder for every name.
TEST(DosNames, RenamesIntoABusyFolderFindTwinsWithoutReadingItAgain) {
  DriveBoard board;
  MakeDirs(board.OnC("area"));
  for (int n = 1; n <= 2000; ++n) WriteText(board.OnC("area/" + std::to_string(n) + ".msg"), "x");
  const std::uint64_t readingsBefore = platform::detail::FolderReadings();
  for (int n = 2001; n <= 2100; ++n) {
    std::string temp;
    platform::Handle handle = platform::kNoHandle;
    ASSERT_EQ(platform::CreateTempFile("C:\\AREA", temp, handle), de::kOk);
    platform::CloseFile(handle);
    const std::string target = "C:\\AREA\\" + std::to_string(n) + ".Msg";
    if (n % 10 == 0) {
      // Another program took the number a moment ago, in lower case.
      WriteText(board.OnC("area/" + std::to_string(n) + ".msg"), "theirs");
      EXPECT_EQ(platform::RenameFile(temp, target), de::kAccessDenied) << target;
      EXPECT_EQ(ReadWhole(target), "theirs");
      EXPECT_EQ(platform::DeleteFile(temp), de::kOk);
    } else {
      EXPECT_EQ(platform::RenameFile(temp, target), de::kOk) << target;
    }
  }
  // A slow run may pass a tick somewhere and read the folder then; not at every name.
  EXPECT_LT(platform::detail::FolderReadings() - readingsBefore, 10u);
  const std::vector<std::string> names = ListDir(board.OnC("area"));
  EXPECT_EQ(names.size(), 2100u);
}

// A board whose files and folders are in lower case, opened once by upper
// case names so that the listings of the drive root and of "jam" are kept
// and watched.
class WatchedListings : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::detail::ForgetFolderListings();
    MakeDirs(board_.OnC("jam"));
    WriteText(board_.OnC("jam/a.jhr"), "lower");
    WriteText(board_.OnC("jam/b.jhr"), "other");
    EXPECT_EQ(ReadWhole("C:\\JAM\\A.JHR"), "lower");
    EXPECT_EQ(ReadWhole("C:\\JAM\\B.JHR"), "other");
    for (const std::string& folder : {std::string(board_.dir() / "c"), board_.OnC("jam")}) {
      if (!platform::detail::ListingWatched(folder)) GTEST_SKIP() << "no watch on " << folder;
    }
  }
  void TearDown() override { platform::detail::ForgetFolderListings(); }
  DriveBoard board_;
};

// The kept listings are kept current by the folder watch where it can hear
// the folders, else by a look at each folder's stamp: the tests below run
// both ways, and make sure the way they mean is the one taken.
class KeptListings : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    platform::FolderWatch::AllowWatches(GetParam());
    platform::detail::ForgetFolderListings();
  }
  void TearDown() override {
    platform::FolderWatch::AllowWatches(true);
    platform::detail::ForgetFolderListings();
  }
  // After the first open through the listings of `folders`.
  void ExpectWatched(std::initializer_list<std::string> folders) {
    for (const std::string& folder : folders) {
      if (GetParam() && !platform::detail::ListingWatched(folder)) GTEST_SKIP() << "no watch on " << folder;
      EXPECT_EQ(platform::detail::ListingWatched(folder), GetParam()) << folder;
    }
  }
};

INSTANTIATE_TEST_SUITE_P(WatchOrStamps, KeptListings, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Watched" : "Stamps"; });

// A board of lower-case files opened by upper-case names goes by the kept
// listings; each change another program makes in between is still seen at
// the next open, the exact name winning as ever.
TEST_P(KeptListings, NamesOpenedThroughThemSeeEveryChangeInBetween) {
  DriveBoard board;
  MakeDirs(board.OnC("jam"));
  WriteText(board.OnC("jam/a.jhr"), "lower");
  WriteText(board.OnC("jam/b.jhr"), "other");
  // Past a tick, so the listings read now are trusted for misses too.
  ::usleep(120'000);
  platform::detail::ForgetFolderListings();
  EXPECT_EQ(ReadWhole("C:\\JAM\\A.JHR"), "lower");
  ExpectWatched({board.dir() / "c", board.OnC("jam")});
  EXPECT_EQ(ReadWhole("C:\\JAM\\B.JHR"), "other");
  EXPECT_EQ(ReadWhole("C:\\JAM\\A.JHR"), "lower");

  struct Step {
    const char* made;    // written by another program, or "" for none
    const char* gone;    // removed by another program, or ""
    const char* expect;  // what C:\JAM\A.JHR then reads
  };
  const Step steps[] = {
      {"jam/A.JHR", "", "exact file"},             // the exact twin of the file
      {"JAM/A.JHR", "", "exact folder and file"},  // the exact folder, in front of all
      {"", "JAM/A.JHR", "exact file"},
      {"", "jam/A.JHR", "lower"},
      {"", "jam/a.jhr", ""},  // gone in every spelling
      {"jam/A.jhr", "", "mixed"},
  };
  for (const Step& step : steps) {
    const std::string made = step.made, gone = step.gone;
    if (!made.empty()) {
      MakeDirs(board.OnC(made.substr(0, made.find('/'))));
      WriteText(board.OnC(made), step.expect);
    }
    if (!gone.empty()) {
      ASSERT_EQ(::unlink(board.OnC(gone).c_str()), 0) << gone;
    }
    if (gone == "JAM/A.JHR") {
      ASSERT_EQ(::rmdir(board.OnC("JAM").c_str()), 0);
    }
    platform::DosError error = de::kOk;
    EXPECT_EQ(ReadWhole("C:\\JAM\\A.JHR", error), step.expect) << made << gone;
    EXPECT_EQ(error, *step.expect ? de::kOk : de::kFileNotFound) << made << gone;
  }
  EXPECT_EQ(ReadWhole("C:\\JAM\\B.JHR"), "other");
}

// The folders along a name are looked up relative to the one just looked
// at, held open: a folder another program puts in the place of one (the
// base folder, or the drive root itself) is the one the next open goes to.
TEST_P(KeptListings, AFolderPutInThePlaceOfOneOpenedBeforeIsTheOneOpenedNext) {
  DriveBoard board;
  MakeDirs(board.OnC("jam"));
  WriteText(board.OnC("jam/a.jhr"), "first");
  ::usleep(120'000);
  platform::detail::ForgetFolderListings();
  EXPECT_EQ(ReadWhole("C:\\JAM\\A.JHR"), "first");
  ExpectWatched({board.dir() / "c", board.OnC("jam")});
  EXPECT_EQ(ReadWhole("C:\\JAM\\A.JHR"), "first");

  ASSERT_EQ(::rename(board.OnC("jam").c_str(), board.OnC("old").c_str()), 0);
  MakeDirs(board.OnC("jam"));
  WriteText(board.OnC("jam/a.jhr"), "second folder");
  EXPECT_EQ(ReadWhole("C:\\JAM\\A.JHR"), "second folder");

  const std::string root = board.dir() / "c";
  ASSERT_EQ(::rename(root.c_str(), (board.dir() / "c-gone").c_str()), 0);
  MakeDirs(board.OnC("jam"));
  WriteText(board.OnC("jam/a.jhr"), "second root");
  EXPECT_EQ(ReadWhole("C:\\JAM\\A.JHR"), "second root");
  EXPECT_EQ(ReadWhole("C:\\JAM\\A.JHR"), "second root");

  // The folder holding the drive root replaced: heard on the way to it.
  const std::string boardFolder = board.dir().path();
  ASSERT_EQ(::rename(boardFolder.c_str(), (boardFolder + ".gone").c_str()), 0);
  MakeDirs(board.OnC("jam"));
  WriteText(board.OnC("jam/a.jhr"), "second board");
  EXPECT_EQ(ReadWhole("C:\\JAM\\A.JHR"), "second board");
  std::filesystem::remove_all(boardFolder + ".gone");

  // A folder of the old name gone with nothing in its place.
  ASSERT_EQ(::rename(board.OnC("jam").c_str(), board.OnC("old").c_str()), 0);
  platform::DosError error = de::kOk;
  EXPECT_EQ(ReadWhole("C:\\JAM\\A.JHR", error), "");
  EXPECT_EQ(error, de::kPathNotFound);
}

// A drive root reached through a link: pointed elsewhere by another
// program, or the folder above where it leads replaced. Neither moves a
// folder on the link's own path, so a path through a link is not watched
// and keeps the status checks.
TEST_P(KeptListings, ADriveRootThroughALinkIsTheOneOpenedNextWhateverChanged) {
  test_helpers::TempDir dir;
  // Spelt otherwise on each side, so that a listing of the one would miss in the other.
  MakeDirs(dir / "one/jam");
  WriteText(dir / "one/jam/a.jhr", "one");
  MakeDirs(dir / "two/Jam");
  WriteText(dir / "two/Jam/a.Jhr", "two");
  MakeDirs(dir / "far/three/JAM");
  WriteText(dir / "far/three/JAM/A.jhr", "three");
  ASSERT_EQ(::symlink("one", (dir / "c").c_str()), 0);
  ScopedEnv drives("TALLIMO_DRIVES", "C=" + dir / "c");
  EXPECT_EQ(ReadWhole("C:\\JAM\\A.JHR"), "one");
  EXPECT_FALSE(platform::detail::ListingWatched(dir / "c"));
  EXPECT_FALSE(platform::detail::ListingWatched(dir / "c/jam"));
  EXPECT_EQ(ReadWhole("C:\\JAM\\A.JHR"), "one");
  ASSERT_EQ(::symlink("two", (dir / "c.new").c_str()), 0);
  ASSERT_EQ(::rename((dir / "c.new").c_str(), (dir / "c").c_str()), 0);
  EXPECT_EQ(ReadWhole("C:\\JAM\\A.JHR"), "two");

  // Led to far/three by a link given its whole path; then far itself is
  // renamed away and another far with another three put in its place.
  ASSERT_EQ(::symlink((dir / "far/three").c_str(), (dir / "c.new").c_str()), 0);
  ASSERT_EQ(::rename((dir / "c.new").c_str(), (dir / "c").c_str()), 0);
  EXPECT_EQ(ReadWhole("C:\\JAM\\A.JHR"), "three");
  ASSERT_EQ(::rename((dir / "far").c_str(), (dir / "far.old").c_str()), 0);
  MakeDirs(dir / "far/three/JAM");
  WriteText(dir / "far/three/JAM/b.jhr", "another three");
  // The listing of the old JAM holds no B.JHR in any spelling.
  EXPECT_EQ(ReadWhole("C:\\JAM\\B.JHR"), "another three");
}

// Made, renamed and removed by another program, in the base folder and in
// the drive root: each open after sees it, and no folder is read again.
// Our own files (a pointer file put in place beside the bases, area after
// area) are taken in the same way.
TEST_F(WatchedListings, OthersChangesAndOursReachTheListingsWithoutReadingTheFolderAgain) {
  const std::uint64_t before = platform::detail::FolderReadings();
  const std::uint64_t mountsBefore = platform::detail::MountChangesHeard();
  struct Step {
    const char* made;    // by another program: a file "jam/x", or a folder ending in '/'
    const char* from;    // renamed from this to `made`, or ""
    const char* gone;    // removed, or ""
    const char* name;    // then opened
    const char* expect;  // what it reads, "" when not found
  };
  const Step steps[] = {
      {"jam/c.jhr", "", "", "C:\\JAM\\C.JHR", "c"},
      {"jam/d.jhr", "jam/c.jhr", "", "C:\\JAM\\D.JHR", "c"},
      {"", "", "", "C:\\JAM\\C.JHR", ""},
      {"", "", "jam/b.jhr", "C:\\JAM\\B.JHR", ""},
      {"jam/A.JHR", "", "", "C:\\JAM\\A.JHR", "exact"},
      {"JAM/", "", "", "C:\\JAM\\A.JHR", ""},  // an exact folder in the drive root wins
      {"", "", "JAM/", "C:\\JAM\\A.JHR", "exact"},
  };
  for (const Step& step : steps) {
    const std::string made = step.made, from = step.from, gone = step.gone;
    if (!from.empty()) {
      ASSERT_EQ(::rename(board_.OnC(from).c_str(), board_.OnC(made).c_str()), 0);
    } else if (!made.empty() && made.back() == '/') {
      ASSERT_EQ(::mkdir(board_.OnC(made).c_str(), 0755), 0);
    } else if (!made.empty()) {
      WriteText(board_.OnC(made), step.expect);
    }
    if (!gone.empty()) {
      const std::string path = board_.OnC(gone);
      ASSERT_EQ(gone.back() == '/' ? ::rmdir(path.c_str()) : ::unlink(path.c_str()), 0) << gone;
    }
    platform::DosError error = de::kOk;
    EXPECT_EQ(ReadWhole(step.name, error), step.expect) << step.name << " after " << made << from << gone;
    EXPECT_EQ(error, *step.expect ? de::kOk : de::kFileNotFound) << step.name;
  }
  for (int n = 0; n < 200; ++n) {
    std::string temp;
    platform::Handle handle = platform::kNoHandle;
    ASSERT_EQ(platform::CreateTempFile("C:\\JAM", temp, handle), de::kOk);
    platform::CloseFile(handle);
    const std::string pointer = "C:\\JAM\\P" + std::to_string(n % 20) + ".NUM";
    platform::DeleteFile(pointer);
    ASSERT_EQ(platform::RenameFile(temp, pointer), de::kOk);
    EXPECT_EQ(ReadWhole("C:\\JAM\\A.JHR"), "exact");
  }
  EXPECT_EQ(ListDir(board_.OnC("jam")).size(), 3u + 20u);
  // A mount anywhere on the machine (another test's small disk) rightly
  // drops the listings; the count then says nothing.
  if (platform::detail::MountChangesHeard() == mountsBefore) {
    EXPECT_EQ(platform::detail::FolderReadings() - before, 1u) << "only the new folder JAM is read";
  }
  EXPECT_TRUE(platform::detail::ListingWatched(board_.OnC("jam")));
}

// Events the queue had no room for are lost: every watched listing is
// dropped then, and the next open reads its folders again.
TEST_F(WatchedListings, AQueueThatOverflowedDropsTheListings) {
  long limit = 0;
  if (FILE* file = std::fopen("/proc/sys/fs/inotify/max_queued_events", "r")) {
    if (std::fscanf(file, "%ld", &limit) != 1) limit = 0;
    std::fclose(file);
  }
  if (limit <= 0 || limit > 200'000) GTEST_SKIP() << "queue limit " << limit;
  const std::string spare = board_.OnC("jam/spare");
  for (long n = 0; n <= limit / 2; ++n) {
    WriteText(spare, "");
    ASSERT_EQ(::unlink(spare.c_str()), 0);
  }
  WriteText(board_.OnC("jam/late.jhr"), "late");  // its event is lost
  const std::uint64_t before = platform::detail::FolderReadings();
  EXPECT_EQ(ReadWhole("C:\\JAM\\LATE.JHR"), "late");
  EXPECT_GT(platform::detail::FolderReadings(), before);
  EXPECT_EQ(ReadWhole("C:\\JAM\\A.JHR"), "lower");
}

// A file system mounted on a watched folder changes no name the watch
// hears; the mount table tells it. Done in a child of its own mount
// namespace, where one can be had.
TEST_F(WatchedListings, AFileSystemMountedOnAWatchedFolderDropsItsListing) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(2);
    platform::detail::ForgetFolderListings();
    bool ok = ReadWhole("C:\\JAM\\A.JHR") == "lower";
    if (!platform::detail::ListingWatched(board_.OnC("jam"))) _exit(2);
    if (::mount("tmpfs", board_.OnC("jam").c_str(), "tmpfs", 0, nullptr) != 0) _exit(2);
    WriteText(board_.OnC("jam/A.jHr"), "mounted");
    ok = ok && ReadWhole("C:\\JAM\\A.JHR") == "mounted";
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 2) GTEST_SKIP() << "no mount namespace of our own here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

// A child made by fork has the parent's listings but not its watch: it
// reads the folders again rather than trust them.
TEST_F(WatchedListings, AForkedChildDoesNotTrustTheParentsWatch) {
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    WriteText(board_.OnC("jam/A.JHR"), "exact");
    platform::DosError error = de::kOk;
    const bool ok = ReadWhole("C:\\JAM\\A.JHR", error) == "exact" && error == de::kOk;
    _exit(ok ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(ReadWhole("C:\\JAM\\A.JHR"), "exact") << "the child's file is heard here";
}

TEST(DosNames, CaseOfACreatedName) {
  struct Case {
    const char* given;  // below drive C or the board folder
    bool dosName;
    const char* onDisk;
  };
  const Case cases[] = {
      {"NETMAIL.jhr", true, "NETMAIL.JHR"},
      {"netmail.JHR", false, "netmail.jhr"},
      {"17.Msg", false, "17.msg"},
      {"17.MSG", true, "17.msg"},  // a name without letters counts as lower case
      {"TALLIMO.cfg", true, "TALLIMO.CFG"},
      {"Mixed.JHR", true, "Mixed.jhr"},
      {"AREA_1.Num", true, "AREA_1.NUM"},
      {"README", true, "README"},
      {"archive.tar.GZ", false, "archive.tar.gz"},
      {"OLD.TAR.gz", true, "OLD.TAR.GZ"},
      {".Profile", false, ".Profile"},
  };
  for (const Case& c : cases) {
    DriveBoard board;
    std::string name = c.dosName ? std::string("C:\\") + c.given : board.OnC(c.given);
    CreateEmpty(name);
    EXPECT_EQ(ListDir(board.OnC("")), std::vector<std::string>{c.onDisk}) << c.given;
    std::string host;
    EXPECT_EQ(platform::ResolveName(name, host), de::kOk);
    EXPECT_EQ(host, board.OnC(c.onDisk)) << c.given;
  }
}

TEST(DosNames, NamesInAnyCaseAreOneFile) {
  DriveBoard board;
  WriteText(board.OnC("tallimo.cfg"), "old contents");
  platform::Handle handle = platform::kNoHandle;
  ASSERT_EQ(platform::CreateFile("C:\\TALLIMO.CFG", handle), de::kOk);
  std::uint32_t done = 0;
  ASSERT_EQ(platform::WriteFile(handle, "new", 3, done), de::kOk);
  platform::CloseFile(handle);
  EXPECT_EQ(ListDir(board.OnC("")), std::vector<std::string>{"tallimo.cfg"});
  EXPECT_EQ(ReadWhole("C:\\TALLIMO.cfg"), "new");
}

TEST(DosNames, CreatedFolderKeepsItsNameAsGiven) {
  DriveBoard board;
  ASSERT_EQ(platform::MakeDirectory("C:\\Jam.Base\\"), de::kOk);
  ASSERT_EQ(platform::MakeDirectory("C:\\JAM.BASE\\Sub.dir"), de::kOk);
  EXPECT_EQ(ListDir(board.OnC("")), std::vector<std::string>{"Jam.Base"});
  EXPECT_EQ(ListDir(board.OnC("Jam.Base")), std::vector<std::string>{"Sub.dir"});
}

TEST(DosNames, DriveTable) {
  test_helpers::TempDir dir;
  MakeDirs(dir / "c/fd");
  MakeDirs(dir / "d");
  WriteText(dir / "c/fd/one", "on c");
  WriteText(dir / "d/two", "on d");
  ScopedEnv drives("TALLIMO_DRIVES", " C=" + dir / "c/ , d:=" + dir / "d");
  EXPECT_EQ(ReadWhole("C:\\FD\\ONE"), "on c");
  EXPECT_EQ(ReadWhole("D:\\TWO"), "on d");
  EXPECT_EQ(ReadWhole("D:two"), "on d");  // no current folder per drive: the root
  EXPECT_EQ(ReadWhole("c:\\fd\\..\\FD\\.\\one"), "on c");

  platform::DosError error = 0;
  ReadWhole("E:\\ANY", error);
  EXPECT_EQ(error, de::kPathNotFound);
  EXPECT_FALSE(platform::DirectoryExists("E:\\"));
  EXPECT_EQ(platform::MakeDirectory("E:\\NEW"), de::kPathNotFound);
  std::vector<platform::DirEntry> found;
  EXPECT_EQ(platform::FindFiles("E:\\*.*", 0x3F, found), de::kPathNotFound);

  // A DOS name cannot climb out of its drive.
  ReadWhole("C:\\..\\d\\two", error);
  EXPECT_EQ(error, de::kPathNotFound);

  // Unusable entries are left out (the programs tell them at start); the
  // rest still works, and the first of two entries for a drive counts.
  ScopedEnv bad("TALLIMO_DRIVES",
                "E/x, F=, GG=" + dir / "d" + ",C=" + dir / "c;D=" + dir / "d" + ",D=" + dir / "c/fd,d=" + dir / "d");
  for (const char* name : {"E:\\ONE", "F:\\ONE", "C:\\FD\\ONE"}) {
    ReadWhole(name, error);
    EXPECT_EQ(error, de::kPathNotFound) << name;
  }
  EXPECT_EQ(ReadWhole("D:\\ONE"), "on c");
}

TEST(DosNames, NoDriveTableMeansNoDrives) {
  ScopedEnv drives("TALLIMO_DRIVES", "");
  platform::DosError error = 0;
  ReadWhole("C:\\TALLIMO.CFG", error);
  EXPECT_EQ(error, de::kPathNotFound);
}

TEST(DosNames, RootsSeparatorsAndMissingParts) {
  DriveBoard board;
  MakeDirs(board.OnC("fd/mail"));
  WriteText(board.OnC("fd/file"), "x");
  for (const char* folder : {"C:", "C:\\", "C:/", "C:\\FD", "C:\\FD\\", "C:\\fd\\MAIL\\\\", "C:\\FD/Mail/"}) {
    EXPECT_TRUE(platform::DirectoryExists(folder)) << folder;
  }
  EXPECT_FALSE(platform::DirectoryExists("C:\\FD\\FILE"));
  EXPECT_FALSE(platform::DirectoryExists("C:\\NONE\\"));

  struct Case {
    const char* name;
    platform::DosError error;
  };
  const Case opens[] = {
      {"C:\\FD\\NONE", de::kFileNotFound},
      {"C:\\NONE\\FILE", de::kPathNotFound},
      {"C:\\FD\\NONE\\FILE", de::kPathNotFound},
      {"C:\\FD\\FILE\\X", de::kPathNotFound},  // a file used as a folder
      {"C:\\FD\\FILE\\", de::kPathNotFound},
      {"C:\\FD", de::kAccessDenied},  // a folder opened as a file
      {"C:\\FD\\", de::kAccessDenied},
      {"C:", de::kAccessDenied},
      {"", de::kFileNotFound},
  };
  for (const Case& c : opens) {
    platform::DosError error = 0;
    ReadWhole(c.name, error);
    EXPECT_EQ(error, c.error) << '"' << c.name << '"';
  }
  platform::Handle handle = platform::kNoHandle;
  EXPECT_EQ(platform::CreateFile("C:\\NONE\\NEW.MSG", handle), de::kPathNotFound);
  EXPECT_EQ(platform::CreateFile("", handle), de::kFileNotFound);
  EXPECT_EQ(platform::MakeDirectory(""), de::kPathNotFound);
  EXPECT_EQ(platform::MakeDirectory("C:\\NONE\\SUB"), de::kPathNotFound);
  EXPECT_EQ(platform::CreateFile(std::string_view("C:\\FD\\A\0B", 9), handle), de::kPathNotFound);
  EXPECT_EQ(ListDir(board.OnC("fd")), (std::vector<std::string>{"file", "mail"}));
}

TEST(DosNames, RelativeHostPathsStartAtTheCurrentFolder) {
  test_helpers::TempDir dir;
  MakeDirs(dir / "Board");
  WriteText(dir / "Board/Areas.tlm", "areas");
  std::string before(4096, '\0');
  ASSERT_NE(::getcwd(before.data(), before.size()), nullptr);
  ASSERT_EQ(::chdir(dir.path().c_str()), 0);
  EXPECT_EQ(ReadWhole("board\\AREAS.TLM"), "areas");
  EXPECT_EQ(ReadWhole("./BOARD/areas.TLM"), "areas");
  EXPECT_TRUE(platform::DirectoryExists("."));
  EXPECT_TRUE(platform::DirectoryExists("BOARD\\..\\board"));
  ASSERT_EQ(::chdir(before.c_str()), 0);
}

TEST(DosNames, FolderAndNameParts) {
  struct Case {
    const char* name;
    const char* folder;
    const char* file;
  };
  const Case cases[] = {
      {"C:\\FD\\MAIL\\17.MSG", "C:\\FD\\MAIL\\", "17.MSG"},
      {"/srv/bbs/msg/netmail/", "/srv/bbs/msg/netmail/", ""},
      {"dir/sub\\NAME", "dir/sub\\", "NAME"},
      {"C:NAME.EXT", "C:", "NAME.EXT"},
      {"C:", "C:", ""},
      {"NAME", "", "NAME"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(platform::DirectoryPart(c.name), c.folder) << c.name;
    EXPECT_EQ(platform::FileNamePart(c.name), c.file) << c.name;
  }
}

}  // namespace
