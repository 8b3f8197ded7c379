/*
 * Feeds the articles of a mail source into an open base, one at a time. The base is walked once
 * beforehand to collect the ids its live messages already have. Each article is then parsed,
 * checked against those ids, turned into a message, saved and linked to its parent. The reader
 * hands articles over through a callback that returns nothing, so a failed save is noted in a flag
 * and the articles after it pass by unsaved. The map of MSGIDs grows with each import, which is
 * how repeats within a run are caught and how a reply finds a parent imported before it.
 */
#include <unordered_map>

#include "msgbase/kludge.h"
#include "platform/mail_files.h"
#include "tools/msgtool/mail_export.h"
#include "tools/msgtool/mail_mapping.h"
#include "tools/rfc/identities.h"
#include "tools/rfc/mailbox.h"

namespace msgtool {

namespace {

// A mailbox file is read whole; one message of a folder too.
constexpr std::size_t kMaxMailboxBytes = std::size_t{1} << 30;
// Holds for files read out of a folder. A single .eml file named as the source is read under the
// mailbox limit, since its form is known only after reading.
constexpr std::size_t kMaxMessageBytes = std::size_t{64} << 20;

// What tells the messages of a base apart from an article imported: the
// MSGID data of each live message, and the Message-ID export gives one
// that has none; each with its number.
struct KnownMessages {
  // A message goes into one map or the other: into messageIds only when none of its leading
  // control lines is a MSGID.
  std::unordered_map<std::string, std::int32_t> msgids, messageIds;
};

KnownMessages KnownIn(msgbase::MessageBase& base, char kind, std::string_view domain) {
  KnownMessages known;
  WalkMessages(
      base, kFirstNumber,
      [&](msgbase::MessageBase& at) {
        MessageView view = ViewHeader(at, kind);
        const std::vector<std::string> control = LeadingControlLines(at);
        for (const std::string& line : control) {
          const msgbase::Kludge kludge = msgbase::ParseKludge(line);
          if (kludge.word == msgbase::KludgeWord::kMsgId) {
            // emplace keeps the first entry, so of two messages with the same MSGID the one met
            // first is the parent replies are linked to.
            known.msgids.emplace(kludge.data, view.number);
            return VisitResult{};
          }
        }
        // Points are filled in before the mapping sees the view, as Read in mail_mapping.cpp does
        // for a header read.
        TakePointsFromControlLines(view, control);
        const std::int32_t number = view.number;
        known.messageIds.emplace(rfc::MessageIdWithoutMsgid(FtnMessageOfView(std::move(view)), domain), number);
        return VisitResult{};
      },
      [](std::int32_t, std::int32_t, const std::string&, std::uint16_t) {});
  return known;
}

// The data of the first REPLY line, later ones being ignored; empty when there is none.
std::string ReplyOf(const std::vector<std::string>& leading) {
  for (const std::string& line : leading) {
    const msgbase::Kludge kludge = msgbase::ParseKludge(line);
    if (kludge.word == msgbase::KludgeWord::kReply) return kludge.data;
  }
  return {};
}

// With `all` set, every file that is not hidden counts, as maildir names have no fixed ending;
// otherwise only names ending in .eml, in either case. The first file that cannot be read ends the
// run, after those before it were already fed to `each`.
bool ReadFolderFiles(const platform::MailFolder& folder, bool all,
                     const std::function<void(const std::string&, std::string&&)>& each, std::string& problem) {
  std::vector<std::string> names;
  if (!folder.ListFiles(names, problem)) return false;
  for (const std::string& name : names) {
    // Hidden files are a writer's half-made ones.
    if (name.empty() || name[0] == '.') continue;
    // The length is tested first because size() - 4 would wrap around for a shorter name and make
    // substr throw.
    if (!all && (name.size() < 4 || !rfc::SameAscii(name.substr(name.size() - 4), ".eml"))) continue;
    std::string bytes;
    if (!folder.ReadFile(name, kMaxMessageBytes, bytes, problem)) return false;
    each(folder.path() + "/" + name, std::move(bytes));
  }
  return true;
}

}  // namespace

bool ReadMailSource(const std::string& source, const std::function<void(const std::string&, std::string&&)>& each,
                    std::string& problem) {
  if (platform::IsFolder(source)) {
    platform::MailFolder root;
    if (!root.Open(source, false, problem)) return false;
    // Either subfolder is enough to make the folder a maildir; files lying beside them in the root
    // are then not read.
    if (!root.HasSub("new") && !root.HasSub("cur")) return ReadFolderFiles(root, false, each, problem);
    // A maildir: what was read before, then what is new.
    for (const char* sub : {"cur", "new"}) {
      if (!root.HasSub(sub)) continue;
      platform::MailFolder folder;
      if (!root.OpenSub(sub, false, folder, problem) || !ReadFolderFiles(folder, true, each, problem)) return false;
    }
    return true;
  }
  std::string bytes;
  if (!platform::ReadMailFile(source, kMaxMailboxBytes, bytes, problem)) return false;
  // What does not look like an mbox is taken whole as one article, whatever the file is called.
  if (!rfc::LooksLikeMbox(bytes)) {
    each(source, std::move(bytes));
    return true;
  }
  std::int32_t count = 0;
  for (std::string& message : rfc::SplitMbox(bytes)) {
    each(source + " message " + std::to_string(++count), std::move(message));
  }
  return true;
}

bool ImportMessages(msgbase::MessageBase& base, char kind, const std::string& source, const ImportOptions& options,
                    ImportReport& report, const std::function<void(const std::string&, const std::string&)>& unreadable,
                    std::string& problem) {
  KnownMessages known = KnownIn(base, kind, options.domain);
  std::unordered_map<std::string, std::int32_t>& msgids = known.msgids;
  rfc::ReadOptions read;
  read.domain = options.domain;
  read.origin = options.origin;
  read.charset = options.charset;
  bool stopped = false;
  auto importOne = [&](const std::string& name, std::string&& bytes) {
    // The source keeps feeding after a failure; returning here keeps the status and operation of
    // the first one in the report.
    if (stopped) return;
    rfc::ImportedMessage imported;
    std::string why;
    if (!rfc::ReadArticle(bytes, read, imported, why)) {
      ++report.unreadable;
      unreadable(name, why);
      return;
    }
    // Copied because `imported` is moved from below, while the id is needed again once the message
    // is saved.
    const std::string msgid = imported.msgid;
    if (msgids.count(msgid) != 0 || known.messageIds.count("<" + imported.messageId + ">") != 0) {
      ++report.duplicates;
      return;
    }
    // Looked up before the move empties `imported.leading`. Only parents already known are found:
    // a reply that comes before its parent in the source is saved without a link and not
    // revisited.
    const auto parent = msgids.find(ReplyOf(imported.leading));
    NewMessage message = NewMessageOfArticle(std::move(imported), options.mailKind);
    if (parent != msgids.end()) message.repliesTo = parent->second;
    std::int32_t number = 0;
    report.status = SaveNewMessage(base, kind, message, number);
    if (report.status != 0) {
      report.operation = "SaveMessage";
      stopped = true;
      return;
    }
    if (message.repliesTo != 0) {
      report.status = LinkReply(base, kind, message.repliesTo, number, report.operation);
      if (report.status != 0) {
        stopped = true;
        return;
      }
    }
    // Reached only when the save, and the link if there is one, succeeded, so `imported` counts
    // just those messages.
    msgids.emplace(msgid, number);
    ++report.imported;
  };
  // Two kinds of failure return false: a source that cannot be read sets `problem`, a base that
  // refuses a message sets the report's status and operation. Messages saved before either one
  // stay in the base.
  if (!ReadMailSource(source, importOne, problem)) return false;
  return !stopped;
}

}  // namespace msgtool
