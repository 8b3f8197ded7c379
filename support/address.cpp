#include "support/address.h"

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

std::string ZoneNetNode(const NodeAddress& a) {
  return std::to_string(a.zone) + ":" + std::to_string(a.net) + "/" + std::to_string(a.node);
}

}  // namespace

std::string FormatAddress(const NodeAddress& address) {
  std::string text = ZoneNetNode(address);
  if (address.point != 0) text += "." + std::to_string(address.point);
  return text;
}

std::string FormatAddress3(const NodeAddress& address) { return ZoneNetNode(address); }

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
