// The folder as a base: which names are messages, the number table and
// moving over it, the base path, and the "LastRead" words.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "fido_test_base.h"

namespace {

using namespace fidotest;
using msgbase::FidoBase;
using test_helpers::ListDir;
using test_helpers::ReadBytes;
using test_helpers::TempDir;
using test_helpers::WriteBytes;

// Each file carries its own name as subject, so a test can tell from GetSubject() alone which file
// was opened.
void Touch(const TempDir& dir, std::initializer_list<const char*> names) {
  for (const char* name : names) WriteBytes(dir / name, MessageFile({.subject = name}));
}

TEST(FidoBaseTable, NumbersComeFromTheNamesFound) {
  struct Case {
    std::vector<const char*> names;
    std::int32_t highest, count;
  };
  // A name counts when it is digits only, gives 1 to 65535 and ends in .MSG in either case, with
  // leading zeros allowed ("0017.MSG" is 17). The sixth row holds the near misses: 0 and 65536
  // just outside the range, signs, a letter among the digits, another extension and none.
  const Case cases[] = {
      {{"1.MSG", "2.MSG", "250.MSG"}, 250, 3},
      {{"1.MSG", "2.MSG", "3.MSG", "4.MSG", "5.MSG"}, 5, 5},  // all in the first byte of the table
      {{"7.msg"}, 7, 1},
      {{"0017.MSG"}, 17, 1},
      {{"40000.MSG", "65535.Msg"}, 65535, 2},
      {{"0.MSG", "65536.MSG", "README.MSG", "12A.MSG", "-3.MSG", "+4.MSG", "1.TXT", "2", ".5.MSG"}, 0, 0},
      {{}, 0, 0},
  };
  for (const Case& c : cases) {
    TempDir dir;
    std::string names;
    for (const char* name : c.names) {
      WriteBytes(dir / name, MessageFile({}));
      names += std::string(name) + " ";
    }
    auto base = OpenFido(dir.path());
    EXPECT_EQ(base->GetHighestNumber(), c.highest) << names;
    EXPECT_EQ(base->CountActive(), c.count) << names;
    // The lowest number is 1 for every row, even for the empty folder and for the one that starts
    // at 40000, so it is no lookup of the first message found.
    EXPECT_EQ(base->GetLowestNumber(), 1);
  }
}

// The highest member of the table, found by walking down from past the top.
std::int32_t HighestByWalk(FidoBase& base) {
  // The caller's place is put back before returning, so the check can sit in the middle of a
  // series of removals. With an empty table GoPrevious finds nothing and the number is 0, which is
  // also what GetHighestNumber() gives then.
  const std::int32_t place = base.GetPlace();
  base.SetPlace(msgbase::fido::kHighestNumber + 1);
  base.GoPrevious();
  const std::int32_t highest = base.GetNumber();
  base.SetPlace(place);
  return highest;
}

// Removing the highest message lowers the highest number to the next one
// below, however far down it lies; removing another leaves it. A save then
// takes the number after it.
TEST(FidoBaseTable, TheHighestNumberFollowsEveryRemoval) {
  struct Case {
    std::vector<const char*> names;
    std::vector<std::int32_t> removed, highestAfter;
  };
  // The first row traced: without 5 the highest is 4, without 4 it is 3, taking 2 leaves 3, taking
  // 3 drops to 1 because 2 has already gone, and taking 1 leaves 0.
  const Case cases[] = {
      {{"1.MSG", "2.MSG", "3.MSG", "4.MSG", "5.MSG"}, {5, 4, 2, 3, 1}, {4, 3, 3, 1, 0}},
      {{"3.MSG", "9.MSG", "17.MSG", "40000.MSG"}, {40000, 17, 9}, {17, 9, 3}},  // other bytes, a far gap
      {{"7.MSG", "8.MSG", "63.MSG", "64.MSG", "65535.MSG"}, {65535, 64, 63, 8}, {64, 63, 8, 7}},  // byte and word edges
      {{"2.MSG", "5.MSG"}, {2}, {5}},
  };
  for (const Case& c : cases) {
    TempDir dir;
    for (const char* name : c.names) WriteBytes(dir / name, MessageFile({}));
    auto base = OpenFido(dir.path());
    for (std::size_t i = 0; i < c.removed.size(); ++i) {
      SCOPED_TRACE(testing::Message() << c.names.front() << ".. removing " << c.removed[i]);
      base->GoToNumber(c.removed[i]);
      // GoToNumber lands on the next message above when the number is absent, so without this
      // check the wrong file could be removed.
      ASSERT_EQ(base->GetNumber(), c.removed[i]);
      base->RemoveMessage();
      ASSERT_EQ(base->LastStatus(), 0);
      EXPECT_EQ(base->GetHighestNumber(), c.highestAfter[i]);
      EXPECT_EQ(base->GetHighestNumber(), HighestByWalk(*base));
      // A second object lists the folder afresh, which shows that the file itself went and not
      // just its entry in the table.
      EXPECT_EQ(OpenFido(dir.path())->GetHighestNumber(), c.highestAfter[i]) << "as the folder says";
    }
    // The new number is one above what is left and not above what once was: the second row ends
    // with 3 and the save takes 4, the first ends empty and takes 1. Gaps are not filled either,
    // as the last row has 2 free but takes 6.
    ASSERT_EQ(SaveSimple(*base, "A", "B", "next", "x\r"), 0);
    EXPECT_EQ(base->GetNumber(), c.highestAfter.back() + 1);
    EXPECT_EQ(base->GetHighestNumber(), c.highestAfter.back() + 1);
  }
}

TEST(FidoBaseTable, FoldersAreNoMessages) {
  TempDir dir;
  Touch(dir, {"3.MSG"});
  // The name would count as message 9, so being a folder is all that keeps it out of the table.
  std::filesystem::create_directory(dir / "9.MSG");
  auto base = OpenFido(dir.path());
  EXPECT_EQ(base->GetHighestNumber(), 3);
}

TEST(FidoBaseTable, MovesOverTheTableBothWays) {
  TempDir dir;
  Touch(dir, {"1.MSG", "2.MSG", "250.MSG", "9000.MSG"});
  auto base = OpenFido(dir.path());
  base->GoToNumber(3);
  EXPECT_EQ(base->GetNumber(), 250);
  base->GoNext();
  EXPECT_EQ(base->GetNumber(), 9000);
  // 9000 is the last member, so this step leaves the table and no message is current.
  base->GoNext();
  EXPECT_FALSE(base->OnMessage());
  base->GoToNumber(9000);
  base->GoPrevious();
  EXPECT_EQ(base->GetNumber(), 250);
  base->GoPrevious();
  EXPECT_EQ(base->GetNumber(), 2);
  EXPECT_EQ(base->GetPlace(), 2);
  // From 2 the first step reaches 1 and the second goes before the first message.
  base->GoPrevious();
  base->GoPrevious();
  EXPECT_FALSE(base->OnMessage());
  base->SetPlace(250);
  base->ReadHeader();
  EXPECT_EQ(base->GetSubject(), "250.MSG");
  // -5 and 0 land on message 1, the first at or above them; 70000 and the largest 32-bit value
  // have nothing above them, so the number is 0.
  for (std::int32_t far : {-5, 0, 70000, 2147483647}) {
    base->GoToNumber(far);
    EXPECT_EQ(base->GetNumber(), far <= 1 ? 1 : 0) << far;
  }
  EXPECT_EQ(LiveNumbers(*base), (std::vector<std::int32_t>{1, 2, 250, 9000}));
}

TEST(FidoBaseTable, ANameWithLeadingZerosIsReadMarkedAndRemovedAsThatFile) {
  TempDir dir;
  WriteBytes(dir / "0017.MSG", MessageFile({.subject = "padded", .body = "text\r"}));
  auto base = OpenFido(dir.path());
  base->GoToNumber(1);
  // The number is 17 but the file is "0017.MSG". Reading, marking and removing must go by the name
  // that was found, since one rebuilt from the number would be "17.MSG".
  ASSERT_EQ(base->GetNumber(), 17);
  base->ReadHeader();
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(base->GetSubject(), "padded");
  EXPECT_FALSE(base->HasDeleted());
  base->MarkReceived(true);
  base->UpdateHeader();
  EXPECT_EQ(base->LastStatus(), 0);
  // Byte 186 of the header holds the attribute bit that MarkReceived sets, 0x04; it reaches the
  // file through UpdateHeader.
  EXPECT_EQ(ReadBytes(dir / "0017.MSG")[186], 0x04);
  EXPECT_EQ(ListDir(dir.path()), (std::vector<std::string>{"0017.MSG"})) << "no 17.MSG made";
  base->RemoveMessage();
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_TRUE(ListDir(dir.path()).empty());
  // The removed message stays current and answers as deleted until the next move, which then finds
  // nothing because it was the only one.
  EXPECT_TRUE(base->HasDeleted());
  base->GoToNumber(1);
  EXPECT_FALSE(base->OnMessage());
}

// Whatever order the folder lists them in, the first name in byte order
// stands for the number.
TEST(FidoBaseTable, OfSeveralNamesForANumberTheFirstInByteOrderIsRead) {
  // In byte order '0' comes before '1' and 'M' before 'm', so "0017.msg" wins the first two sets
  // and "17.MSG" the third. The third set needs a file system that tells upper from lower case, or
  // its two names would be one file.
  const std::vector<std::vector<const char*>> sets = {
      {"17.msg", "017.MSG", "0017.msg"}, {"0017.msg", "17.msg"}, {"17.MSG", "17.msg"}, {"17.msg"}};
  for (const auto& names : sets) {
    TempDir dir;
    for (const char* name : names) WriteBytes(dir / name, MessageFile({.subject = name}));
    std::vector<std::string> sorted(names.begin(), names.end());
    std::sort(sorted.begin(), sorted.end());
    auto base = OpenFido(dir.path());
    // Several files for one number are one message in the count.
    EXPECT_EQ(base->CountActive(), 1);
    base->GoToNumber(17);
    base->ReadHeader();
    EXPECT_EQ(base->GetSubject(), sorted.front());
    EXPECT_EQ(base->FileOf(17), dir.path() + "/" + sorted.front());
  }
}

TEST(FidoBaseTable, TheFolderMustExistAndCanBeMade) {
  TempDir dir;
  FidoBase base;
  // Neither the folder nor its parents exist yet, so CreateBase has three levels to make.
  base.SetBasePath(dir / "a/b/area");
  EXPECT_FALSE(base.BaseExists());
  EXPECT_EQ(base.OpenBase(), FidoBase::kFolderMissing);
  EXPECT_EQ(base.GetHighestNumber(), 0);
  EXPECT_EQ(base.CreateBase(100, 30), 0);
  EXPECT_TRUE(base.BaseExists());
  EXPECT_EQ(base.OpenBase(), 0);
  EXPECT_EQ(base.GetHighestNumber(), 0);
  EXPECT_EQ(base.CloseBase(), 0);
  EXPECT_FALSE(base.LockBase());
  EXPECT_FALSE(base.UnlockBase());

  // A plain file stands where a parent folder is needed, so the folder cannot be made and the
  // create answers 1.
  WriteBytes(dir / "file", {});
  FidoBase blocked;
  blocked.SetBasePath(dir / "file/area");
  EXPECT_EQ(blocked.CreateBase(0, 0), 1);
}

TEST(FidoBaseTable, AnOpenThatCouldNotListTheFolderFailsRatherThanAnswerAnEmptyTable) {
  TempDir dir;
  Touch(dir, {"1.MSG", "2.MSG", "9.MSG"});
  // Each round fails one later file operation of the open. The loop ends at the first nth that the
  // open never reaches, so it needs no count of the operations known beforehand.
  for (unsigned nth = 1;; ++nth) {
    FidoBase base;
    base.SetBasePath(dir.path());
    platform::ClearFaults();
    platform::InjectFault(nth, platform::dos_error::kAccessDenied);
    const std::uint16_t status = base.OpenBase();
    // The count is read before ClearFaults, which sets it back to zero.
    const bool faulted = platform::FileOperationCount() >= nth;
    platform::ClearFaults();
    if (!faulted) break;
    // An open may get over a fault and still succeed, but then the table must be complete; a
    // success with fewer than three messages is what this test rules out.
    if (status == 0) {
      EXPECT_EQ(base.GetHighestNumber(), 9) << "fault at operation " << nth;
      EXPECT_EQ(base.CountActive(), 3) << "fault at operation " << nth;
    }
  }
}

TEST(FidoBaseTable, TheBasePathKeeps255CharactersAndEndsWithASeparator) {
  FidoBase base;
  // The 303 characters are cut to 255, which is "C:\" and 252 of the letters, and the separator is
  // added after that. The next two paths show that it is the kind the path already uses, and that
  // one already at the end is not doubled.
  base.SetBasePath("C:\\" + std::string(300, 'D'));
  EXPECT_EQ(base.BasePath(), "C:\\" + std::string(252, 'D') + "\\");
  base.SetBasePath("/srv/fido/net");
  EXPECT_EQ(base.BasePath(), "/srv/fido/net/");
  base.SetBasePath("C:\\FD\\MAIL\\");
  EXPECT_EQ(base.BasePath(), "C:\\FD\\MAIL\\");
}

TEST(FidoLastRead, ReadsAndExtendsTheWordsOfTheUsers) {
  TempDir dir;
  // Each user has a 16-bit word, low byte first, at twice the user's number: user 1 is at offset
  // 2, where 34 12 reads as 0x1234.
  WriteBytes(dir / "LastRead", {0x01, 0x00, 0x34, 0x12, 0xFF, 0xFF});
  auto base = OpenFido(dir.path());
  EXPECT_EQ(base->LoadLastRead(0), 1);
  EXPECT_EQ(base->LoadLastRead(1), 0x1234);
  EXPECT_EQ(base->LoadLastRead(2), 65535) << "zero-extended";
  // User 3 would start at offset 6, the end of the file, and a word that is not there reads as 0.
  EXPECT_EQ(base->LoadLastRead(3), 0);
  // User 5 goes to offset 10, so the words of users 3 and 4 are filled with zeros. Only the low 16
  // bits are kept: 0x10002 is stored as 2.
  base->StoreLastRead(5, 0x10002);
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(ReadBytes(dir / "LastRead"), (Bytes{0x01, 0x00, 0x34, 0x12, 0xFF, 0xFF, 0, 0, 0, 0, 0x02, 0x00}));
  base->StoreLastRead(1, 7);
  EXPECT_EQ(ReadBytes(dir / "LastRead"), (Bytes{0x01, 0x00, 0x07, 0x00, 0xFF, 0xFF, 0, 0, 0, 0, 0x02, 0x00}));
}

TEST(FidoLastRead, ANegativeUserIsRefusedAndAFarOneCostsNoOverflow) {
  TempDir dir;
  WriteBytes(dir / "LastRead", {0x05, 0x00});
  auto base = OpenFido(dir.path());
  base->StoreLastRead(-1, 9);
  EXPECT_NE(base->LastStatus(), 0);
  EXPECT_EQ(base->LoadLastRead(-1), 0);
  EXPECT_NE(base->LastStatus(), 0);
  EXPECT_EQ(ReadBytes(dir / "LastRead"), (Bytes{0x05, 0x00}));
  // Twice this user number is 4294967294, which in signed 32-bit arithmetic would turn into -2.
  // The user merely lies past the end, so the answer is 0 with status 0, unlike the negative user,
  // who is an error.
  EXPECT_EQ(base->LoadLastRead(2147483647), 0) << "an offset past 4 GB is no wrap to a small one";
  EXPECT_EQ(base->LastStatus(), 0);

  TempDir empty;
  auto fresh = OpenFido(empty.path());
  EXPECT_EQ(fresh->LoadLastRead(0), 0);
  EXPECT_FALSE(test_helpers::Exists(empty / "LastRead")) << "reading makes no file";
}

}  // namespace

namespace {

// GoToNumber(n) lands on the first message whose number is n or more; a
// walk that ran off the end is after the last message, and GoPrevious
// from there finds it.
TEST(FidoBaseTable, GoToNumberLandsAtOrAboveAndGoPreviousFromPastTheEndFindsTheLast) {
  TempDir dir;
  Touch(dir, {"2.MSG", "5.MSG", "9.MSG"});
  auto base = OpenFido(dir.path());
  const std::pair<std::int32_t, std::int32_t> cases[] = {{-5, 2}, {0, 2}, {1, 2},  {2, 2},
                                                         {3, 5},  {9, 9}, {10, 0}, {70000, 0}};
  for (const auto& [n, lands] : cases) {
    base->GoToNumber(n);
    EXPECT_EQ(base->GetNumber(), lands) << n;
    EXPECT_EQ(base->OnMessage(), lands != 0) << n;
    base->GoPrevious();
    // The expected value is the message below the landing point: n = 3 lands on 5 and steps back
    // to 2, n = 10 lands past the end and steps back to 9, and n up to 2 lands on the first, with
    // 0 before it.
    EXPECT_EQ(base->GetNumber(), n <= 2 ? 0 : n <= 5 ? 2 : n <= 9 ? 5 : 9) << "before " << n;
  }
  base->GoToNumber(9);
  base->GoNext();
  ASSERT_FALSE(base->OnMessage());
  base->GoPrevious();
  EXPECT_EQ(base->GetNumber(), 9) << "a walk off the end steps back onto the last";
  base->GoToNumber(2);
  base->GoPrevious();
  // A second step from before the first message must not come round to the last one.
  base->GoPrevious();
  EXPECT_FALSE(base->OnMessage()) << "before the first stays before it";
}

// Opening, walking, reading every field and line, searching and the
// last-read words leave every byte and every file of the folder alone.
TEST(FidoBaseTable, OpeningAndReadingChangeNoByteOrFileOfTheFolder) {
  TempDir dir;
  test_helpers::CopyTree(test_helpers::FixturesDir() + "/crashmail/testmsg", dir / "area");
  const std::string folder = dir / "area";
  WriteBytes(folder + "/LastRead", Bytes{7, 0, 9, 0});
  // The write times are kept beside the bytes, so a file rewritten with the same content shows up
  // too, and the names as keys reveal a file added or gone.
  auto snapshot = [&] {
    std::map<std::string, std::pair<Bytes, std::filesystem::file_time_type>> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
      files[entry.path().filename().string()] = {ReadBytes(entry.path()), entry.last_write_time()};
    }
    return files;
  };
  const auto before = snapshot();
  {
    // The inner block destroys the base before the second snapshot, so a write made on closing or
    // destruction would be seen as well.
    auto base = OpenFido(folder);
    for (base->GoToNumber(1); base->OnMessage(); base->GoNext()) {
      base->ReadHeader();
      base->GetFromName();
      base->GetSubject();
      base->HasPrivate();
      base->HasDeleted();
      msgbase::NodeAddress address;
      base->GetFromAddress(address);
      base->BeginText();
      while (!base->TextEnded()) base->NextLine(79);
      // No attribute was changed since ReadHeader, so this call must write nothing; even an
      // identical write would move the file time.
      base->UpdateHeader();
    }
    base->FirstAddressedTo("All", "");
    EXPECT_EQ(base->LoadLastRead(1), 9);
    EXPECT_EQ(base->CloseBase(), 0);
  }
  EXPECT_EQ(snapshot(), before);
}

}  // namespace
