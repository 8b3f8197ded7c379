// Code page 437 where the locale has only ASCII: lines, corners and blocks
// from the terminal's alternate character set, the rest as ASCII stand-ins.
#include "platform/terminal/terminal_cp437.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

using platform::Cp437NarrowGlyph;
using platform::kCp437ToUnicode;

// The arms of each box-drawing character of the code page: up, down, left,
// right; double or single alike.
const std::map<char32_t, std::string> kArms = {
    {U'\u2502', "ud"},  {U'\u2551', "ud"},   {U'\u2500', "lr"},   {U'\u2550', "lr"},   {U'\u250C', "dr"},
    {U'\u2552', "dr"},  {U'\u2553', "dr"},   {U'\u2554', "dr"},   {U'\u2510', "dl"},   {U'\u2555', "dl"},
    {U'\u2556', "dl"},  {U'\u2557', "dl"},   {U'\u2514', "ur"},   {U'\u2558', "ur"},   {U'\u2559', "ur"},
    {U'\u255A', "ur"},  {U'\u2518', "ul"},   {U'\u255B', "ul"},   {U'\u255C', "ul"},   {U'\u255D', "ul"},
    {U'\u251C', "udr"}, {U'\u255E', "udr"},  {U'\u255F', "udr"},  {U'\u2560', "udr"},  {U'\u2524', "udl"},
    {U'\u2561', "udl"}, {U'\u2562', "udl"},  {U'\u2563', "udl"},  {U'\u252C', "dlr"},  {U'\u2564', "dlr"},
    {U'\u2565', "dlr"}, {U'\u2566', "dlr"},  {U'\u2534', "ulr"},  {U'\u2567', "ulr"},  {U'\u2568', "ulr"},
    {U'\u2569', "ulr"}, {U'\u253C', "udlr"}, {U'\u256A', "udlr"}, {U'\u256B', "udlr"}, {U'\u256C', "udlr"},
};

// The line-drawing letters of the alternate character set, by their arms.
const std::map<std::string, char> kAcsByArms = {
    {"ud", 'x'},  {"lr", 'q'},  {"dr", 'l'},  {"dl", 'k'},  {"ur", 'm'},   {"ul", 'j'},
    {"udr", 't'}, {"udl", 'u'}, {"dlr", 'w'}, {"ulr", 'v'}, {"udlr", 'n'},
};

TEST(NarrowGlyphs, LinesAndCornersKeepTheirShapeInTheAlternateSet) {
  int boxCharacters = 0;
  for (int code = 0; code < 256; ++code) {
    char32_t unicode = kCp437ToUnicode[code];
    if (unicode < 0x2500 || unicode > 0x257F) continue;
    ++boxCharacters;
    auto arms = kArms.find(unicode);
    ASSERT_NE(arms, kArms.end()) << code;
    platform::NarrowGlyph glyph = Cp437NarrowGlyph(static_cast<std::uint8_t>(code));
    EXPECT_EQ(glyph.acs, kAcsByArms.at(arms->second)) << "code " << code;
    // Without the set: a line stays a line, anything with a corner is a plus.
    std::string expected = arms->second == "ud" ? "|" : arms->second == "lr" ? "-=" : "+";
    EXPECT_NE(expected.find(glyph.ascii), std::string::npos) << "code " << code;
  }
  EXPECT_EQ(boxCharacters, 40);
}

TEST(NarrowGlyphs, ShadesAndBlocks) {
  struct Case {
    std::uint8_t code;
    char acs;
    char ascii;
  };
  const Case cases[] = {
      {176, 'a', ':'}, {177, 'a', ':'}, {178, 'h', '#'}, {219, '0', '#'},
      {220, '0', '#'}, {221, '0', '#'}, {222, '0', '#'}, {223, '0', '#'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Cp437NarrowGlyph(c.code).acs, c.acs) << int{c.code};
    EXPECT_EQ(Cp437NarrowGlyph(c.code).ascii, c.ascii) << int{c.code};
  }
}

TEST(NarrowGlyphs, EveryCodeShowsAsPrintableAscii) {
  const std::string acsLetters = "`afghjklmnqtuvwxyz{}~,+.-0";
  for (int code = 0; code < 256; ++code) {
    platform::NarrowGlyph glyph = Cp437NarrowGlyph(static_cast<std::uint8_t>(code));
    EXPECT_GE(glyph.ascii, ' ') << code;
    EXPECT_LE(glyph.ascii, '~') << code;
    // Only the blank codes are blank: nothing turns into an empty cell.
    EXPECT_EQ(glyph.ascii == ' ', code == 0 || code == 32 || code == 255) << code;
    if (glyph.acs != 0) {
      EXPECT_NE(acsLetters.find(glyph.acs), std::string::npos) << code;
    }
    if (code >= 32 && code < 127) {
      EXPECT_EQ(glyph.ascii, code);
      EXPECT_EQ(glyph.acs, 0) << code;
    }
  }
}

TEST(NarrowGlyphs, OtherCharactersAsTheirClosestAscii) {
  const std::pair<std::uint8_t, char> cases[] = {
      {0x82, 'e'}, {0x8E, 'A'}, {0x9A, 'U'}, {0xA5, 'N'}, {0xAE, '<'}, {0xAF, '>'},
      {0xA8, '?'}, {0x10, '>'}, {0x1F, 'v'}, {0xF6, '/'}, {0xFD, '2'}, {0xFE, '#'},
  };
  for (auto [code, ascii] : cases) {
    EXPECT_EQ(Cp437NarrowGlyph(code).ascii, ascii) << int{code};
    EXPECT_EQ(Cp437NarrowGlyph(code).acs, 0) << int{code};
  }
  // The emblem's diamonds and the degree sign have symbols of their own.
  EXPECT_EQ(Cp437NarrowGlyph(0x04).acs, '`');
  EXPECT_EQ(Cp437NarrowGlyph(0xF8).acs, 'f');
}

}  // namespace
