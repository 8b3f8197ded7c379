// The character sets of FidoNet messages by their three names: the CHRS
// word of the control line, iconv's name, and the MIME charset.
#pragma once

#include <string>
#include <string_view>

namespace rfc {

struct CharsetNames {
  std::string chrs;   // the CHRS line's data ("CP437 2"); empty: none
  std::string iconv;  // empty: no set iconv knows
  std::string mime;   // "IBM437"
};

// The set a CHRS (or CHARSET) line's data names, such as "CP866 2" or
// "LATIN-1 2"; a name FidoNet lists under another word (IBMPC, ALT) comes
// back under its usual CHRS. Empty iconv name for a set iconv does not know.
CharsetNames CharsetOfChrs(std::string_view data);
// The set a MIME charset names; chrs empty when FidoNet has no word for it
// (or for US-ASCII, which needs none).
CharsetNames CharsetOfMime(std::string_view mime);

// Whether every byte is below 0x80.
bool IsAscii(std::string_view text);

}  // namespace rfc
