/*
 * Finds the character set a message declares and converts text between that set and UTF-8 through
 * the platform's converter. Towards UTF-8 some text always comes out: if the conversion fails as a
 * whole, each byte is rendered by its value instead. From UTF-8 there is no such fallback, and the
 * caller has to look at the answer.
 */
#include "tools/msgtool/charset.h"

#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "platform/text_conversion.h"
#include "support/text.h"
#include "tools/rfc/charsets.h"

namespace msgtool {

namespace {

constexpr char kKludgeMark = 1;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

}  // namespace

std::string CharsetOfControlLines(const std::vector<std::string>& controlLines) {
  for (const std::string& line : controlLines) {
    std::string_view text(line);
    if (!text.empty() && text[0] == kKludgeMark) text.remove_prefix(1);
    // Only a CHRS or CHARSET line is looked into.
    const std::string_view lead = text.substr(std::min(text.find_first_not_of(" \t"), text.size()));
    if (lead.substr(0, 5) != "CHRS:" && lead.substr(0, 8) != "CHARSET:") continue;
    const std::string word = support::NthToken(text, 1);
    if (word != "CHRS:" && word != "CHARSET:") continue;
    // The names FidoNet gives a set (IBMPC, LATIN-1, ALT...) as iconv's.
    const std::string name = rfc::CharsetOfChrs(support::TrimBoth(text.substr(word.size()), ' ')).iconv;
    if (!name.empty()) return name;
    // The first charset line decides: when its name is not known, later lines are not tried and
    // the default stands.
    break;
  }
  return std::string(kDefaultCharset);
}

std::string ToUtf8(std::string_view text, std::string_view charset) {
  std::string out;
  if (!platform::ConvertText(text, charset, "UTF-8", out, platform::Unconvertible::kReplace, kReplacement)) {
    return BytesAsUtf8(text);
  }
  return out;
}

std::string BytesAsUtf8(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x80) {
      out += ch;
    } else {
      // Values from 0x80 to 0xFF take two bytes: 0xE9 gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 =
      // 0xA9.
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

bool FromUtf8(std::string_view text, std::string_view charset, std::string& out) {
  return platform::ConvertText(text, "UTF-8", charset, out);
}

bool LocaleIsUtf8() {
  // Worked out at the first call and kept, so a later change of the environment is not seen. The
  // setlocale call also sets LC_CTYPE for the whole process.
  static const bool utf8 = [] {
    if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  }();
  return utf8;
}

}  // namespace msgtool
