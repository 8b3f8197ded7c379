/*
 * Translates between plain UTF-8 values and the forms that mail and news headers allow on the
 * wire. For writing, a text becomes encoded words or a quoted name, and AppendFoldedHeader then
 * breaks the finished value into lines. For reading, ParseHeaderBlock joins folded lines into name
 * and value pairs, whose values the other parsers take apart into mailboxes, parameters and
 * message IDs. Base64 and quoted-printable serve the encoded words and can be called on their own.
 * Nothing is kept between calls; results come back by value or through the caller's references.
 */
#include "tools/rfc/header_text.h"

#include "platform/text_conversion.h"
#include "tools/rfc/identities.h"

namespace rfc {

namespace {

// The position of a character is its 6-bit value, so the order must not change; encoding indexes
// the string and decoding searches it.
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
// Room for text in one encoded word: 75 less "=?UTF-8?B?" and "?=", in
// whole base64 quanta.
constexpr std::size_t kWordBytes = 45;

// Gives -1 for anything but a hex digit, which callers test before they use the value.
int HexValue(char ch) {
  if (ch >= '0' && ch <= '9') return ch - '0';
  if (ch >= 'A' && ch <= 'F') return ch - 'A' + 10;
  if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
  return -1;
}

// Bytes from 0x80 up fail on either kind of char: where it is signed they are negative and below
// 0x20, otherwise they are above 0x7E. Tabs and line breaks fail too, so a text holding them gets
// encoded.
bool PrintableAscii(std::string_view text) {
  for (char ch : text) {
    if (ch < 0x20 || ch > 0x7E) return false;
  }
  return true;
}

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

// One encoded word at `at` (=?charset?enc?text?=): its UTF-8 and its end.
bool DecodeWordAt(std::string_view text, std::size_t at, std::string& utf8, std::size_t& end) {
  // Returns false when no complete word starts here, and the caller then treats the character as
  // plain text. end is set only on success.
  if (text.compare(at, 2, "=?") != 0) return false;
  const std::size_t q1 = text.find('?', at + 2);
  // The encoding must be a single character, so the next question mark has to stand two places
  // after this one.
  if (q1 == std::string_view::npos || q1 + 2 >= text.size() || text[q1 + 2] != '?') return false;
  // The search starts after the third question mark. In "=?UTF-8?Q?=41?=" that mark and the "=" of
  // "=41" would otherwise pass for the end of the word.
  const std::size_t close = text.find("?=", q1 + 3);
  if (close == std::string_view::npos) return false;
  std::string_view charset = text.substr(at + 2, q1 - at - 2);
  charset = charset.substr(0, charset.find('*'));  // RFC 2231 language
  // Setting bit 0x20 turns an upper-case letter into lower case, so B and b, Q and q are alike.
  const char encoding = static_cast<char>(text[q1 + 1] | 0x20);
  const std::string_view payload = text.substr(q1 + 3, close - q1 - 3);
  // An encoded word holds no blank; with one inside, the text only resembles a word and stays as
  // it is.
  if (payload.find(' ') != std::string_view::npos) return false;
  std::string bytes;
  if (encoding == 'b') {
    if (!Base64Decode(payload, bytes)) return false;
  } else if (encoding == 'q') {
    bytes = QuotedPrintableDecode(payload, true);
  } else {
    return false;
  }
  if (!platform::ConvertText(bytes, charset, "UTF-8", utf8, platform::Unconvertible::kReplace, kReplacement)) {
    // The charset could not be converted: ASCII bytes are kept and each other byte becomes one
    // replacement character.
    utf8.clear();
    for (char ch : bytes)
      utf8 += static_cast<unsigned char>(ch) < 0x80 ? std::string(1, ch) : std::string(kReplacement);
  }
  end = close + 2;
  return true;
}

std::string QuotedString(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size() + 48);  // room for the address after it
  quoted += '"';
  for (char ch : text) {
    // Both characters have a meaning inside quotes, so each gets a backslash, which ParseMailbox
    // takes off again.
    if (ch == '"' || ch == '\\') quoted += '\\';
    quoted += ch;
  }
  quoted += '"';
  return quoted;
}

}  // namespace

// Packs three bytes into 24 bits and writes them as four characters of 6 bits. A short last group
// is filled with zero bits and padded: "M" gives "TQ==".
std::string Base64Encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    std::uint32_t group = static_cast<unsigned char>(bytes[i]) << 16;
    if (i + 1 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 1]) << 8;
    if (i + 2 < bytes.size()) group |= static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(group >> 18) & 63];
    out += kAlphabet[(group >> 12) & 63];
    out += i + 1 < bytes.size() ? kAlphabet[(group >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kAlphabet[group & 63] : '=';
  }
  return out;
}

// Characters outside the alphabet, such as line breaks, are skipped, and the first "=" ends the
// data. On failure, bytes still holds what was decoded before.
bool Base64Decode(std::string_view text, std::string& bytes) {
  bytes.clear();
  std::uint32_t group = 0;
  int count = 0;
  for (char ch : text) {
    if (ch == '=') break;
    const std::size_t value = kAlphabet.find(ch);
    if (value == std::string_view::npos) continue;
    group = (group << 6) | static_cast<std::uint32_t>(value);
    if (++count == 4) {
      bytes += static_cast<char>((group >> 16) & 0xFF);
      bytes += static_cast<char>((group >> 8) & 0xFF);
      bytes += static_cast<char>(group & 0xFF);
      group = 0;
      count = 0;
    }
  }
  // One leftover character carries only 6 bits, too few for a byte, so the input was cut off.
  if (count == 1) return false;
  // Two characters hold 12 bits, of which the low 4 are padding. "TQ" is 19 and 16, so the group
  // is 19 * 64 + 16 = 1232, and 1232 >> 4 = 77, which is "M".
  if (count == 2) bytes += static_cast<char>((group >> 4) & 0xFF);
  // Three characters hold 18 bits: two bytes and 2 bits of padding.
  if (count == 3) {
    bytes += static_cast<char>((group >> 10) & 0xFF);
    bytes += static_cast<char>((group >> 2) & 0xFF);
  }
  return true;
}

// With underscores set, the text is that of an encoded word: "_" is a blank and there are no soft
// line breaks. Without it, the text is a body. An "=" that starts neither a hex pair nor a soft
// break is kept as it stands.
std::string QuotedPrintableDecode(std::string_view text, bool underscores) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    if (ch == '_' && underscores) {
      out += ' ';
    } else if (ch == '=' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      out += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else if (ch == '=' && !underscores) {
      // A soft line break: '=' at the end of a line (blanks after it allowed).
      std::size_t j = i + 1;
      while (j < text.size() && IsBlank(text[j])) ++j;
      if (j < text.size() && text[j] == '\r') ++j;
      if (j < text.size() && text[j] == '\n') {
        // Leaves i on the line feed, which the loop's own step then passes, so the two lines are
        // joined.
        i = j;
      } else if (j == text.size()) {
        i = j;
      } else {
        out += ch;
      }
    } else {
      out += ch;
    }
  }
  return out;
}

std::string EncodeWords(std::string_view utf8) {
  // A plain text that contains "=?" is encoded as well, since a reader could take it for an
  // encoded word.
  if (PrintableAscii(utf8) && utf8.find("=?") == std::string_view::npos) return std::string(utf8);
  std::string out;
  std::size_t at = 0;
  while (at < utf8.size()) {
    // 45 bytes make 60 base64 characters, and 72 with the 12 around them. If byte 45 is the second
    // byte of a character, the loop below goes back to 44 and the whole character opens the next
    // word.
    std::size_t take = std::min(kWordBytes, utf8.size() - at);
    // A character is never split between two words.
    while (take > 1 && at + take < utf8.size() && (static_cast<unsigned char>(utf8[at + take]) & 0xC0) == 0x80) --take;
    // This blank only separates the words; DecodeWords drops it, so blanks of the text itself must
    // be inside the words.
    if (!out.empty()) out += ' ';
    out += "=?UTF-8?B?" + Base64Encode(utf8.substr(at, take)) + "?=";
    at += take;
  }
  return out;
}

// Blanks are held back until it is known what follows them. Between two encoded words they are
// dropped; next to plain text, or at the end, they are written out.
std::string DecodeWords(std::string_view text) {
  std::string out;
  std::size_t at = 0;
  bool afterWord = false;
  std::string pendingBlank;
  while (at < text.size()) {
    std::string utf8;
    std::size_t end = 0;
    if (DecodeWordAt(text, at, utf8, end)) {
      if (!afterWord) out += pendingBlank;
      pendingBlank.clear();
      out += utf8;
      at = end;
      afterWord = true;
      continue;
    }
    if (IsBlank(text[at])) {
      pendingBlank += text[at++];
      continue;
    }
    out += pendingBlank;
    pendingBlank.clear();
    afterWord = false;
    out += text[at++];
  }
  return out + pendingBlank;
}

// An empty name gives just the address in angle brackets. Encoded words are written without
// quotes, because they are not to be decoded inside a quoted string.
std::string Mailbox(std::string_view utf8Name, std::string_view address) {
  std::string out;
  if (!utf8Name.empty()) {
    out = PrintableAscii(utf8Name) && utf8Name.find("=?") == std::string_view::npos ? QuotedString(utf8Name)
                                                                                    : EncodeWords(utf8Name);
    out += ' ';
  }
  out.reserve(out.size() + address.size() + 2);
  ((out += '<') += address) += '>';
  return out;
}

void ParseMailbox(std::string_view text, std::string& name, std::string& address) {
  name.clear();
  address.clear();
  text = Trim(text);
  // The first mailbox of a list: a comma outside quotes and brackets ends it.
  bool quoted = false;
  int angle = 0, paren = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char ch = text[i];
    // An escaped character is passed over, so \" does not end the quoted part.
    if (ch == '\\' && quoted) {
      ++i;
    } else if (ch == '"' && paren == 0) {
      quoted = !quoted;
    } else if (!quoted && ch == '<') {
      ++angle;
    } else if (!quoted && ch == '>') {
      --angle;
    } else if (!quoted && ch == '(') {
      ++paren;
    } else if (!quoted && ch == ')') {
      --paren;
    } else if (!quoted && angle == 0 && paren == 0 && ch == ',') {
      text = Trim(text.substr(0, i));
      break;
    }
  }
  // The last "<" is taken, because a quoted name may contain one before the address.
  const std::size_t open = text.rfind('<');
  const std::size_t close = text.rfind('>');
  std::string rawName;
  if (open != std::string_view::npos && close != std::string_view::npos && close > open) {
    address = std::string(Trim(text.substr(open + 1, close - open - 1)));
    // Without angle brackets, the older form "address (name)" is tried; a missing ")" lets the
    // name run to the end.
    rawName = std::string(Trim(text.substr(0, open)));
  } else if (const std::size_t paren1 = text.find('('); paren1 != std::string_view::npos) {
    address = std::string(Trim(text.substr(0, paren1)));
    const std::size_t paren2 = text.rfind(')');
    rawName =
        std::string(text.substr(paren1 + 1, paren2 == std::string_view::npos || paren2 < paren1 ? std::string_view::npos
                                                                                                : paren2 - paren1 - 1));
  } else {
    address = std::string(text);
  }
  // Quoted parts lose their quotes and escapes; encoded words are decoded.
  std::string unquoted;
  // Quotes go first and words are decoded after, so an encoded word that was put in quotes is
  // still read, and quotes that come out of decoding stay in the name.
  bool inQuotes = false;
  for (std::size_t i = 0; i < rawName.size(); ++i) {
    const char ch = rawName[i];
    if (ch == '"') {
      inQuotes = !inQuotes;
    } else if (ch == '\\' && inQuotes && i + 1 < rawName.size()) {
      unquoted += rawName[++i];
    } else {
      unquoted += ch;
    }
  }
  name = std::string(Trim(DecodeWords(unquoted)));
}

// Expects the header lines without the empty line that ends the block, as a line without a colon
// fails. After a failure, headers holds the lines read so far.
bool ParseHeaderBlock(const std::vector<std::string_view>& lines,
                      std::vector<std::pair<std::string, std::string>>& headers) {
  headers.clear();
  for (std::string_view line : lines) {
    if (!line.empty() && IsBlank(line[0])) {
      if (headers.empty()) return false;
      // The leading blank of a continuation line is kept, as it separates the words on either side
      // of the fold.
      headers.back().second += line;
      continue;
    }
    const std::size_t colon = line.find(':');
    if (colon == 0 || colon == std::string_view::npos) return false;
    const std::string_view name = line.substr(0, colon);
    for (char ch : name) {
      if (ch <= 0x20 || ch >= 0x7F) return false;
    }
    headers.emplace_back(std::string(name), std::string(line.substr(colon + 1)));
  }
  // Trimmed only now, when all continuation lines have been joined.
  for (auto& header : headers) header.second = std::string(Trim(header.second));
  return true;
}

void AppendFoldedHeader(std::string& out, std::string_view name, std::string_view value, std::string_view lineEnd) {
  constexpr std::size_t kColumns = 78;
  // Counts the name, the colon and the blank: "Subject" starts at 9, so a value of up to 69 bytes
  // stays on one line.
  std::size_t column = name.size() + 2;
  out.append(name);
  out += ": ";
  if (column + value.size() <= kColumns) {
    out.append(value);
    out.append(lineEnd);
    return;
  }
  // Words go on the line while they fit; a word longer than a line stands
  // alone on its own.
  bool first = true;
  std::size_t at = 0;
  // The "<=" gives a value that ends in a blank one last empty word, which writes that blank.
  while (at <= value.size()) {
    std::size_t blank = value.find(' ', at);
    if (blank == std::string_view::npos) blank = value.size();
    const std::string_view word = value.substr(at, blank - at);
    // The first word always stays beside the name, however long it is. At a fold, the blank
    // between the words moves behind the line end, so unfolding gives back the value.
    if (!first && column + 1 + word.size() > kColumns) {
      out.append(lineEnd);
      out += ' ';
      column = 1;
    } else if (!first) {
      out += ' ';
      ++column;
    }
    out.append(word);
    column += word.size();
    first = false;
    at = blank + 1;
  }
  out.append(lineEnd);
}

std::string MainValue(std::string_view value) { return LowerAscii(Trim(value.substr(0, value.find(';')))); }

// Walks the parts after each semicolon. A parameter that is absent and one that is empty both give
// an empty string.
std::string HeaderParameter(std::string_view value, std::string_view parameter) {
  std::size_t at = value.find(';');
  while (at != std::string_view::npos) {
    std::string_view rest = Trim(value.substr(at + 1));
    const std::size_t equals = rest.find('=');
    if (equals == std::string_view::npos) return {};
    const std::string_view key = Trim(rest.substr(0, equals));
    rest = Trim(rest.substr(equals + 1));
    std::string found;
    std::size_t used = 0;
    if (!rest.empty() && rest[0] == '"') {
      std::size_t i = 1;
      for (; i < rest.size() && rest[i] != '"'; ++i) {
        if (rest[i] == '\\' && i + 1 < rest.size()) ++i;
        found += rest[i];
      }
      // Points past the closing quote, so a semicolon inside the quotes is not taken for the next
      // separator.
      used = i + 1;
    } else {
      used = rest.find(';');
      found = std::string(Trim(rest.substr(0, used)));
    }
    if (SameAscii(key, parameter)) return found;
    const std::size_t next = used >= rest.size() ? std::string_view::npos : rest.find(';', used);
    if (next == std::string_view::npos) return {};
    // next was counted within rest, so value must become rest before at is used again.
    value = rest;
    at = next;
  }
  return {};
}

// Returns the IDs without their angle brackets. Text between them is ignored, and an ID that is
// empty or contains a blank or another "<" is skipped.
std::vector<std::string> MessageIds(std::string_view value) {
  std::vector<std::string> ids;
  std::size_t at = 0;
  while ((at = value.find('<', at)) != std::string_view::npos) {
    const std::size_t close = value.find('>', at);
    if (close == std::string_view::npos) break;
    const std::string_view id = value.substr(at + 1, close - at - 1);
    if (!id.empty() && id.find('<') == std::string_view::npos && id.find(' ') == std::string_view::npos) {
      ids.emplace_back(id);
    }
    at = close + 1;
  }
  return ids;
}

}  // namespace rfc
