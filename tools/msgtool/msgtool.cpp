#include "tools/msgtool/msgtool.h"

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
#include <stdexcept>
#include <set>
#include <string>
#include <vector>

#include "common/program_info.h"
#include "msgbase/new_message_base.h"
#include "msgbase/squish/squish_base.h"
#include "platform/console.h"
#include "platform/folder_watch.h"
#include "support/address.h"
#include "support/dates.h"
#include "support/text.h"
#include "tools/msgtool/area_files.h"
#include "tools/msgtool/area_resolution.h"
#include "tools/msgtool/area_spec.h"
#include "tools/msgtool/arguments.h"
#include "tools/msgtool/base_copy.h"
#include "tools/msgtool/base_walk.h"
#include "tools/msgtool/charset.h"
#include "tools/msgtool/duplicates.h"
#include "tools/msgtool/list_output.h"
#include "tools/msgtool/mail_commands.h"
#include "tools/msgtool/message_search.h"
#include "tools/msgtool/message_view.h"
#include "tools/msgtool/post_text.h"

namespace msgtool {

namespace {

using msgbase::MessageBase;

// Messages between two updates of the progress line.
constexpr std::int32_t kProgressStep = 100;

// A failure that ends the subcommand: its exit code and its one line.
struct Failure {
  int code = kExitDone;
  std::string line;
};

Failure Refused(const std::string& line) { return {kExitRefused, line}; }
Failure BadUsage(const std::string& line) { return {kExitBadUsage, line}; }
Failure StatusFailure(const std::string& operation, std::uint16_t status) {
  return Refused(operation + " failed with status " + std::to_string(status));
}

// A path of many thousand characters is not repeated whole in a message.
std::string ShortText(const std::string& text) {
  constexpr std::size_t kShown = 80;
  return text.size() <= kShown ? text : text.substr(0, kShown) + "...";
}

bool NamedAsFido(const std::string& text) {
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
      const bool tag = spec_.kind == 'F' && !AreaListInUse() && LooksLikeTag(text_);
      return Refused("no " + std::string(KindName(spec_.kind)) + " base at " + text_ +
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
    const std::uint16_t status = base_->CreateBase(0, 0);
    return status != 0 ? StatusFailure("CreateBase", status) : Failure{};
  }

  // A target that is not there is made, one half made is finished.
  Failure OpenOrCreate() {
    if (!base_->BaseExists()) {
      if (const std::uint16_t status = base_->CreateBase(0, 0); status != 0) return StatusFailure("CreateBase", status);
    } else if (Failure f = FinishHalfMade(); f.code != 0) {
      return f;
    }
    return Open();
  }

  Failure Open() {
    const std::uint16_t status = base_->OpenBase();
    if (status != 0) return StatusFailure("OpenBase", status);
    open_ = true;
    return {};
  }

  Failure Close() {
    open_ = false;
    const std::uint16_t status = base_->CloseBase();
    return status != 0 ? StatusFailure("CloseBase", status) : Failure{};
  }

  // Makes message `number` the current one, its header loaded.
  Failure GoTo(std::int32_t number) {
    bool found = false;
    if (const std::uint16_t status = LoadMessage(*base_, number, found); status != 0) {
      return StatusFailure("ReadHeader", status);
    }
    return found ? Failure{} : NotThere(number);
  }

  Failure NotThere(std::int32_t number) const { return Refused("no message " + std::to_string(number) + " in " + text_); }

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


void AddOutputFlags(CLI::App* command, Output& output, bool withJson = true) {
  if (withJson) command->add_flag("--json", output.json, "one JSON object per line");
  command->add_flag("--raw", output.raw, "texts as stored, without character set conversion");
}

// The header of the current message, with the set its texts are written in
// when they are to be converted.
MessageView ViewCurrent(MessageBase& base, char kind, TextForm form) {
  MessageView view = ViewHeader(base, kind);
  const std::vector<std::string> control = LeadingControlLines(base);
  if (form == TextForm::kUtf8) view.charset = CharsetOfControlLines(control);
  TakePointsFromControlLines(view, control);
  return view;
}

// Each message a walk could not read, told as the walk goes on.
FailedMessage TellFailed(const char* command, const std::string& area) {
  return [command, area](std::int32_t number, std::int32_t after, const std::string& operation,
                          std::uint16_t status) {
    const std::string which = number != 0  ? "message " + std::to_string(number)
                              : after != 0 ? "the message after " + std::to_string(after)
                                           : "the first message";
    std::cerr << "msgtool: " << command << ": " << which << " of " << area << " could not be read: " << operation
              << " failed with status " << status << '\n';
  };
}

// How a walk that showed `verb` messages ends: a failure when messages
// could not be read or the walk stopped short of what the base counts.
Failure WalkEnd(MessageBase& base, char kind, const std::string& area, const char* verb, const WalkTally& tally,
                bool whole) {
  const std::string shortWalk = whole && !tally.stopped ? ShortWalk(base, kind, area, tally) : std::string();
  if (tally.failed != 0) {
    if (!shortWalk.empty()) std::cerr << "msgtool: " << shortWalk << '\n';
    return Refused(FailedSummary(verb, tally));
  }
  return shortWalk.empty() ? Failure{} : Refused(shortWalk);
}

Failure RunInfo(const std::string& areaText, const Output& output) {
  OpenArea area;
  if (Failure f = area.Prepare(areaText, true); f.code != 0) return f;
  MessageBase& base = area.base();
  const AreaSpec& spec = area.spec();
  std::int32_t messageFiles = 0;
  const std::vector<AreaFile> files = BaseFiles(spec, messageFiles);
  nlohmann::ordered_json json;
  json["kind"] = std::string(KindName(spec.kind));
  json["path"] = BytesAsUtf8(spec.basePath);
  json["files"] = nlohmann::ordered_json::array();
  for (const AreaFile& file : files) json["files"].push_back({{"name", BytesAsUtf8(file.name)}, {"size", file.size}});
  if (spec.kind == 'F') json["message_files"] = messageFiles;
  json["highest"] = base.GetHighestNumber();
  json["highest_live"] = base.GetHighestLiveNumber();
  // The lowest message there, as a walk from the first finds it (a stored
  // lowest number may be stale).
  std::int32_t lowest = 0;
  WalkMessages(
      base, kFirstNumber,
      [&lowest](MessageBase& at) {
        lowest = at.GetNumber();
        return VisitResult{0, {}, true};
      },
      [](std::int32_t, std::int32_t, const std::string&, std::uint16_t) {});
  json["lowest"] = lowest;
  json["active"] = base.CountActive();
  if (const auto* squish = dynamic_cast<const msgbase::SquishBase*>(&base); squish != nullptr) {
    const msgbase::SquishBase::Limits limits = squish->GetLimits();
    json["max_messages"] = limits.maxMessages;
    json["keep_first"] = limits.keepFirst;
  }
  if (spec.kind == 'H') {
    json["board"] = std::stoi(spec.basePath.substr(0, 3));
    nlohmann::ordered_json boards = nlohmann::ordered_json::object();
    for (const auto& [board, count] : HudsonBoardCounts(spec)) boards[std::to_string(board)] = count;
    json["board_counts"] = boards;
  }
  if (Failure f = area.Close(); f.code != 0) return f;
  if (output.json) {
    std::cout << JsonDump(json) << '\n';
    return {};
  }
  std::cout << "kind:         " << json["kind"].get<std::string>() << '\n';
  std::cout << "path:         " << spec.basePath << '\n';
  for (const AreaFile& file : files) std::cout << "file:         " << file.name << " " << file.size << '\n';
  if (spec.kind == 'F') std::cout << "message files: " << messageFiles << '\n';
  for (const char* key : {"highest", "highest_live", "lowest", "active", "max_messages", "keep_first", "board"}) {
    if (!json.contains(key)) continue;
    std::string label = std::string(key) + ":";
    label.resize(14, ' ');
    std::cout << label << json[key].dump() << '\n';
  }
  if (json.contains("board_counts")) {
    for (const auto& [board, count] : json["board_counts"].items()) {
      std::cout << "board " << board << ":    " << count.dump() << '\n';
    }
  }
  return {};
}

Failure RunList(const std::string& areaText, std::optional<std::int32_t> from, std::int32_t count,
                const Output& output) {
  if (count < 0) return BadUsage("--count takes a number of messages, not " + std::to_string(count));
  OpenArea area;
  if (Failure f = area.Prepare(areaText, true); f.code != 0) return f;
  MessageBase& base = area.base();
  ListPrinter printer(std::cout, output.json, output.Form(), TableColumns(), base.GetHighestNumber());
  std::int32_t shown = 0;
  auto show = [&](MessageBase& at) {
    printer.Print(ViewCurrent(at, area.spec().kind, output.Form()));
    ++shown;
    return VisitResult{0, {}, (count != 0 && shown >= count) || OutputBroken()};
  };
  const WalkTally tally = WalkMessages(base, from.value_or(kFirstNumber), show, TellFailed("list", areaText));
  if (!std::cout) return {};  // told once, at the end
  if (Failure f = WalkEnd(base, area.spec().kind, areaText, "listed", tally, !from); f.code != 0) return f;
  return area.Close();
}

Failure RunRead(const std::string& areaText, std::int32_t number, const Output& output) {
  OpenArea area;
  if (Failure f = area.Prepare(areaText, true); f.code != 0) return f;
  if (Failure f = area.GoTo(number); f.code != 0) return f;
  MessageBase& base = area.base();
  // The body goes out as it is read: it is never held twice.
  bool written = false;
  if (output.json) {
    written = WriteMessageJson(base, ViewHeader(base, area.spec().kind), output.Form(), output.plain, std::cout);
  } else {
    const MessageView view = ViewCurrent(base, area.spec().kind, output.Form());
    std::cout << ReadText(view, output.Form(), output.plain);
    written = WriteBody(base, view, output.Form(), output.plain, std::cout);
  }
  if (!written && base.LastStatus() != 0) return StatusFailure("NextLine", base.LastStatus());
  return area.Close();
}

// Positional names: the receiver index, which finds the messages to one of
// two names not yet received. Otherwise every message is looked at.
Failure RunSearch(const std::string& areaText, const std::string& name, const std::string& alias,
                  const SearchTerms& terms, const Output& output) {
  MessageMatcher matcher;
  if (std::string problem; !matcher.Prepare(terms, problem)) return BadUsage(problem);
  if (name.empty() && terms.from.empty() && terms.to.empty() && terms.subject.empty() && terms.text.empty()) {
    return BadUsage("search needs a NAME, --from, --to, --subject or --text");
  }
  OpenArea area;
  if (Failure f = area.Prepare(areaText, true); f.code != 0) return f;
  MessageBase& base = area.base();
  const char kind = area.spec().kind;
  ListPrinter printer(std::cout, output.json, output.Form(), TableColumns(), base.GetHighestNumber());
  std::int32_t matched = 0;
  auto consider = [&](MessageBase& at) -> VisitResult {
    MessageView view = ViewCurrent(at, kind, output.Form());
    if (!matcher.HeaderMatches(view, output.Form())) return {};
    if (matcher.WantsText()) {
      const bool found = matcher.TextMatches(at, view, output.Form());
      if (at.LastStatus() != 0) return {at.LastStatus(), "NextLine"};
      if (!found) return {};
    }
    printer.Print(view);
    ++matched;
    return {0, {}, OutputBroken()};
  };
  if (!name.empty()) {
    base.FirstAddressedTo(name, alias.empty() ? name : alias);
    // A search that comes back to a message would run for ever; numbers
    // need not ascend where a damaged index holds them out of order.
    std::set<std::int32_t> seen;
    while (base.AddressedToFound() && !OutputBroken()) {
      base.ReadHeader();
      if (base.LastStatus() != 0) return StatusFailure("ReadHeader", base.LastStatus());
      if (!seen.insert(base.GetPlace()).second) break;
      if (!base.HasReceived() && !base.HasDeleted()) {
        if (const VisitResult result = consider(base); result.status != 0) {
          return StatusFailure(result.operation, result.status);
        }
      }
      base.NextAddressedTo();
    }
  } else {
    const WalkTally tally = WalkMessages(base, kFirstNumber, consider, TellFailed("search", areaText));
    if (!std::cout) return {};
    if (Failure f = WalkEnd(base, area.spec().kind, areaText, "searched", tally, true); f.code != 0) return f;
  }
  if (Failure f = area.Close(); f.code != 0) return f;
  // As grep: nothing found is exit 1, and no line.
  return matched == 0 ? Failure{kExitRefused, {}} : Failure{};
}

// The texts go straight into the message; the rest is checked first.
struct PostOptions {
  NewMessage message;
  std::string orig, dest, kind = "local";
  std::vector<std::string> kludges;
  std::map<std::string, bool> flags;  // the attribute options, by flag name
  bool raw = false;
  std::string charset, origin;
  bool noOrigin = false;
  bool allowDupes = false;
  bool json = false;
};

bool NamesCharset(const std::vector<std::string>& kludges) {
  return std::any_of(kludges.begin(), kludges.end(), [](const std::string& kludge) {
    const std::string word = support::NthToken(std::string_view(kludge).substr(1), 1);
    return word == "CHRS:" || word == "CHARSET:";
  });
}

bool HasMsgid(const std::vector<std::string>& kludges) {
  return std::any_of(kludges.begin(), kludges.end(), [](const std::string& kludge) {
    return support::NthToken(std::string_view(kludge).substr(1), 1) == "MSGID:";
  });
}

// Typed text is UTF-8 on a UTF-8 terminal; the base keeps the message's set.
Failure ToMessageCharset(NewMessage& message) {
  const std::string charset = CharsetOfControlLines(message.kludges);
  std::vector<std::pair<std::string, std::string*>> texts{
      {"--from", &message.from}, {"--to", &message.to}, {"--subject", &message.subject}};
  for (std::size_t i = 0; i < message.lines.size(); ++i) {
    texts.emplace_back("line " + std::to_string(i + 1) + " of the text", &message.lines[i].text);
  }
  for (const auto& [what, text] : texts) {
    if (!IsUtf8(*text)) {
      return BadUsage(what + " is not valid UTF-8, as the locale says typed text is (use --raw to store bytes as "
                      "given)");
    }
    std::string converted;
    if (!FromUtf8(*text, charset, converted)) {
      return BadUsage("'" + *text + "' cannot be written in " + charset + " (use --charset UTF-8 to store it as typed)");
    }
    *text = converted;
  }
  return {};
}

// Standard input as lines ended by LF or CR LF; a last line without an end counts.
std::vector<std::string> ReadInputLines() {
  std::string all((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < all.size()) {
    std::size_t end = all.find('\n', start);
    if (end == std::string::npos) end = all.size();
    std::string line = all.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

std::vector<std::string> LinesOf(const NewMessage& message) {
  std::vector<std::string> lines;
  for (const NewMessage::Line& line : message.lines) lines.push_back(line.text);
  return lines;
}

Failure RunPost(const std::string& areaText, PostOptions options) {
  NewMessage& message = options.message;
  if (!ParseMailKind(options.kind, message.mailKind)) {
    return BadUsage("--kind is local, echo or net, not '" + options.kind + "'");
  }
  if (!options.orig.empty() && !ParseNodeAddress(options.orig, message.fromAddress)) {
    return BadUsage("malformed address '" + options.orig + "' (zone:net/node[.point])");
  }
  if (!options.dest.empty() && !ParseNodeAddress(options.dest, message.toAddress)) {
    return BadUsage("malformed address '" + options.dest + "' (zone:net/node[.point])");
  }
  if (std::string problem; !message.date.empty() && !CheckDate(message.date, problem)) return BadUsage(problem);
  if (std::string problem; !message.time.empty() && !CheckTime(message.time, problem)) return BadUsage(problem);
  // Now, whatever a format starts a new message with (Hudson: 00-00-00).
  const std::uint32_t now = support::CurrentDosTime();
  if (message.date.empty()) message.date = support::DosDateText(now);
  if (message.time.empty()) message.time = support::DosTimeText(now).substr(0, 5);
  for (const auto& [name, on] : options.flags) {
    if (on) message.flags.push_back(FindFlag(name));
  }
  for (std::string kludge : options.kludges) {
    // One control line each: a line end inside would add lines of its own.
    if (kludge.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      return BadUsage("a --kludge line holds no line end or NUL");
    }
    if (kludge.empty() || kludge[0] != msgbase::kKludgeMark) kludge.insert(kludge.begin(), msgbase::kKludgeMark);
    message.kludges.push_back(kludge);
  }
  if (std::string problem; !TakeAddressesFromControlLines(message, problem)) return BadUsage(problem);
  if (!options.charset.empty()) {
    if (NamesCharset(message.kludges)) return BadUsage("the set is named twice: by --charset and by a --kludge line");
    std::string line, iconvName;
    if (!CharsetLine(options.charset, line, iconvName)) {
      return BadUsage("unknown character set '" + options.charset + "' (try UTF-8, CP437, CP850, LATIN-1)");
    }
    message.kludges.push_back(std::string(1, msgbase::kKludgeMark) + line);
  }
  // Echo mail carries its sender's address in its MSGID and origin line.
  const bool closeEcho = message.mailKind == kMailEcho && !options.noOrigin;
  if (closeEcho && message.fromAddress.zone == 0) {
    return BadUsage("echo mail needs --orig ADDRESS for its MSGID and origin line (or --no-origin)");
  }
  if (platform::StandardInputIsTerminal()) {
    std::cerr << "msgtool: post: type the text; end it with Ctrl-D at the start of a line\n";
  }
  for (std::string& line : ReadInputLines()) message.lines.push_back({std::move(line), false});
  if (closeEcho && !EndsWithOrigin(LinesOf(message))) {
    for (std::string& line : EchoClosingLines(options.origin.empty() ? message.from : options.origin,
                                              message.fromAddress)) {
      message.lines.push_back({std::move(line), false});
    }
  }
  if (!options.raw && LocaleIsUtf8()) {
    if (Failure f = ToMessageCharset(message); f.code != 0) return f;
  }
  OpenArea area;
  if (Failure f = area.Prepare(areaText, false); f.code != 0) return f;
  if (Failure f = area.FinishHalfMade(); f.code != 0) return f;
  if (Failure f = area.OpenExisting(); f.code != 0) return f;
  // Only a MSGID given can be there already: one made here is new.
  if (const std::string msgid = MsgidOf(message.kludges); !options.allowDupes && !msgid.empty()) {
    MsgidIndex known;
    known.Load(area.base());
    if (const std::int32_t there = known.Find(msgid); there != 0) {
      if (Failure f = area.Close(); f.code != 0) return f;
      if (options.json) {
        std::cout << JsonDump({{"number", 0}, {"duplicate_of", there}, {"skipped_duplicates", 1}}) << '\n';
      } else {
        std::cout << "skipped 1 duplicate: message " << there << " has the MSGID " << msgid << '\n';
      }
      return {};
    }
  }
  // An answer and its parent's link go in under one lock where the format
  // has one, so that two answers to one message do not take the same link.
  HeldLock lock(area.base(), message.repliesTo != 0);
  if (message.repliesTo != 0) {
    if (Failure f = area.GoTo(message.repliesTo); f.code != 0) return f;
  }
  if (closeEcho && !HasMsgid(message.kludges)) {
    const std::uint32_t serial = MsgidSerial(area.spec().basePath, area.base().GetHighestNumber() + 1);
    message.kludges.insert(message.kludges.begin(),
                           std::string(1, msgbase::kKludgeMark) + MsgidLine(message.fromAddress, serial));
  }
  std::int32_t number = 0;
  const std::uint16_t status = SaveNewMessage(area.base(), area.spec().kind, message, number);
  if (status != 0) return StatusFailure("SaveMessage", status);
  if (message.repliesTo != 0) {
    std::string operation;
    if (const std::uint16_t linked = LinkReply(area.base(), area.spec().kind, message.repliesTo, number, operation);
        linked != 0) {
      return Refused("saved as " + std::to_string(number) + ", but linking it from " +
                     std::to_string(message.repliesTo) + ": " + operation + " failed with status " +
                     std::to_string(linked));
    }
  }
  lock.Release();
  if (Failure f = area.Close(); f.code != 0) return f;
  if (options.json) {
    std::cout << JsonDump({{"number", number}, {"skipped_duplicates", 0}}) << '\n';
  } else {
    std::cout << number << '\n';
  }
  return {};
}

// A flag by its name or by the letter `list` shows for it.
const Flag* FlagNamed(const std::string& name) {
  if (name.size() != 1) return FindFlag(name);
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  for (const Flag& flag : kFlags) {
    if (flag.letter == letter) return &flag;
  }
  return nullptr;
}

Failure RunMark(const std::string& areaText, std::int32_t number, const std::vector<std::string>& set,
                const std::vector<std::string>& clear) {
  if (set.empty() && clear.empty()) return BadUsage("mark needs --set FLAG or --clear FLAG");
  std::vector<std::pair<const Flag*, bool>> changes;
  for (const auto* names : {&set, &clear}) {
    for (const std::string& name : *names) {
      const Flag* flag = FlagNamed(name);
      if (flag == nullptr) return BadUsage("unknown flag '" + name + "'; see msgtool(1) for the names");
      if (flag->mark == nullptr) return BadUsage("'" + name + "' is not marked: use remove");
      changes.emplace_back(flag, names == &set);
    }
  }
  OpenArea area;
  if (Failure f = area.Prepare(areaText, true); f.code != 0) return f;
  if (Failure f = area.GoTo(number); f.code != 0) return f;
  MessageBase& base = area.base();
  for (const auto& [flag, on] : changes) (base.*flag->mark)(on);
  base.UpdateHeader();
  if (base.LastStatus() != 0) return StatusFailure("UpdateHeader", base.LastStatus());
  return area.Close();
}

// A Fido message is there when its file is: the removal is one unlink, and
// a file gone since the folder was listed is told as not there. The other
// formats keep a removed message's records, and its header tells it.
Failure RunRemove(const std::string& areaText, std::int32_t number) {
  OpenArea area;
  if (Failure f = area.Prepare(areaText, true); f.code != 0) return f;
  MessageBase& base = area.base();
  const bool byFile = area.spec().kind == 'F';
  if (byFile) {
    base.GoToNumber(number);
    if (base.LastStatus() != 0) return StatusFailure("GoToNumber", base.LastStatus());
    if (!base.OnMessage() || base.GetNumber() != number) return area.NotThere(number);
  } else if (Failure f = area.GoTo(number); f.code != 0) {
    return f;
  }
  base.RemoveMessage();
  if (byFile && base.LastStatus() == platform::dos_error::kFileNotFound) return area.NotThere(number);
  if (base.LastStatus() != 0) return StatusFailure("RemoveMessage", base.LastStatus());
  return area.Close();
}

Failure RunLastRead(const std::string& areaText, std::int32_t user, std::optional<std::int32_t> number) {
  if (user < 0) return BadUsage("a user number is 0 or more");
  OpenArea area;
  if (Failure f = area.Prepare(areaText, true); f.code != 0) return f;
  MessageBase& base = area.base();
  if (number) {
    base.StoreLastRead(user, *number);
    if (base.LastStatus() != 0) return StatusFailure("StoreLastRead", base.LastStatus());
  }
  const std::int32_t stored = base.LoadLastRead(user);
  if (base.LastStatus() != 0) return StatusFailure("LoadLastRead", base.LastStatus());
  if (Failure f = area.Close(); f.code != 0) return f;
  std::cout << stored << '\n';
  return {};
}

Failure RunCreate(const std::string& areaText, std::uint16_t maxMessages, std::uint16_t keepDays) {
  OpenArea area;
  if (Failure f = area.Prepare(areaText, false); f.code != 0) return f;
  if (area.base().BaseExists() && !HoldsNothing(area.spec())) return Refused("a base is already there: " + areaText);
  const std::uint16_t status = area.base().CreateBase(maxMessages, keepDays);
  if (status != 0) return StatusFailure("CreateBase", status);
  return {};
}

Failure RunCopy(const std::string& sourceText, const std::string& targetText, const std::string& kind,
                bool allowDupes, bool json) {
  std::optional<std::uint8_t> mailKind;
  if (!kind.empty()) {
    std::uint8_t parsed = 0;
    if (!ParseMailKind(kind, parsed)) return BadUsage("--kind is local, echo or net, not '" + kind + "'");
    mailKind = parsed;
  }
  OpenArea source, target;
  if (Failure f = source.Prepare(sourceText, true); f.code != 0) return f;
  if (Failure f = target.Prepare(targetText, false); f.code != 0) return f;
  // By the files themselves: a copy into its own source never ends.
  if (SameBase(source.spec(), target.spec())) {
    return BadUsage("'" + sourceText + "' and '" + targetText + "' are one base: an area cannot be copied into itself");
  }
  if (Failure f = target.OpenOrCreate(); f.code != 0) return f;
  // Read once: each message is then looked up, not searched for.
  MsgidIndex known;
  if (!allowDupes) known.Load(target.base());
  CopyReport report;
  std::function<void(std::int32_t)> progress;
  const std::int32_t total = source.base().CountActive();
  // A count the base keeps may be off; the line never shows fewer than done.
  auto show = [total](std::int32_t copied) {
    std::cerr << "\rcopying: " << copied << " of " << std::max(total, copied) << std::flush;
  };
  if (platform::StandardErrorIsTerminal()) {
    progress = [show](std::int32_t copied) {
      if (copied % kProgressStep == 0) show(copied);
    };
  }
  const std::uint16_t status = CopyMessages(source.base(), source.spec().kind, target.base(),
                                            target.spec().kind, mailKind, report, progress,
                                            TellFailed("copy", sourceText), allowDupes ? nullptr : &known);
  if (progress) {
    show(report.copied);
    std::cerr << '\n';
  }
  if (status != 0) return StatusFailure(report.operation, status);
  if (Failure f = target.Close(); f.code != 0) return f;
  const std::string skipped =
      report.skipped == 0 ? std::string()
                          : "skipped " + std::to_string(report.skipped) +
                                (report.skipped == 1 ? " duplicate" : " duplicates") + " (their MSGID is in the target)";
  if (Failure f = WalkEnd(source.base(), source.spec().kind, sourceText, "copied", report.walk, true); f.code != 0) {
    if (!skipped.empty()) std::cerr << "msgtool: copy: " << skipped << '\n';
    return f;
  }
  if (Failure f = source.Close(); f.code != 0) return f;
  if (json) {
    std::cout << JsonDump({{"copied", report.copied}, {"skipped_duplicates", report.skipped}}) << '\n';
  } else {
    std::cout << "copied " << report.copied << " messages" << (skipped.empty() ? "" : "; " + skipped) << '\n';
  }
  return {};
}

// --all: the subcommand over every area of the list, each area's output
// after a line that names it. A failure is told with the area's tag and the
// next area goes on; the worst exit code stands. `search` finding nothing
// in one area is no failure as long as another area matched.
Failure RunAll(const char* command, bool json, const std::function<Failure(const std::string&)>& run) {
  std::vector<NamedArea> areas;
  if (std::string problem; !ListedAreas(areas, problem)) return BadUsage(problem);
  int worst = kExitDone;
  std::size_t unmatched = 0;
  for (const NamedArea& named : areas) {
    if (json) {
      std::cout << JsonDump({{"area", BytesAsUtf8(named.tag)}, {"kind", std::string(KindName(named.spec.kind))},
                             {"path", BytesAsUtf8(named.spec.basePath)}})
                << '\n';
    } else if (TableColumns() > 0) {
      std::cout << "area " << named.tag << " (" << named.text << ")\n";
    } else {
      std::cout << "area\t" << named.tag << '\t' << named.text << '\n';
    }
    const Failure failure = named.problem.empty() ? run(named.text) : BadUsage(named.problem);
    if (failure.code != kExitDone && failure.line.empty()) ++unmatched;
    if (!failure.line.empty()) {
      std::cerr << "msgtool: " << command << ": " << named.tag << ": " << failure.line << '\n';
      worst = std::max(worst, failure.code);
    }
    if (OutputBroken()) break;
  }
  if (worst == kExitDone && !areas.empty() && unmatched == areas.size()) return {kExitRefused, {}};
  return {worst, {}};
}

// Export and import open their areas as every subcommand does; `create`
// makes a missing base, as copy makes its target.
CommandEnd RunOnArea(const std::string& areaText, bool create, const BaseWork& work) {
  OpenArea area;
  if (Failure f = area.Prepare(areaText, !create); f.code != 0) return {f.code, f.line};
  if (Failure f = create ? area.OpenOrCreate() : Failure{}; f.code != 0) return {f.code, f.line};
  if (CommandEnd end = work(area.base(), area.spec().kind); end.code != 0) return end;
  const Failure closed = area.Close();
  return {closed.code, closed.line};
}

constexpr const char* kDescription =
    "Looks into and changes JAM, Squish, Hudson and Fido *.MSG message bases.\n"
    "An AREA is jam:PATH, squish:PATH, hudson:BOARD:DIR, fido:DIR, or the first word\n"
    "of an AREAS.TLM line (!PATH, $PATH, 001DIR, DIR), or the echo tag of an area\n"
    "in the area list of --areas FILE or TALLIMO_AREAS (AREAS.TLM, AREAS.BBS,\n"
    "fidoconfig or crashmail prefs).\n"
    "Exit codes: 0 done, 1 the base refused or what was named is not there, 2 bad usage.";

}  // namespace

int RunMsgTool(int argc, char** argv) {
  CLI::App app{kDescription, "msgtool"};
  app.set_version_flag("--version", "msgtool " + std::string(common::kSuiteVersion));
  app.require_subcommand(1);

  std::string area, other, name, alias, kind, areasFile;
  bool all = false, allowDupes = false, copyJson = false;
  std::int32_t number = 0, count = 0, user = 0;
  std::optional<std::int32_t> from, lastRead;
  std::uint16_t maxMessages = 0, keepDays = 0;
  std::vector<std::string> set, clear;
  Output output;
  PostOptions post;
  SearchTerms terms;

  auto listOption = [&](CLI::App* command) {
    command->add_option("--areas", areasFile, "the area list that tags name areas in (default: $TALLIMO_AREAS)");
  };
  auto areaOption = [&](CLI::App* command) {
    command->add_option("area", area, "the area: a tag or a path")->required();
    listOption(command);
  };
  // Subcommands that may go over every area of the list.
  auto areaOrAll = [&](CLI::App* command) {
    command->add_option("area", area, "the area: a tag or a path");
    command->add_flag("--all", all, "every area of the area list");
    listOption(command);
  };
  auto numberOption = [&](CLI::App* command) {
    command->add_option("number", number, "message number")->required()->check(DecimalNumber());
  };

  CLI::App* info = app.add_subcommand("info", "what the base holds");
  areaOrAll(info);
  AddOutputFlags(info, output);

  CLI::App* list = app.add_subcommand("list", "one line per message");
  areaOrAll(list);
  list->add_option("--from", from, "first message number")->check(DecimalNumber());
  list->add_option("--count", count, "at most this many messages (0: all)")->check(DecimalNumber());
  AddOutputFlags(list, output);

  CLI::App* read = app.add_subcommand("read", "a message's header and text");
  areaOption(read);
  numberOption(read);
  read->add_flag("--plain", output.plain, "without control lines");
  AddOutputFlags(read, output);

  CLI::App* search = app.add_subcommand("search", "messages whose sender, receiver, subject or text match");
  areaOrAll(search);
  search->add_option("name", name, "receiver, whole name, of messages not yet received");
  search->add_option("alias", alias, "another name of the receiver");
  search->add_option("--from", terms.from, "part of the sender's name");
  search->add_option("--to", terms.to, "part of the receiver's name");
  search->add_option("--subject", terms.subject, "part of the subject");
  search->add_option("--text", terms.text, "part of a text line");
  search->add_flag("--regex", terms.regex, "the parts are regular expressions");
  AddOutputFlags(search, output);

  CLI::App* postCommand = app.add_subcommand("post", "saves a message whose text is standard input");
  areaOption(postCommand);
  postCommand->add_option("--from", post.message.from, "sender")->required();
  postCommand->add_option("--to", post.message.to, "receiver")->required();
  postCommand->add_option("--subject", post.message.subject, "subject")->required();
  postCommand->add_option("--orig", post.orig, "origin address zone:net/node[.point]");
  postCommand->add_option("--dest", post.dest, "destination address zone:net/node[.point]");
  postCommand->add_option("--kind", post.kind, "local, echo or net");
  postCommand->add_option("--kludge", post.kludges, "a control line (repeatable)");
  postCommand->add_option("--date", post.message.date, "date written, MM-DD-YY (default: now)");
  postCommand->add_option("--time", post.message.time, "time written, HH:MM (default: now)");
  postCommand->add_option("--charset", post.charset, "store the text in this set, named in a CHRS line (UTF-8, CP850...)");
  postCommand->add_option("--origin", post.origin, "the text of an echo message's origin line (default: the sender)");
  postCommand->add_flag("--no-origin", post.noOrigin, "echo mail without MSGID, tear and origin line");
  postCommand->add_option("--reply-to", post.message.repliesTo, "the number of the message this one answers")
      ->check(DecimalNumber());
  for (const Flag& flag : kFlags) {
    if (flag.mark == nullptr || flag.name == "echo-pending") continue;
    postCommand->add_flag("--" + std::string(flag.name), post.flags[std::string(flag.name)], "attribute");
  }
  AddOutputFlags(postCommand, output, false);
  postCommand->add_flag("--json", post.json, "the number (or the duplicate skipped) as a JSON object");
  postCommand->add_flag("--allow-dupes", post.allowDupes, "save it even when its MSGID is in the area already");

  CLI::App* mark = app.add_subcommand("mark", "sets or clears attributes of a message");
  areaOption(mark);
  numberOption(mark);
  mark->add_option("--set", set, "attribute to set (repeatable)");
  mark->add_option("--clear", clear, "attribute to clear (repeatable)");

  CLI::App* remove = app.add_subcommand("remove", "removes a message");
  areaOption(remove);
  numberOption(remove);

  CLI::App* lastread = app.add_subcommand("lastread", "shows or stores a user's last-read number");
  areaOption(lastread);
  lastread->add_option("user", user, "user number")->required()->check(DecimalNumber());
  lastread->add_option("number", lastRead, "the number to store")->check(DecimalNumber());

  CLI::App* create = app.add_subcommand("create", "makes an empty base");
  areaOption(create);
  create->add_option("--max", maxMessages, "keep at most this many messages (formats that keep a limit)")
      ->check(DecimalNumber());
  create->add_option("--keep-days", keepDays, "days to keep messages (formats that keep a limit)")
      ->check(DecimalNumber());

  CLI::App* copy = app.add_subcommand("copy", "every live message of one area into another");
  copy->add_option("source", area, "the area copied")->required();
  copy->add_option("target", other, "the area copied into (made when missing)")->required();
  copy->add_option("--kind", kind, "local, echo or net for every copy (default: told by each message)");
  copy->add_flag("--allow-dupes", allowDupes, "copy messages whose MSGID is in the target already");
  copy->add_flag("--json", copyJson, "the summary as a JSON object");
  listOption(copy);

  // Run by main before this parser is reached; listed here for --help.
  app.add_subcommand("serve", "an NNTP news server over an area list (see 'msgtool serve --help')")->allow_extras();

  MailCommandOptions mail;
  const MailCommands mailCommands = AddMailCommands(app, areaOrAll, areaOption, mail);
  CLI::App* exportCommand = mailCommands.exportCommand;
  CLI::App* importCommand = mailCommands.importCommand;

  // Caught before parsing, which would only say that a subcommand is missing.
  bool known = false;
  for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    known = known || (argc > 1 && command->get_name() == argv[1]);
  }
  if (argc > 1 && argv[1][0] != '-' && !known) {
    std::cerr << "msgtool: unknown subcommand '" << argv[1] << "' (see 'msgtool --help')\n";
    return kExitBadUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    const std::string help = known ? "msgtool " + std::string(argv[1]) + " --help" : "msgtool --help";
    std::cerr << "msgtool: " << e.what() << " (see '" << help << "')\n";
    return kExitBadUsage;
  }

  // A copy saves many messages (a Fido copy's saves go by a folder watch);
  // every other command opens a base or two and exits.
  if (!copy->parsed()) platform::FolderWatch::ForShortProcess();
  Failure failure;
  post.raw = output.raw;
  UseAreaList(areasFile);
  // With --all the positional words after the subcommand are its others.
  if (all && search->parsed()) {
    alias = name;
    name = area;
    area.clear();
  }
  for (const CLI::App* command : {info, list, search, exportCommand}) {
    if (!command->parsed()) continue;
    if (all && !area.empty()) failure = BadUsage("an AREA and --all: give one of them");
    if (!all && area.empty()) failure = BadUsage("the area is required: give an AREA or --all");
  }
  auto each = [&](const char* command, const std::function<Failure(const std::string&)>& run) {
    return all ? RunAll(command, output.json, run) : run(area);
  };
  bool outOfMemory = false;
  try {
    if (failure.code != kExitDone) {
      // told below
    } else if (info->parsed()) {
      failure = each("info", [&](const std::string& text) { return RunInfo(text, output); });
    } else if (list->parsed()) {
      failure = each("list", [&](const std::string& text) { return RunList(text, from, count, output); });
    }
    if (read->parsed()) failure = RunRead(area, number, output);
    if (failure.code == kExitDone && search->parsed()) {
      failure = each("search", [&](const std::string& text) { return RunSearch(text, name, alias, terms, output); });
    }
    if (postCommand->parsed()) failure = RunPost(area, post);
    if (mark->parsed()) failure = RunMark(area, number, set, clear);
    if (remove->parsed()) failure = RunRemove(area, number);
    if (lastread->parsed()) failure = RunLastRead(area, user, lastRead);
    if (create->parsed()) failure = RunCreate(area, maxMessages, keepDays);
    if (copy->parsed()) failure = RunCopy(area, other, kind, allowDupes, copyJson);
    if (failure.code == kExitDone && exportCommand->parsed()) {
      failure = each("export", [&](const std::string& text) {
        const CommandEnd end = RunExport(
            {text}, mail, RunOnArea, [](const std::string& name) { return TellFailed("export", name); }, all);
        return Failure{end.code, end.line};
      });
    }
    if (importCommand->parsed()) {
      const CommandEnd end = RunImport(area, mail, RunOnArea);
      failure = {end.code, end.line};
    }
  } catch (const std::bad_alloc&) {
    // The bases are closed as after any failed step; what is left to say is why.
    outOfMemory = true;
  } catch (const std::length_error&) {
    outOfMemory = true;  // a size past what a string or table can take
  }
  if (outOfMemory) {
    std::cerr << "msgtool: out of memory (a message or file larger than the memory this run may take)\n";
    failure = Failure{kExitRefused, {}};
  }
  const std::string command = app.get_subcommands().empty() ? "" : app.get_subcommands()[0]->get_name() + ": ";
  // As cat: output that did not go out is a failure, whatever came before.
  if (!FlushOutput()) std::cerr << "msgtool: " << command << OutputProblem() << '\n';
  if (failure.code != kExitDone && !failure.line.empty()) std::cerr << "msgtool: " << command << failure.line << '\n';
  if (failure.code == kExitDone && OutputFailed()) return kExitRefused;
  return failure.code;
}

}  // namespace msgtool
