/*
 * Rebuilds the reply links of a whole base in memory and writes back just the messages whose links
 * differ. One walk collects number, MSGID, REPLY, subject and present links of the live messages;
 * from these each message gets at most one parent, loops are cut, and the parents are turned round
 * into lists of answers. The wanted links follow from those lists in the shape the format stores.
 * All reading comes before the first write, so a message that cannot be read leaves the base's
 * links as they were.
 */
#include "tools/msgtool/link_command.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <map>
#include <set>
#include <vector>

#include "msgbase/status.h"
#include "support/text.h"
#include "tools/msgtool/base_copy.h"
#include "tools/msgtool/message_view.h"

namespace msgtool {

namespace {

using msgbase::MessageBase;

// The links of one message, as read or as wanted; 0 stands for no link. Equality covers `more` as
// well, so both sides must give it the same length.
struct Links {
  std::int32_t repliesTo = 0, firstReply = 0, nextReply = 0;
  std::vector<std::int32_t> more;  // the reply slots after the first, where the format has them
  bool operator==(const Links&) const = default;
};

// What the walk keeps of one message, so that linking needs no second read. `hasReply` is apart
// from `reply` because a REPLY line may be there with an empty value.
struct Seen {
  std::int32_t number = 0;
  std::string msgid, reply, subject;
  bool hasReply = false;
  Links links;
};

// The text after "WORD:" of a control line, its blanks trimmed and its
// case set aside (an address or serial is the same in either case).
bool ControlValue(const std::string& line, std::string_view word, std::string& value) {
  std::string_view text(line);
  if (!text.empty() && text[0] == msgbase::kKludgeMark) text.remove_prefix(1);
  // The size test also refuses a line that ends right after the word, so at least one character
  // follows it, though it may be a blank. `word` must be given in capitals.
  if (text.size() <= word.size() || support::UpperText(std::string(text.substr(0, word.size()))) != word) return false;
  text.remove_prefix(word.size());
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  value = support::UpperText(std::string(text));
  return true;
}

Links ReadLinks(MessageBase& base) {
  Links links{base.GetRepliesTo(), base.GetFirstReply(), base.GetNextReply(), {}};
  for (std::size_t i = 1; i < base.ReplySlots(); ++i) links.more.push_back(base.GetReplyAt(i));
  return links;
}

std::uint16_t Write(MessageBase& base, std::int32_t number, const Links& links, std::string& operation) {
  return WriteLinks(base, number, {links.repliesTo, links.firstReply, links.nextReply}, operation,
                    [&](MessageBase& at) {
                      // Slot 0 is the first reply, so `more[0]` belongs in slot 1.
                      for (std::size_t i = 0; i < links.more.size(); ++i) at.SetReplyAt(i + 1, links.more[i]);
                    });
}

}  // namespace

// Strips reply marks until none is left, so that answers at any depth share one key: " Re: RE[2]:
// Hello " loses "Re:", then "RE[2]:", and ends as "HELLO". A subject of nothing but marks comes
// out empty.
std::string ThreadSubject(const std::string& subject) {
  std::string_view text(subject);
  for (bool again = true; again;) {
    again = false;
    while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
    if (text.size() < 3 || std::toupper(static_cast<unsigned char>(text[0])) != 'R' ||
        std::toupper(static_cast<unsigned char>(text[1])) != 'E') {
      break;
    }
    std::size_t at = 2;
    if (at < text.size() && (text[at] == '^' || text[at] == '[')) {
      ++at;
      while (at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])) != 0) ++at;
      if (at < text.size() && text[at] == ']') ++at;
    }
    // Without the colon it is an ordinary word: "Regards" keeps its first letters and the loop
    // ends.
    if (at < text.size() && text[at] == ':') {
      text.remove_prefix(at + 1);
      again = true;
    }
  }
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  return support::UpperText(std::string(text));
}

std::uint16_t LinkReplies(MessageBase& base, char kind, bool bySubject, LinkReport& report,
                          const FailedMessage& failed) {
  std::vector<Seen> seen;
  auto look = [&](MessageBase& at) -> VisitResult {
    Seen message;
    message.number = at.GetNumber();
    message.subject = ThreadSubject(at.GetSubject());
    message.links = ReadLinks(at);
    for (const std::string& line : LeadingControlLines(at)) {
      std::string value;
      if (message.msgid.empty() && ControlValue(line, "MSGID:", value)) message.msgid = value;
      if (!message.hasReply && ControlValue(line, "REPLY:", value)) {
        message.reply = value;
        message.hasReply = true;
      }
    }
    // A body that failed to read would look like a message without MSGID or REPLY, so the status
    // is asked for before the message is kept.
    if (at.LastStatus() != 0) return {at.LastStatus(), "NextLine"};
    seen.push_back(std::move(message));
    return {};
  };
  report.walk = WalkMessages(base, kFirstNumber, look, failed);
  if (report.walk.failed != 0) {
    report.operation = "reading every message";  // links made from a part of the base would lose the rest
    return msgbase::status::kHeaderNotLoaded;
  }
  // In ascending order the emplace calls below let the lowest number win where several messages
  // share an MSGID or a subject.
  std::sort(seen.begin(), seen.end(), [](const Seen& a, const Seen& b) { return a.number < b.number; });
  report.messages = static_cast<std::int32_t>(seen.size());
  std::map<std::string, std::int32_t> byMsgid, bySubjectFirst;
  std::set<std::int32_t> live;
  for (const Seen& message : seen) {
    live.insert(message.number);
    if (!message.msgid.empty()) byMsgid.emplace(message.msgid, message.number);
    if (!message.subject.empty()) bySubjectFirst.emplace(message.subject, message.number);
  }
  std::map<std::int32_t, std::int32_t> parent;
  for (const Seen& message : seen) {
    std::int32_t to = 0;
    // A REPLY line shuts out the subject even when its MSGID is not in the base. A subject match
    // points to the first message with that subject, not to the one just before.
    if (message.hasReply) {
      if (const auto found = byMsgid.find(message.reply); found != byMsgid.end()) to = found->second;
    } else if (bySubject && !message.subject.empty() && bySubjectFirst[message.subject] < message.number) {
      to = bySubjectFirst[message.subject];
    }
    // With no parent found, the link already stored is kept as long as its target is still live.
    if (to == 0 && live.count(message.links.repliesTo) != 0) to = message.links.repliesTo;
    if (to != 0 && to != message.number) parent[message.number] = to;
  }
  // A chain that comes round again is cut where it closes.
  for (const Seen& message : seen) {
    // Follows the parents upward from each message. With 2 answering 5 and 5 answering 2, the walk
    // from 2 reaches 5, meets 2 again and drops the parent of 5, so 2 stays an answer to 5.
    std::set<std::int32_t> path{message.number};
    for (std::int32_t at = message.number; parent.count(at) != 0; at = parent[at]) {
      if (!path.insert(parent[at]).second) {
        parent.erase(at);
        break;
      }
    }
  }
  std::map<std::int32_t, std::vector<std::int32_t>> answers;
  for (const auto& [child, of] : parent) answers[of].push_back(child);  // in number order: the map is
  std::map<std::int32_t, Links> wanted;
  for (const Seen& message : seen) {
    Links& links = wanted[message.number];
    if (const auto found = parent.find(message.number); found != parent.end()) links.repliesTo = found->second;
    const std::vector<std::int32_t>& mine = answers[message.number];
    if (!mine.empty()) links.firstReply = mine[0];
    // Sized as ReadLinks sizes it, with unused slots 0. With 3 slots and the answers 4, 7, 9 and
    // 12, `firstReply` is 4 and `more` holds 7 and 9; 12 is tied to its parent by its own
    // `repliesTo`.
    links.more.assign(base.ReplySlots() - 1, 0);
    for (std::size_t i = 1; i < base.ReplySlots() && i < mine.size(); ++i) links.more[i - 1] = mine[i];
  }
  // This kind chains the answers instead: for 4, 7 and 9, message 4 names 7 as next and 7 names 9.
  // For the other kinds `nextReply` is wanted as 0.
  if (kind == 'J') {
    for (const auto& [of, mine] : answers) {
      for (std::size_t i = 0; i + 1 < mine.size(); ++i) wanted[mine[i]].nextReply = mine[i + 1];
    }
  }
  report.replies = static_cast<std::int32_t>(parent.size());
  for (const Seen& message : seen) {
    const Links& now = message.links;
    const Links& want = wanted[message.number];
    if (now == want) continue;
    // A failed write ends the run at once. Messages written before it keep their new links, and
    // `report.changed` tells how many they are.
    if (const std::uint16_t status = Write(base, message.number, want, report.operation); status != 0) return status;
    ++report.changed;
  }
  // Write is handed this string on every call, so it is emptied to name no operation after
  // success.
  report.operation.clear();
  return 0;
}

}  // namespace msgtool
