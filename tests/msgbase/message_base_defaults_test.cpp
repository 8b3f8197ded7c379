// The shared operations of the interface, on a back-end that keeps only what
// the defaults need: a body, a list of lines, and numbered live messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

#include "msgbase/message_base.h"

namespace {

using msgbase::MessageBase;
using msgbase::NodeAddress;

// Checks what the message base interface does by itself, when a back-end supplies only the pure
// minimum. BareBase answers from plain members that a test fills directly, so a result that no
// member explains comes from a shared default. Writing passes through PutChar into body, reading
// takes entries of lines through NextLine, and moving changes current against live and highest.
// BodyBase swaps the list of lines for one string, so that the shared NextLine does the splitting.
// Both keep one reading position that each read advances, and BeginText rewinds only the list's.
class BareBase : public MessageBase {
 public:
  std::string body;                // what PutChar was given
  std::vector<std::string> lines;  // what NextLine answers, in order
  std::size_t nextLine = 0;
  std::set<std::int32_t> live;  // numbers of existing messages
  // Set apart from live, since the top number stays when the messages at the top are removed:
  // highest 6 with live {1, 2, 4}.
  std::int32_t highest = 0;
  std::int32_t current = 0;  // GetNumber follows the position, as in most back-ends

  void SetBasePath(const std::string&) override {}
  std::uint16_t OpenBase() override { return 0; }
  std::uint16_t CloseBase() override { return 0; }
  std::uint16_t CreateBase(std::uint16_t, std::uint16_t) override { return 0; }
  bool BaseExists() override { return true; }
  void SetToAddress(const NodeAddress&) override {}
  void SetFromAddress(const NodeAddress&) override {}
  void SetFromName(const std::string&) override {}
  void SetToName(const std::string&) override {}
  void SetSubject(const std::string&) override {}
  void SetRepliesTo(std::int32_t) override {}
  void SetFirstReply(std::int32_t) override {}
  void SetDateText(const std::string&) override {}
  void SetTimeText(const std::string&) override {}
  void MarkLocal(bool) override {}
  void MarkReceived(bool) override {}
  void MarkPrivate(bool) override {}
  void MarkCrash(bool) override {}
  void MarkKillSent(bool) override {}
  void MarkSent(bool) override {}
  void MarkFileAttached(bool) override {}
  void MarkReceiptRequest(bool) override {}
  void MarkConfirmRequest(bool) override {}
  void MarkReturnReceipt(bool) override {}
  void MarkFileRequest(bool) override {}
  void PutChar(char ch) override { body += ch; }
  std::uint16_t SaveMessage() override { return 0; }
  char NextChar() override { return 0; }
  bool TextEnded() override { return nextLine >= lines.size(); }
  using MessageBase::NextLine;
  // Ignores the width, so each list entry comes back whole; past the end the line is emptied and
  // the position stays.
  void NextLine(std::int16_t, std::string& line) override { line = TextEnded() ? std::string() : lines[nextLine++]; }
  std::string GetFromName() override { return {}; }
  std::string GetToName() override { return {}; }
  std::string GetSubject() override { return {}; }
  std::string GetDateText() override { return {}; }
  std::string GetTimeText() override { return {}; }
  std::int32_t GetRepliesTo() override { return 0; }
  std::int32_t GetFirstReply() override { return 0; }
  std::int32_t GetNumber() override { return current; }
  void GetFromAddress(NodeAddress&) override {}
  void GetToAddress(NodeAddress&) override {}
  bool HasLocal() override { return false; }
  bool HasCrash() override { return false; }
  bool HasKillSent() override { return false; }
  bool HasSent() override { return false; }
  bool HasFileAttached() override { return false; }
  bool HasReceiptRequest() override { return false; }
  bool HasConfirmRequest() override { return false; }
  bool HasReturnReceipt() override { return false; }
  bool HasFileRequest() override { return false; }
  bool HasReceived() override { return false; }
  bool HasPrivate() override { return false; }
  bool HasDeleted() override { return false; }
  bool HasEchoPending() override { return true; }
  std::int32_t GetPlace() override { return current; }
  void SetPlace(std::int32_t place) override { current = place; }
  void ReadHeader() override {}
  void BeginText() override { nextLine = 0; }
  void NewMessage() override { body.clear(); }
  // Settles on the first live number at or above the one asked for. With highest 6 and live {1, 2,
  // 4}, 3 gives 4, while 5 finds nothing and stops at 7, where OnMessage is false.
  void GoToNumber(std::int32_t number) override {
    current = number;
    while (current <= highest && !live.count(current)) ++current;
  }
  void GoNext() override { GoToNumber(current + 1); }
  // Mirrors GoToNumber downwards: from 4 with live {1, 2, 4} it lands on 2, and from 1 it stops at
  // 0, which OnMessage rejects.
  void GoPrevious() override {
    --current;
    while (current >= 1 && !live.count(current)) --current;
  }
  // Tests the range only. The two walks stop on a live number or outside the range, but SetPlace
  // can put the position on a removed one.
  bool OnMessage() override { return current >= 1 && current <= highest; }
  void FirstAddressedTo(const std::string&, const std::string&) override {}
  void NextAddressedTo() override {}
  bool AddressedToFound() override { return false; }
  std::int32_t GetHighestNumber() override { return highest; }
  void SetMailKind(std::uint8_t) override {}
  std::uint16_t GetBoardNumber() override { return 0; }
  void UpdateHeader() override {}
  void RemoveMessage() override {}
  std::int32_t CountActive() override { return static_cast<std::int32_t>(live.size()); }
  std::int32_t LoadLastRead(std::int32_t) override { return 0; }
  void StoreLastRead(std::int32_t, std::int32_t) override {}
  std::int32_t GetTextOffset() override { return 0; }
  void SetTextOffset(std::int32_t) override {}
  std::int32_t GetTextLength() override { return static_cast<std::int32_t>(body.size()); }
};

TEST(MessageBaseDefaults, BuildingPutsCharactersAndKludgesAsBodyLines) {
  BareBase base;
  // PutString adds no line end and PutLine adds one CR, so the first two calls together form the
  // single line "abcd\r".
  base.PutString("ab");
  base.PutLine("cd");
  base.PutKludge("\x01PID: x");  // no control-line storage: a body line, ^A and all
  EXPECT_EQ(base.body, "abcd\r\x01PID: x\r");
  // The default setters for charge and next reply store nothing, so the getters still answer 0
  // after 7 and 9 were given.
  base.SetCharge(7);
  EXPECT_EQ(base.GetCharge(), 0);
  base.SetNextReply(9);
  EXPECT_EQ(base.GetNextReply(), 0);
  base.MarkEchoPending(false);
  // Without a lock of its own a back-end reports failure for both calls, not a pretended success.
  EXPECT_FALSE(base.LockBase());
  EXPECT_FALSE(base.UnlockBase());
  // The lowest number is 1 even here, where highest is 0 and no message exists.
  EXPECT_EQ(base.GetLowestNumber(), 1);
}

TEST(MessageBaseDefaults, PlainLinesSkipControlLinesUntilAnEmptyOneOrTheEnd) {
  struct Case {
    // Control lines are written with the octal \001 because a hex escape would take the following
    // A or B as further digits.
    std::vector<std::string> lines;
    std::vector<std::string> plain;
  };
  const Case cases[] = {
      {{"\001A", "\001B", "text", "\001C", "more"}, {"text", "more"}},
      {{"\001A", "\001B"}, {"\001B"}},           // only control lines: the last is returned
      {{"\001A", "", "\001B", "x"}, {"", "x"}},  // an empty line ends the skipping
  };
  for (const Case& c : cases) {
    BareBase base;
    base.lines = c.lines;
    std::vector<std::string> plain;
    while (!base.TextEnded()) plain.push_back(base.NextPlainLine(79));
    // The list sizes 5, 2 and 4 differ, so the printed size tells which case failed.
    EXPECT_EQ(plain, c.plain) << c.lines.size();
  }
}

TEST(MessageBaseDefaults, HighestLiveNumberWalksDownFromTheTop) {
  BareBase base;
  EXPECT_EQ(base.GetHighestLiveNumber(), 0) << "an empty base";
  base.highest = 6;
  base.live = {1, 2, 4};  // 5 and 6 removed
  EXPECT_EQ(base.GetHighestLiveNumber(), 4);
  // The default ordinal follows the message number, not the count of live messages: 4 is only the
  // third live one here.
  EXPECT_EQ(base.GetOrdinal(), 4);
  base.live = {6};
  EXPECT_EQ(base.GetHighestLiveNumber(), 6);
  // highest is still 6, so the search has to pass six removed numbers and end at 0.
  base.live = {};
  EXPECT_EQ(base.GetHighestLiveNumber(), 0) << "every message removed";
}

// The shared NextLine, read through NextChar, TextEnded and the text offset
// of a body held in memory.
class BodyBase : public BareBase {
 public:
  std::string text;
  std::size_t at = 0;
  using MessageBase::NextLine;
  // Undoes BareBase's override, which would answer from lines and leave text unread.
  void NextLine(std::int16_t maxLength, std::string& line) override { MessageBase::NextLine(maxLength, line); }
  // Has no bounds test, so TextEnded must be asked before each character.
  char NextChar() override { return text[at++]; }
  bool TextEnded() override { return at >= text.size(); }
  std::int32_t GetTextOffset() override { return static_cast<std::int32_t>(at); }
  // Lets the reader return to a place it has passed: at width 10 "abc defghij" breaks after the
  // blank, and the next line starts at offset 4.
  void SetTextOffset(std::int32_t offset) override { at = static_cast<std::size_t>(offset); }
};

// NextLine is the line reader's (its own tests drive it on strings) over
// the default hooks, with the width clamped to what a line may hold.
TEST(MessageBaseDefaults, NextLineReadsThroughTheDefaultHooksAndClampsTheWidth) {
  using Lines = std::vector<std::pair<std::string, bool>>;  // line, wrapped
  const struct {
    std::string text;
    std::int16_t width;
    // The flag is false only where a CR ended the line, so the last piece of a text without one
    // also counts as wrapped. The 300 letters at width 400 split into 255 and 45.
    Lines lines;
  } cases[] = {
      {"abc defghij klm nop", 10, {{"abc ", true}, {"defghij ", true}, {"klm nop", true}}},
      {std::string("a\nb\x8D"
                   "c\0d\r",
                   8),
       79,
       {{"abcd", false}}},
      {std::string(300, 'w'), 400, {{std::string(255, 'w'), true}, {std::string(45, 'w'), true}}},
      {"ab\r", -5, {{"", true}, {"", true}, {"", true}}},  // no room: nothing is taken
  };
  for (const auto& c : cases) {
    BodyBase base;
    base.text = c.text;
    Lines lines;
    // The limit of three ends the case of width -5, where no character is taken and TextEnded
    // stays false.
    while (!base.TextEnded() && lines.size() < 3) {
      // Read into a variable first, because LineWasWrapped speaks of the latest line and the order
      // of arguments within one call is not fixed.
      std::string line = base.NextLine(c.width);
      lines.emplace_back(line, base.LineWasWrapped());
    }
    EXPECT_EQ(lines, c.lines) << c.text.size();
  }
}

}  // namespace
