// Body lines: wrapping, dropped bytes, the open last line, control lines.
#include <gtest/gtest.h>

#include "jam_test_base.h"

namespace {

using namespace jamtest;
using testing_board::TempDir;

using Lines = std::vector<std::pair<std::string, bool>>;

// One message holding `body` as its text, read at `width`.
Lines LinesOf(const std::string& body, std::int16_t width, const std::vector<Subfield>& kludges = {}) {
  TempDir dir;
  const std::string stem = dir / "text";
  HeaderSpec spec;
  spec.number = 1;
  spec.textLength = static_cast<std::uint32_t>(body.size());
  spec.subfields = kludges;
  Bytes jhr = BaseHeader(1, 1);
  Append(jhr, MessageHeader(spec));
  WriteBase(stem, jhr, BytesOf(body), IndexRecord(0, 1024));
  auto base = OpenJam(stem);
  base->GoToNumber(1);
  base->ReadHeader();
  return ReadLines(*base, width);
}

TEST(JamText, NextLineWrapsAsTheRulesSay) {
  struct Case {
    const char* name;
    std::string body;
    std::int16_t width;
    Lines lines;
  };
  const Case cases[] = {
      {"three words at ten", "abcd efgh ijkl", 10, {{"abcd efgh ", true}, {"ijkl", true}}},
      {"no blank", "abcdefghijkl", 10, {{"abcdefghij", true}, {"kl", true}}},
      {"five letters, no CR", "abcde", 79, {{"abcde", true}}},
      {"words of the interface", "abc defghij klm\rmore", 10,
       {{"abc ", true}, {"defghij ", true}, {"klm", false}, {"more", true}}},
      {"two blanks after a cut lose one", "abcdefghij  klm\r", 10, {{"abcdefghij", true}, {" klm", false}}},
      {"LF, NUL and soft ends dropped", std::string("a\nb\0c\x8d" "d\r\n", 9), 79, {{"abcd", false}, {"", true}}},
      {"empty lines", "\r\rx\r", 79, {{"", false}, {"", false}, {"x", false}}},
      {"exactly the width then CR", "abcdefghij\r", 10, {{"abcdefghij", true}, {"", false}}},
  };
  for (const Case& c : cases) EXPECT_EQ(LinesOf(c.body, c.width), c.lines) << c.name;
}

TEST(JamText, KludgeLinesComeFirstAndPlainLinesSkipThem) {
  Lines lines = LinesOf("hi\r", 79, {{4, "2:1/1 1"}, {7, "X 1"}});
  EXPECT_EQ(lines, (Lines{{"\x01MSGID: 2:1/1 1", false}, {"\x01PID: X 1", false}, {"hi", false}}));

  TempDir dir;
  auto base = CreateJam(dir / "only");
  base->NewMessage();
  base->PutKludge("\x01MSGID: 1");
  base->PutKludge("\x01PID: 2");
  ASSERT_EQ(base->SaveMessage(), 0);
  base->GoToNumber(1);
  base->ReadHeader();
  base->BeginText();
  EXPECT_EQ(base->NextPlainLine(79), "\x01PID: 2") << "a control line that ends the text is returned";
  EXPECT_TRUE(base->TextEnded());
}

TEST(JamText, TextOffsetTellsAndSetsTheReadPosition) {
  TempDir dir;
  auto base = CreateJam(dir / "pos");
  ASSERT_EQ(SaveSimple(*base, "a", "b", "c", "first\r"), 0);
  ASSERT_EQ(SaveSimple(*base, "a", "b", "c", "second\r"), 0);
  base->GoToNumber(2);
  base->ReadHeader();
  base->BeginText();
  EXPECT_EQ(base->GetTextOffset(), 6);
  EXPECT_EQ(base->NextChar(), 's');
  base->SetTextOffset(9);
  EXPECT_EQ(base->NextLine(79), "ond");
  EXPECT_TRUE(base->TextEnded());
}

}  // namespace
