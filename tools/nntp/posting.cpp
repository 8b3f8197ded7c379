/*
 * Turns a posted article into one echomail message and saves it into the bases of the served
 * groups it names. PostArticle matches the Newsgroups names against the served groups, gives the
 * text a Message-ID where it has none, lets rfc::ReadArticle take it apart and fills a single
 * NewMessage from the result. That message is then reused from group to group: the parent is
 * looked up, and SaveInto opens, locks, writes and closes the base. The groups are handled one
 * after another, and the first failure ends the loop.
 */
#include "tools/nntp/posting.h"

#include <algorithm>
#include <memory>

#include "msgbase/new_message_base.h"
#include "platform/network.h"
#include "support/dates.h"
#include "support/text.h"
#include "tools/msgtool/area_files.h"
#include "tools/msgtool/base_copy.h"
#include "tools/msgtool/post_text.h"
#include "tools/nntp/group_access.h"
#include "tools/rfc/article.h"

namespace nntp {

namespace {

// Only ASCII letters change, so the result depends on no locale and bytes above 127 pass through
// as they are.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& ch : lower) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return lower;
}

// The header block: the lines before the first empty one.
std::string_view HeaderBlock(std::string_view article) {
  // Half of the searched text is one line end, 2 bytes for CR LF and 1 for LF. An article that
  // opens with a line end has no headers at all, so the block is empty.
  for (std::string_view end : {"\r\n\r\n", "\n\n"}) {
    if (article.substr(0, end.size() / 2) == end.substr(0, end.size() / 2)) return {};
    const std::size_t at = article.find(end);
    // The block keeps the line end of its last header: "A: b\r\n\r\nbody" is found at 4 and gives
    // the first 6 bytes.
    if (at != std::string_view::npos) return article.substr(0, at + end.size() / 2);
  }
  // Without an empty line the whole article counts as headers.
  return article;
}

// One header's value, its folded lines joined.
std::string HeaderValue(std::string_view block, std::string_view name) {
  // The colon belongs to the comparison, so that a longer name starting with the same letters does
  // not match.
  const std::string wanted = Lower(name) + ":";
  std::string value;
  bool in = false;
  std::size_t at = 0;
  while (at < block.size()) {
    std::size_t end = block.find('\n', at);
    if (end == std::string_view::npos) end = block.size();
    std::string_view line = block.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = end + 1;
    // A line starting with a blank continues the header above it. Its blank is kept, as it
    // separates the joined parts, and it is dropped when the header above is another one.
    if (!line.empty() && (line[0] == ' ' || line[0] == '\t')) {
      if (in) value += std::string(line);
      continue;
    }
    // The next header ends the wanted one, so the first header of that name counts and later ones
    // are not read.
    if (in) break;
    if (Lower(line.substr(0, wanted.size())) == wanted) {
      in = true;
      value = std::string(line.substr(wanted.size()));
    }
  }
  return value;
}

// A Message-ID of our own for an article that came without one, so that
// its MSGID is made from something no other post shares.
std::string NewMessageId(const std::string& domain) {
  // The counter separates posts made by one process at the same time value; the process number
  // separates processes, whose counters all start at 0.
  static std::uint32_t counter = 0;
  return "<" + std::to_string(support::CurrentDosTime()) + "." + std::to_string(platform::ProcessId()) + "." +
         std::to_string(++counter) + ".post@" + domain + ">";
}

// Saves the message into the group's base; the reason when it could not.
std::string SaveInto(const Group& group, const msgtool::NewMessage& message, std::int32_t& number) {
  msgtool::AreaSpec spec;
  std::string problem;
  // The path check needs the spec the parse has filled, so the order matters; whichever fails
  // leaves its reason in problem.
  if (!msgtool::ParseAreaSpec(group.area, spec, problem) || !msgtool::PathFitsBackEnd(spec, problem)) return problem;
  std::unique_ptr<msgbase::MessageBase> base = msgbase::NewMessageBase(spec.kind);
  if (!base) return "no back-end for " + group.area;
  base->SetBasePath(spec.basePath);
  if (!base->BaseExists()) return "the base of " + group.name + " is not there";
  // A half-made base passes BaseExists but has to be completed before OpenBase.
  if (msgtool::HalfMade(spec)) {
    if (const std::uint16_t status = base->CreateBase(0, 0); status != 0) {
      return "finishing the base failed with status " + std::to_string(status);
    }
  }
  if (const std::uint16_t status = base->OpenBase(); status != 0) {
    return "opening the base failed with status " + std::to_string(status);
  }
  std::string failure;
  // The answer is saved and linked under one lock, so that two answers to
  // one message do not take the same link.
  const bool locked = base->LockBase();
  const std::uint16_t status = msgtool::SaveNewMessage(*base, spec.kind, message, number);
  if (status != 0) failure = "saving failed with status " + std::to_string(status);
  // Linking needs the number the save has just given, so it runs after a successful save alone.
  // What it returns does not change the outcome: the message is already stored.
  if (status == 0 && message.repliesTo != 0) {
    std::string operation;
    msgtool::LinkReply(*base, spec.kind, message.repliesTo, number, operation);
  }
  if (locked) base->UnlockBase();
  const std::uint16_t closed = base->CloseBase();
  // An earlier save failure is the one reported; a close failure counts only when nothing went
  // wrong before it.
  if (failure.empty() && closed != 0) failure = "closing the base failed with status " + std::to_string(closed);
  return failure;
}

}  // namespace

// The names come in header order with blanks removed and repeats dropped, so a group named twice
// gets one copy: "a, b,,a" gives "a" and "b".
std::vector<std::string> NewsgroupsOf(std::string_view article) {
  const std::string value = HeaderValue(HeaderBlock(article), "Newsgroups");
  std::vector<std::string> names;
  std::size_t at = 0;
  // Stepping to end + 1 passes the size after the last name, which ends the loop. A trailing comma
  // makes one more turn with an empty name, which is skipped.
  while (at <= value.size()) {
    std::size_t end = value.find(',', at);
    if (end == std::string::npos) end = value.size();
    std::string name = value.substr(at, end - at);
    name.erase(std::remove_if(name.begin(), name.end(), [](char ch) { return ch == ' ' || ch == '\t'; }), name.end());
    if (!name.empty() && std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    at = end + 1;
  }
  return names;
}

PostResult PostArticle(std::string_view article, const std::string& poster, const std::vector<Group>& groups,
                       const PostSettings& settings) {
  PostResult result;
  std::vector<const Group*> targets;
  for (const std::string& name : NewsgroupsOf(article)) {
    // Names not served here are passed over; the post is refused only when none is left. The
    // pointers lead into the caller's groups, which must stay unchanged until the saves are done.
    if (const Group* group = FindGroup(groups, name); group != nullptr) targets.push_back(group);
  }
  if (targets.empty()) {
    result.reason = "the article names no group served here";
    return result;
  }
  std::string text(article);
  // A Message-ID value without '<' counts as missing too.
  if (HeaderValue(HeaderBlock(article), "Message-ID").find('<') == std::string::npos) {
    text = "Message-ID: " + NewMessageId(settings.domain) + "\r\n" + text;
  }
  rfc::ReadOptions options;
  options.domain = settings.domain;
  options.origin = settings.address;
  rfc::ImportedMessage imported;
  std::string problem;
  if (!rfc::ReadArticle(text, options, imported, problem)) {
    result.reason = problem;
    return result;
  }
  msgtool::NewMessage message;
  message.mailKind = msgtool::kMailEcho;
  // From, To, date and time fall back to the login name, "All" and the present moment when the
  // article leaves them empty.
  message.from = imported.from.empty() ? poster : imported.from;
  message.to = imported.to.empty() ? "All" : imported.to;
  message.subject = imported.subject;
  const std::uint32_t now = support::CurrentDosTime();
  message.date = imported.date.empty() ? support::DosDateText(now) : imported.date;
  message.time = imported.time.empty() ? support::DosTimeText(now).substr(0, 5) : imported.time;
  message.fromAddress = settings.address;
  message.kludges = imported.leading;
  // The strings are moved out, so imported.text holds nothing of use after this loop.
  for (std::string& line : imported.text) message.lines.push_back({std::move(line), false});
  std::vector<std::string> plain;
  for (const auto& line : message.lines) plain.push_back(line.text);
  // A text that already ends with an origin line gets no second one.
  if (!msgtool::EndsWithOrigin(plain)) {
    for (std::string& line : msgtool::EchoClosingLines(settings.origin, settings.address)) {
      message.lines.push_back({std::move(line), false});
    }
  }
  for (const Group* group : targets) {
    // The parent by the last reference this group holds.
    message.repliesTo = 0;
    // Message numbers belong to one base, so the parent is searched again in each group and the
    // number from the group before is cleared first. When the group cannot be opened for reading,
    // the post is still tried, as a message without a parent.
    if (!imported.references.empty()) {
      OpenGroup reader;
      std::string ignored;
      if (reader.Open(*group, settings.domain, ignored)) {
        message.repliesTo = reader.FindMessageId(imported.references.back());
      }
    }
    std::int32_t number = 0;
    const std::string failure = SaveInto(*group, message, number);
    // Groups written before the failure stay listed in saves, while saved remains false.
    if (!failure.empty()) {
      result.reason = group->name + ": " + failure;
      return result;
    }
    result.saves.push_back(group->name + ":" + std::to_string(number));
  }
  result.saved = true;
  return result;
}

}  // namespace nntp
