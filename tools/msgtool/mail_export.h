// `msgtool export` and `msgtool import`: the messages of a base to and from
// the files mail programs read (an mbox file, a maildir, a folder of .eml
// files), through the mail mapping of tools/rfc.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "msgbase/message_base.h"
#include "tools/msgtool/base_walk.h"
#include "tools/rfc/article.h"

namespace msgtool {

enum class MailForm { kMbox, kMaildir, kEml };

// Where export writes; one for the whole run (several areas go into one).
class MailTarget {
 public:
  virtual ~MailTarget() = default;
  // One article and its message number; each form writes the line ends
  // it keeps.
  virtual bool Write(const rfc::Article& article, std::int32_t number, std::string& problem) = 0;
  virtual bool Close(std::string& problem) = 0;
};

// Opens (makes) the mbox file, maildir or .eml folder at `path`; .eml
// files go into its subfolder `emlSub` when that is given.
std::unique_ptr<MailTarget> OpenMailTarget(MailForm form, const std::string& path, std::string& problem,
                                           const std::string& emlSub = {});

struct ExportOptions {
  std::int32_t from = 1;              // the first message number
  std::optional<std::int64_t> since;  // written at or after (UTC seconds)
  std::string domain;
};

struct ExportReport {
  std::int32_t exported = 0;
  WalkTally walk;
  std::string problem;  // what the target refused
};

// Every live message of the open base (format `kind`) from `from` on,
// written since `since`, into `target`. False when the target refused one.
bool ExportMessages(msgbase::MessageBase& base, char kind, const ExportOptions& options, MailTarget& target,
                    ExportReport& report, const FailedMessage& failed);

struct ImportOptions {
  std::optional<std::uint8_t> mailKind;
  support::NodeAddress origin;  // of MSGIDs made for articles from outside
  std::string charset;          // the set the text is stored in (empty: the article's)
  std::string domain;
};

struct ImportReport {
  std::int32_t imported = 0, duplicates = 0, unreadable = 0;
  std::uint16_t status = 0;  // of the operation that failed
  std::string operation;
};

// The articles of the mbox file, maildir, .eml file or folder of .eml
// files at `source`, as fed to `each` (a name for messages about it, and
// the bytes); false, with the reason, when the source cannot be read.
bool ReadMailSource(const std::string& source, const std::function<void(const std::string&, std::string&&)>& each,
                    std::string& problem);

// The articles of `source` into the open base (format `kind`), skipping
// those whose MSGID (mapped from the Message-ID) is there already or came
// before in the same run. Replies are linked to their parents where they
// are in the base. An article that cannot be read is told to `unreadable`.
bool ImportMessages(msgbase::MessageBase& base, char kind, const std::string& source, const ImportOptions& options,
                    ImportReport& report, const std::function<void(const std::string&, const std::string&)>& unreadable,
                    std::string& problem);

}  // namespace msgtool
