/*
 * Copies messages between bases of any two formats and saves single new ones. CopyMessages reads
 * each source message into a view, FromView turns that into a NewMessage suited to the target
 * format, and SaveNewMessage writes it and returns its new number. Reply links wait for a second
 * pass through SetLinks, because a message can point to one that has no new number yet. The first
 * failing status ends the work, and what was saved before it stays in the target.
 */
#include "tools/msgtool/base_copy.h"

#include <map>

#include "msgbase/status.h"
#include "platform/dos_file.h"

#include "msgbase/kludge.h"

namespace msgtool {

namespace {

using msgbase::KludgeWord;
using msgbase::MessageBase;

// Formats that write their own address control lines for a net message
// from its addresses: the source's lines of those words would stand twice.
bool WritesOwnAddressLine(char targetKind, KludgeWord word) {
  // For Hudson the INTL line is not in the list, so it is copied like other control lines.
  switch (targetKind) {
    case 'F': return word == KludgeWord::kIntl || word == KludgeWord::kTopt || word == KludgeWord::kFmpt;
    case 'H': return word == KludgeWord::kTopt || word == KludgeWord::kFmpt;
    default: return false;
  }
}

// Only Hudson and Squish keep whether a message waits for export; the
// others always answer yes, which for a copy of old mail would send it out
// again.
bool KeepsEchoPending(char kind) { return kind == 'H' || kind == 'S'; }

// PATH or SEEN-BY settles the matter at once as echo mail. An address line is just remembered,
// since one of those two may still follow it.
std::uint8_t MailKindOf(const MessageView& view) {
  bool address = false;
  for (const std::string& line : view.lines) {
    if (!IsControlLine(line)) continue;
    const KludgeWord word = msgbase::ParseKludge(line).word;
    if (word == KludgeWord::kPath || word == KludgeWord::kSeenBy) return kMailEcho;
    if (word == KludgeWord::kIntl || word == KludgeWord::kTopt || word == KludgeWord::kFmpt) address = true;
  }
  // A zone alone is no destination: formats that keep zones only in net mail
  // answer their default zone for every other message.
  const bool destination = view.toAddress.net != 0 || view.toAddress.node != 0 || view.toAddress.point != 0;
  // Without address lines, 2:0/0 counts as local and 2:5/0 as net mail.
  return address || destination ? kMailNet : kMailLocal;
}

// Reply links are left out here, as the view holds source numbers that mean nothing in the target.
NewMessage FromView(const MessageView& view, char sourceKind, char targetKind, std::optional<std::uint8_t> mailKind) {
  NewMessage message;
  message.mailKind = mailKind.value_or(MailKindOf(view));
  message.from = view.from;
  message.to = view.to;
  message.subject = view.subject;
  message.date = view.date;
  message.time = view.time;
  message.fromAddress = view.fromAddress;
  message.toAddress = view.toAddress;
  for (const Flag& flag : kFlags) {
    // A flag without a `mark` method cannot be set on a message; echo-pending has its own field
    // below.
    if (flag.mark == nullptr || flag.name == "echo-pending") continue;
    for (const std::string& name : view.attributes) {
      if (name == flag.name) message.flags.push_back(&flag);
    }
  }
  bool pending = false;
  for (const std::string& name : view.attributes) pending = pending || name == "echo-pending";
  // Stores a definite false too, so SaveNewMessage clears the mark rather than leaving the target
  // format's default.
  message.echoPending = KeepsEchoPending(sourceKind) && pending;
  for (const std::string& line : view.lines) {
    const bool control = IsControlLine(line);
    if (control && message.mailKind == kMailNet &&
        WritesOwnAddressLine(targetKind, msgbase::ParseKludge(line).word)) {
      continue;
    }
    message.lines.push_back({line, control});
  }
  message.endsOpen = view.endsOpen;
  return message;
}

// A copy's links to be set once every copy has its number.
struct Links {
  // `number` is the copy's number in the target; the three links still use source numbers.
  std::int32_t number;
  std::int32_t repliesTo, firstReply, nextReply;
};

std::uint16_t SetLinks(MessageBase& target, const Links& links, const std::map<std::int32_t, std::int32_t>& numbers,
                       std::string& operation) {
  auto mapped = [&](std::int32_t source) {
    auto found = numbers.find(source);
    // 0 means no link, which is also the answer for a message that was not copied, such as a
    // deleted one.
    return found == numbers.end() ? 0 : found->second;
  };
  const std::int32_t repliesTo = mapped(links.repliesTo), firstReply = mapped(links.firstReply),
                     nextReply = mapped(links.nextReply);
  // With nothing to link, the header needs no second read and write.
  if (repliesTo == 0 && firstReply == 0 && nextReply == 0) return 0;
  target.GoToNumber(links.number);
  operation = "ReadHeader";
  target.ReadHeader();
  if (target.LastStatus() != 0) return target.LastStatus();
  // Makes sure the links go into the intended header and not into a neighbour's.
  if (!target.OnMessage() || target.GetNumber() != links.number) return msgbase::status::kHeaderNotLoaded;
  target.SetRepliesTo(repliesTo);
  target.SetFirstReply(firstReply);
  target.SetNextReply(nextReply);
  operation = "UpdateHeader";
  target.UpdateHeader();
  return target.LastStatus();
}

}  // namespace

// The words must match exactly, in lower case; `kind` keeps its value when none does.
bool ParseMailKind(std::string_view text, std::uint8_t& kind) {
  if (text == "local") kind = kMailLocal;
  else if (text == "echo") kind = kMailEcho;
  else if (text == "net") kind = kMailNet;
  else return false;
  return true;
}

// `number` is set on success and otherwise left alone.
std::uint16_t SaveNewMessage(MessageBase& base, const NewMessage& message, std::int32_t& number) {
  base.NewMessage();
  // The kind first: some formats write address lines as the addresses are set.
  base.SetMailKind(message.mailKind);
  base.SetToAddress(message.toAddress);
  base.SetFromAddress(message.fromAddress);
  base.SetFromName(message.from);
  base.SetToName(message.to);
  base.SetSubject(message.subject);
  // An empty date or time leaves whatever NewMessage set up.
  if (!message.date.empty()) base.SetDateText(message.date);
  if (!message.time.empty()) base.SetTimeText(message.time);
  for (const Flag* flag : message.flags) (base.*flag->mark)(true);
  // Tests whether a value is present, not whether it is true: false is passed on, and an absent
  // value makes no call.
  if (message.echoPending) base.MarkEchoPending(*message.echoPending);
  if (message.repliesTo != 0) base.SetRepliesTo(message.repliesTo);
  for (const std::string& kludge : message.kludges) base.PutKludge(kludge);
  for (std::size_t i = 0; i < message.lines.size(); ++i) {
    const NewMessage::Line& line = message.lines[i];
    if (line.control) {
      base.PutKludge(line.text);
    } else if (message.endsOpen && i + 1 == message.lines.size()) {
      // The last text line of an open message goes in without a line end. If the last line is a
      // control line, `endsOpen` has no effect.
      base.PutString(line.text);
    } else {
      base.PutLine(line.text);
    }
  }
  const std::uint16_t status = base.SaveMessage();
  if (status != 0) return status;
  number = base.GetNumber();
  return 0;
}

// Compares resolved host names, so different spellings of one folder can match.
bool SameArea(const AreaSpec& a, const AreaSpec& b) {
  if (a.kind != b.kind) return false;
  std::string hostA, hostB;
  // Hudson: the board stays in front of the folder, so boards differ.
  const std::size_t skip = a.kind == 'H' ? 3 : 0;
  if (a.kind == 'H' && a.basePath.substr(0, skip) != b.basePath.substr(0, skip)) return false;
  // If either name cannot be resolved, the paths are compared as written.
  if (platform::ResolveName(a.basePath.substr(skip), hostA) != 0 ||
      platform::ResolveName(b.basePath.substr(skip), hostB) != 0) {
    return a.basePath == b.basePath;
  }
  while (hostA.size() > 1 && hostA.back() == '/') hostA.pop_back();
  while (hostB.size() > 1 && hostB.back() == '/') hostB.pop_back();
  return hostA == hostB;
}

// `report.copied` is added to, not reset, so the caller supplies a fresh report.
std::uint16_t CopyMessages(MessageBase& source, char sourceKind, MessageBase& target, char targetKind,
                           std::optional<std::uint8_t> mailKind, CopyReport& report,
                           const std::function<void(std::int32_t copied)>& progress) {
  std::map<std::int32_t, std::int32_t> numbers;
  std::vector<Links> links;
  source.GoToNumber(source.GetLowestNumber());
  while (source.OnMessage()) {
    source.ReadHeader();
    if (source.LastStatus() != 0) {
      report.operation = "ReadHeader";
      return source.LastStatus();
    }
    // Skipped messages get no entry in `numbers`, so links to them are dropped later.
    if (!source.HasDeleted()) {
      MessageView view = ViewHeader(source);
      ReadBody(source, view);
      std::int32_t number = 0;
      const std::uint16_t status = SaveNewMessage(target, FromView(view, sourceKind, targetKind, mailKind), number);
      if (status != 0) {
        report.operation = "SaveMessage";
        return status;
      }
      numbers[view.number] = number;
      links.push_back({number, view.repliesTo, view.firstReply, view.nextReply});
      ++report.copied;
      if (progress) progress(report.copied);
    }
    source.GoNext();
  }
  // Say source 5 and 9 became 1 and 2, and 7 was deleted: a first reply of 9 in message 5 is
  // written as 2, a next reply of 7 as 0.
  for (const Links& each : links) {
    const std::uint16_t status = SetLinks(target, each, numbers, report.operation);
    if (status != 0) return status;
  }
  return 0;
}

}  // namespace msgtool
