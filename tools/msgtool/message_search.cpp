/*
 * Compiles up to four search terms and tests messages against them. Prepare has to succeed before
 * anything is matched; a term left empty matches everything. Header fields are compared whole,
 * while the body is read from the base piece by piece, so the text test moves the base's reading
 * position. Both first bring the text into the form asked for, and substring terms are then
 * compared with case folded on both sides.
 */
#include "tools/msgtool/message_search.h"

#include <regex.h>

#include "tools/msgtool/charset.h"

namespace msgtool {

namespace {

// A line is looked at whole up to this size; past it, in windows that
// share their last kWindowOverlap bytes with the next.
constexpr std::size_t kWindowSize = 8 * 1024;
// A match of up to this many stored bytes that lies across a cut is found whole in the next
// window; a longer one can be missed.
constexpr std::size_t kWindowOverlap = 1024;

std::string Converted(std::string_view text, const MessageView& view, TextForm form) {
  return form == TextForm::kUtf8 ? ToUtf8(text, view.charset) : std::string(text);
}

}  // namespace

// Folds byte for byte, so the length stays the same.
std::string FoldCase(std::string_view text) {
  std::string folded(text);
  for (std::size_t i = 0; i < folded.size(); ++i) {
    const unsigned char ch = static_cast<unsigned char>(folded[i]);
    if (ch >= 'A' && ch <= 'Z') {
      folded[i] = static_cast<char>(ch + 32);
    } else if (ch == 0xC3 && i + 1 < folded.size()) {
      // U+00C0 to U+00DE but U+00D7 (the multiplication sign).
      const unsigned char next = static_cast<unsigned char>(folded[i + 1]);
      // In UTF-8 the small letter's second byte is 0x20 above the capital's: C3 89 (É) becomes C3
      // A9 (é).
      if (next >= 0x80 && next <= 0x9E && next != 0x97) folded[i + 1] = static_cast<char>(next + 0x20);
      ++i;
    }
  }
  return folded;
}

bool MessageMatcher::Pattern::Matches(std::string_view text) const {
  if (!given) return true;
  if (regex) {
    // regexec wants a string that ends in NUL, which a string_view does not promise. A NUL inside
    // the text ends what the expression sees.
    const std::string terminated(text);
    return regexec(static_cast<regex_t*>(regex.get()), terminated.c_str(), 0, nullptr, 0) == 0;
  }
  return FoldCase(text).find(folded) != std::string::npos;
}

bool MessageMatcher::Make(const std::string& text, bool regex, Pattern& pattern, std::string& problem) {
  pattern.given = !text.empty();
  if (!pattern.given) return true;
  if (!regex) {
    pattern.folded = FoldCase(text);
    return true;
  }
  auto compiled = std::make_unique<regex_t>();
  if (const int error = regcomp(compiled.get(), text.c_str(), REG_EXTENDED | REG_ICASE | REG_NOSUB); error != 0) {
    char reason[256];
    regerror(error, compiled.get(), reason, sizeof reason);
    problem = "'" + text + "' is no regular expression: " + reason;
    return false;
  }
  // The pointer is held as void to keep regex.h out of the header, so the deleter has to cast
  // back, free what regcomp allocated and then delete the struct. Copies of a matcher share the
  // compiled expression.
  pattern.regex = std::shared_ptr<void>(compiled.release(), [](void* held) {
    regfree(static_cast<regex_t*>(held));
    delete static_cast<regex_t*>(held);
  });
  return true;
}

bool MessageMatcher::Prepare(const SearchTerms& terms, std::string& problem) {
  return Make(terms.from, terms.regex, from_, problem) && Make(terms.to, terms.regex, to_, problem) &&
         Make(terms.subject, terms.regex, subject_, problem) && Make(terms.text, terms.regex, text_, problem);
}

bool MessageMatcher::HeaderMatches(const MessageView& view, TextForm form) const {
  return from_.Matches(Converted(view.from, view, form)) && to_.Matches(Converted(view.to, view, form)) &&
         subject_.Matches(Converted(view.subject, view, form));
}

bool MessageMatcher::TextMatches(msgbase::MessageBase& base, const MessageView& view, TextForm form) const {
  if (!text_.given) return true;
  base.BeginText();
  std::string piece, window;
  bool continuing = false, control = false;
  while (!base.TextEnded()) {
    base.NextLine(kPieceWidth, piece);
    // A failed read counts as no match; the base's LastStatus tells the two apart.
    if (base.LastStatus() != 0) return false;
    if (!continuing) {
      window.clear();
      // Decided on a line's first piece and kept for its other pieces, which do not start with the
      // mark.
      control = IsControlLine(piece);
    }
    continuing = base.LineWasWrapped();
    if (control) continue;
    window += piece;
    if (continuing && window.size() < kWindowSize) continue;
    if (text_.Matches(Converted(window, view, form))) return true;
    // With full pieces of 255 bytes the window is first tested at 33 pieces, 8415 bytes; the first
    // 7391 go and 1024 stay for the next round.
    if (continuing) window.erase(0, window.size() - kWindowOverlap);
  }
  return false;
}

}  // namespace msgtool
