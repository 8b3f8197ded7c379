#include "tools/msgtool/base_copy.h"

#include <algorithm>
#include <map>
#include <set>

#include "msgbase/kludge.h"
#include "msgbase/status.h"
#include "platform/clock.h"
#include "support/address.h"
#include "support/base_file.h"
#include "support/file_failure.h"
#include "support/text.h"
#include "tools/msgtool/stretch_lock.h"

namespace msgtool {

namespace {

using msgbase::KludgeWord;
using msgbase::MessageBase;

// Formats that write their own address control lines for a net message
// from its addresses: the source's lines of those words would stand twice.
bool WritesOwnAddressLine(char targetKind, KludgeWord word) {
  switch (targetKind) {
    case 'F':
      return word == KludgeWord::kIntl || word == KludgeWord::kTopt || word == KludgeWord::kFmpt;
    case 'H':
      return word == KludgeWord::kTopt || word == KludgeWord::kFmpt;
    default:
      return false;
  }
}

bool HasAttribute(const MessageView& view, std::string_view name) {
  for (const std::string& attribute : view.attributes) {
    if (attribute == name) return true;
  }
  return false;
}

std::uint8_t MailKindOf(const MessageView& view, const std::vector<KludgeWord>& words, char sourceKind) {
  bool address = false;
  for (const KludgeWord word : words) {
    if (word == KludgeWord::kPath || word == KludgeWord::kSeenBy) return kMailEcho;
    if (word == KludgeWord::kIntl || word == KludgeWord::kTopt || word == KludgeWord::kFmpt) address = true;
  }
  // A zone alone is no destination: formats that keep zones only in net mail
  // answer their default zone for every other message.
  const bool destination = view.toAddress.net != 0 || view.toAddress.node != 0 || view.toAddress.point != 0;
  if (address || destination) return kMailNet;
  // Hudson marks only mail that goes out as waiting: a pending message
  // without an address is echo mail, lines or none.
  return sourceKind == 'H' && HasAttribute(view, "echo-pending") ? kMailEcho : kMailLocal;
}

// A copy's body as read: its runs of text lines (each line with its CR)
// and its control lines, in order. Kept from one message to the next, so a
// copy makes no string per line, and a run of text goes to the target in
// one PutString.
struct CopyBody {
  struct Piece {
    bool control;
    std::size_t at, size;  // a control line: its index in `control`, size 0
  };
  std::string line;  // the line being read
  std::string text;
  std::vector<std::string> control;
  std::vector<KludgeWord> words;  // of each control line, told once
  std::vector<Piece> pieces;
  bool endsOpen = false;  // the last line has no CR

  // The body of the current message, as ReadBody takes its lines.
  void Read(MessageBase& base) {
    base.BeginText();
    text.clear();
    control.clear();
    words.clear();
    pieces.clear();
    endsOpen = false;
    bool open = false;
    for (std::size_t lines = 0; lines < kMaxBodyLines && NextWholeLine(base, line, open); ++lines) {
      endsOpen = open;
      if (IsControlLine(line)) {
        pieces.push_back({true, control.size(), 0});
        control.push_back(line);
        words.push_back(msgbase::KludgeWordOf(line));
        continue;
      }
      if (pieces.empty() || pieces.back().control) pieces.push_back({false, text.size(), 0});
      text += line;
      text += msgbase::kCarriageReturn;
      pieces.back().size = text.size() - pieces.back().at;
    }
    if (endsOpen && !pieces.empty() && !pieces.back().control) {
      text.pop_back();
      --pieces.back().size;
    }
  }

  bool HasPointLine() const {
    return std::find_if(words.begin(), words.end(), [](KludgeWord word) {
             return word == KludgeWord::kTopt || word == KludgeWord::kFmpt;
           }) != words.end();
  }
};

// The header fields of a copy; its body stays in `body`.
NewMessage FromView(const MessageView& view, const CopyBody& body, char sourceKind,
                    std::optional<std::uint8_t> mailKind) {
  NewMessage message;
  message.mailKind = mailKind.value_or(MailKindOf(view, body.words, sourceKind));
  message.from = view.from;
  message.to = view.to;
  message.subject = view.subject;
  message.date = view.date;
  message.time = view.time;
  message.fromAddress = view.fromAddress;
  message.toAddress = view.toAddress;
  for (const Flag& flag : kFlags) {
    if (flag.mark == nullptr || flag.name == "echo-pending") continue;
    for (const std::string& name : view.attributes) {
      if (name == flag.name) message.flags.push_back(&flag);
    }
  }
  // The others' constant yes would send a copy of old mail out again.
  message.echoPending = StoresEchoPending(sourceKind) && HasAttribute(view, "echo-pending");
  return message;
}

// A copy's links to be set once every copy has its number.
struct Links {
  std::int32_t number;
  ReplyLinks links;
};

// Fills the parts of `address` that are 0 from `given`; false when a part
// is set in both and differs.
bool FillAddress(msgbase::NodeAddress& address, const msgbase::NodeAddress& given) {
  for (auto part : {&msgbase::NodeAddress::zone, &msgbase::NodeAddress::net, &msgbase::NodeAddress::node,
                    &msgbase::NodeAddress::point}) {
    if (given.*part == 0 || address.*part == given.*part) continue;
    if (address.*part != 0) return false;
    address.*part = given.*part;
  }
  return true;
}

// What one INTL, TOPT or FMPT line tells; false when it is malformed.
bool AddressesOfLine(const msgbase::Kludge& kludge, msgbase::NodeAddress& to, msgbase::NodeAddress& from) {
  if (kludge.word == KludgeWord::kIntl) {
    return support::NthToken(kludge.data, 3).empty() && ParseNodeAddress(support::NthToken(kludge.data, 1), to) &&
           ParseNodeAddress(support::NthToken(kludge.data, 2), from);
  }
  std::int32_t point = 0;
  if (!support::ParseNumber(kludge.data, point) || point < 0 || point > 0xFFFF) return false;
  (kludge.word == KludgeWord::kTopt ? to : from).point = static_cast<std::uint16_t>(point);
  return true;
}

// A copy with links to set writes them in the lock's stretch.
std::uint16_t SetLinks(MessageBase& target, StretchLock& lock, const Links& copy,
                       const std::map<std::int32_t, std::int32_t>& numbers, std::string& operation) {
  auto mapped = [&](std::int32_t source) {
    auto found = numbers.find(source);
    return found == numbers.end() ? 0 : found->second;
  };
  const ReplyLinks links{mapped(copy.links.repliesTo), mapped(copy.links.firstReply), mapped(copy.links.nextReply)};
  if (links.repliesTo == 0 && links.firstReply == 0 && links.nextReply == 0) return 0;
  operation = "UnlockBase";
  if (const std::uint16_t status = lock.Before(); status != 0) return status;
  return WriteLinks(target, copy.number, links, operation);
}

}  // namespace

bool ParseNodeAddress(const std::string& text, msgbase::NodeAddress& address) {
  // zone:net/node with an optional .point and @domain, each number in
  // decimal digits: anything shorter names no node, anything more is not
  // an address (a second point would be dropped unseen).
  const std::string_view whole = std::string_view(text).substr(0, text.find('@'));
  std::size_t at = 0;
  constexpr std::string_view kAfter = ":/.";  // what follows zone, net and node
  for (std::size_t field = 0;; ++field) {
    const std::size_t start = at;
    while (at < whole.size() && whole[at] >= '0' && whole[at] <= '9') ++at;
    std::int32_t value = 0;
    if (at == start || !support::ParseNumber(whole.substr(start, at - start), value) || value > 0xFFFF) return false;
    if (at == whole.size()) return field >= 2 && support::ParseAddress(text, {}, address);
    if (field >= kAfter.size() || whole[at] != kAfter[field]) return false;
    ++at;
  }
}

bool TakeAddressesFromControlLines(NewMessage& message, std::string& problem) {
  for (const std::string& line : message.kludges) {
    const msgbase::Kludge kludge = msgbase::ParseKludge(line);
    if (kludge.word != KludgeWord::kIntl && kludge.word != KludgeWord::kTopt && kludge.word != KludgeWord::kFmpt) {
      continue;
    }
    msgbase::NodeAddress to, from;
    if (!AddressesOfLine(kludge, to, from)) {
      problem = "malformed control line '" + kludge.whole + "'";
      return false;
    }
    if (!FillAddress(message.toAddress, to) || !FillAddress(message.fromAddress, from)) {
      problem = "the control line '" + kludge.whole + "' tells another address than --orig or --dest";
      return false;
    }
  }
  return true;
}

std::uint16_t LoadMessage(MessageBase& base, std::int32_t number, bool& found) {
  found = false;
  base.GoToNumber(number);
  if (!base.OnMessage()) return base.LastStatus();
  base.ReadHeader();
  if (base.LastStatus() != 0) return base.LastStatus();
  found = base.GetNumber() == number && !base.HasDeleted();
  return 0;
}

std::uint16_t WriteLinks(MessageBase& base, std::int32_t number, const ReplyLinks& links, std::string& operation,
                         const std::function<void(MessageBase&)>& more) {
  operation = "ReadHeader";
  bool found = false;
  if (const std::uint16_t status = LoadMessage(base, number, found); status != 0) return status;
  if (!found) return msgbase::status::kHeaderNotLoaded;
  base.SetRepliesTo(links.repliesTo);
  base.SetFirstReply(links.firstReply);
  base.SetNextReply(links.nextReply);
  if (more) more(base);
  operation = "UpdateHeader";
  base.UpdateHeader();
  return base.LastStatus();
}

std::uint16_t LinkReply(MessageBase& base, char kind, std::int32_t parent, std::int32_t reply, std::string& operation) {
  // Each message on the way, its links as read; the walk ends at a link
  // that is free, and a chain that comes round again is left as it is.
  std::set<std::int32_t> seen;
  bool first = true;
  for (std::int32_t at = parent; seen.insert(at).second;) {
    operation = "ReadHeader";
    bool found = false;
    if (const std::uint16_t status = LoadMessage(base, at, found); status != 0) return status;
    if (!found) return msgbase::status::kHeaderNotLoaded;
    ReplyLinks links{base.GetRepliesTo(), base.GetFirstReply(), base.GetNextReply()};
    std::int32_t& link = first ? links.firstReply : links.nextReply;
    if (link == reply) return 0;
    if (link == 0) {
      link = reply;
      return WriteLinks(base, at, links, operation);
    }
    // Only JAM chains the answers after the first; the others keep one.
    if (kind != 'J') return 0;
    at = link;
    first = false;
  }
  return 0;
}

bool ParseMailKind(std::string_view text, std::uint8_t& kind) {
  if (text == "local")
    kind = kMailLocal;
  else if (text == "echo")
    kind = kMailEcho;
  else if (text == "net")
    kind = kMailNet;
  else
    return false;
  return true;
}

namespace {

// The format writes these lines itself from the addresses.
bool OwnAddressLine(char kind, const NewMessage& message, KludgeWord word) {
  return message.mailKind == kMailNet && WritesOwnAddressLine(kind, word);
}
bool OwnAddressLine(char kind, const NewMessage& message, const std::string& line) {
  return message.mailKind == kMailNet && OwnAddressLine(kind, message, msgbase::KludgeWordOf(line));
}

// NewMessage, the header fields and the control lines before the text.
void PutHead(MessageBase& base, char kind, const NewMessage& message) {
  base.NewMessage();
  // The kind first: some formats write address lines as the addresses are set.
  base.SetMailKind(message.mailKind);
  base.SetToAddress(message.toAddress);
  base.SetFromAddress(message.fromAddress);
  base.SetFromName(message.from);
  base.SetToName(message.to);
  base.SetSubject(message.subject);
  if (!message.date.empty()) base.SetDateText(message.date);
  if (!message.time.empty()) base.SetTimeText(message.time);
  for (const Flag* flag : message.flags) (base.*flag->mark)(true);
  if (message.echoPending) base.MarkEchoPending(*message.echoPending);
  if (message.repliesTo != 0) base.SetRepliesTo(message.repliesTo);
  for (const std::string& kludge : message.kludges) {
    if (!OwnAddressLine(kind, message, kludge)) base.PutKludge(kludge);
  }
}

std::uint16_t Save(MessageBase& base, std::int32_t& number) {
  const std::uint16_t status = base.SaveMessage();
  if (status != 0) return status;
  number = base.GetNumber();
  return 0;
}

std::uint16_t SaveCopy(MessageBase& base, char kind, const NewMessage& message, const CopyBody& body,
                       std::int32_t& number) {
  PutHead(base, kind, message);
  std::string run;
  for (const CopyBody::Piece& piece : body.pieces) {
    if (piece.control) {
      if (!OwnAddressLine(kind, message, body.words[piece.at])) base.PutKludge(body.control[piece.at]);
    } else if (piece.size == body.text.size()) {
      base.PutString(body.text);  // the whole text in one run, as nearly always
    } else {
      // PutString takes a string: the run is copied into room kept for it.
      run.assign(body.text, piece.at, piece.size);
      base.PutString(run);
    }
  }
  return Save(base, number);
}

}  // namespace

std::uint16_t SaveNewMessage(MessageBase& base, char kind, const NewMessage& message, std::int32_t& number) {
  PutHead(base, kind, message);
  for (std::size_t i = 0; i < message.lines.size(); ++i) {
    const NewMessage::Line& line = message.lines[i];
    if (line.control) {
      if (!OwnAddressLine(kind, message, line.text)) base.PutKludge(line.text);
    } else if (message.endsOpen && i + 1 == message.lines.size()) {
      base.PutString(line.text);
    } else {
      base.PutLine(line.text);
    }
  }
  return Save(base, number);
}

std::uint16_t CopyMessages(MessageBase& source, char sourceKind, MessageBase& target, char targetKind,
                           std::optional<std::uint8_t> mailKind, CopyReport& report,
                           const std::function<void(std::int32_t copied)>& progress, const FailedMessage& failed,
                           MsgidIndex* known) {
  std::map<std::int32_t, std::int32_t> numbers;
  std::vector<Links> links;
  StretchLock lock(target);
  std::uint16_t saveStatus = 0;
  CopyBody body;
  // A message that cannot be read is passed; one the target refuses ends the
  // copy, and the copies before it are committed with their stretch.
  auto copyOne = [&](MessageBase& base) -> VisitResult {
    MessageView view = ViewHeader(base, sourceKind);
    body.Read(base);
    if (base.LastStatus() != 0) return {base.LastStatus(), "NextLine"};
    if (body.HasPointLine()) TakePointsFromControlLines(view, body.control);
    const std::string msgid = known != nullptr ? MsgidOf(body.control) : std::string();
    if (const std::int32_t there = known != nullptr ? known->Find(msgid) : 0; there != 0) {
      numbers[view.number] = there;
      ++report.skipped;
      return {};
    }
    std::int32_t number = 0;
    report.operation = "UnlockBase";
    saveStatus = lock.Before();
    if (saveStatus == 0) {
      report.operation = "SaveMessage";
      saveStatus = SaveCopy(target, targetKind, FromView(view, body, sourceKind, mailKind), body, number);
    }
    if (saveStatus != 0) return {0, {}, true};
    numbers[view.number] = number;
    if (known != nullptr) known->Add(msgid, number);
    links.push_back({number, {view.repliesTo, view.firstReply, view.nextReply}});
    ++report.copied;
    if (progress) progress(report.copied);
    return {};
  };
  report.walk = WalkMessages(source, kFirstNumber, copyOne, failed);
  // The refusal is told: a commit that fails after it too tells no more.
  if (saveStatus != 0) {
    lock.End();
    return saveStatus;
  }
  support::ForgetFailure();  // what the walk recorded is not the links' failure
  for (const Links& each : links) {
    const std::uint16_t status = SetLinks(target, lock, each, numbers, report.operation);
    if (status != 0) return status;
  }
  report.operation = "UnlockBase";
  if (const std::uint16_t status = lock.End(); status != 0) return status;
  report.operation.clear();
  return 0;
}

}  // namespace msgtool
