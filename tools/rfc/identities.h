// Small pieces the writer and the reader of articles share: hex, hashes,
// case-blind comparison and the strict text form of a FidoNet address.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "support/address.h"

namespace rfc {

std::uint32_t Fnv1a(std::uint32_t hash, std::string_view text);
inline constexpr std::uint32_t kFnvStart = 2166136261U;

std::string HexOf(std::string_view bytes);
// False for an odd length or a character that is no hex digit.
bool BytesOfHex(std::string_view hex, std::string& bytes);

std::string LowerAscii(std::string_view text);
bool SameAscii(std::string_view a, std::string_view b);

// Exactly zone:net/node or zone:net/node.point as FormatAddress writes it.
bool ParseCanonicalAddress(std::string_view text, support::NodeAddress& address);

// The local part a name gets in a mail address: blanks become '_', what a
// mail address cannot hold unquoted becomes '_'.
std::string LocalPartOfName(std::string_view name);

}  // namespace rfc
