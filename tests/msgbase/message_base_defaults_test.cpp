// The shared operations of the interface, on a back-end that keeps only what
// the defaults need: a body, a list of lines, and numbered live messages.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "msgbase/message_base.h"

namespace {

using msgbase::MessageBase;
using msgbase::NodeAddress;

// The overrides are stubs or the simplest working version. What is not overridden, such as
// PutLine, PutKludge, NextPlainLine and GetHighestLiveNumber, is the shared code under test, and
// it reaches the data only through the members below.
class BareBase : public MessageBase {
 public:
  std::string body;                // what PutChar was given
  std::vector<std::string> lines;  // what NextLine answers, in order
  std::size_t nextLine = 0;
  // A removed message is simply a number up to `highest` that is missing here. Tests set the two
  // fields by hand, so no number in the set may lie above `highest`.
  std::set<std::int32_t> live;     // numbers of existing messages
  std::int32_t highest = 0;
  std::int32_t current = 0;        // GetNumber follows the position, as in most back-ends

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
  // The width is ignored, because the lines are given ready cut. Past the end the answer is an
  // empty line, and the index does not move.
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
  // Climbs from `number` to the first live message. With {1, 2, 4} live and highest 6, asking for
  // 3 gives 4, while asking for 5 ends at 7, one past the highest, where OnMessage is false.
  void GoToNumber(std::int32_t number) override {
    current = number;
    while (current <= highest && !live.count(current)) ++current;
  }
  void GoNext() override { GoToNumber(current + 1); }
  // Steps down before looking, so the current message is never found again. With nothing live
  // below, it stops at 0, which OnMessage also rejects.
  void GoPrevious() override {
    --current;
    while (current >= 1 && !live.count(current)) --current;
  }
  // Tests the range only. It relies on the moves above, which stop inside the range on live
  // numbers alone; SetPlace makes no such check.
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
  base.PutString("ab");
  base.PutLine("cd");
  base.PutKludge("\x01PID: x");  // no control-line storage: a body line, ^A and all
  // PutString adds no line end and PutLine adds a CR, so "ab" and "cd" become one body line.
  EXPECT_EQ(base.body, "abcd\r\x01PID: x\r");
  // A back-end without room for these values may leave the setters alone: the defaults accept a
  // value, drop it, and answer 0.
  base.SetCharge(7);
  EXPECT_EQ(base.GetCharge(), 0);
  base.SetNextReply(9);
  EXPECT_EQ(base.GetNextReply(), 0);
  base.MarkEchoPending(false);
  EXPECT_FALSE(base.LockBase());
  EXPECT_FALSE(base.UnlockBase());
  // The default answers 1 even here, where no message exists.
  EXPECT_EQ(base.GetLowestNumber(), 1);
}

TEST(MessageBaseDefaults, PlainLinesSkipControlLinesUntilAnEmptyOneOrTheEnd) {
  struct Case {
    std::vector<std::string> lines;
    std::vector<std::string> plain;
  };
  // In the second case the first control line is skipped, but the second is the last of the text
  // and has to be returned, since NextPlainLine must give some line. In the third, the empty line
  // counts as plain and stops the skipping.
  const Case cases[] = {
      {{"\x01" "A", "\x01" "B", "text", "\x01" "C", "more"}, {"text", "more"}},
      {{"\x01" "A", "\x01" "B"}, {"\x01" "B"}},  // only control lines: the last is returned
      {{"\x01" "A", "", "\x01" "B", "x"}, {"", "x"}},  // an empty line ends the skipping
  };
  for (const Case& c : cases) {
    BareBase base;
    base.lines = c.lines;
    std::vector<std::string> plain;
    while (!base.TextEnded()) plain.push_back(base.NextPlainLine(79));
    EXPECT_EQ(plain, c.plain) << c.lines.size();
  }
  BareBase wrapped;
  // LineWasWrapped reports this flag, which NextLine has to set. BareBase's own NextLine leaves it
  // alone, so the test sets it by hand.
  wrapped.LineOpen = true;
  EXPECT_TRUE(wrapped.LineWasWrapped());
}

TEST(MessageBaseDefaults, HighestLiveNumberWalksDownFromTheTop) {
  BareBase base;
  EXPECT_EQ(base.GetHighestLiveNumber(), 0) << "an empty base";
  // The highest number given out and the highest still live differ here: the walk has to pass 6
  // and 5 and stop on 4.
  base.highest = 6;
  base.live = {1, 2, 4};  // 5 and 6 removed
  EXPECT_EQ(base.GetHighestLiveNumber(), 4);
  EXPECT_EQ(base.GetOrdinal(), 4);
  // The top number itself is live, so a walk that stepped down before its first look would miss
  // it.
  base.live = {6};
  EXPECT_EQ(base.GetHighestLiveNumber(), 6);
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
  // Leads back to the shared version, which BareBase's override would otherwise hide. The using
  // line above keeps the one-argument form visible beside this one.
  void NextLine(std::int16_t maxLength, std::string& line) override { MessageBase::NextLine(maxLength, line); }
  // Has no check of its own, so the caller must ask TextEnded first.
  char NextChar() override { return text[at++]; }
  bool TextEnded() override { return at >= text.size(); }
  std::int32_t GetTextOffset() override { return static_cast<std::int32_t>(at); }
  void SetTextOffset(std::int32_t offset) override { at = static_cast<std::size_t>(offset); }
};

TEST(MessageBaseDefaults, NextLineWrapsAfterTheLastBlankThatFitsAndDropsLineFeedsSoftEndsAndNuls) {
  using Lines = std::vector<std::pair<std::string, bool>>;  // line, wrapped
  // In the first case ten characters reach "abc defghi", the 'j' no longer fits, and the line goes
  // back to "abc ". The 255 letters in the last case show that a width above 255 is held to 255,
  // which leaves 45 of the 300 for the second line.
  const struct {
    const char* name;
    std::string text;
    std::int16_t width;
    Lines lines;
  } cases[] = {
      {"three words", "abc defghij klm nop", 10, {{"abc ", true}, {"defghij ", true}, {"klm nop", true}}},
      {"no blank", "abcdefghijkl\r", 10, {{"abcdefghij", true}, {"kl", false}}},
      {"dropped bytes", std::string("a\nb\x8D" "c\0d\r", 8), 79, {{"abcd", false}}},
      {"one blank dropped", "abcdefghij  xy\r", 10, {{"abcdefghij", true}, {" xy", false}}},
      {"full at the end", "abcdefghij", 10, {{"abcdefghij", true}}},
      {"full before its CR", "abcdefghij\rk\r", 10, {{"abcdefghij", true}, {"", false}, {"k", false}}},
      {"a wrapped line's blank before its CR", "abcdefghij \r", 10, {{"abcdefghij", true}, {"", false}}},
      {"empty lines", "\r\rx\r", 79, {{"", false}, {"", false}, {"x", false}}},
      {"wider than a text", std::string(300, 'w'), 400, {{std::string(255, 'w'), true}, {std::string(45, 'w'), true}}},
  };
  for (const auto& c : cases) {
    BodyBase base;
    base.text = c.text;
    Lines lines;
    // The limit turns a NextLine that makes no progress into a failed comparison instead of an
    // endless loop.
    while (!base.TextEnded() && lines.size() < 10) {
      std::string line = base.NextLine(c.width);
      lines.emplace_back(line, base.LineWasWrapped());
    }
    EXPECT_EQ(lines, c.lines) << c.name;
  }
}

// The same body offered as runs of at most `runLength` characters, as a
// back-end's read buffer would, so that the cutter takes whole pieces.
class RunBase final : public BodyBase {
 public:
  // Must be at least 1, since TextRun divides by it.
  std::size_t runLength = 1;

 protected:
  // Offers the characters from `at` on without moving it. `mark` is the place of the run's first
  // character, in the same units as LineMark and ReturnToMark use. The answer 0 is kept for the
  // end of the text.
  std::size_t TextRun(const char*& run, std::int64_t& mark) override {
    if (at >= text.size()) return 0;
    run = text.data() + at;
    mark = static_cast<std::int64_t>(at);
    // Runs end at multiples of runLength, as a buffer's end falls anywhere.
    return std::min(text.size(), (at / runLength + 1) * runLength) - at;
  }
  std::int64_t LineMark() override { return static_cast<std::int64_t>(at); }
  void ReturnToMark(std::int64_t mark) override { at = static_cast<std::size_t>(mark); }
};

// The same body held whole in memory, read at the base's own position.
class HeldBase final : public BodyBase {
 public:
  // Call it once `text` is filled, because it hands over the pointer and size the string has at
  // that moment.
  void Hold() { HoldText(text.data(), text.size(), 0); }
  // These four use heldAt_ in place of BodyBase's `at`, and they have to change together: a mix of
  // the two would read from one position and test the end at another.
  char NextChar() override { return text[heldAt_++]; }
  bool TextEnded() override { return heldAt_ >= text.size(); }
  std::int32_t GetTextOffset() override { return static_cast<std::int32_t>(heldAt_); }
  void SetTextOffset(std::int32_t offset) override { heldAt_ = static_cast<std::size_t>(offset); }
};

// Whole pieces at a time, and a held text, give every line, and every wrap,
// that one character at a time gives: texts of words, runs of blanks and
// every character the cutter stops at, at widths and run lengths around the
// cutter's groups; some texts longer than the held text's look for stops.
TEST(MessageBaseDefaults, NextLineOverRunsAgreesWithOneCharacterAtATime) {
  // A fixed seed makes the texts the same on every run, so the round in a failure message is
  // enough to find the case again.
  std::mt19937 random(20261224);
  // Ten letters and five blanks come first, then CR, LF, NUL and 0x8D, 19 characters in all. The
  // length is given because of the NUL, and the order lets a limit of 15 leave out the four stops.
  const std::string alphabet = std::string("abcdefghij     \r\n\0\x8D", 19);
  for (int round = 0; round < 300; ++round) {
    // One round in ten may reach 6000 characters, longer than the largest run of 4096 below, so a
    // text can still cross a run's end there.
    const std::size_t longest = round % 10 == 0 ? 6000 : 400;
    std::string text(std::uniform_int_distribution<std::size_t>(0, longest)(random), ' ');
    const std::size_t stops = round % 3 == 0 ? 15 : alphabet.size();  // some texts without stops
    if (round % 10 == 0) {  // long lines of words, at most one other stop, far on
      // Index 60 of every 61 characters is a CR, which makes lines of 60 characters; the rest
      // repeats ten letters and five blanks.
      for (std::size_t i = 0; i < text.size(); ++i) text[i] = i % 61 == 60 ? '\r' : alphabet[i % 15];
      // In half of these rounds a single LF replaces the character three quarters in, for example
      // at 3000 of 4000, so a long stretch without one comes before it.
      if (round % 20 == 0 && !text.empty()) text[text.size() * 3 / 4] = '\n';
    } else {
      for (char& c : text) c = alphabet[std::uniform_int_distribution<std::size_t>(0, stops - 1)(random)];
    }
    for (const std::int16_t width : {std::int16_t{1}, std::int16_t{7}, std::int16_t{16}, std::int16_t{17}, std::int16_t{79},
                                     std::int16_t{255}}) {
      // The yardstick: BodyBase offers no runs and holds no text, so the shared NextLine has to
      // take single characters.
      BodyBase single;
      single.text = text;
      std::vector<std::pair<std::string, bool>> expected;
      while (!single.TextEnded()) {
        std::string line = single.NextLine(width);
        expected.emplace_back(line, single.LineWasWrapped());
      }
      // Runs of one character end inside every word, while 9 and 33 do not divide evenly into the
      // widths above, so run ends and line ends keep falling in different places.
      for (const std::size_t runLength : {std::size_t{1}, std::size_t{9}, std::size_t{16}, std::size_t{33}, std::size_t{4096}}) {
        RunBase runs;
        runs.text = text;
        runs.runLength = runLength;
        std::vector<std::pair<std::string, bool>> lines;
        // Allows one line more than expected, which is enough for the comparison to fail but not
        // to loop without end.
        while (!runs.TextEnded() && lines.size() <= expected.size()) {
          std::string line = runs.NextLine(width);
          lines.emplace_back(line, runs.LineWasWrapped());
        }
        // An ASSERT, so the first difference ends the test and is not buried under later ones from
        // the same cause.
        ASSERT_EQ(lines, expected) << "round " << round << ", width " << width << ", runs of " << runLength;
      }
      HeldBase held;
      held.text = text;
      // Comes after the text is set and before the first read, since TextEnded and NextLine are
      // asked straight away.
      held.Hold();
      std::vector<std::pair<std::string, bool>> lines;
      while (!held.TextEnded() && lines.size() <= expected.size()) {
        std::string line = held.NextLine(width);
        lines.emplace_back(line, held.LineWasWrapped());
      }
      ASSERT_EQ(lines, expected) << "round " << round << ", width " << width << ", held";
    }
  }
}

}  // namespace
