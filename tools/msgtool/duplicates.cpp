/*
 * Keeps a map from MSGID to message number, filled by one walk over a base and then asked or added
 * to in memory. An empty MSGID is neither stored nor found, so messages without one are never
 * taken for duplicates of each other.
 */
#include "tools/msgtool/duplicates.h"

#include "tools/msgtool/base_walk.h"
#include "tools/msgtool/message_view.h"

namespace msgtool {

namespace {

constexpr std::string_view kMsgidWord = "MSGID:";

std::string_view Trimmed(std::string_view text) {
  const std::size_t first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

}  // namespace

std::string MsgidOf(const std::vector<std::string>& lines) {
  for (const std::string& line : lines) {
    if (!IsControlLine(line)) continue;
    const std::string_view rest = std::string_view(line).substr(1);
    // The first MSGID line ends the search, even when nothing follows the word. The word must be
    // in capitals.
    if (rest.substr(0, kMsgidWord.size()) == kMsgidWord) return std::string(Trimmed(rest.substr(kMsgidWord.size())));
  }
  return {};
}

void MsgidIndex::Load(msgbase::MessageBase& base) {
  WalkMessages(
      base, kFirstNumber,
      [this](msgbase::MessageBase& at) {
        Add(MsgidOf(LeadingControlLines(at)), at.GetNumber());
        return VisitResult{};
      },
      [](std::int32_t, std::int32_t, const std::string&, std::uint16_t) {});
}

std::int32_t MsgidIndex::Find(std::string_view msgid) const {
  if (msgid.empty()) return 0;
  auto found = numbers_.find(std::string(msgid));
  return found == numbers_.end() ? 0 : found->second;
}

void MsgidIndex::Add(const std::string& msgid, std::int32_t number) {
  // emplace keeps the entry already there, so of several messages with one MSGID the first added
  // is the one found.
  if (!msgid.empty()) numbers_.emplace(msgid, number);
}

}  // namespace msgtool
