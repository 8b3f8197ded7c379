// Between the messages of a base and the mail mapping of tools/rfc: a
// message read as the mapping takes it, and an article made a message to
// save. Export, import and the news server go through these.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/message_base.h"
#include "tools/msgtool/base_copy.h"
#include "tools/msgtool/message_view.h"
#include "tools/rfc/article.h"

namespace msgtool {

// The view's fields and lines (moved out of it).
rfc::FtnMessage FtnMessageOfView(MessageView&& view);

// The current message of a base of format `kind`, header loaded: read
// whole, or (`wholeBody` false) with only the control lines that lead the
// body, which is all its headers need. The base's LastStatus tells a body
// that could not be read.
rfc::FtnMessage ReadFtnMessage(msgbase::MessageBase& base, char kind, bool wholeBody = true);
// The same, read whole, the strings of `room` reused for its lines.
rfc::FtnMessage ReadFtnMessage(msgbase::MessageBase& base, char kind, std::vector<std::string>&& room);

// An article's fields as a message to save. `mailKind` given is its kind;
// otherwise echo when it carries SEEN-BY or PATH lines (or is marked to
// wait for export and names no receiver's address), net when it names a
// receiver's address, else local. It waits to be sent out only when its
// X-FTN-Flags say so (a base of ours marked it): mail from outside is not
// echoed again.
NewMessage NewMessageOfArticle(rfc::ImportedMessage&& imported, std::optional<std::uint8_t> mailKind);

}  // namespace msgtool
