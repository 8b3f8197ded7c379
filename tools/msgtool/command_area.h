// What msgtool's subcommands share: the failure a subcommand ends with, the
// area it opens, the lock it holds, its output flags, how a walk's failures
// are told, and the run over every area of a list. For the subcommands'
// own files only.
#pragma once

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <functional>
#include <iostream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "common/program_info.h"
#include "msgbase/new_message_base.h"
#include "platform/dos_file.h"
#include "platform/folder_watch.h"
#include "platform/terminal/console.h"
#include "support/address.h"
#include "support/dates.h"
#include "support/file_failure.h"
#include "support/text.h"
#include "tools/msgtool/area_files.h"
#include "tools/msgtool/area_resolution.h"
#include "tools/msgtool/area_spec.h"
#include "tools/msgtool/arguments.h"
#include "tools/msgtool/base_copy.h"
#include "tools/msgtool/base_walk.h"
#include "tools/msgtool/charset.h"
#include "tools/msgtool/check_command.h"
#include "tools/msgtool/duplicates.h"
#include "tools/msgtool/link_command.h"
#include "tools/msgtool/list_output.h"
#include "tools/msgtool/mail_commands.h"
#include "tools/msgtool/maintenance.h"
#include "tools/msgtool/message_search.h"
#include "tools/msgtool/message_view.h"
#include "tools/msgtool/msgtool.h"
#include "tools/msgtool/post_text.h"

namespace msgtool {

using msgbase::MessageBase;

// Messages between two updates of the progress line.
inline constexpr std::int32_t kProgressStep = 100;

// A failure that ends the subcommand: its exit code and its one line.
struct Failure {
  int code = kExitDone;
  std::string line;
};

inline Failure Refused(const std::string& line) { return {kExitRefused, line}; }
inline Failure BadUsage(const std::string& line) { return {kExitBadUsage, line}; }
// What went wrong, as the base tells it: the file and the reason where one
// was recorded since the operation began (support::ForgetFailure), else
// the operation and what its status means.
inline std::string FailureLine(const MessageBase& base, const std::string& operation, std::uint16_t status) {
  const std::string text = base.FailureText(status);
  return support::LastFailure() != nullptr ? text : operation + " failed: " + text;
}

inline Failure StatusFailure(const MessageBase& base, const std::string& operation, std::uint16_t status) {
  return Refused(FailureLine(base, operation, status));
}

// A path of many thousand characters is not repeated whole in a message.
inline std::string ShortText(const std::string& text) {
  constexpr std::size_t kShown = 80;
  return text.size() <= kShown ? text : text.substr(0, kShown) + "...";
}

inline bool NamedAsFido(const std::string& text) {
  return text.size() > 5 && support::UpperText(text.substr(0, 5)) == "FIDO:";
}

// An open base of the area named on the command line; closed when done.
class OpenArea {
 public:
  // Also run when memory ran out: a second failure then is not told.
  ~OpenArea() {
    if (!open_) return;
    try {
      base_->CloseBase();
    } catch (const std::bad_alloc&) {
    }
  }

  // Parses, builds the back-end and (when `mustExist`) opens the base.
  Failure Prepare(const std::string& text, bool mustExist) {
    text_ = text;
    std::string problem;
    bool listed = false;
    if (!ResolveArea(text, spec_, problem, &listed)) {
      return BadUsage("bad area '" + ShortText(text) + "': " + problem);
    }
    // A cut path names another base: refused before anything is opened.
    if (!PathFitsBackEnd(spec_, problem)) return BadUsage(problem);
    if (spec_.kind == 'F' && !listed && !NamedAsFido(text) && HoldsHudsonBase(spec_.basePath)) {
      return BadUsage("'" + text + "' holds a Hudson base: name it hudson:BOARD:" + text);
    }
    base_ = msgbase::NewMessageBase(spec_.kind);
    if (!base_) {
      return Refused("the " + std::string(KindName(spec_.kind)) + " back-end is not built into this msgtool");
    }
    base_->SetBasePath(spec_.basePath);
    if (!mustExist) return {};
    return OpenExisting();
  }

  Failure OpenExisting() {
    // Checked before opening: some formats make an empty base where none is.
    if (!base_->BaseExists()) {
      const std::string folder(platform::DirectoryPart(spec_.basePath));
      const bool folderGone = !folder.empty() && !platform::DirectoryExists(folder);
      const bool tag = spec_.kind == 'F' && !folderGone && !AreaListInUse() && LooksLikeTag(text_);
      return Refused("no " + std::string(KindName(spec_.kind)) + " base at " + text_ +
                     (folderGone ? ": the folder " + folder + " is not there" : "") +
                     (tag ? " (an area named by its tag needs --areas FILE or TALLIMO_AREAS)" : ""));
    }
    // Hudson alone calls a half-made base there (the others answer no base
    // above), and opening it would finish it: a reader writes nothing. The
    // other formats' opens list no files for it.
    if (spec_.kind == 'H' && HalfMade(spec_)) {
      return Refused("no " + std::string(KindName(spec_.kind)) + " base at " + text_ +
                     " (only the empty files of a create cut short; 'msgtool create' finishes it)");
    }
    return Open();
  }

  // A base a failed create left with only empty files is made whole, so
  // that what could not be finished then is not refused for ever.
  Failure FinishHalfMade() {
    if (!HalfMade(spec_)) return {};
    support::ForgetFailure();
    const std::uint16_t status = base_->CreateBase(0, 0);
    return status != 0 ? StatusFailure(*base_, "CreateBase", status) : Failure{};
  }

  // A target that is not there is made, one half made is finished.
  Failure OpenOrCreate() {
    if (!base_->BaseExists()) {
      support::ForgetFailure();
      if (const std::uint16_t status = base_->CreateBase(0, 0); status != 0) {
        return StatusFailure(*base_, "CreateBase", status);
      }
    } else if (Failure f = FinishHalfMade(); f.code != 0) {
      return f;
    }
    return Open();
  }

  Failure Open() {
    support::ForgetFailure();
    const std::uint16_t status = base_->OpenBase();
    if (status != 0) return StatusFailure(*base_, "OpenBase", status);
    open_ = true;
    return {};
  }

  Failure Close() {
    open_ = false;
    support::ForgetFailure();
    const std::uint16_t status = base_->CloseBase();
    return status != 0 ? StatusFailure(*base_, "CloseBase", status) : Failure{};
  }

  // Makes message `number` the current one, its header loaded.
  Failure GoTo(std::int32_t number) {
    bool found = false;
    support::ForgetFailure();
    if (const std::uint16_t status = LoadMessage(*base_, number, found); status != 0) {
      return StatusFailure(*base_, "ReadHeader", status);
    }
    return found ? Failure{} : NotThere(number);
  }

  Failure NotThere(std::int32_t number) const {
    return Refused("no message " + std::to_string(number) + " in " + text_);
  }

  MessageBase& base() { return *base_; }
  const AreaSpec& spec() const { return spec_; }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  AreaSpec spec_;
  std::unique_ptr<MessageBase> base_;
  bool open_ = false;
};

// The base-wide lock while it is in scope, when asked for and the format
// has one.
class HeldLock {
 public:
  HeldLock(MessageBase& base, bool wanted) : base_(base), held_(wanted && base.LockBase()) {}
  ~HeldLock() { Release(); }
  HeldLock(const HeldLock&) = delete;
  HeldLock& operator=(const HeldLock&) = delete;
  void Release() {
    if (held_) base_.UnlockBase();
    held_ = false;
  }

 private:
  MessageBase& base_;
  bool held_;
};

// What every reading subcommand takes.
struct Output {
  bool json = false;
  bool raw = false;
  bool plain = false;

  TextForm Form() const {
    if (raw) return TextForm::kRaw;
    if (json) return TextForm::kUtf8;
    return LocaleIsUtf8() ? TextForm::kUtf8 : TextForm::kBytes;
  }
};

inline void AddOutputFlags(CLI::App* command, Output& output, bool withJson = true) {
  if (withJson) command->add_flag("--json", output.json, "one JSON object per line");
  command->add_flag("--raw", output.raw, "texts as stored, without character set conversion");
}

// The header of the current message, with the set its texts are written in
// when they are to be converted.
inline MessageView ViewCurrent(MessageBase& base, char kind, TextForm form) {
  MessageView view = ViewHeader(base, kind);
  const std::vector<std::string> control = LeadingControlLines(base);
  if (form == TextForm::kUtf8) view.charset = CharsetOfControlLines(control);
  TakePointsFromControlLines(view, control);
  return view;
}

// Each message a walk could not read, told as the walk goes on.
inline FailedMessage TellFailed(const char* command, const std::string& area, const MessageBase& base) {
  return [command, area, &base](std::int32_t number, std::int32_t after, const std::string& operation,
                                std::uint16_t status) {
    const std::string which = number != 0  ? "message " + std::to_string(number)
                              : after != 0 ? "the message after " + std::to_string(after)
                                           : "the first message";
    std::cerr << "msgtool: " << command << ": " << which << " of " << area
              << " could not be read: " << FailureLine(base, operation, status) << '\n';
  };
}

// How a walk that showed `verb` messages ends: a failure when messages
// could not be read or the walk stopped short of what the base counts.
inline Failure WalkEnd(MessageBase& base, char kind, const std::string& area, const char* verb, const WalkTally& tally,
                       bool whole) {
  const std::string shortWalk = whole && !tally.stopped ? ShortWalk(base, kind, area, tally) : std::string();
  if (tally.failed != 0) {
    if (!shortWalk.empty()) std::cerr << "msgtool: " << shortWalk << '\n';
    return Refused(FailedSummary(verb, tally));
  }
  return shortWalk.empty() ? Failure{} : Refused(shortWalk);
}

// --all: the subcommand over every area of the list, each area's output
// after a line that names it. A failure is told with the area's tag and the
// next area goes on; the worst exit code stands. `search` finding nothing
// in one area is no failure as long as another area matched.
inline Failure RunAll(const char* command, bool json, const std::function<Failure(const std::string&)>& run) {
  std::vector<NamedArea> areas;
  if (std::string problem; !ListedAreas(areas, problem)) return BadUsage(problem);
  int worst = kExitDone;
  std::size_t unmatched = 0;
  for (const NamedArea& named : areas) {
    if (json) {
      std::cout << JsonDump({{"area", BytesAsUtf8(named.tag)},
                             {"kind", std::string(KindName(named.spec.kind))},
                             {"path", BytesAsUtf8(named.spec.basePath)}})
                << '\n';
    } else if (TableColumns() > 0) {
      std::cout << "area " << named.tag << " (" << named.text << ")\n";
    } else {
      std::cout << "area\t" << named.tag << '\t' << named.text << '\n';
    }
    const Failure failure = named.problem.empty() ? run(named.text) : BadUsage(named.problem);
    const bool quiet = failure.code != kExitDone && failure.line.empty();
    if (quiet) ++unmatched;
    if (!failure.line.empty()) std::cerr << "msgtool: " << command << ": " << named.tag << ": " << failure.line << '\n';
    // A quiet exit 1 (check's damage found) counts; search's "none here" does not.
    if (!quiet || std::string_view(command) != "search") worst = std::max(worst, failure.code);
    if (OutputBroken()) break;
  }
  if (worst == kExitDone && !areas.empty() && unmatched == areas.size()) return {kExitRefused, {}};
  return {worst, {}};
}

// Export and import open their areas as every subcommand does; `create`
// makes a missing base, as copy makes its target.
inline CommandEnd RunOnArea(const std::string& areaText, bool create, const BaseWork& work) {
  OpenArea area;
  if (Failure f = area.Prepare(areaText, !create); f.code != 0) return {f.code, f.line};
  if (Failure f = create ? area.OpenOrCreate() : Failure{}; f.code != 0) return {f.code, f.line};
  if (CommandEnd end = work(area.base(), area.spec().kind); end.code != 0) return end;
  const Failure closed = area.Close();
  return {closed.code, closed.line};
}

}  // namespace msgtool
