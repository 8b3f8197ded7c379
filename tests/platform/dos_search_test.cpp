// Directory search with DOS wildcards and attribute masks (names alone
// too), temporary files and their exact rename, the errno table and the
// injected-fault hook.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <algorithm>
#include <cerrno>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "helpers/platform_test_env.h"
#include "helpers/test_board.h"
#include "platform/dos_file.h"

namespace {

namespace de = platform::dos_error;
using platform::Handle;
using test_helpers::Bytes;
using test_helpers::DriveBoard;
using test_helpers::Exists;
using test_helpers::ListDir;
using test_helpers::MakeDirs;
using test_helpers::ReadBytes;
using test_helpers::WriteText;

// Keeps the order of the search result, so comparing the returned list with an expected one checks
// the order of the entries as well as their presence.
std::vector<std::string> Names(const std::vector<platform::DirEntry>& entries) {
  std::vector<std::string> names;
  for (const platform::DirEntry& e : entries) names.push_back(e.name);
  return names;
}

// The board is a member, so each test gets its own tree and may change times or permissions
// without affecting another test. The folder is "mail" on disk while most patterns ask for "MAIL",
// so these searches also depend on folder lookup ignoring case.
class DosSearch : public ::testing::Test {
 protected:
  // Each name sets a trap: Sub.msg is a folder that looks like a message, LastRead has no dot,
  // 17.msg.bak has .msg in the middle, and the extensions differ in case. The numbered messages
  // have 1, 2 and 3 bytes, so a size shows which one an entry describes.
  void SetUp() override {
    MakeDirs(board.OnC("mail/Sub.msg"));
    WriteText(board.OnC("mail/1.msg"), "a");
    WriteText(board.OnC("mail/2.MSG"), "bb");
    WriteText(board.OnC("mail/10.Msg"), "ccc");
    WriteText(board.OnC("mail/LastRead"), "dddd");
    WriteText(board.OnC("mail/.hidden.msg"), "e");
    WriteText(board.OnC("mail/17.msg.bak"), "f");
  }
  DriveBoard board;
};

// The mask adds kinds of entries to the plain files instead of selecting one kind: 0x10 brings in
// Sub.msg yet still returns the messages, 0x23 brings in .hidden.msg but no folder, and 0x3F
// brings in both.
TEST_F(DosSearch, PatternsAndMasks) {
  struct Case {
    const char* pattern;
    std::uint8_t mask;
    std::vector<std::string> names;
  };
  // Expected names stand in result order. "*.MSG" has to match the end of the name, so 17.msg.bak
  // is left out, while "1*" runs across dots and takes it. "*.*" and "LASTREAD.*" both accept
  // LastRead although it has no dot. "?" stands for exactly one character here, which drops
  // 10.Msg.
  const std::vector<Case> cases = {
      {"C:\\MAIL\\*.MSG", 0x00, {"1.msg", "10.Msg", "2.MSG"}},
      {"C:\\MAIL\\*.MSG", 0x23, {".hidden.msg", "1.msg", "10.Msg", "2.MSG"}},
      {"C:\\MAIL\\*.MSG", 0x10, {"1.msg", "10.Msg", "2.MSG", "Sub.msg"}},
      {"C:\\mail\\*.msg", 0x3F, {".hidden.msg", "1.msg", "10.Msg", "2.MSG", "Sub.msg"}},
      {"C:\\MAIL\\?.MSG", 0x00, {"1.msg", "2.MSG"}},
      {"C:\\MAIL\\*.*", 0x00, {"1.msg", "10.Msg", "17.msg.bak", "2.MSG", "LastRead"}},
      {"C:\\MAIL\\LASTREAD.*", 0x00, {"LastRead"}},
      {"C:\\MAIL\\1*", 0x00, {"1.msg", "10.Msg", "17.msg.bak"}},
      {"C:\\MAIL\\*", 0x10, {"1.msg", "10.Msg", "17.msg.bak", "2.MSG", "LastRead", "Sub.msg"}},
      {"C:\\MAIL\\lastread", 0x23, {"LastRead"}},
      {"C:\\MAIL\\SUB.MSG", 0x10, {"Sub.msg"}},
  };
  // Every row must expect at least one name, because front() is called on the expected list and on
  // the found entries. Searches that end in an error belong in the next test.
  for (const Case& c : cases) {
    std::vector<platform::DirEntry> found;
    EXPECT_EQ(platform::FindFiles(c.pattern, c.mask, found), de::kOk) << c.pattern;
    // The mask is cast to int because a std::uint8_t would be printed as a character.
    EXPECT_EQ(Names(found), c.names) << c.pattern << " mask " << int(c.mask);
    // The first alone, looking no further.
    platform::DirEntry first;
    EXPECT_EQ(platform::FindFirstFile(c.pattern, c.mask, first), de::kOk) << c.pattern;
    EXPECT_EQ(first.name, c.names.front()) << c.pattern << " mask " << int(c.mask);
    EXPECT_EQ(first.size, found.front().size) << c.pattern;
  }
}

// Separates two failures: the folder exists but nothing in it matches, or the folder part can't be
// reached. A file used as a folder, as in 1.MSG\*.*, counts as the second kind, and a pattern
// ending in a backslash counts as the first.
TEST_F(DosSearch, NothingFoundAndMissingFolders) {
  struct Case {
    const char* pattern;
    std::uint8_t mask;
    platform::DosError error;
  };
  const Case cases[] = {
      {"C:\\MAIL\\*.SQD", 0x3F, de::kNoMoreFiles},
      {"C:\\MAIL\\SUB.MSG", 0x23, de::kNoMoreFiles},  // a folder is no file
      {"C:\\MAIL\\NONE", 0x3F, de::kNoMoreFiles},
      {"C:\\MAIL\\", 0x3F, de::kNoMoreFiles},
      {"C:\\NONE\\*.MSG", 0x3F, de::kPathNotFound},
      {"C:\\MAIL\\1.MSG\\*.*", 0x3F, de::kPathNotFound},
      {"C:\\M*\\1.MSG", 0x3F, de::kPathNotFound},  // no wildcards in folders
  };
  for (const Case& c : cases) {
    // Starts with one entry so that the check for emptiness proves a failed search clears the
    // caller's vector.
    std::vector<platform::DirEntry> found(1);
    EXPECT_EQ(platform::FindFiles(c.pattern, c.mask, found), c.error) << c.pattern;
    EXPECT_TRUE(found.empty());
    platform::DirEntry first;
    EXPECT_EQ(platform::FindFirstFile(c.pattern, c.mask, first), c.error) << c.pattern;
  }
}

TEST_F(DosSearch, EntriesCarrySizeAttributesAndDosTime) {
  // The fields are local time and mktime turns them into the host's time stamp, so the DOS time
  // expected below is local too. tm_mon counts from 0, making 2 March, and a tm_isdst of -1 lets
  // the library decide about summer time.
  std::tm when{};
  when.tm_year = 2024 - 1900;
  when.tm_mon = 2;
  when.tm_mday = 15;
  when.tm_hour = 13;
  when.tm_min = 45;
  // An odd second on purpose: DOS time stores seconds in steps of two, so 31 becomes 15 and would
  // read back as 30.
  when.tm_sec = 31;
  when.tm_isdst = -1;
  utimbuf times{};
  times.actime = times.modtime = std::mktime(&when);
  ASSERT_EQ(::utime(board.OnC("mail/10.Msg").c_str(), &times), 0);
  // Taking away write permission is what makes 2.MSG show up as read-only below.
  ASSERT_EQ(::chmod(board.OnC("mail/2.MSG").c_str(), 0444), 0);

  std::vector<platform::DirEntry> found;
  ASSERT_EQ(platform::FindFiles("C:\\MAIL\\*.MSG", 0x3F, found), de::kOk);
  // The checks below index by position, so a wrong count has to stop the test here. The order is
  // .hidden.msg, 1.msg, 10.Msg, 2.MSG, Sub.msg.
  ASSERT_EQ(found.size(), 5u);
  EXPECT_EQ(found[0].attributes, platform::kAttrHidden | platform::kAttrArchive);
  EXPECT_EQ(found[1].size, 1);
  EXPECT_EQ(found[1].attributes, platform::kAttrArchive);
  EXPECT_EQ(found[2].size, 3);
  // 2024-03-15: (44 << 9) | (3 << 5) | 15; 13:45:31: (13 << 11) | (45 << 5) | 15
  EXPECT_EQ(found[2].dosTime, (0x586Fu << 16) | 0x6DAFu);
  EXPECT_EQ(found[3].attributes, platform::kAttrReadOnly | platform::kAttrArchive);
  EXPECT_EQ(found[4].name, "Sub.msg");
  // The comparison is exact: a folder carries the directory bit alone, without the archive bit
  // that the files above have.
  EXPECT_EQ(found[4].attributes, platform::kAttrDirectory);
}

// The file must exist as soon as the call returns, since that is what reserves its name. The
// returned handle is already open for writing, and closing it leaves the file in place.
TEST(DosTempFile, EachCallCreatesADifferentFileThatExists) {
  DriveBoard board;
  MakeDirs(board.OnC("jam"));
  std::set<std::string> names;
  for (int i = 0; i < 2; ++i) {
    std::string name;
    Handle handle = platform::kNoHandle;
    ASSERT_EQ(platform::CreateTempFile("C:\\JAM", name, handle), de::kOk);
    // rfind with position 0 can only match at the start, so this tests that the name begins with
    // the folder exactly as the caller wrote it.
    ASSERT_EQ(name.rfind("C:\\JAM\\", 0), 0u) << name;
    std::string host;
    ASSERT_EQ(platform::ResolveName(name, host), de::kOk);
    EXPECT_TRUE(Exists(host));
    struct stat info {};
    ASSERT_EQ(::stat(host.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);  // the caller's alone
    std::uint32_t done = 0;
    ASSERT_EQ(platform::WriteFile(handle, "spill", 5, done), de::kOk);
    ASSERT_EQ(platform::CloseFile(handle), de::kOk);
    EXPECT_EQ(ReadBytes(host), (Bytes{'s', 'p', 'i', 'l', 'l'}));
    names.insert(name);
  }
  // A set drops duplicates, so two members mean that the two names differed.
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(ListDir(board.OnC("jam")).size(), 2u);
}

// The returned name keeps the caller's form of the folder. A separator is added when a host folder
// lacks one, but "C:" stays as it is, so its directory part is "C:" again.
TEST(DosTempFile, NameFollowsTheFolderTextAndMissingFolderIs3) {
  DriveBoard board;
  std::string name;
  Handle handle = platform::kNoHandle;
  ASSERT_EQ(platform::CreateTempFile(board.OnC(""), name, handle), de::kOk);  // ends in '/'
  EXPECT_EQ(platform::DirectoryPart(name), board.OnC(""));
  platform::CloseFile(handle);
  ASSERT_EQ(platform::CreateTempFile(board.dir() / "c", name, handle), de::kOk);
  EXPECT_EQ(platform::DirectoryPart(name), board.OnC(""));
  platform::CloseFile(handle);
  ASSERT_EQ(platform::CreateTempFile("C:", name, handle), de::kOk);
  EXPECT_EQ(platform::DirectoryPart(name), "C:");
  platform::CloseFile(handle);
  // All three spellings lead to the same folder, so the three files are found together there.
  EXPECT_EQ(ListDir(board.OnC("")).size(), 3u);

  // The name still holds the previous result at this point, so the checks below show that a
  // failure resets both outputs.
  EXPECT_EQ(platform::CreateTempFile("C:\\NONE", name, handle), de::kPathNotFound);
  EXPECT_TRUE(name.empty());
  EXPECT_EQ(handle, platform::kNoHandle);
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
  // Matches *.msg but is neither a regular file nor a folder, so both searches must pass over it.
  ASSERT_EQ(::mkfifo(board.OnC("mail/5.msg").c_str(), 0666), 0);
  // Relative link targets resolve from the folder holding the link, so 6.msg leads to mail/1.msg
  // and is listed under its own name. The next two links match the pattern as well, but one leads
  // nowhere and the other to a folder.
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
    // The old element must be gone afterwards, also when the search fails, because the failing
    // rows expect an empty list.
    std::vector<std::string> names{"stale"};
    EXPECT_EQ(platform::FindFileNames(c.pattern, names), c.error) << c.pattern;
    // Sorted here so the test doesn't depend on the order of the names-only search. The full
    // search below is compared in the order it returns.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, c.names) << c.pattern;
    std::vector<platform::DirEntry> full;
    // This is the mask under which both searches agree: the read-only 3.Msg is included, the
    // hidden .4.msg and the folder are not.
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
  // Each round adds exactly one lasting file: 30 rounds rename their temporary file, and the 10
  // rounds divisible by 4 keep the twin and delete the temporary one. That gives the 40 files
  // counted at the end.
  for (int n = 1; n <= 40; ++n) {
    std::string temp;
    platform::Handle handle = platform::kNoHandle;
    ASSERT_EQ(platform::CreateTempFile(folder, temp, handle), de::kOk);
    platform::CloseFile(handle);
    const std::string name = std::to_string(n) + ".msg";
    if (n % 4 == 0) {
      // Alternates two spellings: round 4 makes 4.mSg and round 8 makes 8.MSG, each differing from
      // the wanted n.msg only in case.
      const std::string twin = std::to_string(n) + (n % 8 == 0 ? ".MSG" : ".mSg");
      WriteText(board.OnC("area/" + twin), "theirs");
      EXPECT_EQ(platform::RenameExactFile(temp, folder + "/" + name), de::kAccessDenied) << name;
      EXPECT_EQ(ReadBytes(board.OnC("area/" + twin)).size(), 6u);
      EXPECT_FALSE(Exists(board.OnC("area/" + name)));
      // A refused rename leaves the source where it was, so deleting it must succeed, and the
      // final count needs it gone.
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
  // The source is found although its case differs on disk, while the target gets the spelling
  // passed in, 2.msg.
  EXPECT_EQ(platform::RenameExactFile("C:\\AREA\\NEW.TMP", "C:\\AREA\\2.msg"), de::kOk) << "folder in another case";
  EXPECT_TRUE(Exists(board.OnC("area/2.msg")));
  EXPECT_EQ(platform::RenameExactFile(board.OnC("area/none.tmp"), board.OnC("area/3.msg")), de::kFileNotFound);
  EXPECT_EQ(platform::RenameExactFile(board.OnC("area/2.msg"), board.OnC("none/3.msg")), de::kPathNotFound);
  EXPECT_EQ(platform::RenameExactFile(board.OnC("area/2.msg"), board.OnC("area/1.msg")), de::kAccessDenied);
  // The three failed renames moved and replaced nothing.
  EXPECT_EQ(ListDir(board.OnC("area")), (std::vector<std::string>{"1.msg", "2.msg"}));
}

// Several errno values share one DOS code, for example ENOSPC and EDQUOT, so the mapping can't be
// turned back. Zero maps to kOk.
TEST(ErrnoToDos, Table) {
  struct Case {
    int errnoValue;
    platform::DosError dos;
  };
  const Case cases[] = {
      {0, de::kOk},
      {ENOENT, de::kFileNotFound},
      {ENOTDIR, de::kPathNotFound},
      {ENAMETOOLONG, de::kPathNotFound},
      {EMFILE, de::kTooManyOpenFiles},
      {ENFILE, de::kTooManyOpenFiles},
      {EACCES, de::kAccessDenied},
      {EPERM, de::kAccessDenied},
      {EISDIR, de::kAccessDenied},
      {ENOTEMPTY, de::kAccessDenied},
      {EBADF, de::kInvalidHandle},
      {ENOMEM, de::kNotEnoughMemory},
      {EXDEV, de::kNotSameDevice},
      {EAGAIN, de::kLockViolation},
      {EEXIST, de::kFileExists},
      {EINVAL, de::kInvalidParameter},
      {EIO, de::kDiskRead},
      {ENOSPC, de::kDiskWrite},
      {EDQUOT, de::kDiskWrite},
      {EROFS, de::kWriteProtected},
      {ENODEV, 152},
      {EPROTO, de::kHardwareFailure},
  };
  for (const Case& c : cases) EXPECT_EQ(platform::ErrnoToDos(c.errnoValue), c.dos) << c.errnoValue;
}

// Faults and the operation count belong to the platform layer, not to the board, so they outlive a
// test. Clearing in SetUp happens after the board is built, which starts the count at zero for the
// test body; clearing in TearDown keeps a pending fault from reaching a later test.
class FaultHook : public ::testing::Test {
 protected:
  void SetUp() override { platform::ClearFaults(); }
  void TearDown() override { platform::ClearFaults(); }
  DriveBoard board;
};

TEST_F(FaultHook, NthOperationFailsAndDoesNothing) {
  // The number counts operations from this call on, so the create passes and the first write
  // fails.
  platform::InjectFault(2, de::kDiskWrite);
  Handle handle = platform::kNoHandle;
  ASSERT_EQ(platform::CreateFile("C:\\A.NUM", handle), de::kOk);  // 1
  // A value other than zero, to show that the failed write sets the count itself.
  std::uint32_t done = 7;
  EXPECT_EQ(platform::WriteFile(handle, "1234", 4, done), de::kDiskWrite);  // 2
  EXPECT_EQ(done, 0u);
  EXPECT_EQ(platform::WriteFile(handle, "5678", 4, done), de::kOk);  // 3
  EXPECT_EQ(platform::CloseFile(handle), de::kOk);                   // 4
  EXPECT_EQ(platform::FileOperationCount(), 4u);
  // Only the second write is in the file, and from its start: the failed one neither stored bytes
  // nor moved the position.
  EXPECT_EQ(ReadBytes(board.OnC("A.NUM")), (Bytes{'5', '6', '7', '8'}));

  // Four operations have already run, yet 1 means the very next one.
  platform::InjectFault(1, de::kAccessDenied);
  EXPECT_EQ(platform::CreateFile("C:\\B.NUM", handle), de::kAccessDenied);
  EXPECT_EQ(handle, platform::kNoHandle);
  EXPECT_FALSE(Exists(board.OnC("B.NUM")));
  platform::InjectFault(1, de::kPathNotFound);
  // The function returns only a bool, so an injected error appears as false. The same call then
  // succeeds, because a fault is used up once it fires.
  EXPECT_FALSE(platform::DirectoryExists("C:\\"));
  EXPECT_TRUE(platform::DirectoryExists("C:\\"));
}

// Faults can wait side by side, each with its own number: the first search takes fault 1, the
// second runs normally on an empty drive, and the third operation takes the other.
TEST_F(FaultHook, SeveralFaultsAndClearing) {
  platform::InjectFault(1, de::kAccessDenied);
  platform::InjectFault(3, de::kLockViolation);
  platform::InjectFault(0, de::kDiskRead);  // nothing: there is no 0th operation
  std::vector<platform::DirEntry> found;
  EXPECT_EQ(platform::FindFiles("C:\\*.*", 0x3F, found), de::kAccessDenied);
  EXPECT_EQ(platform::FindFiles("C:\\*.*", 0x3F, found), de::kNoMoreFiles);
  std::uint8_t attributes = 0;
  EXPECT_EQ(platform::GetAttributes("C:\\", attributes), de::kLockViolation);
  EXPECT_EQ(platform::GetAttributes("C:\\", attributes), de::kOk);

  platform::InjectFault(1, de::kDiskRead);
  platform::ClearFaults();
  EXPECT_EQ(platform::FileOperationCount(), 0u);
  EXPECT_EQ(platform::GetAttributes("C:\\", attributes), de::kOk);
  // Name helpers are no file operations.
  std::string host;
  platform::ResolveName("C:\\X", host);
  platform::FileNamePart("C:\\X");
  // The one operation counted is the GetAttributes call made after clearing.
  EXPECT_EQ(platform::FileOperationCount(), 1u);
}

}  // namespace
