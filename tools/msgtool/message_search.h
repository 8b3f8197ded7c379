// What `search` looks for: parts of the sender, receiver, subject or text,
// as substrings or regular expressions, without regard to case.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "msgbase/message_base.h"
#include "tools/msgtool/message_view.h"

namespace msgtool {

struct SearchTerms {
  std::string from, to, subject, text;  // empty: any
  bool regex = false;
};

class MessageMatcher {
 public:
  // False, with the reason, for a pattern that is no regular expression.
  bool Prepare(const SearchTerms& terms, std::string& problem);
  bool HeaderMatches(const MessageView& view, TextForm form) const;
  bool WantsText() const { return text_.given; }
  // Whether a text line of the current message matches; the body is read
  // in pieces, and a long line is looked at in windows that overlap.
  bool TextMatches(msgbase::MessageBase& base, const MessageView& view, TextForm form) const;

 private:
  struct Pattern {
    bool given = false;
    std::string folded;           // substring, case folded
    std::shared_ptr<void> regex;  // a compiled POSIX extended expression
    bool Matches(std::string_view text) const;
  };
  static bool Make(const std::string& text, bool regex, Pattern& pattern, std::string& problem);

  Pattern from_, to_, subject_, text_;
};

// ASCII and Latin-1 letters of UTF-8 (or single-byte) text in lower case.
std::string FoldCase(std::string_view text);

}  // namespace msgtool
