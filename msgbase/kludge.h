// Control lines (kludges) by their first word. A back-end that keeps some
// control lines apart from the text (JAM in subfields) asks which word a
// line begins with and what data follows it, and builds the line again when
// it is read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace msgbase {

enum class KludgeWord : std::uint8_t {
  kPid,
  kMsgId,
  kReply,
  kIntl,
  kTopt,
  kFmpt,
  kPath,
  kFlags,
  kSeenBy,
  kTzutc,
  kVia,
  kOther,
};

struct Kludge {
  KludgeWord word = KludgeWord::kOther;
  // After the word, without the colons in front, blanks trimmed at both
  // ends; for kOther the same as `whole`.
  std::string data;
  // The whole line without its ^A, blanks trimmed at both ends.
  std::string whole;
};

// The line with or without its leading ^A. A word counts only as a whole
// word with its case as given: REPLYADDR is not REPLY, and msgid is no MSGID.
Kludge ParseKludge(std::string_view line);
// ParseKludge(line).word, and nothing made.
KludgeWord KludgeWordOf(std::string_view line);

// The control line that stands for `word` with `data`: ^A, the word and its
// separator (": " or, for Via, a blank), then the data; for kOther ^A and
// the data. Without the ending CR.
std::string KludgeLine(KludgeWord word, std::string_view data);
// The same line put at the end of `text`.
void AppendKludgeLine(std::string& text, KludgeWord word, std::string_view data);

}  // namespace msgbase
