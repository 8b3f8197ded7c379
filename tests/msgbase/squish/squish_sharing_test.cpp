// Several processes on one base, file failures in the middle of changes,
// and a base of 100,000 messages.
#include <gtest/gtest.h>

#include <chrono>
#include <set>

#include "helpers/child_process.h"
#include "helpers/fault_sweep.h"
#include "platform/dos_file.h"
#include "squish_test_base.h"

namespace {

using namespace squishtest;
using msgbase::SquishBase;
using test_helpers::GetU32;
using test_helpers::PutU32;
using test_helpers::ReadBytes;
using test_helpers::TempDir;

using test_helpers::ExitCodeOf;
using test_helpers::Spawn;

// Every message there once, in number order, with the text that belongs to
// its header; both chains sound and in step with the index.
TEST(SquishSharing, TwoProcessesSavingAtOnceLeaveEveryMessageOnceAndTheChainsWithTheIndex) {
  TempDir dir;
  const std::string stem = dir / "shared";
  // The base is created and closed before the processes start, so that each of them opens the
  // files for itself and shares no open object with the other.
  CreateSquish(stem).reset();
  constexpr int kEach = 60;
  // Makes the work of one process. The character is captured by value because it is a parameter of
  // this lambda and is gone once the inner one has been returned; the stem lives until the test
  // ends. The returned count of failures becomes the exit code.
  auto writer = [&](char who) {
    return [&, who] {
      SquishBase base;
      base.SetBasePath(stem);
      if (base.OpenBase() != 0) return 1;
      int failures = 0;
      for (int i = 0; i < kEach; ++i) {
        const std::string subject = std::string(1, who) + std::to_string(i);
        // The first line repeats the subject, so that a text can later be matched with its header.
        // The rest grows by 40 characters a round, from 0 to 2360, which gives frames of many
        // lengths.
        std::string body = subject + "\r" + std::string(static_cast<std::size_t>(i * 40), who) + "\r";
        if (SaveSimple(base, "Writer", "All", subject, body) != 0) ++failures;
        // Every third message of one writer goes again, so that frames are reused.
        if (who == 'a' && i % 3 == 2) {
          base.GoToNumber(base.GetHighestNumber());
          base.ReadHeader();
          if (base.GetSubject() == subject) {
            base.RemoveMessage();
            if (base.LastStatus() != 0) ++failures;
          }
        }
      }
      return failures;
    };
  };
  pid_t first = Spawn(writer('a'));
  pid_t second = Spawn(writer('b'));
  // Both processes must have ended before the files are read. A code of 0 means that the base was
  // opened and no save or removal failed.
  EXPECT_EQ(ExitCodeOf(first), 0);
  EXPECT_EQ(ExitCodeOf(second), 0);

  const Layout layout = ReadLayout(stem);
  EXPECT_EQ(layout.fault, "");
  EXPECT_EQ(layout.messageChain.size(), layout.messageCount);
  auto base = OpenSquish(stem);
  EXPECT_EQ(base->GetHighestNumber(), 2 * kEach);
  // A multiset keeps duplicates, so a message stored twice shows up as a count of 2, where a plain
  // set would hide it.
  std::multiset<std::string> subjects;
  for (base->GoToNumber(1); base->OnMessage(); base->GoNext()) {
    base->ReadHeader();
    const std::string subject = base->GetSubject();
    subjects.insert(subject);
    base->BeginText();
    EXPECT_EQ(base->NextLine(79), subject) << "every text belongs to its own header";
  }
  EXPECT_EQ(subjects.size(), layout.messageCount);
  for (int i = 0; i < kEach; ++i) {
    EXPECT_EQ(subjects.count("b" + std::to_string(i)), 1u) << i;
    // Of the 60 messages of writer a, the 20 with i = 2, 5, 8 up to 59 were removed again. The
    // other 40 and the 60 of writer b must each be there exactly once.
    EXPECT_EQ(subjects.count("a" + std::to_string(i)), i % 3 == 2 ? 0u : 1u) << i;
  }
}

// ---- a failure at every file operation of a change ----

struct SweepBase {
  // Declared before the base and therefore destroyed after it: the base is closed while its
  // directory object still exists. Behind the pointer the object also stays in place when the
  // struct is moved.
  std::unique_ptr<TempDir> dir = std::make_unique<TempDir>();
  std::string stem;
  std::unique_ptr<SquishBase> base;
  // Both files as they were before the change under test, which is what a failed change has to
  // leave.
  Bytes sqd, sqi;
};

// Messages 1 to 4, the second removed: its 500-byte frame is free;
// `pastEnd` follows EndOfFrames in ".sqd".
SweepBase Prepare(std::uint16_t maxMessages = 0, const Bytes& pastEnd = {}) {
  SweepBase s;
  s.stem = *s.dir / "area";
  {
    auto base = CreateSquish(s.stem);
    // Each body needs 238 + 261 + 1 = 500 bytes. The sweeps pick their own body lengths to fall
    // below or above this.
    for (int i = 1; i <= 4; ++i)
      EXPECT_EQ(SaveSimple(*base, "A", "B", "earlier " + std::to_string(i), std::string(261, 'a')), 0);
    base->GoToNumber(2);
    base->ReadHeader();
    base->RemoveMessage();
    EXPECT_EQ(base->LastStatus(), 0);
  }
  if (maxMessages > 0 || !pastEnd.empty()) {
    Bytes sqd = ReadBytes(s.stem + ".sqd");
    // The limit is written only after the four saves, so that none of them trims and the first
    // save of the sweep meets a base already over it.
    if (maxMessages > 0) PutU32(sqd, 124, maxMessages);
    // EndOfFrames in the header is left alone, so these bytes belong to no frame.
    Append(sqd, pastEnd);
    test_helpers::WriteBytes(s.stem + ".sqd", sqd);
  }
  s.base = OpenSquish(s.stem);
  // The bytes are read after opening, so the comparison later starts from the state that the
  // object under test found.
  s.sqd = ReadBytes(s.stem + ".sqd");
  s.sqi = ReadBytes(s.stem + ".sqi");
  return s;
}

// A failed change leaves every byte; any change leaves sound chains and the
// earlier messages that it did not remove whole.
template <typename Work, typename Done>
void Sweep(std::uint16_t maxMessages, Work work, Done done, const Bytes& pastEnd = {}) {
  test_helpers::ForEveryFault([&] { return Prepare(maxMessages, pastEnd); },
                              [&](SweepBase& s) { return work(*s.base); },
                              [&](SweepBase& s, std::uint16_t status, const test_helpers::Fault& fault) {
                                SCOPED_TRACE(fault.what + ", status " + std::to_string(status));
                                // The object is closed before the files are compared, so that the
                                // check sees what is on disk and not what the object remembers.
                                s.base.reset();
                                if (status != 0) {
                                  EXPECT_EQ(ReadBytes(s.stem + ".sqd"), s.sqd);
                                  EXPECT_EQ(ReadBytes(s.stem + ".sqi"), s.sqi);
                                }
                                EXPECT_EQ(ReadLayout(s.stem).fault, "");
                                auto check = OpenSquish(s.stem);
                                // A fault does not have to make the change fail. If it reports
                                // success, the full result is expected just as without a fault.
                                if (status == 0) done(*check);
                                // Message 2 is left out because Prepare has removed it already.
                                for (int number : {1, 3, 4}) {
                                  check->GoToNumber(number);
                                  // The change may have removed this message by right, as a trim
                                  // or a removal does. The object then does not stand on the
                                  // number asked for, and there is nothing to compare.
                                  if (check->GetNumber() != number) continue;
                                  check->ReadHeader();
                                  EXPECT_EQ(check->GetSubject(), "earlier " + std::to_string(number));
                                  EXPECT_EQ(ReadLines(*check, 255).front().first, std::string(255, 'a'));
                                }
                              });
}

// A reader without the lock, its index loaded before another object's
// changes: the message removed and its frame taken by a new one reads as
// removed (never as the new message), the walk goes on after it, and an
// update between two reads of a message shows in the second.
TEST(SquishSharing, AReaderWithoutTheLockSeesAnotherObjectsChangesBetweenItsReads) {
  TempDir dir;
  const std::string stem = dir / "area";
  auto writer = CreateSquish(stem);
  ASSERT_NE(writer, nullptr);
  for (const char* subject : {"one", "two", "three"}) {
    ASSERT_EQ(SaveSimple(*writer, "Ann", "Bob", subject, std::string(400, subject[0]) + "\r"), 0) << subject;
  }
  // Where the second message lies now. The test depends on a later message being stored at this
  // same offset.
  const std::uint32_t secondFrame = ReadLayout(stem).indexOffsets.at(1);
  auto reader = OpenSquish(stem);
  ASSERT_NE(reader, nullptr);
  reader->GoToNumber(1);
  reader->ReadHeader();
  ASSERT_EQ(reader->GetSubject(), "one");
  // The reader moves to message 2 but does not read it yet. What it knows of the message is the
  // index entry it loaded earlier.
  reader->GoNext();

  writer->GoToNumber(2);
  writer->ReadHeader();
  writer->RemoveMessage();
  ASSERT_EQ(writer->LastStatus(), 0);
  // The new message needs 238 + 101 + 1 = 340 bytes and the freed frame has 640, so it fits with
  // room to spare and the frame is reused.
  ASSERT_EQ(SaveSimple(*writer, "Ann", "Bob", "four", std::string(100, 'f') + "\r"), 0);
  const Layout after = ReadLayout(stem);
  ASSERT_EQ(after.fault, "");
  ASSERT_EQ(after.indexIds, (std::vector<std::uint32_t>{1, 3, 4}));
  ASSERT_EQ(after.indexOffsets.at(2), secondFrame) << "the new message should take the removed one's frame";

  // The reader goes to the old offset and finds message 4 there. It must notice that the frame no
  // longer holds number 2 and report a removed message with empty fields, and not an error.
  reader->ReadHeader();
  EXPECT_EQ(reader->LastStatus(), 0);
  EXPECT_TRUE(reader->HasDeleted());
  EXPECT_EQ(reader->GetSubject(), "");
  reader->GoNext();
  reader->ReadHeader();
  EXPECT_EQ(reader->GetNumber(), 3);
  EXPECT_EQ(reader->GetSubject(), "three");
  EXPECT_FALSE(reader->HasReceived());

  writer->GoToNumber(3);
  writer->ReadHeader();
  writer->MarkReceived(true);
  writer->UpdateHeader();
  ASSERT_EQ(writer->LastStatus(), 0);
  // The reader has not moved since its last read of message 3. Reading the header again must fetch
  // it from the file for the new mark to show.
  reader->ReadHeader();
  EXPECT_TRUE(reader->HasReceived());
  // The 400 characters break into five lines of 79, which is 395, and one of 5. The flag is true
  // where a line was wrapped and false where it ended at its own line end.
  EXPECT_EQ(ReadLines(*reader), (std::vector<std::pair<std::string, bool>>{{std::string(79, 't'), true},
                                                                           {std::string(79, 't'), true},
                                                                           {std::string(79, 't'), true},
                                                                           {std::string(79, 't'), true},
                                                                           {std::string(79, 't'), true},
                                                                           {std::string(5, 't'), false}}));
  // Message 4 was saved after the reader had loaded its index of three records, so the walk has to
  // pick up the added record.
  reader->GoNext();
  reader->ReadHeader();
  EXPECT_EQ(reader->GetNumber(), 4);
  EXPECT_EQ(reader->GetSubject(), "four");
  EXPECT_EQ(ReadLines(*reader),
            (std::vector<std::pair<std::string, bool>>{{std::string(79, 'f'), true}, {std::string(21, 'f'), false}}));
}

// The new message needs 238 + 100 + 1 = 339 bytes and goes into the free 500-byte frame. The sweep
// thus covers faults while a frame moves from the free chain to the message chain.
TEST(SquishFaults, AFailedSaveIntoAReusedFrameLeavesTheBaseAsItWas) {
  Sweep(
      0, [](SquishBase& base) { return SaveSimple(base, "N", "M", "new", std::string(100, 'n')); },
      [](SquishBase& base) {
        EXPECT_EQ(LiveNumbers(base), (std::vector<std::int32_t>{1, 3, 4, 5}));
        EXPECT_TRUE(ReadLayout(base.BasePath()).freeChain.empty()) << "the free frame was taken";
      });
}

TEST(SquishFaults, AFailedSaveThatTrimsLeavesTheBaseAsItWasOrKeepsTheSavedMessage) {
  // The body needs 839 bytes, too many for the free frame, so a frame is added at the end. The
  // base then holds 1, 3, 4 and 5 against a limit of 2, and the same save has to trim.
  Sweep(
      2, [](SquishBase& base) { return SaveSimple(base, "N", "M", "new", std::string(600, 'n')); },
      [](SquishBase& base) {
        const std::vector<std::int32_t> numbers = LiveNumbers(base);
        ASSERT_FALSE(numbers.empty());
        EXPECT_EQ(numbers.back(), 5);
        // Not an exact count: a fault during the trim may leave older messages standing although
        // the save itself succeeded. The new message must be there, and no more than the limit
        // asks for may be gone.
        EXPECT_GE(numbers.size(), 2u);
      });
}

TEST(SquishFaults, AFailedRemovalLeavesTheBaseAsItWas) {
  Sweep(
      0,
      [](SquishBase& base) {
        base.GoToNumber(3);
        base.ReadHeader();
        // The fault may already hit the read. Its status is returned at once, as a removal without
        // a loaded header would only report that and hide the first failure.
        if (base.LastStatus() != 0) return base.LastStatus();
        base.RemoveMessage();
        return base.LastStatus();
      },
      [](SquishBase& base) {
        EXPECT_EQ(LiveNumbers(base), (std::vector<std::int32_t>{1, 4}));
      });
}

// Marking a message received changes its header in ".sqd" and its hash in ".sqi". A fault between
// the two writes must not leave one file changed and the other not.
TEST(SquishFaults, AFailedUpdateLeavesTheBaseAsItWas) {
  Sweep(
      0,
      [](SquishBase& base) {
        base.GoToNumber(3);
        base.ReadHeader();
        if (base.LastStatus() != 0) return base.LastStatus();
        base.MarkReceived(true);
        base.UpdateHeader();
        return base.LastStatus();
      },
      [](SquishBase& base) {
        base.GoToNumber(3);
        base.ReadHeader();
        EXPECT_TRUE(base.HasReceived());
        // The live messages are 1, 3 and 4, so message 3 has the second index record, and its hash
        // is at 12 + 8.
        EXPECT_EQ(GetU32(ReadBytes(base.BasePath() + ".sqi"), 12 + 8), 0u);
      });
}

// The lock learns a file's length from a read only where the read ends
// where the base header says the file ends. Bytes past EndOfFrames that are
// no frame, or an index record past the count that no repair takes, must
// still be seen: a failed save puts the bytes it wrote over back and cuts
// nothing that was there, and an index longer than the count refuses the
// lock.
TEST(SquishFaults, BytesPastWhatTheHeaderSaysAreSeenByTheLockAndKept) {
  // At 839 bytes the message does not fit the free frame and is written from EndOfFrames on, over
  // the 40 extra bytes. A failed save has to put those back, and they are part of the bytes the
  // sweep compares.
  Sweep(
      0, [](SquishBase& base) { return SaveSimple(base, "N", "M", "new", std::string(600, 'n')); },
      [](SquishBase& base) {
        EXPECT_EQ(LiveNumbers(base), (std::vector<std::int32_t>{1, 3, 4, 5}));
      },
      Bytes(40, 'J'));

  SweepBase s = Prepare();
  s.base.reset();
  Bytes sqi = s.sqi;
  // The header counts three messages and the index now has four records. The extra one names a
  // frame and a number that the base does not have.
  Append(sqi, IndexRecord(12345, 99, 0));
  test_helpers::WriteBytes(s.stem + ".sqi", sqi);
  // Opening still works; it is the lock, and with it the save, that refuses such an index.
  auto base = OpenSquish(s.stem);
  EXPECT_NE(SaveSimple(*base, "N", "M", "new", "text"), 0);
  EXPECT_FALSE(base->LockBase());
  base.reset();
  EXPECT_EQ(ReadBytes(s.stem + ".sqd"), s.sqd);
  // The added record is still there, so the refusal did not cut the index down to the count.
  EXPECT_EQ(ReadBytes(s.stem + ".sqi"), sqi);
}

// ---- size ----

// Under the sanitizers too: the whole run takes seconds.
constexpr int kBig = 100000;

TEST(SquishSize, AHundredThousandMessagesAreSavedReadBackAndTrimmed) {
  TempDir dir;
  const std::string stem = dir / "big";
  const auto start = std::chrono::steady_clock::now();
  {
    auto base = CreateSquish(stem);
    for (int i = 1; i <= kBig; ++i) {
      ASSERT_EQ(SaveSimple(*base, "From", "To " + std::to_string(i % 7), "S" + std::to_string(i),
                           "Body " + std::to_string(i) + "\r"),
                0)
          << i;
    }
  }
  EXPECT_EQ(ReadBytes(stem + ".sqi").size(), 12u * kBig);
  auto base = OpenSquish(stem);
  EXPECT_EQ(base->CountActive(), kBig);
  int seen = 0;
  for (base->GoToNumber(1); base->OnMessage(); base->GoNext()) {
    ++seen;
    // The walk visits all messages but reads only every 997th and the last, 101 in all, which
    // keeps the test short and still samples the whole range.
    if (seen % 997 != 0 && seen != kBig) continue;
    base->ReadHeader();
    ASSERT_EQ(base->GetNumber(), seen);
    ASSERT_EQ(base->GetSubject(), "S" + std::to_string(seen));
    base->BeginText();
    ASSERT_EQ(base->NextLine(79), "Body " + std::to_string(seen));
  }
  EXPECT_EQ(seen, kBig);
  base->CloseBase();

  Bytes sqd = ReadBytes(stem + ".sqd");
  PutU32(sqd, 124, 1000);  // MaxMessages
  PutU32(sqd, 12, 10);     // KeepFirst
  test_helpers::WriteBytes(stem + ".sqd", sqd);
  base = OpenSquish(stem);
  // This one save must remove 100,001 - 1,000 = 99,001 messages.
  ASSERT_EQ(SaveSimple(*base, "From", "To", "last", "x\r"), 0);
  const std::vector<std::int32_t> numbers = LiveNumbers(*base);
  ASSERT_EQ(numbers.size(), 1000u);
  EXPECT_EQ(numbers[9], 10);
  // Ten of the 1,000 places go to messages 1 to 10, the other 990 to the newest. The oldest of
  // those is 100,001 - 989 = 99,012, which is kBig - 988.
  EXPECT_EQ(numbers[10], kBig - 988);
  EXPECT_EQ(numbers.back(), kBig + 1);
  const Layout layout = ReadLayout(stem);
  EXPECT_EQ(layout.fault, "");
  // Neighbouring free frames are not joined: each removed message leaves a frame of its own on the
  // chain.
  EXPECT_EQ(layout.freeChain.size(), static_cast<std::size_t>(kBig + 1 - 1000));
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(120));
}

TEST(SquishSize, ABodyOf200000BytesReadsBackWhole) {
  TempDir dir;
  auto base = CreateSquish(dir / "area");
  std::string body;
  for (int i = 0; body.size() < 200000; ++i)
    body += "Line " + std::to_string(i) + " " + std::string(50, static_cast<char>('a' + i % 26)) + "\r";
  // The loop stops at the first line that reaches 200,000 characters, and the cut then makes the
  // length exact. The text may therefore end in the middle of a line.
  body.resize(200000);
  ASSERT_EQ(SaveSimple(*base, "A", "B", "long", body), 0);
  auto again = OpenSquish(dir / "area");
  again->GoToNumber(1);
  again->ReadHeader();
  EXPECT_EQ(again->GetTextLength(), 200001) << "with its zero byte";
  again->BeginText();
  // NextChar gives the text with its carriage returns, so the result can be compared directly. The
  // closing zero is counted in the length but must not arrive as a character.
  std::string read;
  while (!again->TextEnded()) read += again->NextChar();
  EXPECT_EQ(read, body);
}

}  // namespace
