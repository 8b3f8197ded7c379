// The name-only folder search and the rename of a file named as it is on
// disk: the same answers as their general forms, for fewer looks.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/dos_file.h"
#include "platform_test_env.h"
#include "support_lib/test_board.h"

namespace {

namespace de = platform::dos_error;
using platform_test::DriveBoard;
using testing_board::Exists;
using testing_board::ListDir;
using testing_board::MakeDirs;
using testing_board::ReadBytes;
using testing_board::WriteText;

std::vector<std::string> Names(const std::vector<platform::DirEntry>& entries) {
  std::vector<std::string> names;
  for (const platform::DirEntry& e : entries) names.push_back(e.name);
  return names;
}

// Files, links to files, and everything that is no file: a folder, a
// FIFO, a dangling link, a hidden name, a read-only file.
TEST(DosFileNames, FindTheFilesThatTheFullSearchFinds) {
  DriveBoard board;
  MakeDirs(board.OnC("mail/Sub.msg"));
  WriteText(board.OnC("mail/1.msg"), "a");
  WriteText(board.OnC("mail/2.MSG"), "b");
  WriteText(board.OnC("mail/3.Msg"), "c");
  ::chmod(board.OnC("mail/3.Msg").c_str(), 0444);
  WriteText(board.OnC("mail/.4.msg"), "hidden");
  WriteText(board.OnC("mail/LastRead"), "d");
  ASSERT_EQ(::mkfifo(board.OnC("mail/5.msg").c_str(), 0666), 0);
  ASSERT_EQ(::symlink("1.msg", board.OnC("mail/6.msg").c_str()), 0);
  ASSERT_EQ(::symlink("gone.msg", board.OnC("mail/7.msg").c_str()), 0);
  ASSERT_EQ(::symlink("Sub.msg", board.OnC("mail/8.msg").c_str()), 0);
  struct Case {
    const char* pattern;
    platform::DosError error;
    std::vector<std::string> names;
  };
  const std::vector<Case> cases = {
      {"C:\\MAIL\\*.MSG", de::kOk, {"1.msg", "2.MSG", "3.Msg", "6.msg"}},
      {"C:\\mail\\?.msg", de::kOk, {"1.msg", "2.MSG", "3.Msg", "6.msg"}},
      {"C:\\MAIL\\*", de::kOk, {"1.msg", "2.MSG", "3.Msg", "6.msg", "LastRead"}},
      {"C:\\MAIL\\LASTREAD", de::kOk, {"LastRead"}},
      {"C:\\MAIL\\SUB.MSG", de::kNoMoreFiles, {}},
      {"C:\\MAIL\\*.SQD", de::kNoMoreFiles, {}},
      {"C:\\NONE\\*.MSG", de::kPathNotFound, {}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(platform::FindFileNames(c.pattern, names), c.error) << c.pattern;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.pattern;
    std::vector<platform::DirEntry> full;
    EXPECT_EQ(platform::FindFiles(c.pattern, platform::kAttrReadOnly | platform::kAttrArchive, full), c.error);
    EXPECT_EQ(Names(full), c.names) << c.pattern << ": the full search";
  }
}

// A folder that keeps changing (no listing can be trusted) and a twin in
// another case made a moment ago by another program: refused, theirs kept.
TEST(DosExactRename, NeverPutsAFileBesideATwinInAnotherCase) {
  DriveBoard board;
  MakeDirs(board.OnC("area"));
  const std::string folder = board.OnC("area");
  for (int n = 1; n <= 40; ++n) {
    std::string temp;
    platform::Handle handle = platform::kNoHandle;
    ASSERT_EQ(platform::CreateTempFile(folder, temp, handle), de::kOk);
    platform::CloseFile(handle);
    const std::string name = std::to_string(n) + ".msg";
    if (n % 4 == 0) {
      const std::string twin = std::to_string(n) + (n % 8 == 0 ? ".MSG" : ".mSg");
      WriteText(board.OnC("area/" + twin), "theirs");
      EXPECT_EQ(platform::RenameExactFile(temp, folder + "/" + name), de::kAccessDenied) << name;
      EXPECT_EQ(ReadBytes(board.OnC("area/" + twin)).size(), 6u);
      EXPECT_FALSE(Exists(board.OnC("area/" + name)));
      EXPECT_EQ(platform::DeleteFile(temp), de::kOk);
    } else {
      EXPECT_EQ(platform::RenameExactFile(temp, folder + "/" + name), de::kOk) << name;
      EXPECT_TRUE(Exists(board.OnC("area/" + name)));
      EXPECT_FALSE(Exists(temp));
    }
  }
  EXPECT_EQ(ListDir(folder).size(), 40u);
}

// Names not on disk as written go the walking way, with its answers.
TEST(DosExactRename, OtherNamesAnswerAsRenameFileDoes) {
  DriveBoard board;
  MakeDirs(board.OnC("area"));
  WriteText(board.OnC("area/1.msg"), "one");
  WriteText(board.OnC("area/new.tmp"), "new");
  EXPECT_EQ(platform::RenameExactFile("C:\\AREA\\NEW.TMP", "C:\\AREA\\2.msg"), de::kOk) << "folder in another case";
  EXPECT_TRUE(Exists(board.OnC("area/2.msg")));
  EXPECT_EQ(platform::RenameExactFile(board.OnC("area/none.tmp"), board.OnC("area/3.msg")), de::kFileNotFound);
  EXPECT_EQ(platform::RenameExactFile(board.OnC("area/2.msg"), board.OnC("none/3.msg")), de::kPathNotFound);
  EXPECT_EQ(platform::RenameExactFile(board.OnC("area/2.msg"), board.OnC("area/1.msg")), de::kAccessDenied);
  EXPECT_EQ(ListDir(board.OnC("area")), (std::vector<std::string>{"1.msg", "2.msg"}));
}

}  // namespace
