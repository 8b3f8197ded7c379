// FidoNet addresses: zone:net/node.point.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace support {

struct NodeAddress {
  std::uint16_t zone = 0, net = 0, node = 0, point = 0;
  bool IsEmpty() const { return zone == 0 && net == 0 && node == 0 && point == 0; }
  bool operator==(const NodeAddress&) const = default;
};

std::string FormatAddress(const NodeAddress& address);
std::string FormatAddress3(const NodeAddress& address);
// False when zone, net or node is not a number within 0..65535. Missing parts come from
// `defaults`, except the point: "5" with defaults 2:280/1.4 gives 2:280/5.
bool ParseAddress(std::string_view text, const NodeAddress& defaults, NodeAddress& address);

}  // namespace support
