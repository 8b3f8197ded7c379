// What `post` adds to or checks in a message before it is saved: the text's
// character set, and the lines echo mail carries (MSGID, tear, origin).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/message_base.h"

namespace msgtool {

// Well-formed UTF-8: no stray continuation byte, overlong form, surrogate or
// code point past U+10FFFF.
bool IsUtf8(std::string_view text);

// The control line (without its ^A) that names the set `name` given to
// --charset, and the set's iconv name; false when iconv does not know it.
bool CharsetLine(const std::string& name, std::string& line, std::string& iconvName);

// The MSGID line (without ^A) of a message from `from`; `serial` tells it
// apart from others of that address.
std::string MsgidLine(const msgbase::NodeAddress& from, std::uint32_t serial);

// A serial out of what tells one save from another: the base, the number it
// is about to get and the moment, to a hundredth of a second.
std::uint32_t MsgidSerial(std::string_view basePath, std::int32_t nextNumber);

// The tear line and origin line closing an echo message; the origin text is
// cut so that the line stays within 79 characters.
std::vector<std::string> EchoClosingLines(const std::string& originText, const msgbase::NodeAddress& from);

// Whether the text already closes with an origin line of its own.
bool EndsWithOrigin(const std::vector<std::string>& lines);

}  // namespace msgtool
