// What every back-end answers through the MessageBase interface alone: save
// and read back, navigation over removed messages, highest and lowest
// numbers, the receiver search, last-read records, header updates, removal,
// a long body, and a failure at every file operation of a change leaving the
// base as it was. A back-end's own tests cover its bytes and its own rules.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "helpers/fault_sweep.h"
#include "helpers/message_reading.h"
#include "helpers/test_board.h"
#include "msgbase/message_base.h"
#include "msgbase/new_message_base.h"

namespace {

using msgbase::MessageBase;
using msgbase::NodeAddress;
using test_helpers::Bytes;
using test_helpers::TempDir;
namespace fs = std::filesystem;

// One row of the parameter table: the name labels the tests, the kind is what NewMessageBase is
// asked for, and the path function is a plain pointer, so its lambdas must not capture anything.
struct BackEnd {
  const char* name;
  char kind;
  // The base path of a base that lives in `folder`, in the form SetBasePath takes.
  std::string (*pathIn)(const std::string& folder);
};

// The path forms differ: for a folder /tmp/x, Jam and Squish get /tmp/x/area, Fido gets
// /tmp/x/area/ with a slash at the end, and Hudson gets 001/tmp/x/ with the digits in front of the
// folder.
const BackEnd kBackEnds[] = {
    {"Jam", 'J', [](const std::string& folder) { return folder + "/area"; }},
    {"Fido", 'F', [](const std::string& folder) { return folder + "/area/"; }},
    {"Hudson", 'H', [](const std::string& folder) { return "001" + folder + "/"; }},
    {"Squish", 'S', [](const std::string& folder) { return folder + "/area"; }},
};

struct Message {
  std::string from, to, subject;
  std::string body = "line one\rline two\r";
};

// Every file under `folder` with its bytes.
std::map<std::string, Bytes> FolderBytes(const std::string& folder) {
  // Keys are paths relative to the folder, so comparing two of these maps shows an added or
  // missing file as well as a changed byte.
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file())
      files[fs::relative(entry.path(), folder).string()] = test_helpers::ReadBytes(entry.path());
  }
  return files;
}

class MessageBaseContract : public ::testing::TestWithParam<BackEnd> {
 protected:
  // A board folder of its own for every base, so that fault sweeps can make
  // as many as they need.
  struct Board {
    // The order of members matters: they are destroyed from last to first, so the base object is
    // gone before its folder is.
    TempDir dir;
    std::string path;
    std::unique_ptr<MessageBase> base;
  };

  static std::unique_ptr<MessageBase> Open(const std::string& path) {
    std::unique_ptr<MessageBase> base = msgbase::NewMessageBase(GetParam().kind);
    EXPECT_NE(base, nullptr);
    // EXPECT does not end the function, and ASSERT cannot be used in one that returns a value, so
    // the null pointer is handed back before it would be used.
    if (!base) return base;
    base->SetBasePath(path);
    EXPECT_EQ(base->OpenBase(), 0) << path;
    return base;
  }

  // A new base holding `messages`, opened.
  static std::unique_ptr<Board> NewBoard(const std::vector<Message>& messages = {}) {
    auto board = std::make_unique<Board>();
    board->path = GetParam().pathIn(board->dir.path());
    board->base = msgbase::NewMessageBase(GetParam().kind);
    board->base->SetBasePath(board->path);
    // Creating the base does not replace opening it: both calls are made on the same object, and
    // the messages are saved only after the open.
    EXPECT_EQ(board->base->CreateBase(0, 0), 0);
    EXPECT_EQ(board->base->OpenBase(), 0);
    for (const Message& message : messages) EXPECT_EQ(Save(*board->base, message), 0);
    return board;
  }

  static std::uint16_t Save(MessageBase& base, const Message& message) {
    base.NewMessage();
    base.SetFromName(message.from);
    base.SetToName(message.to);
    base.SetSubject(message.subject);
    // The body goes in unchanged, so it must bring its own CR at the end of each line. The status
    // returned lets a fault sweep see whether the save failed.
    base.PutString(message.body);
    return base.SaveMessage();
  }

  // Counting from 1 makes the texts match the numbers that a new base gives out: "Subject 2"
  // belongs to message 2, which later checks rely on.
  static std::vector<Message> Numbered(int count) {
    std::vector<Message> messages;
    for (int i = 1; i <= count; ++i)
      messages.push_back({"From " + std::to_string(i), "To " + std::to_string(i), "Subject " + std::to_string(i)});
    return messages;
  }

  // Reads the header at the current position first, so it also makes that message the one whose
  // fields the getters answer for.
  static std::int32_t NumberAt(MessageBase& base) {
    base.ReadHeader();
    return base.GetNumber();
  }

  static std::vector<std::string> PlainLines(MessageBase& base, std::int16_t width = 79) {
    // The caller must have read the header of the message it wants. The limit on the number of
    // lines ends the loop should the text never report its end.
    std::vector<std::string> lines;
    base.BeginText();
    while (!base.TextEnded() && lines.size() < 100000) lines.push_back(base.NextPlainLine(width));
    return lines;
  }

  // The number must be of a message that still exists: GoToNumber moves on to the next one above a
  // removed number, and that one would be removed instead.
  static bool Removes(MessageBase& base, std::int32_t number) {
    base.GoToNumber(number);
    base.ReadHeader();
    base.RemoveMessage();
    return base.LastStatus() == 0;
  }
};

TEST_P(MessageBaseContract, SavesAndReadsBackEveryField) {
  auto board = NewBoard();
  MessageBase& base = *board->base;
  base.NewMessage();
  base.SetMailKind(2);  // a net message: every back-end keeps both full addresses for one
  base.SetFromName("Alice Sender");
  base.SetToName("Bob Receiver");
  base.SetSubject("A subject line");
  // The year 96 has a 29th of February, so this date is a real one and must come back unchanged.
  base.SetDateText("02-29-96");
  base.SetTimeText("23:59");
  base.SetFromAddress({2, 5020, 100, 0});
  base.SetToAddress({1, 2, 3, 0});
  base.MarkPrivate(true);
  base.MarkCrash(true);
  base.MarkKillSent(true);
  base.PutLine("First line");
  base.PutLine("second line");
  ASSERT_EQ(base.SaveMessage(), 0);
  ASSERT_EQ(base.CloseBase(), 0);

  // A new object on the closed base has to take every value from the files, not from what the
  // first object still holds.
  auto again = Open(board->path);
  EXPECT_EQ(again->GetHighestNumber(), 1);
  EXPECT_EQ(again->CountActive(), 1);
  again->GoToNumber(1);
  ASSERT_TRUE(again->OnMessage());
  again->ReadHeader();
  EXPECT_EQ(again->LastStatus(), 0);
  EXPECT_EQ(again->GetNumber(), 1);
  EXPECT_EQ(again->GetFromName(), "Alice Sender");
  EXPECT_EQ(again->GetToName(), "Bob Receiver");
  EXPECT_EQ(again->GetSubject(), "A subject line");
  EXPECT_EQ(again->GetDateText(), "02-29-96");
  EXPECT_EQ(again->GetTimeText(), "23:59");
  NodeAddress from, to;
  again->GetFromAddress(from);
  again->GetToAddress(to);
  EXPECT_EQ(from, (NodeAddress{2, 5020, 100, 0}));
  EXPECT_EQ(to, (NodeAddress{1, 2, 3, 0}));
  EXPECT_TRUE(again->HasPrivate());
  EXPECT_TRUE(again->HasCrash());
  EXPECT_TRUE(again->HasKillSent());
  // Flags that were not set must read as false, which shows that the three set above do not spill
  // over into others.
  EXPECT_FALSE(again->HasSent());
  EXPECT_FALSE(again->HasReceived());
  EXPECT_FALSE(again->HasFileAttached());
  EXPECT_FALSE(again->HasFileRequest());
  EXPECT_EQ(PlainLines(*again), (std::vector<std::string>{"First line", "second line"}));
  EXPECT_FALSE(again->LineWasWrapped());
}

TEST_P(MessageBaseContract, NavigatesOverRemovedMessagesBothWays) {
  auto board = NewBoard(Numbered(5));
  MessageBase& base = *board->base;
  ASSERT_TRUE(Removes(base, 2));
  ASSERT_TRUE(Removes(base, 4));
  EXPECT_EQ(base.CountActive(), 3);
  EXPECT_EQ(test_helpers::LiveNumbers(base), (std::vector<std::int32_t>{1, 3, 5}));
  // This leans on LiveNumbers having walked to the end just before; the position it leaves behind
  // is what is tested.
  EXPECT_FALSE(base.OnMessage()) << "past the last message";

  // Number 2 is gone, so the search lands on 3, and the step back passes over 2 again to reach 1.
  base.GoToNumber(2);
  ASSERT_TRUE(base.OnMessage());
  EXPECT_EQ(NumberAt(base), 3) << "the first message at or above the number";
  base.GoPrevious();
  ASSERT_TRUE(base.OnMessage());
  EXPECT_EQ(NumberAt(base), 1);
  base.GoPrevious();
  EXPECT_FALSE(base.OnMessage()) << "before the first message";
  base.GoToNumber(5);
  base.GoPrevious();
  EXPECT_EQ(NumberAt(base), 3);

  // Opened while the first object is still open, so the removals must already be in the files and
  // not wait for a close.
  auto again = Open(board->path);
  EXPECT_EQ(test_helpers::LiveNumbers(*again), (std::vector<std::int32_t>{1, 3, 5})) << "as stored";
  EXPECT_EQ(again->CountActive(), 3);
}

TEST_P(MessageBaseContract, HighestAndLowestNumbers) {
  auto board = NewBoard();
  MessageBase& base = *board->base;
  EXPECT_EQ(base.GetHighestNumber(), 0);
  EXPECT_EQ(base.GetHighestLiveNumber(), 0);
  EXPECT_EQ(base.CountActive(), 0);
  base.GoToNumber(1);
  EXPECT_FALSE(base.OnMessage()) << "an empty base";
  for (const Message& message : Numbered(3)) ASSERT_EQ(Save(base, message), 0);
  EXPECT_EQ(base.GetHighestNumber(), 3);
  EXPECT_EQ(base.GetHighestLiveNumber(), 3);
  EXPECT_EQ(base.GetLowestNumber(), 1);
  // Messages are removed from the top down, so the highest live number has to fall from 3 to 2
  // and, with none left, to 0. GetHighestNumber is not checked after a removal.
  ASSERT_TRUE(Removes(base, 3));
  EXPECT_EQ(base.GetHighestLiveNumber(), 2);
  ASSERT_TRUE(Removes(base, 2));
  ASSERT_TRUE(Removes(base, 1));
  EXPECT_EQ(base.GetHighestLiveNumber(), 0) << "every message removed";
  EXPECT_EQ(base.CountActive(), 0);
}

TEST_P(MessageBaseContract, GoToNumberLandsOnTheFirstMessageAtOrAboveTheNumberAsked) {
  auto board = NewBoard(Numbered(4));
  MessageBase& base = *board->base;
  ASSERT_TRUE(Removes(base, 1));
  struct Case {
    std::int32_t asked;
    std::int32_t landsOn;  // 0: on no message
  };
  // With message 1 removed the lowest is 2, so -5, 0 and 1 all land there, while 5 and 1000000 lie
  // past the last message. The position is asserted first because there is no header to read when
  // it is on no message.
  for (const Case& c : {Case{-5, 2}, Case{0, 2}, Case{1, 2}, Case{4, 4}, Case{5, 0}, Case{1000000, 0}}) {
    base.GoToNumber(c.asked);
    ASSERT_EQ(base.OnMessage(), c.landsOn != 0) << c.asked;
    if (c.landsOn != 0) {
      EXPECT_EQ(NumberAt(base), c.landsOn) << c.asked;
    }
  }
  // Being past the end is still a position: one step back from there gives the last message.
  base.GoToNumber(5);
  base.GoPrevious();
  ASSERT_TRUE(base.OnMessage()) << "back from past the last message";
  EXPECT_EQ(NumberAt(base), 4);
}

TEST_P(MessageBaseContract, UpdateAndRemoveRightAfterASaveActOnTheSavedMessage) {
  auto board = NewBoard(Numbered(2));
  MessageBase& base = *board->base;
  ASSERT_EQ(Save(base, {"New", "Reader", "third"}), 0);
  // There is no GoToNumber or ReadHeader between the save and the change, so the save itself must
  // leave message 3 as the current one. The removal below depends on the same for message 4.
  base.MarkSent(true);
  base.UpdateHeader();
  ASSERT_EQ(base.LastStatus(), 0);
  ASSERT_EQ(Save(base, {"Newer", "Reader", "fourth"}), 0);
  base.RemoveMessage();
  ASSERT_EQ(base.LastStatus(), 0);

  auto again = Open(board->path);
  EXPECT_EQ(test_helpers::LiveNumbers(*again), (std::vector<std::int32_t>{1, 2, 3}));
  again->GoToNumber(3);
  again->ReadHeader();
  EXPECT_EQ(again->GetSubject(), "third");
  EXPECT_TRUE(again->HasSent());
  again->GoToNumber(2);
  again->ReadHeader();
  EXPECT_FALSE(again->HasSent()) << "only the saved message changed";
}

TEST_P(MessageBaseContract, FindsMessagesAddressedToANameOrAliasWithoutRegardToCase) {
  auto board = NewBoard({{"A", "Sysop", "one"},
                         {"B", "Somebody Else", "two"},
                         {"C", "SYSOP", "three, received"},
                         {"D", "the Alias", "four"},
                         {"E", "sysop", "five"}});
  MessageBase& base = *board->base;
  // Message 3 would match by name, so marking it received is the only thing that keeps it out of
  // the result.
  base.GoToNumber(3);
  base.ReadHeader();
  base.MarkReceived(true);
  base.UpdateHeader();
  ASSERT_EQ(base.LastStatus(), 0);

  std::vector<std::int32_t> found;
  // The search is given a name and an alias, and either may match: 1 and 5 match the name, 4 the
  // alias. NumberAt reads a header between two steps, so the search must carry on correctly after
  // that.
  base.FirstAddressedTo("sYsOp", "The Alias");
  while (base.AddressedToFound() && found.size() < 10) {
    found.push_back(NumberAt(base));
    base.NextAddressedTo();
  }
  EXPECT_EQ(found, (std::vector<std::int32_t>{1, 4, 5})) << "received messages are passed by";
  EXPECT_FALSE(base.AddressedToFound());
  base.FirstAddressedTo("Nobody", "Nobody Either");
  EXPECT_FALSE(base.AddressedToFound());
}

TEST_P(MessageBaseContract, StoresLastReadNumbersPerUser) {
  auto board = NewBoard(Numbered(2));
  MessageBase& base = *board->base;
  EXPECT_EQ(base.LoadLastRead(7), 0) << "nothing stored yet";
  base.StoreLastRead(7, 1);
  base.StoreLastRead(2, 2);
  base.StoreLastRead(7, 2);
  EXPECT_EQ(base.LoadLastRead(7), 2);
  EXPECT_EQ(base.LoadLastRead(2), 2);
  // A lower number replaces a higher one: the record holds the last value stored, not the largest.
  base.StoreLastRead(2, 1);
  auto again = Open(board->path);
  EXPECT_EQ(again->LoadLastRead(7), 2);
  EXPECT_EQ(again->LoadLastRead(2), 1);
  // User 3 has no record although users below and above have one, and must still read as 0.
  EXPECT_EQ(again->LoadLastRead(3), 0);
}

TEST_P(MessageBaseContract, UpdateHeaderKeepsTheChangedAttributesOfThatMessageOnly) {
  auto board = NewBoard(Numbered(3));
  MessageBase& base = *board->base;
  base.GoToNumber(2);
  base.ReadHeader();
  base.MarkSent(true);
  base.MarkReceived(true);
  base.UpdateHeader();
  ASSERT_EQ(base.LastStatus(), 0);
  auto again = Open(board->path);
  // The neighbours 1 and 3 are read as well, so a header written at the wrong place would show up,
  // as would a body harmed by the update.
  for (std::int32_t number : {1, 2, 3}) {
    again->GoToNumber(number);
    again->ReadHeader();
    EXPECT_EQ(again->HasSent(), number == 2) << number;
    EXPECT_EQ(again->HasReceived(), number == 2) << number;
    EXPECT_EQ(again->GetSubject(), "Subject " + std::to_string(number));
    EXPECT_EQ(PlainLines(*again), (std::vector<std::string>{"line one", "line two"}));
  }
}

TEST_P(MessageBaseContract, ALongBodyReadsBackWhole) {
  std::string body;
  std::vector<std::string> lines;
  // The lines are 67 to 70 characters long, below the width of 79, so none wraps and the lists can
  // be compared as they are. With the CRs the body comes to 105390 bytes.
  for (int i = 0; lines.size() < 1500; ++i) {
    lines.push_back("Line " + std::to_string(i) + " " + std::string(60, static_cast<char>('a' + i % 26)));
    body += lines.back() + "\r";
  }
  auto board = NewBoard({{"A", "B", "long", body}});
  auto again = Open(board->path);
  again->GoToNumber(1);
  again->ReadHeader();
  EXPECT_EQ(PlainLines(*again), lines);
  // A base with one short message serves as the measure: both hold one message, so the same number
  // of files is expected whatever the back-end.
  EXPECT_EQ(FolderBytes(board->dir.path()).size(), FolderBytes(NewBoard({{"A", "B", "short"}})->dir.path()).size())
      << "no temporary file is left beside the base";
}

// ---- a failure at every file operation of a change ----

class MessageBaseFaults : public MessageBaseContract {
 protected:
  // The board under test together with the bytes its folder held before the change, against which
  // a failed change is compared.
  struct SweepCase {
    std::unique_ptr<Board> board;
    std::map<std::string, Bytes> before;
  };

  // Three messages, the middle one long, as the files hold them; opened anew.
  static SweepCase Prepare() {
    SweepCase c;
    c.board = NewBoard({{"One", "First", "earlier 1"},
                        {"Two", "Second", "earlier 2", std::string(5000, 'x') + "\r"},
                        {"Three", "Third", "earlier 3"}});
    // Closing and opening anew comes before the snapshot, so whatever these two steps write is
    // already in it and cannot be taken for a trace of the change.
    EXPECT_EQ(c.board->base->CloseBase(), 0);
    c.board->base = Open(c.board->path);
    c.before = FolderBytes(c.board->dir.path());
    return c;
  }

  // A failed change leaves every byte as it was; a change that succeeded
  // reads back whole from a new object.
  template <typename Work, typename Done>
  static void Sweep(Work work, Done done) {
    const auto currentBefore = test_helpers::ListDir(fs::current_path().string());
    // The work must return the status of the change, because the check below chooses by it between
    // comparing bytes and calling done.
    test_helpers::ForEveryFault(
        Prepare, [&](SweepCase& c) { return work(*c.board->base); },
        [&](SweepCase& c, std::uint16_t status, const test_helpers::Fault& fault) {
          SCOPED_TRACE(fault.what + ", status " + std::to_string(status));
          // The object is destroyed before any comparison, so the folders are looked at in the
          // state it finally leaves them.
          c.board->base.reset();
          EXPECT_EQ(test_helpers::ListDir(fs::current_path().string()), currentBefore);
          if (status != 0) {
            // The bytes are compared before another object opens the base, so the result shows the
            // failed change alone.
            EXPECT_EQ(FolderBytes(c.board->dir.path()), c.before) << "the base is as it was";
          } else {
            done(*Open(c.board->path));
          }
          auto check = Open(c.board->path);
          for (std::int32_t number : {1, 2, 3}) {
            check->GoToNumber(number);
            // After message 2 is removed, GoToNumber(2) lands on 3; the numbers differ, so the
            // subject is not compared with "earlier 2".
            if (!check->OnMessage() || NumberAt(*check) != number) continue;  // removed by the change
            EXPECT_EQ(check->GetSubject(), "earlier " + std::to_string(number));
          }
        });
  }
};

TEST_P(MessageBaseFaults, AFailedSaveLeavesTheBaseAsItWas) {
  Sweep(
      [](MessageBase& base) {
        return Save(base, {"Four", "Fourth", "new", std::string(9000, 'n') + "\r"});
      },
      [](MessageBase& base) {
        EXPECT_EQ(base.CountActive(), 4);
        base.GoToNumber(4);
        EXPECT_EQ(NumberAt(base), 4);
        EXPECT_EQ(base.GetSubject(), "new");
        // The body has no blank, so it is cut at the full width: 9000 / 255 gives 35 full lines,
        // 8925 characters, and one more line holds the remaining 75.
        EXPECT_EQ(PlainLines(base, 255).size(), 9000u / 255 + 1);
      });
}

TEST_P(MessageBaseFaults, AFailedUpdateLeavesTheBaseAsItWas) {
  Sweep([](MessageBase& base) { return test_helpers::MarkSentAndUpdate(base, 2); },
        [](MessageBase& base) {
          base.GoToNumber(2);
          // The attributes belong to the header last read, so it has to be read from the new
          // object before the flag is asked for.
          base.ReadHeader();
          EXPECT_TRUE(base.HasSent());
        });
}

TEST_P(MessageBaseFaults, AFailedRemovalLeavesTheBaseAsItWas) {
  Sweep([](MessageBase& base) { return test_helpers::ReadAndRemove(base, 2); },
        [](MessageBase& base) {
          // The remaining messages keep their numbers: 1 and 3 are left, not 1 and 2.
          EXPECT_EQ(base.CountActive(), 2);
          EXPECT_EQ(test_helpers::LiveNumbers(base), (std::vector<std::int32_t>{1, 3}));
        });
}

// Puts the back-end's name at the end of each test name in place of an index. GoogleTest requires
// these names to be unique and made of letters and digits.
std::string NameOf(const ::testing::TestParamInfo<BackEnd>& info) { return info.param.name; }

// A row added to kBackEnds runs through both suites without further changes. The fault suite needs
// a line of its own, since deriving its fixture from the other does not instantiate it.
INSTANTIATE_TEST_SUITE_P(EveryBackEnd, MessageBaseContract, ::testing::ValuesIn(kBackEnds), NameOf);
INSTANTIATE_TEST_SUITE_P(EveryBackEnd, MessageBaseFaults, ::testing::ValuesIn(kBackEnds), NameOf);

}  // namespace
