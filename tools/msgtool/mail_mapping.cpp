/*
 * Carries messages both ways between the base's side and the mail mapping, moving the strings
 * instead of copying them where it can. On the way out, a header view gets its whole body or just
 * the leading control lines, with points the header lacks filled in, and is then turned into the
 * mapping's fields. On the way in, an article's flags are looked up by name, its kind is chosen
 * from its trailing lines and addresses, and its addresses are completed from its control lines.
 */
#include "tools/msgtool/mail_mapping.h"

#include "msgbase/kludge.h"

namespace msgtool {

rfc::FtnMessage FtnMessageOfView(MessageView&& view) {
  rfc::FtnMessage message;
  message.number = view.number;
  message.from = std::move(view.from);
  message.to = std::move(view.to);
  message.subject = std::move(view.subject);
  message.date = std::move(view.date);
  message.time = std::move(view.time);
  message.fromAddress = view.fromAddress;
  message.toAddress = view.toAddress;
  for (const std::string& attribute : view.attributes) {
    if (attribute != "deleted") message.flags.push_back(attribute);
  }
  message.lines = std::move(view.lines);
  view.lines.clear();
  return message;
}

namespace {

rfc::FtnMessage Read(msgbase::MessageBase& base, char kind, bool wholeBody, std::vector<std::string>&& room) {
  MessageView view = ViewHeader(base, kind);
  // Has to come before ReadBody, which writes each line into the string already in that place and
  // cuts off what is left over.
  view.lines = std::move(room);
  if (wholeBody) {
    ReadBody(base, view);
  } else {
    view.lines = LeadingControlLines(base);
    // Needed in this branch only, as ReadBody takes the points itself.
    TakePointsFromControlLines(view, view.lines);
  }
  return FtnMessageOfView(std::move(view));
}

}  // namespace

rfc::FtnMessage ReadFtnMessage(msgbase::MessageBase& base, char kind, bool wholeBody) {
  return Read(base, kind, wholeBody, {});
}

rfc::FtnMessage ReadFtnMessage(msgbase::MessageBase& base, char kind, std::vector<std::string>&& room) {
  return Read(base, kind, true, std::move(room));
}

NewMessage NewMessageOfArticle(rfc::ImportedMessage&& imported, std::optional<std::uint8_t> mailKind) {
  NewMessage message;
  message.from = std::move(imported.from);
  message.to = std::move(imported.to);
  message.subject = std::move(imported.subject);
  message.date = std::move(imported.date);
  message.time = std::move(imported.time);
  message.fromAddress = imported.fromAddress;
  message.toAddress = imported.toAddress;
  // Waiting for export only as a base of ours said in X-FTN-Flags: mail
  // from outside is not sent out again.
  message.echoPending = false;
  for (const std::string& name : imported.flags) {
    const Flag* flag = FindFlag(name);
    // Names not in the table are dropped, and so is "deleted", which has no marking operation.
    if (flag == nullptr || flag->mark == nullptr) continue;
    if (flag->name == "echo-pending")
      message.echoPending = true;
    else
      message.flags.push_back(flag);
  }
  message.kludges = std::move(imported.leading);
  bool echo = false;
  for (std::string& line : imported.text) message.lines.push_back({std::move(line), false});
  for (std::string& line : imported.trailing) {
    const msgbase::KludgeWord word = msgbase::ParseKludge(line).word;
    echo = echo || word == msgbase::KludgeWord::kSeenBy || word == msgbase::KludgeWord::kPath;
    // Worked out before the line is moved away; the kludge word above is too.
    const bool control = IsControlLine(line);
    message.lines.push_back({std::move(line), control});
  }
  // A zone alone does not make a destination; net, node or point must be set.
  const bool destination = imported.toAddress.net != 0 || imported.toAddress.node != 0 || imported.toAddress.point != 0;
  // Marked to wait for export and sent to no address, it is echo mail.
  echo = echo || (message.echoPending.value_or(false) && !destination);
  // A kind given by the caller wins. Otherwise echo goes before net: an article with a PATH line
  // and a receiver in net 5020 becomes echo mail, and without the PATH line net mail.
  message.mailKind = mailKind.value_or(echo ? kMailEcho : destination ? kMailNet : kMailLocal);
  // INTL, FMPT and TOPT lines fill what the addresses lack; one that
  // disagrees is kept as a line and changes nothing.
  std::string problem;
  // Tried on a copy, so that when the control lines are refused the article's own addresses stay
  // as they were; the reason in `problem` is dropped.
  NewMessage checked;
  checked.kludges = message.kludges;
  checked.fromAddress = message.fromAddress;
  checked.toAddress = message.toAddress;
  if (TakeAddressesFromControlLines(checked, problem)) {
    message.fromAddress = checked.fromAddress;
    message.toAddress = checked.toAddress;
  }
  return message;
}

}  // namespace msgtool
