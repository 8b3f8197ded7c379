// A failure at every file operation of a Fido change: what the object knows
// afterwards agrees with the folder, and nothing is left behind.
#include <gtest/gtest.h>

#include <filesystem>

#include "fido_test_base.h"
#include "helpers/fault_sweep.h"

namespace {

using namespace fidotest;
using msgbase::FidoBase;
using test_helpers::ListDir;
using test_helpers::ReadBytes;
using test_helpers::TempDir;
using test_helpers::WriteBytes;

struct Folder {
  // Members are destroyed in reverse order, so the base goes before the directory it works in.
  // Holding the directory by pointer lets a Folder be returned and moved while the directory
  // object stays where it is.
  std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
  std::unique_ptr<FidoBase> base;
};

Folder TwoMessages() {
  Folder f;
  WriteBytes(*f.dir / "1.MSG", MessageFile({.subject = "one", .body = "1\r"}));
  WriteBytes(*f.dir / "2.MSG", MessageFile({.subject = "two", .body = std::string(6000, 'z') + "\r"}));
  WriteBytes(*f.dir / "LastRead", {1, 0, 2, 0});
  f.base = OpenFido(f.dir->path());
  // Message 2 is made current so that a failed save can be shown to leave the position alone.
  f.base->GoToNumber(2);
  return f;
}

TEST(FidoFaults, AFailedSaveTakesNoNumberAndLeavesNoFile) {
  // The arguments are the builder of the folder, the change whose status is judged, and the check
  // that gets this status along with the fault.
  test_helpers::ForEveryFault(
      TwoMessages, [](Folder& f) { return SaveSimple(*f.base, "A", "B", "three", std::string(9000, 't') + "\r"); },
      [](Folder& f, std::uint16_t status, const test_helpers::Fault& fault) {
        SCOPED_TRACE(fault.what);
        if (status != 0) {
          EXPECT_EQ(f.base->GetHighestNumber(), 2);
          EXPECT_EQ(f.base->CountActive(), 2);
          EXPECT_EQ(f.base->GetNumber(), 2) << "the current message stays";
          // Neither a 3.MSG nor a half-written file under another name may remain.
          EXPECT_EQ(ListDir(f.dir->path()), (std::vector<std::string>{"1.MSG", "2.MSG", "LastRead"}));
        } else {
          EXPECT_EQ(f.base->GetNumber(), 3);
          // A new object reads the message from the folder, not from anything the saving object
          // remembers. The length is the 190 header bytes plus 9000 letters and the CR; the
          // closing NUL is not counted.
          auto again = OpenFido(f.dir->path());
          again->GoToNumber(3);
          again->ReadHeader();
          EXPECT_EQ(again->GetSubject(), "three");
          EXPECT_EQ(again->GetTextLength(), 190 + 9001);
        }
      });
}

// Another program's message appeared after the open: the first save reads
// the folder again. Whatever call fails, the highest number is that of the
// table the object keeps, and the next save takes the number after it.
TEST(FidoFaults, AFailedSaveAfterAnotherProgramsMessageKeepsTheHighestNumberTrue) {
  test_helpers::ForEveryFault(
      [] {
        Folder f = TwoMessages();
        WriteBytes(*f.dir / "5.MSG", MessageFile({.subject = "theirs", .body = "5\r"}));
        return f;
      },
      [](Folder& f) { return SaveSimple(*f.base, "A", "B", "ours", "x\r"); },
      [](Folder& f, std::uint16_t status, const test_helpers::Fault& fault) {
        SCOPED_TRACE(fault.what);
        const std::int32_t highest = f.base->GetHighestNumber();
        // Stepping down from past the top gives the table's real highest member, to compare with
        // the number the object reports.
        f.base->SetPlace(msgbase::fido::kHighestNumber + 1);
        f.base->GoPrevious();
        EXPECT_EQ(highest, f.base->GetNumber()) << "the table's highest member";
        if (status == 0) {
          EXPECT_EQ(highest, 6);
          return;
        }
        // It is 2 while the table is still that of the open, and 5 once the new listing has been
        // taken over and a later step failed.
        EXPECT_TRUE(highest == 2 || highest == 5) << highest;
        // The folder is read again by the save after a failure before its listing.
        ASSERT_EQ(SaveSimple(*f.base, "A", "B", "again", "y\r"), 0);
        const std::int32_t saved = f.base->GetNumber();
        // From 5 the next save takes 6. From 2 it takes 6 if it reads the folder again, or 3 if it
        // goes on with the table it has.
        EXPECT_TRUE(saved == highest + 1 || saved == 6) << saved;
        EXPECT_EQ(f.base->GetHighestNumber(), saved);
      });
}

TEST(FidoFaults, AFailedReadOfAHeaderIsToldAndChangesNothing) {
  test_helpers::ForEveryFault(
      TwoMessages,
      [](Folder& f) {
        f.base->ReadHeader();
        const std::uint16_t status = f.base->LastStatus();
        f.base->MarkSent(true);
        f.base->UpdateHeader();
        // The status of the read comes first, so a failed read is not hidden by an UpdateHeader
        // that reports success after it.
        return status != 0 ? status : f.base->LastStatus();
      },
      [](Folder& f, std::uint16_t status, const test_helpers::Fault& fault) {
        SCOPED_TRACE(fault.what);
        // The base is destroyed before the file is looked at, so the bytes are the final ones. The
        // size must be unchanged: header, 6000 letters, CR and NUL.
        f.base.reset();
        const Bytes two = ReadBytes(*f.dir / "2.MSG");
        ASSERT_EQ(two.size(), 190u + 6002);
        EXPECT_EQ(two[186], status == 0 ? 0x08 : 0x00);
      });
}

TEST(FidoFaults, AFailedLastReadStoreKeepsTheOtherUsersWords) {
  test_helpers::ForEveryFault(
      TwoMessages,
      [](Folder& f) {
        // User 3 has the word at offset 6, so the four-byte file must grow and user 2 gets a zero
        // word.
        f.base->StoreLastRead(3, 9);
        return f.base->LastStatus();
      },
      [](Folder& f, std::uint16_t status, const test_helpers::Fault& fault) {
        SCOPED_TRACE(fault.what);
        const Bytes words = ReadBytes(*f.dir / "LastRead");
        if (status == 0) {
          EXPECT_EQ(words, (Bytes{1, 0, 2, 0, 0, 0, 9, 0}));
        } else {
          // A failed store may leave the file longer but never shorter than the two old words;
          // this check also keeps the range in the next line inside the vector.
          ASSERT_GE(words.size(), 4u);
          EXPECT_EQ(Bytes(words.begin(), words.begin() + 4), (Bytes{1, 0, 2, 0}));
        }
      });
}

}  // namespace
