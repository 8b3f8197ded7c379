/*
 * Turns the bytes a client sends into checked commands and arguments. LineBuffer cuts whole lines
 * out of what arrives, and ParseCommand splits such a line into an upper-case verb and its
 * arguments or names the fault. The remaining functions judge single arguments: wildmats, group
 * names, Message-IDs, article numbers and ranges. They keep no state between calls; only
 * LineBuffer does, with its pending bytes and the offset of the first one not yet taken.
 */
#include "tools/nntp/command.h"

#include <cctype>

namespace nntp {

namespace {

bool IsBlank(char ch) { return ch == ' ' || ch == '\t'; }

char Upper(char ch) { return static_cast<char>(std::toupper(static_cast<unsigned char>(ch))); }

// Matches without recursion by remembering the latest '*' and the text position it reaches to. On
// a mismatch that star takes one more character and matching resumes behind it: "a*c" on "abcc"
// first ends at the third character, then goes back and lets the star take "bc".
bool MatchOne(std::string_view pattern, std::string_view text) {
  std::size_t p = 0, t = 0;
  std::size_t starAt = std::string_view::npos, resumeAt = 0;
  while (t < text.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      starAt = p++;
      resumeAt = t;
      continue;
    }
    bool matched = false;
    std::size_t next = p + 1;
    if (p < pattern.size() && pattern[p] == '?') {
      matched = true;
    } else if (p < pattern.size() && pattern[p] == '[') {
      std::size_t at = p + 1;
      const bool negate = at < pattern.size() && pattern[at] == '^';
      if (negate) ++at;
      bool inSet = false;
      bool first = true;
      // A ']' in first place, also after '^', is a member and not the end, so "[]x]" matches ']'
      // or 'x'. A '-' just before the closing bracket is plain as well.
      while (at < pattern.size() && (first || pattern[at] != ']')) {
        first = false;
        char lowEnd = pattern[at];
        char highEnd = lowEnd;
        if (at + 2 < pattern.size() && pattern[at + 1] == '-' && pattern[at + 2] != ']') {
          highEnd = pattern[at + 2];
          at += 2;
        }
        if (text[t] >= lowEnd && text[t] <= highEnd) inSet = true;
        ++at;
      }
      if (at >= pattern.size()) return false;  // no closing bracket: matches nothing
      matched = inSet != negate;
      next = at + 1;
    } else if (p < pattern.size()) {
      matched = pattern[p] == text[t];
    }
    if (matched) {
      p = next;
      ++t;
    } else if (starAt != std::string_view::npos) {
      p = starAt + 1;
      t = ++resumeAt;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

}  // namespace

// The command is cleared first and filled last, so any fault leaves it empty.
LineFault ParseCommand(std::string_view line, Command& command) {
  command = Command{};
  // The line comes without its CR LF, so 510 bytes are the most that pass.
  if (line.size() + 2 > kMaxCommandLine) return LineFault::kTooLong;
  for (char ch : line) {
    const auto byte = static_cast<unsigned char>(ch);
    if ((byte < 32 && ch != '\t') || byte == 127) return LineFault::kBadByte;
  }
  std::size_t at = 0;
  std::vector<std::string> words;
  while (at < line.size()) {
    while (at < line.size() && IsBlank(line[at])) ++at;
    if (at >= line.size()) break;
    std::size_t end = at;
    while (end < line.size() && !IsBlank(line[end])) ++end;
    // `words` holds the verb too, so 17 words pass, the verb and 16 arguments, and an 18th is
    // refused.
    if (words.size() > kMaxArguments) return LineFault::kTooManyArguments;
    words.emplace_back(line.substr(at, end - at));
    at = end;
  }
  if (words.empty()) return LineFault::kEmpty;
  for (char& ch : words[0]) ch = Upper(ch);
  command.verb = std::move(words[0]);
  command.args.assign(std::make_move_iterator(words.begin() + 1), std::make_move_iterator(words.end()));
  return LineFault::kNone;
}

// `line` is written only for kLine. The limit counts a CR but not the LF. After kTooLong the bytes
// stay where they are, so the next call answers the same unless the limit is raised.
LineBuffer::Next LineBuffer::Take(std::string& line) {
  const std::size_t end = pending_.find('\n', start_);
  if (end == std::string::npos) {
    if (pending_.size() - start_ > limit_) return Next::kTooLong;
    // Keep the buffer small: what was taken goes.
    if (start_ > 0) {
      pending_.erase(0, start_);
      start_ = 0;
    }
    return Next::kNeedMore;
  }
  if (end - start_ > limit_) return Next::kTooLong;
  std::size_t stop = end;
  if (stop > start_ && pending_[stop - 1] == '\r') --stop;
  line.assign(pending_, start_, stop - start_);
  start_ = end + 1;
  if (start_ == pending_.size()) {
    pending_.clear();
    start_ = 0;
  }
  return Next::kLine;
}

// Later patterns override earlier ones: with "a.*,!a.b" the text "a.b" is first accepted, then
// refused. If no pattern matches, the answer is false.
bool WildmatMatches(std::string_view wildmat, std::string_view text) {
  bool result = false;
  std::size_t at = 0;
  // The `<=` lets an empty wildmat, or one ending in a comma, yield an empty pattern, which
  // matches only empty text.
  while (at <= wildmat.size()) {
    std::size_t end = wildmat.find(',', at);
    if (end == std::string_view::npos) end = wildmat.size();
    std::string_view pattern = wildmat.substr(at, end - at);
    const bool negate = !pattern.empty() && pattern[0] == '!';
    if (negate) pattern.remove_prefix(1);
    if (MatchOne(pattern, text)) result = !negate;
    at = end + 1;
  }
  return result;
}

bool IsGroupName(std::string_view name) {
  if (name.empty() || name.size() > 255) return false;
  for (char ch : name) {
    const auto byte = static_cast<unsigned char>(ch);
    if (byte <= 32 || byte >= 127) return false;
    if (ch == '/' || ch == '\\' || ch == '*' || ch == '?' || ch == '[' || ch == ']' || ch == '!' || ch == ',') {
      return false;
    }
  }
  return true;
}

bool IsMessageId(std::string_view text) {
  if (text.size() < 3 || text.size() > 250 || text.front() != '<' || text.back() != '>') return false;
  for (std::size_t i = 1; i + 1 < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte <= 32 || byte >= 127 || text[i] == '<' || text[i] == '>') return false;
  }
  return true;
}

// Sixteen digits always fit a long long, so the sum cannot overflow, but zero and values past 32
// bits pass and the caller must check the range before narrowing. `number` counts only when the
// answer is true.
bool ParseArticleNumber(std::string_view text, long long& number) {
  if (text.empty() || text.size() > 16) return false;
  number = 0;
  for (char ch : text) {
    if (ch < '0' || ch > '9') return false;
    number = number * 10 + (ch - '0');
  }
  return true;
}

// "5-" gives 5 and -1, "7" gives 7 and 7; "-5" is refused because its low end is empty. The ends
// are not compared, so "9-3" passes with low above high.
bool ParseRange(std::string_view text, long long& low, long long& high) {
  const std::size_t dash = text.find('-');
  if (dash == std::string_view::npos) {
    if (!ParseArticleNumber(text, low)) return false;
    high = low;
    return true;
  }
  if (!ParseArticleNumber(text.substr(0, dash), low)) return false;
  if (dash + 1 == text.size()) {
    high = -1;
    return true;
  }
  return ParseArticleNumber(text.substr(dash + 1), high);
}

}  // namespace nntp
