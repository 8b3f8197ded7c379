/*
 * Finds the character set a message declares and converts texts between that set and UTF-8 through
 * iconv. CharsetOfControlLines gives either a name iconv has accepted or the default, and ToUtf8
 * and FromUtf8 open a Converter of their own for each call with the name they are given. The two
 * directions treat bad input differently: reading puts a replacement character and goes on,
 * writing gives up at once.
 */
#include "tools/msgtool/charset.h"

#include <iconv.h>
#include <langinfo.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstring>

#include "support/text.h"

namespace msgtool {

namespace {

constexpr char kKludgeMark = 1;
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// CHRS names that are not iconv names of the same set.
struct Alias {
  std::string_view chrs;
  std::string_view iconv;
};
constexpr std::array<Alias, 6> kAliases{{
    {"IBMPC", "CP437"},
    {"PC-8", "CP437"},
    {"LATIN-1", "ISO-8859-1"},
    {"LATIN-2", "ISO-8859-2"},
    {"MAC", "MACINTOSH"},
    {"ALT", "CP866"},
}};

class Converter {
 public:
  Converter(std::string_view to, std::string_view from)
      : cd_(iconv_open(std::string(to).c_str(), std::string(from).c_str())) {}
  ~Converter() {
    if (Usable()) iconv_close(cd_);
  }
  // Not copyable: two owners of one descriptor would close it twice.
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;

  bool Usable() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

  // Converts all of text; a byte that cannot be converted is handed to
  // `onBad` (which answers false to give up) and skipped.
  template <typename OnBad>
  bool Run(std::string_view text, std::string& out, OnBad onBad) {
    out.clear();
    std::string input(text);
    char* in = input.data();
    std::size_t inLeft = input.size();
    std::array<char, 4096> buffer{};
    while (inLeft > 0) {
      char* dest = buffer.data();
      std::size_t destLeft = buffer.size();
      std::size_t done = iconv(cd_, &in, &inLeft, &dest, &destLeft);
      out.append(buffer.data(), buffer.size() - destLeft);
      if (done != static_cast<std::size_t>(-1)) continue;
      // Only the buffer is full; in and inLeft have moved on, so the next round resumes with an
      // empty buffer.
      if (errno == E2BIG) continue;
      if (!onBad(out)) return false;
      // Skipping a single byte keeps the loop moving, so a bad sequence of several bytes may reach
      // onBad more than once.
      ++in;
      --inLeft;
      // Puts the descriptor back in its initial shift state, so that the skipped byte does not
      // colour what follows.
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    return true;
  }

 private:
  iconv_t cd_;
};

bool Known(std::string_view name) { return Converter("UTF-8", name).Usable(); }

}  // namespace

std::string CharsetOfControlLines(const std::vector<std::string>& controlLines) {
  for (const std::string& line : controlLines) {
    std::string_view text(line);
    if (!text.empty() && text[0] == kKludgeMark) text.remove_prefix(1);
    std::string word = support::NthToken(text, 1);
    if (word != "CHRS:" && word != "CHARSET:") continue;
    std::string name = support::UpperText(support::NthToken(text, 2));
    for (const Alias& alias : kAliases) {
      if (name == alias.chrs) name = alias.iconv;
    }
    if (!name.empty() && Known(name)) return name;
    // The first CHRS or CHARSET line decides: when its set is unknown, later ones are not tried.
    break;
  }
  return std::string(kDefaultCharset);
}

std::string ToUtf8(std::string_view text, std::string_view charset) {
  Converter converter("UTF-8", charset);
  if (!converter.Usable()) return BytesAsUtf8(text);
  std::string out;
  converter.Run(text, out, [](std::string& sofar) {
    sofar += kReplacement;
    return true;
  });
  return out;
}

std::string BytesAsUtf8(std::string_view text) {
  std::string out;
  for (char ch : text) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte < 0x80) {
      out += ch;
    } else {
      // Two-byte UTF-8: byte 0xE9 becomes 0xC3 0xA9.
      out += static_cast<char>(0xC0 | (byte >> 6));
      out += static_cast<char>(0x80 | (byte & 0x3F));
    }
  }
  return out;
}

bool FromUtf8(std::string_view text, std::string_view charset, std::string& out) {
  Converter converter(charset, "UTF-8");
  if (!converter.Usable()) return false;
  // On false, out may hold the part converted before the bad byte.
  return converter.Run(text, out, [](std::string&) { return false; });
}

bool LocaleIsUtf8() {
  static const bool utf8 = [] {
    // Takes the locale from the environment; a program starts in the "C" locale, whose codeset
    // nl_langinfo would report otherwise. Being in a static's initializer, this runs once per
    // process.
    if (std::setlocale(LC_CTYPE, "") == nullptr) return false;
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
  }();
  return utf8;
}

}  // namespace msgtool
