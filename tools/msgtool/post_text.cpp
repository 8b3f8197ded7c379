/*
 * Makes the lines that go round a posted message's text: the character set line, the MSGID, and
 * the tear and origin lines of echo mail. The functions keep no state; MsgidSerial makes the
 * number that MsgidLine can write, and EchoClosingLines uses IsUtf8 to cut without splitting a
 * character.
 */
#include "tools/msgtool/post_text.h"

#include <array>
#include <cstdio>

#include "common/program_info.h"
#include "platform/clock.h"
#include "support/address.h"
#include "support/text.h"
#include "tools/msgtool/charset.h"
#include "tools/rfc/identities.h"

namespace msgtool {

namespace {

constexpr std::size_t kOriginLineLimit = 79;
constexpr std::string_view kOriginStart = " * Origin: ";

// Set names that messages carry in another spelling than iconv's.
struct ChrsName {
  std::string_view iconv;
  std::string_view chrs;
};
constexpr std::array<ChrsName, 2> kChrsNames{{{"ISO-8859-1", "LATIN-1"}, {"ISO-8859-2", "LATIN-2"}}};

}  // namespace

bool IsUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    std::size_t more = 0;
    std::uint32_t code = 0;
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // C0 and C1 are left out, as they could only start overlong forms of ASCII. Two-byte codes
    // thus need no check against a least value below.
    if (lead >= 0xC2 && lead <= 0xDF) {
      more = 1, code = lead & 0x1FU;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      more = 2, code = lead & 0x0FU;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      more = 3, code = lead & 0x07U;
    } else {
      return false;
    }
    // The lead byte and its followers must all be there: a text ending in a lone E2 fails here,
    // before the loop would read past the end.
    if (text.size() - i <= more) return false;
    for (std::size_t k = 1; k <= more; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0U) != 0x80U) return false;
      code = (code << 6) | (next & 0x3FU);
    }
    const std::uint32_t least = more == 2 ? 0x800U : 0x10000U;
    // Rejects codes written longer than needed: E0 80 80 decodes to 0, below 0x800.
    if (more >= 2 && code < least) return false;
    if (code > 0x10FFFFU || (code >= 0xD800U && code <= 0xDFFFU)) return false;
    i += more + 1;
  }
  return true;
}

bool CharsetLine(const std::string& name, std::string& line, std::string& iconvName) {
  const std::string upper = support::UpperText(name);
  if (upper.empty() || upper.find_first_of(" \t") != std::string::npos) return false;
  // Read back as a message's own line would be; an unknown name reads as
  // the default set, which only its own names may mean.
  iconvName = CharsetOfControlLines({"CHRS: " + upper + " 2"});
  // On this return iconvName has already been overwritten, while line is untouched.
  if (iconvName == kDefaultCharset && upper != kDefaultCharset && upper != "IBMPC" && upper != "PC-8") return false;
  std::string chrs = upper;
  for (const ChrsName& known : kChrsNames) {
    if (upper == known.iconv) chrs = known.chrs;
  }
  // The level: 4 for UTF-8, 1 for 7-bit ASCII, 2 for a set of 8 bits.
  const char* level = upper == "UTF-8" ? "4" : (upper == "ASCII" || upper == "US-ASCII") ? "1" : "2";
  // An accepted 'utf-8' gives 'CHRS: UTF-8 4', and 'iso-8859-1' gives 'CHRS: LATIN-1 2'.
  line = "CHRS: " + chrs + " " + level;
  return true;
}

std::string MsgidLine(const msgbase::NodeAddress& from, std::uint32_t serial) {
  // Eight digits and the closing zero: 0x1a2b becomes 00001a2b.
  std::array<char, 9> hex{};
  std::snprintf(hex.data(), hex.size(), "%08x", serial);
  return "MSGID: " + support::FormatAddress(from) + " " + hex.data();
}

std::uint32_t MsgidSerial(std::string_view basePath, std::int32_t nextNumber) {
  const platform::LocalDateTime now = platform::Now();
  std::uint32_t hash = rfc::Fnv1a(rfc::kFnvStart, basePath);
  for (int value : {static_cast<int>(now.year), static_cast<int>(now.month), static_cast<int>(now.day),
                    static_cast<int>(now.hour), static_cast<int>(now.minute), static_cast<int>(now.second),
                    static_cast<int>(now.hundredths), static_cast<int>(nextNumber)}) {
    // The comma keeps neighbouring values apart, so 1 then 12 does not hash like 11 then 2.
    hash = rfc::Fnv1a(hash, std::to_string(value) + ",");
  }
  return hash;
}

std::vector<std::string> EchoClosingLines(const std::string& originText, const msgbase::NodeAddress& from) {
  const std::string address = " (" + support::FormatAddress(from) + ")";
  std::string text = originText;
  const std::size_t room = kOriginLineLimit - kOriginStart.size() - address.size();
  // Characters are counted, so UTF-8 is cut between two of them.
  const bool utf8 = IsUtf8(text);
  std::size_t characters = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (utf8 && (static_cast<unsigned char>(text[at]) & 0xC0U) == 0x80U) continue;
    // With an address part of 12 characters, room is 79 - 11 - 12 = 56, and the text is cut at the
    // first byte of its 57th character.
    if (++characters > room) {
      text.resize(at);
      break;
    }
  }
  return {"--- msgtool " + std::string(common::kSuiteVersion), std::string(kOriginStart) + text + address};
}

// Blank lines at the end are passed over and the last line with text decides; without one the
// answer is false.
bool EndsWithOrigin(const std::vector<std::string>& lines) {
  for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
    if (line->find_first_not_of(" \t") == std::string::npos) continue;
    return line->rfind(kOriginStart, 0) == 0;
  }
  return false;
}

}  // namespace msgtool
