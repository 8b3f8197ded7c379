#include "platform/terminal/terminal_cp437.h"

namespace platform {

// Code 0 shows as a blank, 1 to 31 and 127 as their glyphs, 255 as a
// no-break space.
const std::array<char32_t, 256> kCp437ToUnicode = {
    0x0020, 0x263A, 0x263B, 0x2665, 0x2666, 0x2663, 0x2660, 0x2022, 0x25D8, 0x25CB, 0x25D9, 0x2642, 0x2640, 0x266A,
    0x266B, 0x263C, 0x25BA, 0x25C4, 0x2195, 0x203C, 0x00B6, 0x00A7, 0x25AC, 0x21A8, 0x2191, 0x2193, 0x2192, 0x2190,
    0x221F, 0x2194, 0x25B2, 0x25BC, 0x0020, 0x0021, 0x0022, 0x0023, 0x0024, 0x0025, 0x0026, 0x0027, 0x0028, 0x0029,
    0x002A, 0x002B, 0x002C, 0x002D, 0x002E, 0x002F, 0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037,
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F, 0x0040, 0x0041, 0x0042, 0x0043, 0x0044, 0x0045,
    0x0046, 0x0047, 0x0048, 0x0049, 0x004A, 0x004B, 0x004C, 0x004D, 0x004E, 0x004F, 0x0050, 0x0051, 0x0052, 0x0053,
    0x0054, 0x0055, 0x0056, 0x0057, 0x0058, 0x0059, 0x005A, 0x005B, 0x005C, 0x005D, 0x005E, 0x005F, 0x0060, 0x0061,
    0x0062, 0x0063, 0x0064, 0x0065, 0x0066, 0x0067, 0x0068, 0x0069, 0x006A, 0x006B, 0x006C, 0x006D, 0x006E, 0x006F,
    0x0070, 0x0071, 0x0072, 0x0073, 0x0074, 0x0075, 0x0076, 0x0077, 0x0078, 0x0079, 0x007A, 0x007B, 0x007C, 0x007D,
    0x007E, 0x2302, 0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA,
    0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561,
    0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C,
    0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564,
    0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A,
    0x207F, 0x00B2, 0x25A0, 0x00A0,
};

bool UnicodeToCp437(char32_t code, std::uint8_t& ch) {
  if (code >= 32 && code < 127) {
    ch = static_cast<std::uint8_t>(code);
    return true;
  }
  for (std::size_t i = 128; i < kCp437ToUnicode.size(); ++i) {
    if (kCp437ToUnicode[i] == code) {
      ch = static_cast<std::uint8_t>(i);
      return true;
    }
  }
  return false;
}

namespace {

// Sixteen codes to a line. The stand-ins of lines and corners are what a
// terminal without line drawing shows for them.
constexpr char kAsciiStandIns[] = " oo****o#o#????*"   // 00: faces, suits, bullets
                                  "><|!PS-|^v><L-^v"   // 10: arrows
                                  " !\"#$%&'()*+,-./"  // 20
                                  "0123456789:;<=>?"   // 30
                                  "@ABCDEFGHIJKLMNO"   // 40
                                  "PQRSTUVWXYZ[\\]^_"  // 50
                                  "`abcdefghijklmno"   // 60
                                  "pqrstuvwxyz{|}~^"   // 70: 7F is the house
                                  "CueaaaaceeeiiiAA"   // 80: accented letters as their base letters
                                  "EaAooouuyOUcLYPf"   // 90
                                  "aiounNao?--?\?!<>"  // A0
                                  "::#|++++++|+++++"   // B0: shades, lines
                                  "++++-++++++++=++"   // C0
                                  "+++++++++++#####"   // D0: blocks
                                  "aBGpSsutFOOd8fen"   // E0: Greek letters
                                  "=+><()/~o..vn2# ";  // F0

// The alternate character set symbol of each code, by its acsc letter; a
// blank where there is none. Double lines become single ones, half blocks
// whole ones: the set has no others.
constexpr char kAcsSymbols[] = "    `           "  // 00: diamond
                               "        -.+,    "  // 10: arrows
                               "                "
                               "                "
                               "                "
                               "                "
                               "                "
                               "                "
                               "                "
                               "            }   "  // 90: pound sign
                               "                "
                               "aahxuuukkuxkjjjk"   // B0: shades, lines, tees, corners
                               "mvwtqnttmlvwtqnv"   // C0
                               "vwwmmllnnjl00000"   // D0: blocks
                               "   {            "   // E0: pi
                               " gzy    f~~     ";  // F0: plus-minus, inequalities, degree, dots

static_assert(sizeof kAsciiStandIns == 257 && sizeof kAcsSymbols == 257);

}  // namespace

NarrowGlyph Cp437NarrowGlyph(std::uint8_t ch) {
  char acs = kAcsSymbols[ch];
  return NarrowGlyph{kAsciiStandIns[ch], acs == ' ' ? '\0' : acs};
}

void AppendUtf8(std::string& out, char32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xC0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

std::string Cp437ForOutput(std::string_view text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const auto ch = static_cast<std::uint8_t>(c);
    if (ch >= 0x20 && ch < 0x7F) {
      out += c;
    } else if (utf8) {
      AppendUtf8(out, kCp437ToUnicode[ch]);
    } else {
      out += Cp437NarrowGlyph(ch).ascii;
    }
  }
  return out;
}

}  // namespace platform
