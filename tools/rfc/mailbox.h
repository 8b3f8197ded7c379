// The mboxrd form of a mailbox file: each message after a "From " line,
// and every line of it that is ">"s and "From " quoted with one '>' more,
// so that a message comes back out byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tools/rfc/article.h"

namespace rfc {

// One message (LF line ends) as it goes into a mailbox: the From line of
// `sender` at `unixSeconds` (UTC), the quoted message, a blank line.
void AppendMboxEntry(std::string& out, std::string_view message, std::string_view sender, std::int64_t unixSeconds);
// The same of an article, written straight from its headers and lines.
void AppendMboxEntry(std::string& out, const Article& article);

// Whether the bytes begin as a mailbox file does.
bool LooksLikeMbox(std::string_view bytes);

// The messages of a mailbox file, unquoted, without their From lines and
// without the blank line that ends each.
std::vector<std::string> SplitMbox(std::string_view bytes);

}  // namespace rfc
