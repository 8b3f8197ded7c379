// Conversion of texts between character sets, through the host's iconv.
// Names are iconv's (CP437, ISO-8859-1, UTF-8...), case as iconv takes them.
#pragma once

#include <string>
#include <string_view>

namespace platform {

// Whether the host converts from `name` to UTF-8 and back.
bool KnowsCharset(std::string_view name);

// What a character that cannot be converted becomes.
enum class Unconvertible {
  kFail,     // the conversion answers false
  kReplace,  // `replacement` stands for each byte that cannot be read
};

// `text` in set `from` written in set `to` into `out`. False when either
// set is unknown (or its name is no plain name of letters, digits and
// "-_:."), or (kFail) some character has no place in `to` or is
// not a character of `from`.
bool ConvertText(std::string_view text, std::string_view from, std::string_view to, std::string& out,
                 Unconvertible onBad = Unconvertible::kFail, std::string_view replacement = {});

}  // namespace platform
