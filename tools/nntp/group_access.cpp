/*
 * Gives a session read access to one group's base and works out the Message-IDs of its messages.
 * Open comes first; after it GoTo or Walk makes a message current, and Message and MessageId work
 * on that one. A base that does not exist yet counts as open but empty, which `exists_` tells
 * apart from a base really opened. The current position is shared by all these methods, so one
 * that moves it in between has to go back.
 */
#include "tools/nntp/group_access.h"

#include "msgbase/new_message_base.h"
#include "tools/msgtool/area_files.h"
#include "tools/msgtool/base_copy.h"
#include "tools/msgtool/mail_mapping.h"
#include "tools/msgtool/message_view.h"

namespace nntp {

namespace {

// The data of the first control line `word` among those that lead the body.
std::string KludgeData(const std::vector<std::string>& lines, std::string_view word) {
  for (const std::string& line : lines) {
    if (!msgtool::IsControlLine(line)) break;
    // `word` carries its colon, and at least one byte must follow it, so a bare "MSGID:" is passed
    // over as if absent.
    if (line.size() > word.size() + 1 && line[0] == msgbase::kKludgeMark && line.compare(1, word.size(), word) == 0) {
      std::string data = line.substr(1 + word.size());
      while (!data.empty() && data.front() == ' ') data.erase(data.begin());
      return data;
    }
  }
  return {};
}

std::string Bracketed(std::string id) {
  // Only the first character is looked at; an ID that already starts with '<' is returned as it
  // is.
  if (id.empty() || id.front() != '<') id = "<" + id + ">";
  return id;
}

}  // namespace

OpenGroup::~OpenGroup() { Close(); }

bool OpenGroup::Open(const Group& group, const std::string& domain, std::string& problem) {
  Close();
  group_ = group;
  domain_ = domain;
  if (!msgtool::ParseAreaSpec(group.area, spec_, problem) || !msgtool::PathFitsBackEnd(spec_, problem)) return false;
  base_ = msgbase::NewMessageBase(spec_.kind);
  if (!base_) {
    problem = "no back-end for " + group.area;
    return false;
  }
  base_->SetBasePath(spec_.basePath);
  // A base not made yet, or one a create left half made, holds no message:
  // opening it would make or finish it, and a reader writes nothing.
  exists_ = base_->BaseExists() && !msgtool::HalfMade(spec_);
  // The group is open here although OpenBase was never called: IsOpen says true, Stats gives zero
  // messages, and Close skips CloseBase.
  if (!exists_) return true;
  const std::uint16_t status = base_->OpenBase();
  if (status != 0) {
    exists_ = false;
    base_.reset();
    problem = "opening " + group.area + " failed with status " + std::to_string(status);
    return false;
  }
  return true;
}

void OpenGroup::Close() {
  if (base_ && exists_) base_->CloseBase();
  base_.reset();
  exists_ = false;
}

GroupStats OpenGroup::Stats() {
  GroupStats stats;
  if (!exists_) return stats;
  stats.count = base_->CountActive();
  const std::int32_t high = base_->GetHighestLiveNumber();
  // An empty group is told by low one above high: a highest number of 0 gives low 1 and high 0.
  if (stats.count <= 0 || high <= 0) return GroupStats{0, high + 1, high};
  // The first live message, as a walk finds it (a stored lowest word can be stale).
  std::int32_t low = 0;
  Walk(msgtool::kFirstNumber, -1, [&low](std::int32_t number) {
    low = number;
    return false;
  });
  stats.low = low > 0 ? low : high + 1;
  stats.high = high;
  // The walk found nothing live despite the stored count, so the count is set to 0 to agree with
  // low above high.
  if (low <= 0) stats.count = 0;
  return stats;
}

bool OpenGroup::GoTo(std::int32_t number) {
  if (!exists_ || number <= 0) return false;
  bool found = false;
  return msgtool::LoadMessage(*base_, number, found) == 0 && found;
}

void OpenGroup::Walk(std::int32_t from, std::int32_t to, const std::function<bool(std::int32_t number)>& visit) {
  if (!exists_) return;
  msgtool::WalkMessages(
      *base_, std::max(from, msgtool::kFirstNumber),
      [&](msgbase::MessageBase& base) {
        msgtool::VisitResult result;
        const std::int32_t number = base.GetNumber();
        // The upper end is tested first, so `visit` never sees a number past `to`; with `to` at -1
        // only `visit` or the end of the base stops the walk.
        result.stop = (to >= 0 && number > to) || !visit(number);
        return result;
      },
      [](std::int32_t, std::int32_t, const std::string&, std::uint16_t) {});
}

// Needs a base that was really opened and a current message; neither is checked here.
rfc::FtnMessage OpenGroup::Message(bool wholeBody) {
  rfc::FtnMessage message = msgtool::ReadFtnMessage(*base_, spec_.kind, wholeBody);
  AddLinkedParent(message);
  return message;
}

rfc::FtnMessage OpenGroup::Message(std::vector<std::string>&& room) {
  rfc::FtnMessage message = msgtool::ReadFtnMessage(*base_, spec_.kind, std::move(room));
  AddLinkedParent(message);
  return message;
}

void OpenGroup::AddLinkedParent(rfc::FtnMessage& message) {
  const std::int32_t number = base_->GetNumber(), repliesTo = base_->GetRepliesTo();
  // The format's own link names the parent when no REPLY line does.
  if (KludgeData(message.lines, "REPLY:").empty() && repliesTo > 0 && repliesTo != number && GoTo(repliesTo)) {
    // MessageId speaks of the current message, so GoTo must have reached the parent first. Going
    // back to `number` afterwards matters to callers in the middle of a Walk, which expect their
    // own message to be current still.
    message.references.push_back(MessageId());
    GoTo(number);
  }
}

std::string OpenGroup::MessageId() {
  const std::string& domain = domain_;
  // The leading control lines are enough when there is an MSGID, which spares building the whole
  // message. Without one the ID is derived from the message's other data.
  const std::vector<std::string> leading = msgtool::LeadingControlLines(*base_);
  const std::string msgid = KludgeData(leading, "MSGID:");
  if (!msgid.empty()) return Bracketed(rfc::MessageIdOfMsgid(msgid, domain));
  rfc::FtnMessage message = Message(false);
  return Bracketed(rfc::MessageIdWithoutMsgid(message, domain));
}

// An ID that maps back to an MSGID is compared with the stored text directly. Otherwise only
// messages without an MSGID can match, and the ID is worked out for each of those until one fits.
std::int32_t OpenGroup::FindMessageId(const std::string& messageId) {
  const std::string& domain = domain_;
  const std::string wanted = Bracketed(messageId);
  const std::string msgid = rfc::MsgidOfMessageId(wanted, domain);
  std::int32_t found = 0;
  Walk(msgtool::kFirstNumber, -1, [&](std::int32_t number) {
    const std::vector<std::string> leading = msgtool::LeadingControlLines(*base_);
    const std::string own = KludgeData(leading, "MSGID:");
    const bool same = !msgid.empty() ? own == msgid : own.empty() && MessageId() == wanted;
    if (same) found = number;
    return !same;
  });
  return found;
}

}  // namespace nntp
