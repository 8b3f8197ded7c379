// Character sets of message texts: the one a message names in its CHRS
// control line, and conversion to and from the terminal's UTF-8 (iconv).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace msgtool {

inline constexpr std::string_view kDefaultCharset = "CP437";

// The iconv name of a CHRS (or CHARSET) control line's set, "CP437" when the
// lines name none or one iconv does not know.
std::string CharsetOfControlLines(const std::vector<std::string>& controlLines);

// The text in UTF-8. Bytes the set cannot read become U+FFFD.
std::string ToUtf8(std::string_view text, std::string_view charset);
// Each byte as the code point of the same value: lossless, for --raw in JSON.
std::string BytesAsUtf8(std::string_view text);
// UTF-8 text in the named set; false when some character has no place there
// (or the text is no UTF-8).
bool FromUtf8(std::string_view text, std::string_view charset, std::string& out);

// Whether the locale of the process (LC_ALL, LC_CTYPE, LANG) writes UTF-8.
bool LocaleIsUtf8();

}  // namespace msgtool
