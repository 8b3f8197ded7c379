// The base level: the board and folder of a path, creating an empty base,
// partial bases, last-read records, counts, and the two lock bytes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "helpers/child_process.h"
#include "hudson_test_base.h"

namespace {

using namespace hudsontest;
using msgbase::HudsonBase;
using msgbase::HudsonModuleSettings;
using test_helpers::Exists;
using test_helpers::ListDir;
using test_helpers::ReadBytes;
using test_helpers::TempDir;
using test_helpers::WriteBytes;
namespace hudson = msgbase::hudson;

// The names stand in the order in which ListDir gives them, since whole listings are compared with
// this one.
const std::vector<std::string> kFiveFiles = {"MSGHDR.BBS", "MSGIDX.BBS", "MSGINFO.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"};

TEST(HudsonBase, OpenMakesAnEmptyBaseWhereNoneOfTheFilesIs) {
  TempDir dir;
  // Neither of the two folder levels exists yet, so the open has to make both before it can make
  // the files.
  const std::string folder = dir / "new/deeper";
  HudsonBase base;
  base.SetBasePath(PathOf(1, folder));
  EXPECT_FALSE(base.BaseExists());
  ASSERT_EQ(base.OpenBase(), 0);
  EXPECT_EQ(ListDir(folder), kFiveFiles) << "named as a new base names them";
  // An empty base has lowest number 1 and highest 0, so a lowest above the highest means that
  // there are no messages.
  EXPECT_EQ(ReadBytes(folder + "/MSGINFO.BBS"), InfoRecord(1, 0, 0));
  for (const char* name : {"MSGHDR.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGTXT.BBS"}) {
    EXPECT_TRUE(ReadBytes(folder + "/" + name).empty()) << name;
  }
  EXPECT_EQ(base.GetHighestNumber(), 0);
  EXPECT_EQ(base.GetLowestNumber(), 1);
  EXPECT_TRUE(base.BaseExists());
  EXPECT_EQ(base.OpenBase(), 0) << "already open";
  EXPECT_EQ(base.CloseBase(), 0);
  EXPECT_EQ(base.CloseBase(), 0);
  ASSERT_EQ(base.OpenBase(), 0) << "opened again after a close";
  EXPECT_EQ(SaveSimple(base, "A", "B", "s", "x"), 0);
}

// Each case leaves the base partial or inconsistent; a fresh copy each time.
TEST(HudsonBase, APartialOrInconsistentBaseAnswers5000AndStillExists) {
  // Two messages make two 3-byte index records, two 36-byte name entries and two 187-byte headers.
  // The cases below cut or stretch one file so that its record count no longer agrees with the
  // others, or miss the 406 bytes of the info record by one.
  BaseBuilder b;
  b.Add(1, "A", "one", "x\r");
  b.Add(1, "B", "two", "y\r");
  const Files good = b.Done();
  struct Case {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; the folder comes in
    // as the argument.
    void (*spoil)(const std::string& folder);
  };
  const Case cases[] = {
      {"no MSGINFO.BBS", [](const std::string& f) { std::filesystem::remove(f + "/MSGINFO.BBS"); }},
      {"no MSGHDR.BBS", [](const std::string& f) { std::filesystem::remove(f + "/MSGHDR.BBS"); }},
      {"no MSGTXT.BBS", [](const std::string& f) { std::filesystem::remove(f + "/MSGTXT.BBS"); }},
      {"no MSGIDX.BBS", [](const std::string& f) { std::filesystem::remove(f + "/MSGIDX.BBS"); }},
      {"no MSGTOIDX.BBS", [](const std::string& f) { std::filesystem::remove(f + "/MSGTOIDX.BBS"); }},
      {"info of 405 bytes", [](const std::string& f) { std::filesystem::resize_file(f + "/MSGINFO.BBS", 405); }},
      {"info of 407 bytes", [](const std::string& f) { std::filesystem::resize_file(f + "/MSGINFO.BBS", 407); }},
      {"an index record fewer", [](const std::string& f) { std::filesystem::resize_file(f + "/MSGIDX.BBS", 3); }},
      {"a name entry more", [](const std::string& f) { std::filesystem::resize_file(f + "/MSGTOIDX.BBS", 3 * 36); }},
      {"a header fewer", [](const std::string& f) { std::filesystem::resize_file(f + "/MSGHDR.BBS", 187); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir;
    WriteBase(dir.path(), good);
    c.spoil(dir.path());
    const auto before = ListDir(dir.path());
    HudsonBase base;
    base.SetBasePath(PathOf(1, dir.path()));
    // A damaged base must be told apart from an absent one. It still exists, so neither OpenBase
    // nor CreateBase may put an empty base in its place.
    EXPECT_EQ(base.CheckFiles(), 2);
    EXPECT_TRUE(base.BaseExists());
    EXPECT_EQ(base.OpenBase(), hudson::kBaseInconsistent);
    EXPECT_EQ(base.CreateBase(0, 0), msgbase::status::kBaseHoldsMessages) << "messages are never written over";
    EXPECT_EQ(ListDir(dir.path()), before) << "nothing is made or removed";
    EXPECT_EQ(base.GetHighestNumber(), 0);
    base.GoToNumber(1);
    EXPECT_FALSE(base.OnMessage());
  }
  TempDir dir;
  WriteBase(dir.path(), good);
  // The text file is cut only after the set was written whole, so its size is the one thing that
  // differs from a good base.
  std::filesystem::resize_file(dir / "MSGTXT.BBS", 10);
  EXPECT_EQ(OpenHudson(1, dir.path())->CheckFiles(), 0) << "the text file's size plays no part";
}

struct PathCase {
  std::string given;
  std::uint16_t board;
  std::string path;
};

TEST(HudsonBase, TheFirstThreeCharactersAreTheBoardAndTheRestTheFolder) {
  // The board text may be padded with blanks. A missing separator is added in the style of the
  // path, a backslash after "C:\RA\MSG" and a slash after "/srv/bbs/hudson", while an empty folder
  // stays empty.
  const PathCase cases[] = {
      {"012C:\\RA\\MSG\\", 12, "C:\\RA\\MSG\\"},
      {"  7C:\\RA\\MSG", 7, "C:\\RA\\MSG\\"},
      {"200/srv/bbs/hudson", 200, "/srv/bbs/hudson/"},
      {"001", 1, ""},
  };
  for (const PathCase& c : cases) {
    HudsonBase base;
    base.SetBasePath(c.given);
    EXPECT_EQ(base.Board(), c.board) << c.given;
    EXPECT_EQ(base.BasePath(), c.path) << c.given;
  }
}

// "7C:\RA\" reads as board text "7C:", which is no number: such a path
// names no base, and none is made where the rest of it points.
TEST(HudsonBase, ABoardTextThatIsNoNumberOpensNothingAndMakesNothing) {
  TempDir dir;
  const std::string inside = dir / "x";
  test_helpers::MakeDirs(inside);
  // With a one-digit board, two characters of the folder fall into the board text. For a folder
  // /tmp/x, "7/tmp/x/" would leave "mp/x/", a relative path, so the current folder is watched as
  // well.
  const auto current = ListDir(std::filesystem::current_path().string());
  for (const std::string& given : {"7" + inside + "/", "7" + dir.path(), std::string("7C:\\RA\\"), "ab1" + inside}) {
    HudsonBase base;
    base.SetBasePath(given);
    EXPECT_NE(base.OpenBase(), 0) << given;
    EXPECT_NE(base.CreateBase(0, 0), 0) << given;
  }
  EXPECT_TRUE(ListDir(inside).empty());
  EXPECT_EQ(ListDir(dir.path()), std::vector<std::string>{"x"});
  EXPECT_EQ(ListDir(std::filesystem::current_path().string()), current);
}

// "\" is how the configuration says there is no Hudson base.
TEST(HudsonBase, TheRootAloneIsNoBaseFolder) {
  for (const char* given : {"001\\", "001/"}) {
    HudsonBase base;
    base.SetBasePath(given);
    EXPECT_NE(base.OpenBase(), 0) << given;
    EXPECT_NE(base.CreateBase(0, 0), 0) << given;
  }
  // A root taken for a folder would put the files here, so their absence is checked as well as the
  // return values.
  EXPECT_FALSE(Exists("/MSGINFO.BBS"));
  EXPECT_FALSE(Exists("/MSGIDX.BBS"));
}

TEST(HudsonBase, AFolderOfUpTo255CharactersIsKept) {
  TempDir dir;
  std::string folder = dir.path();
  // The path grows by names of up to 40 characters until it has exactly 254. With 30 to go, a
  // separator and 29 letters are added. With only 1 to go, a separator would leave no room for a
  // name, so the last name gets one letter more.
  while (folder.size() < 254) {
    const std::size_t room = 254 - folder.size();
    folder += room == 1 ? std::string("e") : "/" + std::string(std::min<std::size_t>(40, room - 1), 'd');
  }
  ASSERT_EQ(folder.size(), 254u);
  auto base = OpenHudson(3, folder);  // 255 with its separator
  EXPECT_EQ(base->BasePath().size(), 255u);
  EXPECT_EQ(SaveSimple(*base, "A", "B", "deep", "x"), 0);
  EXPECT_TRUE(Exists(folder + "/MSGHDR.BBS"));
  HudsonBase longer;
  // 255 characters and the separator make 256, one beyond the limit. The open must fail and not
  // shorten the path.
  longer.SetBasePath(PathOf(3, folder + "e"));
  EXPECT_NE(longer.OpenBase(), 0) << "one more character is not cut to another folder";
}

TEST(HudsonBase, CreateBaseLeavesABaseWithMessagesAlone) {
  TempDir dir;
  auto base = OpenHudson(1, dir.path());
  ASSERT_EQ(SaveSimple(*base, "A", "B", "keep", "x"), 0);
  // The files are read before the refused call, so that the comparison shows headers and counters
  // unchanged and not merely an error returned.
  const Files before = ReadBase(dir.path());
  EXPECT_EQ(base->CreateBase(100, 100), msgbase::status::kBaseHoldsMessages);
  EXPECT_EQ(ReadBase(dir.path()).headers, before.headers);
  EXPECT_EQ(ReadBase(dir.path()).info, before.info);
  TempDir empty;
  HudsonBase fresh;
  fresh.SetBasePath(PathOf(1, empty.path()));
  EXPECT_EQ(fresh.CreateBase(0, 0), 0);
  EXPECT_EQ(ListDir(empty.path()), kFiveFiles);
}

TEST(HudsonBase, LastReadWordsLieAtUserTimes400PlusTheBoard) {
  TempDir dir;
  auto base = OpenHudson(7, dir.path());
  // 1200 bytes are three users of 400 bytes each, one 16-bit word per board. The mixed-case name
  // must be found as it stands and not be joined by a second file in another spelling.
  WriteBytes(dir / "LastRead.Bbs", Bytes(1200, 0xAB));
  EXPECT_EQ(base->LoadLastRead(2), 0xABAB);
  EXPECT_EQ(base->LoadLastRead(3), 0) << "the file holds users 0 to 2";
  base->StoreLastRead(3, 0x12345);
  Bytes expected(1200, 0xAB);
  expected.resize(1600, 0);
  // User 3 starts at 3 * 400 = 1200 and board 7 has the seventh word, at (7 - 1) * 2 = 12. Of
  // 0x12345 the low 16 bits 0x2345 remain, stored low byte first.
  expected[1200 + 12] = 0x45;
  expected[1200 + 13] = 0x23;
  EXPECT_EQ(ReadBytes(dir / "LastRead.Bbs"), expected) << "grown with zeros, the low 16 bits stored";
  EXPECT_EQ(base->LoadLastRead(3), 0x2345);
  HudsonBase::LastReadRecord record{};
  base->ReadLastReadRecord(3, record);
  EXPECT_EQ(record[12], 0x45);
  base->ReadLastReadRecord(9, record);
  EXPECT_EQ(record, HudsonBase::LastReadRecord{}) << "past the file: zeros";

  // The negative users would lie before the start of the file, and 6000000 * 400 = 2400000000 is
  // beyond a signed 32-bit offset. A store for them is dropped and a load answers 0.
  for (std::int32_t user : {-1, -400, 6000000, 0x7FFFFFFF}) {
    base->StoreLastRead(user, 5);
    EXPECT_EQ(base->LoadLastRead(user), 0) << user;
  }
  EXPECT_EQ(ReadBytes(dir / "LastRead.Bbs"), expected) << "no user outside the file's reach is stored";
}

TEST(HudsonBase, TheLastReadFolderSettingIsUsedWithItsSeparatorAdded) {
  TempDir dir, elsewhere;
  HudsonModuleSettings().lastReadDir = elsewhere.path();
  auto base = OpenHudson(2, dir.path());
  base->StoreLastRead(1, 9);
  EXPECT_EQ(base->LoadLastRead(1), 9);
  // The setting is shared by the whole process, so it is put back before the test ends; otherwise
  // later tests would look for their last-read file in a folder that is gone.
  HudsonModuleSettings() = {};
  Bytes expected(800, 0);
  // User 1 starts at 400 and board 2 has the second word, so the value lies at 402. User 0 in
  // front of it is filled with zeros, which makes 800 bytes.
  expected[400 + 2] = 9;
  EXPECT_EQ(ReadBytes(elsewhere / "LastRead.bbs"), expected);
  EXPECT_EQ(ListDir(dir.path()), kFiveFiles);
}

TEST(HudsonBase, CountsComeFromTheFileForTheBoardOnly) {
  TempDir dir;
  // The messages are numbered 1 to 6 in the order of adding, across all boards. Number 3 is the
  // deleted one, and boards 0 and 201 lie outside the valid range.
  BaseBuilder b;
  b.Add(1, "A", "one", "x\r");
  b.Add(2, "B", "two", "x\r");
  b.Add(2, "C", "three", "x\r", true);
  b.Add(2, "D", "four", "x\r");
  b.Add(0, "E", "five", "x\r");
  b.Add(201, "F", "six", "x\r");
  WriteBase(dir.path(), b.Done());
  auto one = OpenHudson(1, dir.path());
  auto two = OpenHudson(2, dir.path());
  EXPECT_EQ(one->CountActive(), 1);
  EXPECT_EQ(two->CountActive(), 2);
  EXPECT_EQ(OpenHudson(0, dir.path())->CountActive(), 0) << "board 0 is no board";
  // This count covers all boards but leaves out the deleted message: 5 of 6. The index records
  // below still include it.
  EXPECT_EQ(two->GetMessageCount(), 5);
  EXPECT_EQ(two->GetInfoLowNumber(), 1);
  EXPECT_EQ(two->CountIndexRecords(), 6);
  ASSERT_EQ(SaveSimple(*one, "G", "H", "seven", "x"), 0);
  EXPECT_EQ(two->CountActive(), 2);
  EXPECT_EQ(one->CountActive(), 2) << "what was saved since the open counts";
  // The table is indexed by board less one: the message just saved has number 7 on board 1, and 4
  // is the last on board 2. The messages of boards 0 and 201 have no entry.
  HudsonBase::BoardTable highs{};
  two->FindBoardHighs(highs);
  HudsonBase::BoardTable expected{};
  expected[0] = 7;
  expected[1] = 4;
  EXPECT_EQ(highs, expected);
  EXPECT_EQ(HudsonBase().CountIndexRecords(), 0) << "no path";
}

// What another program's lock of one byte of MSGINFO.BBS meets: 0 when it
// got the byte.
int ForeignLockOf(const std::string& info, off_t byte) {
  // The attempt runs in a child because fcntl locks belong to a process: the test's own process
  // would never conflict with itself, and closing its descriptor would even drop the locks the
  // base holds. A lock the child gets goes away when it exits.
  return test_helpers::ExitCodeOf(test_helpers::Spawn([&] {
    const int fd = open(info.c_str(), O_RDWR);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = byte;
    lock.l_len = 1;
    return fcntl(fd, F_SETLK, &lock) == 0 ? 0 : 1;
  }));
}

// Writers lock byte 406; other Hudson software on Linux locks byte 407.
TEST(HudsonBase, TheLockHoldsBytes406And407AndDoesNotNest) {
  TempDir dir;
  auto base = OpenHudson(1, dir.path());
  const std::string info = dir / "MSGINFO.BBS";
  EXPECT_EQ(ForeignLockOf(info, 406), 0);
  ASSERT_TRUE(base->LockBase());
  // A second lock by the same object succeeds but is not counted, so the single unlock below has
  // to free both bytes.
  ASSERT_TRUE(base->LockBase());
  EXPECT_EQ(ForeignLockOf(info, 406), 1);
  EXPECT_EQ(ForeignLockOf(info, 407), 1);
  // The info record takes bytes 0 to 405, so both locks lie just behind its end and do not bar
  // others from locking the record.
  EXPECT_EQ(ForeignLockOf(info, 405), 0) << "the record itself stays free";
  EXPECT_TRUE(base->UnlockBase());
  EXPECT_EQ(ForeignLockOf(info, 406), 0) << "one unlock releases a lock taken twice";
  EXPECT_EQ(ForeignLockOf(info, 407), 0);
  EXPECT_TRUE(base->UnlockBase()) << "nothing held: nothing to do";

  // A program holding only 407 keeps us out.
  int locked[2], release[2];
  // One pipe tells the parent that the lock is held, the other tells the child to let go. Without
  // them, the order of the two processes would be left to chance.
  ASSERT_EQ(pipe(locked), 0);
  ASSERT_EQ(pipe(release), 0);
  pid_t holder = fork();
  if (holder == 0) {
    const int fd = open(info.c_str(), O_RDWR);
    // The child takes byte 407 alone. The base must therefore honour that byte too and not be
    // content with 406, which is free.
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_start = 407;
    lock.l_len = 1;
    char go = fcntl(fd, F_SETLK, &lock) == 0 ? 'L' : 'F';
    if (write(locked[1], &go, 1) != 1) _exit(2);
    if (read(release[0], &go, 1) != 1) _exit(3);
    // Leaving through _exit keeps the child from running the rest of the test and the destructors
    // it copied from the parent. The exit also releases its lock.
    _exit(0);
  }
  char ready = 0;
  ASSERT_EQ(read(locked[0], &ready, 1), 1);
  ASSERT_EQ(ready, 'L');
  // A short retry policy lets the refused attempts give up soon. It is shared state, so it is
  // reset at the end of the test.
  support::SetRetryPolicy(3, 5);
  EXPECT_FALSE(base->LockBase());
  const Files before = ReadBase(dir.path());
  EXPECT_EQ(SaveSimple(*base, "A", "B", "blocked", "x"), msgbase::status::kLockedOut);
  EXPECT_EQ(ReadBase(dir.path()).headers, before.headers);
  char go = 'U';
  ASSERT_EQ(write(release[1], &go, 1), 1);
  int status = 0;
  // Waiting for the child's end makes sure that the system has dropped its lock before the base
  // tries again.
  waitpid(holder, &status, 0);
  EXPECT_TRUE(base->LockBase());
  EXPECT_TRUE(base->UnlockBase());
  support::ResetRetryPolicy();
  for (int fd : {locked[0], locked[1], release[0], release[1]}) close(fd);
}

// The counters are read again under the lock, so that what others saved
// since the open is counted on.
TEST(HudsonBase, LockingReadsTheCountersAgain) {
  TempDir dir;
  auto first = OpenHudson(1, dir.path());
  auto second = OpenHudson(1, dir.path());
  ASSERT_EQ(SaveSimple(*first, "A", "B", "one", "x"), 0);
  EXPECT_EQ(second->GetHighestNumber(), 0) << "the image of the open";
  // The second object still believes that the base is empty. Without reading the counters under
  // the lock, it would give number 1 a second time; so it gets 2.
  ASSERT_EQ(SaveSimple(*second, "A", "B", "two", "x"), 0);
  EXPECT_EQ(second->GetHighestNumber(), 2);
  // The record on disk must count both saves: lowest 1, highest 2, two messages in all and two on
  // board 1.
  EXPECT_EQ(ReadBytes(dir / "MSGINFO.BBS"), InfoRecord(1, 2, 2, {{1, 2}}));
}

}  // namespace
