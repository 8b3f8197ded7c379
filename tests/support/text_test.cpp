#include "support/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace support {
namespace {

TEST(CaseConversion, AsciiLettersOnly) {
  EXPECT_EQ(UpperText("netmail.jhr 2:280/1"), "NETMAIL.JHR 2:280/1");
  EXPECT_EQ(UpperText("\x84\x94\x81z{"), "\x84\x94\x81Z{") << "code-page letters are left alone";
  EXPECT_EQ(LowerChar('A'), 'a');
  // The characters just outside the letter range are tested because an off-by-one bound would
  // change them: '@' comes right before 'A' and '[' right after 'Z'.
  EXPECT_EQ(LowerChar('Z'), 'z');
  EXPECT_EQ(LowerChar('@'), '@');
  EXPECT_EQ(LowerChar('['), '[');
  EXPECT_EQ(LowerChar('\x8E'), '\x8E');
}

TEST(Separators, EnsureBackslashKeepsTheTextsOwnStyle) {
  struct Case {
    const char* in;
    const char* out;
  } cases[] = {
      {"C:\\MSG\\", "C:\\MSG\\"},
      {"C:\\MSG", "C:\\MSG\\"},
      {"", ""},
      {"/srv/bbs/msg", "/srv/bbs/msg/"},
      {"/srv/bbs/msg/", "/srv/bbs/msg/"},
      {"C:\\FD/MAIL", "C:\\FD/MAIL\\"},
      {"C:\\FD\\MAIL/", "C:\\FD\\MAIL/"},
      {"MAIL", "MAIL\\"},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EnsureBackslash(text);
    EXPECT_EQ(text, c.out) << c.in;
    EXPECT_EQ(WithBackslash(c.in), c.out) << c.in;
  }
  EXPECT_TRUE(IsSeparator('\\'));
  EXPECT_TRUE(IsSeparator('/'));
  EXPECT_FALSE(IsSeparator(':'));
}

TEST(Numbers, TextToNumberAndParseNumber) {
  struct Case {
    const char* text;
    bool valid;
    std::int32_t value;
  } cases[] = {
      {" 42 ", true, 42},
      {"4x", false, 0},
      {"", false, 0},
      {"-17", true, -17},
      {"+8", true, 8},
      {"-", false, 0},
      {"4 2", false, 0},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, -2147483647 - 1},
      {"2147483648", false, 0},
      {"99999999999", false, 0},
      {"\t5", false, 0},
      {"007", true, 7},
  };
  for (const auto& c : cases) {
    std::int32_t value = 1234;
    EXPECT_EQ(ParseNumber(c.text, value), c.valid) << c.text;
    EXPECT_EQ(value, c.value) << c.text;
    EXPECT_EQ(TextToNumber(c.text), c.value) << c.text;
  }
  EXPECT_EQ(NumberText(0), "0");
  EXPECT_EQ(NumberText(-2147483647 - 1), "-2147483648");
  EXPECT_EQ(NumberText(728578), "728578");
}

TEST(Padding, CutsLongTextsAndFillsShortOnes) {
  EXPECT_EQ(PadLeft("7", '0', 2), "07");
  // Even when filling on the left, a text that is too long loses its end: "12345" cut to 4 gives
  // "1234".
  EXPECT_EQ(PadLeft("12345", '0', 4), "1234");
  EXPECT_EQ(PadLeft("", ' ', 3), "   ");
  EXPECT_EQ(PadRight("AB", '.', 5), "AB...");
  EXPECT_EQ(PadRight("ABCDEF", '.', 3), "ABC");
  EXPECT_EQ(PadRight("ABC", '.', 0), "");
}

TEST(Trimming, OnlyTheGivenCharacterAtTheEnds) {
  EXPECT_EQ(TrimLeading("  a b  ", ' '), "a b  ");
  EXPECT_EQ(TrimTrailing("  a b  ", ' '), "  a b");
  EXPECT_EQ(TrimBoth("  a b  ", ' '), "a b");
  EXPECT_EQ(TrimBoth("0007000", '0'), "7");
  EXPECT_EQ(TrimBoth("\t x \t", ' '), "\t x \t");
  EXPECT_EQ(TrimBoth("    ", ' '), "");
}

TEST(LastPos, CountsFromOne) {
  // The backslashes stand at places 3 and 6, counted from one, which leaves 0 free to mean not
  // found.
  EXPECT_EQ(LastPos('\\', "C:\\FD\\MAIL"), 6u);
  EXPECT_EQ(LastPos('\\', "MAIL"), 0u);
  EXPECT_EQ(LastPos('x', "x"), 1u);
  EXPECT_EQ(LastPos('x', ""), 0u);
}

TEST(NthToken, BlanksTabsAndSemicolonsSeparate) {
  struct Case {
    const char* text;
    std::size_t n;
    const char* token;
  } cases[] = {
      {"AREA ;SEEN", 1, "AREA"},
      {"AREA ;SEEN", 2, ";SEEN"},
      {"AREA ;SEEN", 3, ""},
      {"  \tINTL 2:280/1\t1:2/3 ", 3, "1:2/3"},
      {"a;;b", 2, ";b"},
      {"", 1, ""},
      {";;;", 1, ""},
      {"one", 0, ""},
      {"x ;y z", 3, "z"},
  };
  for (const auto& c : cases) EXPECT_EQ(NthToken(c.text, c.n), c.token) << c.text << " #" << c.n;
}

TEST(ZeroTerminatedFields, CutToFitAndKeepTheRest) {
  std::vector<std::uint8_t> field(8, 0xAA);
  // The size includes the closing zero, so 8 bytes take 7 characters. Bytes after the zero keep
  // their old value, which the 0xAA filling makes visible.
  TextToField("ABCDEFGHIJ", 8, field.data());
  EXPECT_EQ(field, (std::vector<std::uint8_t>{'A', 'B', 'C', 'D', 'E', 'F', 'G', 0}));
  EXPECT_EQ(TextFromField(field.data(), 8), "ABCDEFG");

  field.assign(8, 0xAA);
  TextToField("AB", 8, field.data());
  EXPECT_EQ(field, (std::vector<std::uint8_t>{'A', 'B', 0, 0xAA, 0xAA, 0xAA, 0xAA, 0xAA}));

  field.assign(8, 0xAA);
  TextToField("ABCDEFGH", 8, field.data());  // exactly size characters
  EXPECT_EQ(field.back(), 0);

  const std::uint8_t full[4] = {'W', 'X', 'Y', 'Z'};
  EXPECT_EQ(TextFromField(full, 4), "WXYZ") << "no zero byte: the whole field";
  EXPECT_EQ(TextFromField(full, 2), "WX");
}

TEST(DateTexts, MonthsAndDosValues) {
  const char* names[] = {"???", "Jan", "Feb", "Mar", "Apr", "May", "Jun",
                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec", "???"};
  for (std::uint16_t m = 0; m <= 13; ++m) EXPECT_EQ(MonthAbbrev(m), names[m]);
  const std::uint32_t packed = 0x1CFA48A3u;  // 26 July 1994 09:05:06
  EXPECT_EQ(DosDateText(packed), "07-26-94");
  EXPECT_EQ(DosTimeText(packed), "09:05:06");
  EXPECT_EQ(DosDateText(0x00210000u), "01-01-80");
  EXPECT_EQ(DosDateText(CalendarToDosTime({2003, 12, 9})), "12-09-03");
}

TEST(FormatCalendar, PlaceholdersAnyCaseFirstOccurrenceOnly) {
  const CalendarTime t{1994, 7, 26, 9, 5, 6};
  struct Case {
    const char* templ;
    const char* out;
  } cases[] = {
      {"MM-DD-YY", "07-26-94"},
      {"HH:II", " 9:05"},
      {"DD NNN YYYY", "26 Jul 1994"},
      {"mm/dd/yyyy", "07/26/1994"},
      {"MM-MM", "07-MM"},
      {"HH:II:SS", " 9:05:06"},
      {"nnn dd, Yy", "Jul 26, 94"},
      {"Date: DD.MM.", "Date: 26.07."},
      {"", ""},
      {"no fields", "no fields"},
  };
  // Hours are filled with a blank, minutes with a zero. YYYY has to be tried before YY, or 1994
  // would come out as "94YY". A second MM stays as text.
  for (const auto& c : cases) EXPECT_EQ(FormatCalendar(t, c.templ), c.out) << c.templ;
  EXPECT_EQ(FormatCalendar({2003, 12, 9, 23, 59, 0}, "YYYY-MM-DD HH:II"), "2003-12-09 23:59");
  EXPECT_EQ(FormatCalendar({805, 1, 2}, "YYYY"), "0805");
}

}  // namespace
}  // namespace support
