#include "msgbase/jam/jam_seen_by.h"

#include <algorithm>

#include "msgbase/kludge.h"

namespace msgbase::jam {

namespace {

constexpr std::string_view kSeenByWord = "SEEN-BY:";

}  // namespace

void TrailingSeenBy::Start() {
  atLineStart_ = true;
  holding_ = false;
  held_.clear();
  current_.clear();
  lines_.clear();
}

// Still the start of "SEEN-BY:", or past it.
bool TrailingSeenBy::Begins(std::string_view line) {
  const std::size_t n = std::min(line.size(), kSeenByWord.size());
  return line.substr(0, n) == kSeenByWord.substr(0, n);
}

bool TrailingSeenBy::IsSeenBy(std::string_view line) { return line.size() >= kSeenByWord.size() && Begins(line); }

// An open last line counts as a complete one: the body ended there.
std::vector<std::string> TrailingSeenBy::Lines() const {
  std::vector<std::string> data;
  if (!holding_) return data;
  for (const std::string& line : lines_) data.push_back(ParseKludge(line).data);
  if (IsSeenBy(current_)) data.push_back(ParseKludge(current_).data);
  return data;
}

}  // namespace msgbase::jam
