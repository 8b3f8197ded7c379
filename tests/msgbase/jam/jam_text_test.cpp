// Body lines: wrapping, dropped bytes, the open last line, control lines.
#include <gtest/gtest.h>

#include "jam_test_base.h"

namespace {

using namespace jamtest;
using test_helpers::TempDir;

using Lines = std::vector<std::pair<std::string, bool>>;

// One message holding `body` as its text, read at `width`.
Lines LinesOf(const std::string& body, std::int16_t width, const std::vector<Subfield>& kludges = {}) {
  // Declared before the base, so the base object is destroyed first and the folder outlives it.
  TempDir dir;
  const std::string stem = dir / "text";
  HeaderSpec spec;
  spec.number = 1;
  spec.textLength = static_cast<std::uint32_t>(body.size());
  spec.subfields = kludges;
  Bytes jhr = BaseHeader(1, 1);
  Append(jhr, MessageHeader(spec));
  // The text file holds nothing but the body, which fits the spec's text offset of 0, and the
  // index points at 1024, right behind the base header.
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
  // The flag is true when no CR ended the line, whether it was cut or the text ran out. At width
  // 10 "abc defghij klm" is full at "abc defghi", so it is cut back to "abc " and the next line
  // starts at "defghij". The case with a NUL gives its length, since the NUL would otherwise end
  // the literal.
  const Case cases[] = {
      {"three words at ten", "abcd efgh ijkl", 10, {{"abcd efgh ", true}, {"ijkl", true}}},
      {"no blank", "abcdefghijkl", 10, {{"abcdefghij", true}, {"kl", true}}},
      {"five letters, no CR", "abcde", 79, {{"abcde", true}}},
      {"words of the interface",
       "abc defghij klm\rmore",
       10,
       {{"abc ", true}, {"defghij ", true}, {"klm", false}, {"more", true}}},
      {"two blanks after a cut lose one", "abcdefghij  klm\r", 10, {{"abcdefghij", true}, {" klm", false}}},
      {"LF, NUL and soft ends dropped",
       std::string("a\nb\0c\x8d"
                   "d\r\n",
                   9),
       79,
       {{"abcd", false}, {"", true}}},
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
  // Offsets count from the start of the text file that both messages share: "first" and its CR
  // take bytes 0 to 5, so the second text starts at 6, and offset 9 lies just behind "sec".
  EXPECT_EQ(base->GetTextOffset(), 6);
  EXPECT_EQ(base->NextChar(), 's');
  base->SetTextOffset(9);
  EXPECT_EQ(base->NextLine(79), "ond");
  EXPECT_TRUE(base->TextEnded());
}

}  // namespace

namespace {

// The wrapping rules written out plainly over a whole text, one character
// at a time: what NextLine must answer however the reader holds the bytes.
Lines ReferenceLines(const std::string& text, std::size_t width) {
  Lines lines;
  std::size_t at = 0;
  bool open = false;
  while (at < text.size()) {
    // Only a line that follows an open one may lose a leading blank. Clearing wasOpen at the first
    // blank limits the loss to one, so a second blank stays.
    bool wasOpen = open;
    open = true;
    std::string line;
    // lastBlank counts characters kept in the line, afterBlank is a position in the text; dropped
    // bytes make the two drift apart, so both are needed.
    std::size_t lastBlank = 0, afterBlank = 0;
    for (;;) {
      if (at >= text.size()) break;
      const std::size_t before = at;
      const char c = text[at++];
      // This test comes before the others, so a full line is cut even when the next byte is a CR.
      // Without a blank to cut at, that byte is put back: ten letters and a CR at width 10 give an
      // open line of ten, then an empty closed one.
      if (line.size() >= width) {
        if (lastBlank > 0) line.resize(lastBlank);
        at = lastBlank > 0 ? afterBlank : before;
        break;
      }
      if (c == '\0' || c == '\n' || static_cast<unsigned char>(c) == 0x8D) continue;
      if (c == '\r') {
        open = false;
        break;
      }
      if (c == ' ' && line.empty() && wasOpen) {
        wasOpen = false;
        continue;
      }
      line += c;
      if (c == ' ') lastBlank = line.size(), afterBlank = at;
    }
    lines.emplace_back(line, open);
  }
  return lines;
}

// Bodies of words, runs of blanks, long words, line ends and the bytes a
// line drops, longer than the read buffer, at many widths (0 takes nothing),
// with and without a control line before them.
TEST(JamText, LinesOfAnyBodyAndWidthFollowTheRules) {
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    // The high bits are used because the low bits of such a generator repeat after a short cycle.
    // The fixed seed gives every run the same bodies.
    return (seed >> 16) % n;
  };
  const char* const pieces[] = {
      "word", " ", "  ", "\r", "\r\n", "\n", "" /* NUL, below */, "\x8D", "averyveryverylongwordthatgoesonandon",
      "a",    ">", "   "};
  for (int round = 0; round < 12; ++round) {
    std::string body;
    while (body.size() < msgbase::JamBase::kReadBufferSize + 9000) {
      const std::size_t pick = next(12);
      body += pick == 6 ? std::string(1, '\0') : std::string(pieces[pick]);
    }
    // Every other round a control line of words and blanks comes first.
    std::string kludge;
    while (round % 2 == 1 && kludge.size() < 150) kludge += next(3) == 0 ? "  " : "word ";
    const std::vector<Subfield> kludges =
        kludge.empty() ? std::vector<Subfield>{} : std::vector<Subfield>{{2000, kludge}};
    // The control line is expected to wrap by the same rules as the body; at 150 characters or
    // more it cannot fit in one line at widths up to 79.
    const std::string text = kludge.empty() ? body : "\x01" + kludge + "\r" + body;
    for (std::int16_t width : {1, 5, 10, 37, 79, 255}) {
      SCOPED_TRACE("round " + std::to_string(round) + ", width " + std::to_string(width));
      EXPECT_EQ(LinesOf(body, width, kludges), ReferenceLines(text, static_cast<std::size_t>(width)));
    }
  }
}

}  // namespace
