#include "tools/msgtool/mail_export.h"

#include <unordered_map>

#include "platform/mail_files.h"
#include "tools/msgtool/mail_mapping.h"
#include "tools/rfc/mailbox.h"

namespace msgtool {

namespace {

// Reply chains longer than this are cut in References: a loop in a base's
// links ends there too.
constexpr int kMaxReferences = 20;

class MboxTarget : public MailTarget {
 public:
  bool Open(const std::string& path, std::string& problem) { return file_.Open(path, problem); }

  bool Write(const rfc::Article& article, std::int32_t, std::string& problem) override {
    entry_.clear();
    rfc::AppendMboxEntry(entry_, article);
    return file_.Append(entry_, problem);
  }

  bool Close(std::string& problem) override { return file_.Close(problem); }

 private:
  platform::AppendFile file_;
  std::string entry_;
};

// Each message written whole into tmp/, synced, then linked into new/
// under the same unique name: a reader never sees half a message.
class MaildirTarget : public MailTarget {
 public:
  bool Open(const std::string& path, std::string& problem) {
    if (!root_.Open(path, true, problem)) return false;
    MailFolder cur;
    if (!root_.OpenSub("tmp", true, tmp_, problem) || !root_.OpenSub("new", true, new_, problem) ||
        !root_.OpenSub("cur", true, cur, problem)) {
      return false;
    }
    parts_ = platform::UniqueNameParts();
    return true;
  }

  bool Write(const rfc::Article& article, std::int32_t, std::string& problem) override {
    const std::string name = std::to_string(parts_.seconds) + ".M" + std::to_string(parts_.microseconds) + "P" +
                             std::to_string(parts_.processId) + "Q" + std::to_string(++serial_) + "." + parts_.host;
    if (!tmp_.WriteNew(name, rfc::ArticleBytes(article, "\n"), true, problem)) return false;
    if (!tmp_.MoveNew(name, new_, name, problem)) {
      tmp_.Remove(name);
      return false;
    }
    return true;
  }

  bool Close(std::string&) override {
    new_.Sync();
    return true;
  }

 private:
  using MailFolder = platform::MailFolder;
  MailFolder root_, tmp_, new_;
  platform::UniqueParts parts_;
  // For the whole process: two targets opened in one microsecond (two
  // areas of an --all) name different files.
  static inline std::int64_t serial_ = 0;
};

// NUMBER.eml, in the CR LF line ends of a message on the wire; written
// beside it and renamed over an older export of the same message.
class EmlTarget : public MailTarget {
 public:
  bool Open(const std::string& path, const std::string& sub, std::string& problem) {
    if (sub.empty()) return folder_.Open(path, true, problem);
    platform::MailFolder root;
    return root.Open(path, true, problem) && root.OpenSub(sub, true, folder_, problem);
  }

  bool Write(const rfc::Article& article, std::int32_t number, std::string& problem) override {
    const std::string name = std::to_string(number) + ".eml";
    const std::string temporary = "." + name + ".tmp";
    folder_.Remove(temporary);  // one a run cut short left
    if (!folder_.WriteNew(temporary, rfc::ArticleBytes(article, "\r\n"), false, problem)) return false;
    if (!folder_.MoveOver(temporary, name, problem)) {
      folder_.Remove(temporary);
      return false;
    }
    return true;
  }

  bool Close(std::string&) override {
    folder_.Sync();
    return true;
  }

 private:
  platform::MailFolder folder_;
};

template <typename Target>
std::unique_ptr<MailTarget> Opened(const std::string& path, std::string& problem) {
  auto target = std::make_unique<Target>();
  if (!target->Open(path, problem)) return nullptr;
  return target;
}

}  // namespace

std::unique_ptr<MailTarget> OpenMailTarget(MailForm form, const std::string& path, std::string& problem,
                                           const std::string& emlSub) {
  switch (form) {
    case MailForm::kMbox:
      return Opened<MboxTarget>(path, problem);
    case MailForm::kMaildir:
      return Opened<MaildirTarget>(path, problem);
    case MailForm::kEml: {
      auto target = std::make_unique<EmlTarget>();
      if (!target->Open(path, emlSub, problem)) return nullptr;
      return target;
    }
  }
  return nullptr;
}

bool ExportMessages(msgbase::MessageBase& base, char kind, const ExportOptions& options, MailTarget& target,
                    ExportReport& report, const FailedMessage& failed) {
  // The Message-ID and parent of each message written, for the References
  // of its answers.
  struct Written {
    std::string messageId;
    std::int32_t parent = 0;
  };
  std::unordered_map<std::int32_t, Written> written;
  rfc::RenderOptions render;
  render.domain = options.domain;
  bool refused = false;
  // The strings of one article's lines are the room of the next one's.
  std::vector<std::string> room;
  auto exportOne = [&](msgbase::MessageBase& at) -> VisitResult {
    const std::int32_t parent = at.GetRepliesTo();
    rfc::FtnMessage message = ReadFtnMessage(at, kind, std::move(room));
    if (at.LastStatus() != 0) return {at.LastStatus(), "NextLine"};
    std::vector<std::string> chain;
    std::int32_t up = parent;
    for (int depth = 0; up != 0 && depth < kMaxReferences; ++depth) {
      const auto found = written.find(up);
      if (found == written.end()) break;
      chain.push_back(found->second.messageId);
      up = found->second.parent;
    }
    message.references.assign(chain.rbegin(), chain.rend());
    const std::int32_t number = message.number;
    rfc::Article article = rfc::ArticleOfMessage(std::move(message), render);
    if (options.since && article.writtenUtc < *options.since) {
      room = std::move(article.body);
      return {};
    }
    if (!target.Write(article, number, report.problem)) {
      refused = true;
      return {0, {}, true};
    }
    written[number] = {article.Header("Message-ID"), parent};
    room = std::move(article.body);
    ++report.exported;
    return {};
  };
  report.walk = WalkMessages(base, options.from, exportOne, failed);
  return !refused;
}

}  // namespace msgtool
