// A whole small file written beside the old one and put in its place: a
// failure at any step leaves the old bytes and no temporary file.
#include "support/whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "platform/runtime_exit.h"
#include "support_lib/fault_sweep.h"
#include "support_lib/test_board.h"

namespace {

using testing_board::Bytes;

constexpr platform::DosError kDiskWrite = 101;

int WriteAsProgram(const std::string& name, std::string_view bytes) {
  return platform::RunProgram([&] {
    support::WriteWholeFile(name, bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    return 0;
  });
}

TEST(WholeFile, DiskFullAtAnyStepKeepsTheOldBytesAndLeavesNoTemporary) {
  testing_board::TempDir dir;
  const std::string name = dir / "AREA.NUM";
  const Bytes old{'o', 'l', 'd', '!'};
  testing_board::WriteBytes(name, old);
  ::chmod(name.c_str(), 0640);

  ASSERT_EQ(WriteAsProgram(name, "new!"), 0);
  ASSERT_GE(testing_board::FileOperationsOf([&] { WriteAsProgram(name, "new!"); }), 5u);

  testing_board::ForEveryFault(
      [&] {
        testing_board::WriteBytes(name, old);
        return 0;
      },
      [&](int) { return WriteAsProgram(name, "new!"); },
      [&](int, int code, const testing_board::Fault& fault) {
        const std::string& what = fault.what;
        EXPECT_EQ(testing_board::ListDir(dir.path()), std::vector<std::string>{"AREA.NUM"}) << what;
        if (code == 0) {
          // Only the look at the attributes before the write may fail unseen.
          EXPECT_EQ(fault.nth, 1u) << what;
          EXPECT_EQ(testing_board::ReadBytes(name), (Bytes{'n', 'e', 'w', '!'})) << what;
        } else {
          EXPECT_EQ(code, kDiskWrite) << what;
          EXPECT_EQ(testing_board::ReadBytes(name), old) << what;
        }
        struct stat info {};
        ASSERT_EQ(::stat(name.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0640u) << what;
      },
      kDiskWrite);
}

TEST(WholeFile, ReadOnlyFileOrFolderIsRefusedBeforeAnythingIsWritten) {
  testing_board::TempDir dir;
  testing_board::WriteText(dir / "KEEP.NUM", "old!");
  ::chmod((dir / "KEEP.NUM").c_str(), 0444);
  testing_board::MakeDirs(dir / "FOLDER.NUM");
  for (const char* name : {"KEEP.NUM", "FOLDER.NUM"}) {
    platform::ClearFaults();
    EXPECT_EQ(WriteAsProgram(dir / name, "new!"), 5) << name;
    EXPECT_EQ(platform::FileOperationCount(), 1u) << name;  // the attribute look only
  }
  EXPECT_EQ(testing_board::ReadBytes(dir / "KEEP.NUM"), (Bytes{'o', 'l', 'd', '!'}));
  EXPECT_EQ(testing_board::ListDir(dir.path()), (std::vector<std::string>{"FOLDER.NUM", "KEEP.NUM"}));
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
    testing_board::TempDir dir;
    const std::string before = c.before;
    if (c.link) {
      testing_board::WriteText(dir / "OTHER.DAT", "old!");
      ASSERT_EQ(::symlink("OTHER.DAT", (dir / before).c_str()), 0);
    } else if (!before.empty()) {
      testing_board::WriteText(dir / before, "old!");
      ::chmod((dir / before).c_str(), 0640);
    }
    ASSERT_EQ(WriteAsProgram(dir / "AREA.NUM", "new!"), 0) << before;
    EXPECT_EQ(testing_board::ListDir(dir.path()), c.after) << before;
    EXPECT_EQ(testing_board::ReadBytes(dir / c.written), (Bytes{'n', 'e', 'w', '!'})) << before;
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

}  // namespace
