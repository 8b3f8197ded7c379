/*
 * Translates FidoNet identities into mail form and back: a node address becomes a host name below
 * a domain, and a MSGID becomes a Message-ID that carries enough to recover it. HostOfAddress and
 * AddressOfHost are the inverse pair beneath MessageIdOfMsgid and MsgidOfMessageId, so both
 * directions must be given the same domain. A MSGID that is a canonical address and a serial goes
 * through the host form; other text travels as hex directly under the domain. The functions share
 * no state, and DomainSetting alone reads the environment.
 */
#include "tools/rfc/identities.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <vector>

#include "platform/settings.h"
#include "tools/rfc/article.h"

namespace rfc {

namespace {

bool IsDigit(char ch) { return ch >= '0' && ch <= '9'; }
bool IsHexDigit(char ch) { return IsDigit(ch) || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F'); }
bool IsAsciiAlnum(char ch) { return IsDigit(ch) || (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z'); }

}  // namespace

// The longest prefix HostOfAddress adds, "p65535.f65535.n65535.z65535.", has 28 characters, so a
// domain of 200 gives a host of 228, within the 253 DNS allows.
bool WellFormedDomain(std::string_view domain) {
  if (domain.empty() || domain.size() > 200 || domain.front() == '.' || domain.back() == '.') return false;
  char before = '.';
  for (char ch : domain) {
    if (ch == '.' && before == '.') return false;
    if (ch != '.' && ch != '-' && !IsAsciiAlnum(ch)) return false;
    before = ch;
  }
  return true;
}

namespace {

// A word of up to five digits within 0..65535, none before it but the
// label letter.
bool ParseWord(std::string_view digits, std::uint16_t& value) {
  // Five digits at most keep n below 100000, so the sum cannot overflow before the range check.
  // "0" passes, "07" does not, and value is written only on success.
  if (digits.empty() || digits.size() > 5 || (digits.size() > 1 && digits[0] == '0')) return false;
  std::uint32_t n = 0;
  for (char ch : digits) {
    if (!IsDigit(ch)) return false;
    n = n * 10 + static_cast<std::uint32_t>(ch - '0');
  }
  if (n > 0xFFFF) return false;
  value = static_cast<std::uint16_t>(n);
  return true;
}

bool IsSerial(std::string_view text) {
  if (text.empty() || text.size() > 8) return false;
  for (char ch : text) {
    if (!IsHexDigit(ch)) return false;
  }
  return true;
}

std::string_view WithoutBrackets(std::string_view id) {
  // The size test comes first because front() and back() need a non-empty view. A lone bracket is
  // left in place.
  if (id.size() >= 2 && id.front() == '<' && id.back() == '>') return id.substr(1, id.size() - 2);
  return id;
}

}  // namespace

// The result can be passed in again as hash to continue over further pieces, starting from
// kFnvStart. The multiplication wraps modulo 2^32.
std::uint32_t Fnv1a(std::uint32_t hash, std::string_view text) {
  for (char ch : text) {
    // Without the cast a char of 0x80 or above could be sign-extended and flip the upper 24 bits
    // too.
    hash ^= static_cast<unsigned char>(ch);
    hash *= 16777619U;
  }
  return hash;
}

std::string HexOf(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (char ch : bytes) {
    const auto byte = static_cast<unsigned char>(ch);
    hex += kDigits[byte >> 4];
    hex += kDigits[byte & 15];
  }
  return hex;
}

// An odd length leaves bytes untouched, but a bad digit further on returns false with the pairs
// before it already stored. Empty hex succeeds with empty bytes.
bool BytesOfHex(std::string_view hex, std::string& bytes) {
  if (hex.size() % 2 != 0) return false;
  bytes.clear();
  // Holds for hex digits only, which is why the loop tests both characters before calling it.
  auto value = [](char ch) {
    if (IsDigit(ch)) return ch - '0';
    if (ch >= 'a' && ch <= 'f') return ch - 'a' + 10;
    return ch - 'A' + 10;
  };
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    if (!IsHexDigit(hex[i]) || !IsHexDigit(hex[i + 1])) return false;
    bytes += static_cast<char>(value(hex[i]) * 16 + value(hex[i + 1]));
  }
  return true;
}

// Changes A to Z only, whatever the locale, so the bytes of UTF-8 sequences stay as they are.
std::string LowerAscii(std::string_view text) {
  std::string lower(text);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower;
}

bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool ParseCanonicalAddress(std::string_view text, NodeAddress& address) {
  NodeAddress parsed;
  const std::size_t colon = text.find(':');
  const std::size_t slash = text.find('/');
  if (colon == std::string_view::npos || slash == std::string_view::npos || slash < colon) return false;
  // The search starts at the slash, so a dot in zone or net stays in those pieces and fails as a
  // non-digit. In "2:5020/1042.7" colon, slash and dot are 1, 6 and 11, and node is the four
  // characters from 7.
  const std::size_t dot = text.find('.', slash);
  const std::string_view node = text.substr(slash + 1, dot == std::string_view::npos ? dot : dot - slash - 1);
  if (!ParseWord(text.substr(0, colon), parsed.zone) ||
      !ParseWord(text.substr(colon + 1, slash - colon - 1), parsed.net) || !ParseWord(node, parsed.node)) {
    return false;
  }
  if (dot != std::string_view::npos && !ParseWord(text.substr(dot + 1), parsed.point)) return false;
  // Only the one spelling: a text that would come back otherwise is not
  // taken for an address (leading zeros, ".0").
  const auto canonical = [](std::string_view digits) {
    if (digits.empty() || (digits.size() > 1 && digits[0] == '0')) return false;
    for (const char ch : digits) {
      if (ch < '0' || ch > '9') return false;
    }
    return true;
  };
  if (!canonical(text.substr(0, colon)) || !canonical(text.substr(colon + 1, slash - colon - 1)) || !canonical(node)) {
    return false;
  }
  // HostOfAddress leaves out a point of zero, so a written ".0" would be lost on the way back.
  if (dot != std::string_view::npos && (!canonical(text.substr(dot + 1)) || parsed.point == 0)) return false;
  address = parsed;
  return true;
}

// A run of unusable characters, such as the bytes of a non-ASCII letter, shrinks to one '_'. A dot
// is kept only after something other than a dot: "a..b" becomes "a._b".
std::string LocalPartOfName(std::string_view name) {
  static constexpr std::string_view kAtext = "!#$%&'*+-/=?^_`{|}~";
  std::string local;
  local.reserve(name.size());
  for (char ch : name) {
    if (IsAsciiAlnum(ch) || kAtext.find(ch) != std::string_view::npos) {
      local += ch;
    } else if (ch == '.' && !local.empty() && local.back() != '.') {
      local += ch;
    } else if (local.empty() || local.back() != '_') {
      local += '_';
    }
  }
  while (!local.empty() && (local.back() == '.' || local.back() == '_')) local.pop_back();
  while (!local.empty() && local.front() == '_') local.erase(0, 1);
  // A name of blanks or dots alone is trimmed to nothing, and the local part must not be empty.
  return local.empty() ? "nobody" : local;
}

// An unset or malformed setting silently gives the default domain.
std::string DomainSetting() {
  const std::optional<std::string> value = platform::EnvironmentSetting("TALLIMO_DOMAIN");
  if (!value || !WellFormedDomain(*value)) return std::string(kDefaultDomain);
  return LowerAscii(*value);
}

std::string HostOfAddress(const NodeAddress& address, std::string_view domain) {
  // Every header of every article names a host: digits put by hand.
  std::string host;
  host.reserve(32 + domain.size());
  // Appends one label with its dot, as in "f1042.". to_chars writes no terminator, so the end
  // pointer bounds the digits; a 16-bit word needs five of the eight places.
  const auto label = [&host](char letter, unsigned value) {
    char digits[8];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    host += letter;
    host.append(digits, end);
    host += '.';
  };
  if (address.point != 0) label('p', address.point);
  label('f', address.node);
  label('n', address.net);
  label('z', address.zone);
  host.append(domain);
  return host;
}

bool AddressOfHost(std::string_view host, std::string_view domain, NodeAddress& address) {
  // The length test guards the subtractions that follow and demands at least one character before
  // the dot in front of the domain.
  if (host.size() <= domain.size() + 1 || host[host.size() - domain.size() - 1] != '.' ||
      !SameAscii(host.substr(host.size() - domain.size()), domain)) {
    return false;
  }
  // pP.fF.nN.zZ or fF.nN.zZ: each label its letter and a word.
  std::vector<std::string_view> labels;
  for (std::string_view rest = host.substr(0, host.size() - domain.size() - 1);;) {
    const std::size_t dot = rest.find('.');
    labels.push_back(rest.substr(0, dot));
    if (dot == std::string_view::npos) break;
    rest.remove_prefix(dot + 1);
  }
  if (labels.size() != 3 && labels.size() != 4) return false;
  NodeAddress parsed;
  const std::string_view letters = labels.size() == 4 ? "pfnz" : "fnz";
  std::uint16_t* words[] = {&parsed.point, &parsed.node, &parsed.net, &parsed.zone};
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const std::string_view label = labels[i];
    // Setting bit 0x20 folds the letter to lower case, so "F1042" matches 'f' as well.
    if (label.empty() || (label[0] | 0x20) != letters[i]) return false;
    // With three labels the index starts at 1, so the first fills node and point keeps its initial
    // value; with four it starts at 0.
    if (!ParseWord(label.substr(1), *words[i + 4 - labels.size()])) return false;
  }
  address = parsed;
  return true;
}

std::string MessageIdOfMsgid(std::string_view msgid, std::string_view domain) {
  const std::size_t blank = msgid.find(' ');
  NodeAddress origin;
  if (blank != std::string_view::npos && ParseCanonicalAddress(msgid.substr(0, blank), origin) &&
      IsSerial(msgid.substr(blank + 1))) {
    const std::string_view serial = msgid.substr(blank + 1);
    const std::string host = HostOfAddress(origin, domain);
    std::string id;
    id.reserve(serial.size() + host.size() + 3);
    ((((id += '<') += serial) += '@') += host) += '>';
    return id;
  }
  // Hex carries blanks, brackets and '@' through unharmed: "ab" becomes "x.6162". The host is the
  // bare domain, which is how MsgidOfMessageId tells this form from the other.
  return "<x." + HexOf(msgid) + "@" + std::string(domain) + ">";
}

std::string MsgidOfMessageId(std::string_view messageId, std::string_view domain) {
  const std::string_view id = WithoutBrackets(messageId);
  const std::size_t at = id.rfind('@');
  if (at == std::string_view::npos) return {};
  const std::string_view left = id.substr(0, at), right = id.substr(at + 1);
  if (SameAscii(right, domain)) {
    std::string bytes;
    // A MSGID is one line of text: a control byte in it would end the line
    // or start another.
    const auto control = [](char ch) { return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F; };
    if (left.size() > 2 && left.substr(0, 2) == "x." && BytesOfHex(left.substr(2), bytes) && !bytes.empty() &&
        std::none_of(bytes.begin(), bytes.end(), control)) {
      return bytes;
    }
    return {};
  }
  NodeAddress origin;
  // Ids from MessageIdWithoutMsgid end here with an empty result, since their "n." part is no
  // serial.
  if (!IsSerial(left) || !AddressOfHost(right, domain, origin)) return {};
  return support::FormatAddress(origin) + " " + std::string(left);
}

std::string MessageIdWithoutMsgid(const FtnMessage& message, std::string_view domain) {
  std::uint32_t hash = kFnvStart;
  // The line feed after each part keeps "ab", "c" from hashing like "a", "bc". The message number
  // in the id separates messages whose four texts are equal.
  for (const std::string* part : {&message.from, &message.date, &message.time, &message.subject}) {
    hash = Fnv1a(hash, *part);
    hash = Fnv1a(hash, "\n");
  }
  // Eight hex digits and the terminator.
  char serial[9];
  std::snprintf(serial, sizeof serial, "%08x", hash);
  return "<n." + std::to_string(message.number) + "." + serial + "@" + HostOfAddress(message.fromAddress, domain) + ">";
}

}  // namespace rfc
