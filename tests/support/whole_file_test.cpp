// A whole small file written beside the old one and put in its place: a
// failure at any step leaves the old bytes and no temporary file.
#include "support/whole_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "helpers/fault_sweep.h"
#include "helpers/test_board.h"
#include "platform/dos_file.h"
#include "platform/runtime_exit.h"

namespace {

using test_helpers::Bytes;

constexpr platform::DosError kDiskWrite = 101;

int WriteAsProgram(const std::string& name, std::string_view bytes) {
  return platform::RunProgram([&] {
    support::WriteWholeFile(name, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return 0;
  });
}

TEST(WholeFile, DiskFullAtAnyStepKeepsTheOldBytesAndLeavesNoTemporary) {
  test_helpers::TempDir dir;
  const std::string name = dir / "AREA.NUM";
  const Bytes old{'o', 'l', 'd', '!'};
  test_helpers::WriteBytes(name, old);
  ::chmod(name.c_str(), 0640);

  ASSERT_EQ(WriteAsProgram(name, "new!"), 0);
  ASSERT_GE(test_helpers::FileOperationsOf([&] { WriteAsProgram(name, "new!"); }), 4u);

  test_helpers::ForEveryFault(
      [&] {
        test_helpers::WriteBytes(name, old);
        return 0;
      },
      [&](int) { return WriteAsProgram(name, "new!"); },
      [&](int, int code, const test_helpers::Fault& fault) {
        const std::string& what = fault.what;
        EXPECT_EQ(test_helpers::ListDir(dir.path()), std::vector<std::string>{"AREA.NUM"}) << what;
        if (code == 0) {
          // Only the look at the attributes before the write may fail unseen.
          EXPECT_EQ(fault.nth, 1u) << what;
          EXPECT_EQ(test_helpers::ReadBytes(name), (Bytes{'n', 'e', 'w', '!'})) << what;
        } else {
          EXPECT_EQ(code, kDiskWrite) << what;
          EXPECT_EQ(test_helpers::ReadBytes(name), old) << what;
        }
        struct stat info {};
        ASSERT_EQ(::stat(name.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u) << what;
      },
      kDiskWrite);
}

TEST(WholeFile, ReadOnlyFileOrFolderIsRefusedBeforeAnythingIsWritten) {
  test_helpers::TempDir dir;
  test_helpers::WriteText(dir / "KEEP.NUM", "old!");
  ::chmod((dir / "KEEP.NUM").c_str(), 0444);
  test_helpers::MakeDirs(dir / "FOLDER.NUM");
  for (const char* name : {"KEEP.NUM", "FOLDER.NUM"}) {
    platform::ClearFaults();
    EXPECT_EQ(WriteAsProgram(dir / name, "new!"), 5) << name;
    EXPECT_EQ(platform::FileOperationCount(), 1u) << name;  // the attribute look only
  }
  EXPECT_EQ(test_helpers::ReadBytes(dir / "KEEP.NUM"), (Bytes{'o', 'l', 'd', '!'}));
  EXPECT_EQ(test_helpers::ListDir(dir.path()), (std::vector<std::string>{"FOLDER.NUM", "KEEP.NUM"}));
}

// The file replaced is the one the name stands for on disk, whatever its
// case; a link is followed and stays, the file it leads to replaced; a new
// name takes the case a new file gets.
TEST(WholeFile, ReplacesTheFileTheNameStandsFor) {
  struct Case {
    const char* before;  // the file on disk beforehand, "" for none
    bool link;           // it is a link to OTHER.DAT
    std::vector<std::string> after;
    const char* written;  // the name holding the new bytes
  };
  const Case cases[] = {
      {"AREA.NUM", false, {"AREA.NUM"}, "AREA.NUM"},
      {"area.num", false, {"area.num"}, "area.num"},
      {"", false, {"AREA.NUM"}, "AREA.NUM"},
      {"AREA.NUM", true, {"AREA.NUM", "OTHER.DAT"}, "OTHER.DAT"},
  };
  for (const Case& c : cases) {
    test_helpers::TempDir dir;
    const std::string before = c.before;
    if (c.link) {
      test_helpers::WriteText(dir / "OTHER.DAT", "old!");
      ASSERT_EQ(::symlink("OTHER.DAT", (dir / before).c_str()), 0);
    } else if (!before.empty()) {
      test_helpers::WriteText(dir / before, "old!");
      ::chmod((dir / before).c_str(), 0640);
    }
    ASSERT_EQ(WriteAsProgram(dir / "AREA.NUM", "new!"), 0) << before;
    EXPECT_EQ(test_helpers::ListDir(dir.path()), c.after) << before;
    EXPECT_EQ(test_helpers::ReadBytes(dir / c.written), (Bytes{'n', 'e', 'w', '!'})) << before;
    struct stat info {};
    ASSERT_EQ(::lstat((dir / c.written).c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode)) << before;
    if (c.link) {
      ASSERT_EQ(::lstat((dir / before).c_str(), &info), 0);
      EXPECT_TRUE(S_ISLNK(info.st_mode));
    } else if (!before.empty()) {
      EXPECT_EQ(info.st_mode & 0777, 0640u) << before;
    }
  }
}

// A link is written through however it is made: relative or absolute, a
// chain, or leading to a file not made yet; the links stay as they were and
// the file they end in takes the bytes and keeps its permissions.
TEST(WholeFile, WritesThroughSymbolicLinksAndKeepsThem) {
  test_helpers::TempDir dir;
  test_helpers::MakeDirs(dir / "data");
  test_helpers::MakeDirs(dir / "real");
  test_helpers::WriteText(dir / "real/OLD.NUM", "old!");
  ::chmod((dir / "real/OLD.NUM").c_str(), 0640);
  struct Case {
    const char* link;
    std::vector<std::pair<std::string, std::string>> links;  // name in dir -> what it points at
    std::string written;                                     // the file in dir that holds the bytes afterwards
  };
  const Case cases[] = {
      {"data/REL.NUM", {{"data/REL.NUM", "../real/OLD.NUM"}}, "real/OLD.NUM"},
      {"data/ABS.NUM", {{"data/ABS.NUM", dir / "real/OLD.NUM"}}, "real/OLD.NUM"},
      {"data/CHAIN.NUM", {{"data/CHAIN.NUM", "HOP"}, {"data/HOP", "../real/OLD.NUM"}}, "real/OLD.NUM"},
      {"data/NEW.NUM", {{"data/NEW.NUM", "../real/NEW.NUM"}}, "real/NEW.NUM"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    for (const auto& [name, to] : c.links) ASSERT_EQ(::symlink(to.c_str(), (dir / name).c_str()), 0);
    ASSERT_EQ(WriteAsProgram(dir / c.link, "new!"), 0);
    EXPECT_EQ(test_helpers::ReadBytes(dir / c.written), (Bytes{'n', 'e', 'w', '!'}));
    for (const auto& [name, to] : c.links) {
      struct stat info {};
      ASSERT_EQ(::lstat((dir / name).c_str(), &info), 0);
      EXPECT_TRUE(S_ISLNK(info.st_mode)) << name;
      ::unlink((dir / name).c_str());
    }
    test_helpers::WriteText(dir / "real/OLD.NUM", "old!");
  }
  struct stat info {};
  ASSERT_EQ(::stat((dir / "real/OLD.NUM").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0640u);
  EXPECT_EQ(test_helpers::ListDir(dir / "real"), (std::vector<std::string>{"NEW.NUM", "OLD.NUM"}));
  EXPECT_TRUE(test_helpers::ListDir(dir / "data").empty());

  // A link to a read-only file, or a loop, is refused and nothing is written.
  ::chmod((dir / "real/OLD.NUM").c_str(), 0444);
  ASSERT_EQ(::symlink("../real/OLD.NUM", (dir / "data/RO.NUM").c_str()), 0);
  ASSERT_EQ(::symlink("LOOP.NUM", (dir / "data/LOOP.NUM").c_str()), 0);
  EXPECT_EQ(WriteAsProgram(dir / "data/RO.NUM", "new!"), 5);
  EXPECT_EQ(WriteAsProgram(dir / "data/LOOP.NUM", "new!"), 3);
  EXPECT_EQ(test_helpers::ReadBytes(dir / "real/OLD.NUM"), (Bytes{'o', 'l', 'd', '!'}));
  EXPECT_EQ(test_helpers::ListDir(dir / "data"), (std::vector<std::string>{"LOOP.NUM", "RO.NUM"}));
}

// A pipe, device or socket where the file should be is not replaced by a
// file: 5, and it stays as it was, reached directly or through a link.
TEST(WholeFile, PipesAndDevicesAreRefusedAndLeftInPlace) {
  test_helpers::TempDir dir;
  ASSERT_EQ(::mkfifo((dir / "PIPE.NUM").c_str(), 0666), 0);
  const bool device = ::mknod((dir / "NULL.NUM").c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0;
  ASSERT_EQ(::symlink("PIPE.NUM", (dir / "LINK.NUM").c_str()), 0);
  std::vector<std::string> names = {"PIPE.NUM", "LINK.NUM"};
  if (device) names.push_back("NULL.NUM");
  for (const std::string& name : names) EXPECT_EQ(WriteAsProgram(dir / name, "new!"), 5) << name;
  struct stat info {};
  ASSERT_EQ(::lstat((dir / "PIPE.NUM").c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  ASSERT_EQ(::lstat((dir / "LINK.NUM").c_str(), &info), 0);
  EXPECT_TRUE(S_ISLNK(info.st_mode));
  if (device) {
    ASSERT_EQ(::lstat((dir / "NULL.NUM").c_str(), &info), 0);
    EXPECT_TRUE(S_ISCHR(info.st_mode));
  }
  EXPECT_EQ(test_helpers::ListDir(dir.path()).size(), names.size());
}

// Run in a child as another user: root may make files in any folder.
int WriteAsUser(uid_t uid, const std::string& name, std::string_view bytes) {
  const pid_t child = ::fork();
  if (child == 0) {
    if (::setgid(uid) != 0 || ::setuid(uid) != 0) ::_exit(99);
    ::_exit(WriteAsProgram(name, bytes));
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// In a folder that takes no new file, a file the user may write is written
// over in place (same file, new length, read back); one the user may not
// write, or a new name, is refused and nothing is left behind.
TEST(WholeFile, FolderThatTakesNoNewFileGetsTheBytesInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to run a child as uid 65534";
  constexpr uid_t kNobody = 65534;
  test_helpers::TempDir dir;
  ::chmod(dir.path().c_str(), 0755);
  test_helpers::MakeDirs(dir / "data");
  const std::string mine = dir / "data/MINE.NUM";
  test_helpers::WriteText(mine, "a much longer old text");
  ASSERT_EQ(::chown(mine.c_str(), kNobody, kNobody), 0);
  ::chmod(mine.c_str(), 0600);
  test_helpers::WriteText(dir / "data/THEIRS.NUM", "old!");
  struct stat before {};
  ASSERT_EQ(::stat(mine.c_str(), &before), 0);

  EXPECT_EQ(WriteAsUser(kNobody, mine, "new!"), 0);
  EXPECT_EQ(test_helpers::ReadBytes(mine), (Bytes{'n', 'e', 'w', '!'}));
  struct stat after {};
  ASSERT_EQ(::stat(mine.c_str(), &after), 0);
  EXPECT_EQ(after.st_ino, before.st_ino);
  EXPECT_EQ(after.st_mode & 0777, 0600u);

  EXPECT_EQ(WriteAsUser(kNobody, dir / "data/THEIRS.NUM", "new!"), 5);
  EXPECT_EQ(WriteAsUser(kNobody, dir / "data/NEW.NUM", "new!"), 5);
  EXPECT_EQ(test_helpers::ReadBytes(dir / "data/THEIRS.NUM"), (Bytes{'o', 'l', 'd', '!'}));
  EXPECT_EQ(test_helpers::ListDir(dir / "data"), (std::vector<std::string>{"MINE.NUM", "THEIRS.NUM"}));
}

}  // namespace

namespace {

TEST(WholeFileSet, MoreFilesThanTheOpenFileLimitAllGetTheirBytes) {
  test_helpers::TempDir dir;
  constexpr int kFiles = 300;
  const pid_t child = fork();
  if (child == 0) {
    const struct rlimit low {
      64, 64
    };
    if (::setrlimit(RLIMIT_NOFILE, &low) != 0) _exit(3);
    _exit(platform::RunProgram([&] {
      support::WholeFileSet set;
      for (int i = 0; i < kFiles; ++i) {
        const std::string text = std::to_string(i);
        set.Add(dir / ("P" + text + ".NUM"), text.data(), static_cast<std::uint32_t>(text.size()));
      }
      set.Commit();
      return 0;
    }));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 0);
  for (int i = 0; i < kFiles; ++i) {
    const std::string text = std::to_string(i);
    EXPECT_EQ(test_helpers::ReadBytes(dir / ("P" + text + ".NUM")), Bytes(text.begin(), text.end())) << i;
  }
  EXPECT_EQ(test_helpers::ListDir(dir.path()).size(), static_cast<std::size_t>(kFiles)) << "no temporary left";
}

}  // namespace
