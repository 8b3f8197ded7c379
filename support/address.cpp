#include "support/address.h"

#include <charconv>

#include "support/text.h"

namespace support {

namespace {

std::string Trimmed(std::string_view text) { return TrimBoth(text, ' '); }

// An address number: optional sign and digits, within 0..65535. An invalid
// text gives 0.
bool ParseWord(std::string_view text, std::uint16_t& value) {
  std::int32_t n = 0;
  bool ok = ParseNumber(Trimmed(text), n) && n >= 0 && n <= 0xFFFF;
  value = ok ? static_cast<std::uint16_t>(n) : 0;
  return ok;
}

// "zone:net/node", and ".point" when `withPoint` and the point is not 0,
// built in place: a save formats two addresses.
std::string Formatted(const NodeAddress& a, bool withPoint) {
  char text[32];  // four words of at most five digits, three marks
  char* at = text;
  char* const end = text + sizeof text;
  auto put = [&at, end](std::uint16_t value, char after) {
    at = std::to_chars(at, end, value).ptr;
    if (after != '\0' && at != end) *at++ = after;
  };
  const bool point = withPoint && a.point != 0;
  put(a.zone, ':');
  put(a.net, '/');
  put(a.node, point ? '.' : '\0');
  if (point) put(a.point, '\0');
  return std::string(text, static_cast<std::size_t>(at - text));
}

}  // namespace

std::string FormatAddress(const NodeAddress& address) { return Formatted(address, true); }

std::string FormatAddress3(const NodeAddress& address) { return Formatted(address, false); }

bool ParseAddress(std::string_view text, const NodeAddress& defaults, NodeAddress& address) {
  std::string s = Trimmed(UpperText(text));
  if (std::size_t at = s.find('@'); at != std::string::npos) s.erase(at);

  bool ok = true;
  address = NodeAddress{};
  if (std::size_t colon = s.find(':'); colon != std::string::npos) {
    ok = ParseWord(s.substr(0, colon), address.zone) && ok;
    s.erase(0, colon + 1);
  } else {
    address.zone = defaults.zone;
  }
  if (std::size_t slash = s.find('/'); slash != std::string::npos) {
    ok = ParseWord(s.substr(0, slash), address.net) && ok;
    s.erase(0, slash + 1);
  } else {
    address.net = defaults.net;
  }
  if (std::size_t dot = s.find('.'); dot != std::string::npos) {
    ParseWord(s.substr(dot + 1), address.point);  // a bad point is only 0
    s.erase(dot);
  }
  s = Trimmed(s);
  if (s.empty()) {
    address.node = defaults.node;
  } else {
    ok = ParseWord(s, address.node) && ok;
  }
  return ok;
}

}  // namespace support
