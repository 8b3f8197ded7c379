#include "tools/rfc/charsets.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "platform/text_conversion.h"
#include "support/text.h"
#include "tools/rfc/identities.h"

namespace rfc {

namespace {

struct Row {
  std::string_view chrs;  // the word
  std::string_view level;
  std::string_view iconv;
  std::string_view mime;
  bool usual;  // the word written for this set
};

// The CHRS words in use (FTS-5003 and what tossers write), first the usual
// word of each set.
constexpr std::array<Row, 24> kRows{{
    {"CP437", "2", "CP437", "IBM437", true},
    {"IBMPC", "2", "CP437", "IBM437", false},
    {"PC-8", "2", "CP437", "IBM437", false},
    {"CP850", "2", "CP850", "IBM850", true},
    {"CP852", "2", "CP852", "IBM852", true},
    {"CP865", "2", "CP865", "IBM865", true},
    {"CP866", "2", "CP866", "IBM866", true},
    {"ALT", "2", "CP866", "IBM866", false},
    {"CP1250", "2", "CP1250", "windows-1250", true},
    {"CP1251", "2", "CP1251", "windows-1251", true},
    {"CP1252", "2", "CP1252", "windows-1252", true},
    {"LATIN-1", "2", "ISO-8859-1", "ISO-8859-1", true},
    {"ISO-8859-1", "2", "ISO-8859-1", "ISO-8859-1", false},
    {"LATIN-2", "2", "ISO-8859-2", "ISO-8859-2", true},
    {"ISO-8859-2", "2", "ISO-8859-2", "ISO-8859-2", false},
    {"LATIN-5", "2", "ISO-8859-9", "ISO-8859-9", true},
    {"LATIN-9", "2", "ISO-8859-15", "ISO-8859-15", true},
    {"ISO-8859-5", "2", "ISO-8859-5", "ISO-8859-5", true},
    {"KOI8-R", "2", "KOI8-R", "KOI8-R", true},
    {"KOI8-U", "2", "KOI8-U", "KOI8-U", true},
    {"MAC", "2", "MACINTOSH", "macintosh", true},
    {"UTF-8", "4", "UTF-8", "UTF-8", true},
    {"ASCII", "1", "US-ASCII", "US-ASCII", true},
    {"US-ASCII", "1", "US-ASCII", "US-ASCII", false},
}};

CharsetNames NamesOf(const Row& row) {
  for (const Row& usual : kRows) {
    if (usual.usual && usual.iconv == row.iconv) {
      return {std::string(usual.chrs) + " " + std::string(usual.level), std::string(usual.iconv),
              std::string(usual.mime)};
    }
  }
  return {};
}

}  // namespace

CharsetNames CharsetOfChrs(std::string_view data) {
  const std::string word = support::UpperText(support::NthToken(data, 1));
  for (const Row& row : kRows) {
    if (row.chrs == word) return NamesOf(row);
  }
  // A set FidoNet has no row for here: named as iconv names it, if it does.
  if (!word.empty() && platform::KnowsCharset(word)) return {std::string(data), word, word};
  return {std::string(data), {}, {}};
}

CharsetNames CharsetOfMime(std::string_view mime) {
  for (const Row& row : kRows) {
    if (SameAscii(row.mime, mime) || SameAscii(row.iconv, mime)) {
      CharsetNames names = NamesOf(row);
      if (names.iconv == "US-ASCII") names.chrs.clear();
      return names;
    }
  }
  // IBM-style aliases iconv takes (cp866, ibm866) are found through it.
  if (!mime.empty() && platform::KnowsCharset(mime)) return {{}, support::UpperText(mime), std::string(mime)};
  return {};
}

bool IsAscii(std::string_view text) {
  // Eight bytes at a time: whole texts are looked through for every export.
  std::size_t at = 0;
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + at, 8);
    if ((word & 0x8080808080808080ULL) != 0) return false;
  }
  for (; at < text.size(); ++at) {
    if (static_cast<unsigned char>(text[at]) >= 0x80) return false;
  }
  return true;
}

}  // namespace rfc
