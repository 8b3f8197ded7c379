// Header texts of an article: RFC 2047 encoded words, folding, unfolding,
// mailbox forms, and the transfer encodings of a body.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace rfc {

std::string Base64Encode(std::string_view bytes);
// Characters outside the alphabet are passed over; false for bytes that
// end in the middle of a quantum no padding explains.
bool Base64Decode(std::string_view text, std::string& bytes);
// Soft line breaks joined; `underscores` as in the Q of RFC 2047.
std::string QuotedPrintableDecode(std::string_view text, bool underscores);

// UTF-8 text as a header value: itself when it is printable ASCII with no
// "=?" in it, else UTF-8 encoded words of at most 75 characters, blank
// between them.
std::string EncodeWords(std::string_view utf8);
// Encoded words in `text` as UTF-8 (blanks between adjacent words dropped);
// the rest is taken as it stands.
std::string DecodeWords(std::string_view text);

// `"Joe Sysop" <local@host>`, the name an encoded word where it must be.
std::string Mailbox(std::string_view utf8Name, std::string_view address);
// The display name (decoded, UTF-8) and the address of `Name <addr>`,
// `addr (Name)` or `addr`; the first mailbox of a list.
void ParseMailbox(std::string_view text, std::string& name, std::string& address);

// Headers of a block (lines without their ends, folded lines joined with
// their leading blank); false when a line is no header.
bool ParseHeaderBlock(const std::vector<std::string_view>& lines,
                      std::vector<std::pair<std::string, std::string>>& headers);

// "Name: value" folded at blanks so that lines stay within 78 columns
// where the value allows it; lines joined by `lineEnd`.
void AppendFoldedHeader(std::string& out, std::string_view name, std::string_view value, std::string_view lineEnd);

// A parameter of a structured header value ("text/plain; charset=cp866"):
// its value unquoted, empty when absent. The value before the first ';'
// in lower case by MainValue.
std::string HeaderParameter(std::string_view value, std::string_view parameter);
std::string MainValue(std::string_view value);

// The message ids <...> of a References or In-Reply-To value, without
// their brackets.
std::vector<std::string> MessageIds(std::string_view value);

}  // namespace rfc
