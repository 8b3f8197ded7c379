/*
 * Carries out one msgtool command per Run function and gives its outcome back as a Failure whose
 * code is 0 on success. Arguments that can be judged alone are refused first; then an OpenArea is
 * prepared from the area text, and its MessageBase is moved to one message or walked with a
 * visitor that can stop the walk. The status of a base call is read from LastStatus straight after
 * it, before another call can replace it. Results that must wait for a good end are printed after
 * Close. RunPost depends most on order: options, text, character set, duplicate test, parent,
 * saving, then the link.
 */
#include "tools/msgtool/area_commands.h"

namespace msgtool {

// Gathers the facts into one JSON object while the base is open and closes it before anything is
// printed, so a failing Close leaves no half-trusted output. The plain form is then printed
// largely from the same object, which keeps both forms in step.
Failure RunInfo(const std::string& areaText, const Output& output) {
  OpenArea area;
  if (Failure f = area.Prepare(areaText, true); f.code != 0) return f;
  MessageBase& base = area.base();
  const AreaSpec& spec = area.spec();
  const msgbase::BaseDescription description = base.Describe();
  // A negative count from the back-end is shown as 0.
  const std::int32_t messageFiles = std::max(description.messageFiles, 0);
  const std::vector<msgbase::BaseDescription::File>& files = description.files;
  nlohmann::ordered_json json;
  json["kind"] = std::string(KindName(spec.kind));
  json["path"] = BytesAsUtf8(spec.basePath);
  json["files"] = nlohmann::ordered_json::array();
  for (const msgbase::BaseDescription::File& file : files)
    json["files"].push_back({{"name", BytesAsUtf8(file.name)}, {"size", file.size}});
  if (spec.kind == 'F') json["message_files"] = messageFiles;
  json["highest"] = base.GetHighestNumber();
  json["highest_live"] = base.GetHighestLiveNumber();
  // The lowest message there, as a walk from the first finds it (a stored
  // lowest number may be stale).
  std::int32_t lowest = 0;
  // The visitor stops the walk at the first message it is given, and the empty last argument keeps
  // the walk from printing failures here. With no message to visit, lowest stays 0.
  WalkMessages(
      base, kFirstNumber,
      [&lowest](MessageBase& at) {
        lowest = at.GetNumber();
        return VisitResult{0, {}, true};
      },
      [](std::int32_t, std::int32_t, const std::string&, std::uint16_t) {});
  json["lowest"] = lowest;
  json["active"] = base.CountActive();
  if (description.maxMessages) json["max_messages"] = *description.maxMessages;
  if (description.keepFirst) json["keep_first"] = *description.keepFirst;
  if (spec.kind == 'H') {
    // A Hudson base path starts with three board digits before the folder: "007" gives board 7.
    // std::stoi throws on anything but a number, so the path must have come through the area
    // parser.
    json["board"] = std::stoi(spec.basePath.substr(0, 3));
    nlohmann::ordered_json boards = nlohmann::ordered_json::object();
    for (const auto& [board, count] : description.boardCounts) boards[std::to_string(board)] = count;
    json["board_counts"] = boards;
  }
  if (Failure f = area.Close(); f.code != 0) return f;
  if (output.json) {
    std::cout << JsonDump(json) << '\n';
    return {};
  }
  std::cout << "kind:         " << json["kind"].get<std::string>() << '\n';
  std::cout << "path:         " << spec.basePath << '\n';
  for (const msgbase::BaseDescription::File& file : files)
    std::cout << "file:         " << file.name << " " << file.size << '\n';
  if (spec.kind == 'F') std::cout << "message files: " << messageFiles << '\n';
  // Keys set only for some kinds or descriptions are skipped when absent, so this order serves all
  // formats. A new number added to the object needs its key here too, or only the JSON form shows
  // it.
  for (const char* key : {"highest", "highest_live", "lowest", "active", "max_messages", "keep_first", "board"}) {
    if (!json.contains(key)) continue;
    std::string label = std::string(key) + ":";
    // Pads the label to the width of the literal labels above: "lowest:" has 7 characters and gets
    // 7 spaces. A key of 14 or more characters would lose its end here.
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

// A count of 0 means no limit. Messages are printed as they are visited, so those before a failure
// have already gone out when the Failure is returned.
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
    // The third field stops the walk. With a count of 2 the first message gives 1 >= 2, false, and
    // the second 2 >= 2, true. A broken output stops it as well, since nothing more could be
    // shown.
    return VisitResult{0, {}, (count != 0 && shown >= count) || OutputBroken()};
  };
  const WalkTally tally = WalkMessages(base, from.value_or(kFirstNumber), show, TellFailed("list", areaText, base));
  if (!std::cout) return {};  // told once, at the end
  // The last argument tells WalkEnd whether the walk began at the first message; with --from it
  // may have passed over some.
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
    // JSON starts from the header view alone and the plain form from the full current view; both
    // leave the body to the writer, which reads it from the base.
    written = WriteMessageJson(base, ViewHeader(base, area.spec().kind), output.Form(), output.plain, std::cout);
  } else {
    const MessageView view = ViewCurrent(base, area.spec().kind, output.Form());
    std::cout << ReadText(view, output.Form(), output.plain);
    written = WriteBody(base, view, output.Form(), output.plain, std::cout);
  }
  // Two things are told apart here: false with a status is a failed read of the base, while false
  // with status 0 goes on to the normal close.
  if (!written && base.LastStatus() != 0) return StatusFailure(base, "NextLine", base.LastStatus());
  return area.Close();
}

// Positional names: the receiver index, which finds the messages to one of
// two names not yet received. Otherwise every message is looked at.
Failure RunSearch(const std::string& areaText, const std::string& name, const std::string& alias,
                  const SearchTerms& terms, const Output& output) {
  // The terms are prepared before the area is opened, so a bad term costs no access to the base.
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
  // One test serves both ways of searching. The header is compared first, because the text has to
  // be read from the base and is wanted only for some searches.
  auto consider = [&](MessageBase& at) -> VisitResult {
    MessageView view = ViewCurrent(at, kind, output.Form());
    if (!matcher.HeaderMatches(view, output.Form())) return {};
    if (matcher.WantsText()) {
      const bool found = matcher.TextMatches(at, view, output.Form());
      // The status is looked at before the answer: a read that failed part-way must not pass for a
      // text without a match.
      if (at.LastStatus() != 0) return {at.LastStatus(), "NextLine"};
      if (!found) return {};
    }
    printer.Print(view);
    ++matched;
    return {0, {}, OutputBroken()};
  };
  if (!name.empty()) {
    // Without an alias the name fills both places, so the index looks for one name only.
    base.FirstAddressedTo(name, alias.empty() ? name : alias);
    // A search that comes back to a message would run for ever; numbers
    // need not ascend where a damaged index holds them out of order.
    std::set<std::int32_t> seen;
    while (base.AddressedToFound() && !OutputBroken()) {
      support::ForgetFailure();
      base.ReadHeader();
      if (base.LastStatus() != 0) return StatusFailure(base, "ReadHeader", base.LastStatus());
      // The place is noted before the received and deleted tests, so a message those tests pass
      // over still ends a loop that returns to it. Matches printed up to then stand.
      if (!seen.insert(base.GetPlace()).second) break;
      if (!base.HasReceived() && !base.HasDeleted()) {
        // The stop field of the result is not used on this path; the loop condition asks
        // OutputBroken itself.
        if (const VisitResult result = consider(base); result.status != 0) {
          return StatusFailure(base, result.operation, result.status);
        }
      }
      base.NextAddressedTo();
    }
  } else {
    const WalkTally tally = WalkMessages(base, kFirstNumber, consider, TellFailed("search", areaText, base));
    if (!std::cout) return {};
    if (Failure f = WalkEnd(base, area.spec().kind, areaText, "searched", tally, true); f.code != 0) return f;
  }
  if (Failure f = area.Close(); f.code != 0) return f;
  // As grep: nothing found is exit 1, and no line.
  return matched == 0 ? Failure{kExitRefused, {}} : Failure{};
}

// True when a control line already names a character set. Each line must still have its leading
// mark, which substr(1) skips; on an empty string substr would throw. After the mark, "CHRS: CP437
// 2" gives the first word "CHRS:", compared with its exact case.
static bool NamesCharset(const std::vector<std::string>& kludges) {
  return std::any_of(kludges.begin(), kludges.end(), [](const std::string& kludge) {
    const std::string word = support::NthToken(std::string_view(kludge).substr(1), 1);
    return word == "CHRS:" || word == "CHARSET:";
  });
}

// Looks for a MSGID the caller gave, by the same first-word test and with the same need for a
// leading mark.
static bool HasMsgid(const std::vector<std::string>& kludges) {
  return std::any_of(kludges.begin(), kludges.end(), [](const std::string& kludge) {
    return support::NthToken(std::string_view(kludge).substr(1), 1) == "MSGID:";
  });
}

// Typed text is UTF-8 on a UTF-8 terminal; the base keeps the message's set.
static Failure ToMessageCharset(NewMessage& message) {
  // The set is read from the control lines, so a line made from --charset must be in the message
  // before this function is called.
  const std::string charset = CharsetOfControlLines(message.kludges);
  std::vector<std::pair<std::string, std::string*>> texts{
      {"--from", &message.from}, {"--to", &message.to}, {"--subject", &message.subject}};
  // The list holds pointers into message.lines. No line may be added or removed until the
  // conversion loop is done, or the pointers would dangle.
  for (std::size_t i = 0; i < message.lines.size(); ++i) {
    texts.emplace_back("line " + std::to_string(i + 1) + " of the text", &message.lines[i].text);
  }
  for (const auto& [what, text] : texts) {
    if (!IsUtf8(*text)) {
      return BadUsage(what + " is not valid UTF-8, as the locale says typed text is (use --raw to store bytes as "
                             "given)");
    }
    // Conversion goes into a separate string so that the text as typed is still there for the
    // error. A failure leaves earlier texts converted, so the message must then be dropped, as
    // RunPost does.
    std::string converted;
    if (!FromUtf8(*text, charset, converted)) {
      return BadUsage("'" + *text + "' cannot be written in " + charset +
                      " (use --charset UTF-8 to store it as typed)");
    }
    *text = converted;
  }
  return {};
}

// Standard input as lines ended by LF or CR LF; a last line without an end counts.
static std::vector<std::string> ReadInputLines() {
  std::string all((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  std::vector<std::string> lines;
  std::size_t start = 0;
  // "a\r\nb" gives "a" and "b"; "a\n\n" gives "a" and an empty line; no input gives no lines. A
  // final LF adds no further line, because start then equals the size. One CR at most is taken off
  // a line's end.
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

// Copies the bare texts out for EndsWithOrigin; the message keeps its own lines.
static std::vector<std::string> LinesOf(const NewMessage& message) {
  std::vector<std::string> lines;
  for (const NewMessage::Line& line : message.lines) lines.push_back(line.text);
  return lines;
}

// Options are checked before standard input is read, so a mistyped option is told before any text
// is typed. The area is prepared only after the text is complete, so no base stays open while
// someone is typing.
Failure RunPost(const std::string& areaText, PostOptions options) {
  // The options came by value, so filling in the message changes only this function's copy.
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
  // Taken by value because the mark may be put in front. The explicit length 3 below keeps the NUL
  // in the set searched for; without it the literal would end there.
  for (std::string kludge : options.kludges) {
    // One control line each: a line end inside would add lines of its own.
    if (kludge.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) {
      return BadUsage("a --kludge line holds no line end or NUL");
    }
    // The line may be given with or without its mark, and an empty one becomes the mark alone. The
    // first-word tests above rely on this.
    if (kludge.empty() || kludge[0] != msgbase::kKludgeMark) kludge.insert(kludge.begin(), msgbase::kKludgeMark);
    message.kludges.push_back(kludge);
  }
  // Must come before the echo test below, which looks at the sender's address as this call leaves
  // it.
  if (std::string problem; !TakeAddressesFromControlLines(message, problem)) return BadUsage(problem);
  if (!options.charset.empty()) {
    if (NamesCharset(message.kludges)) return BadUsage("the set is named twice: by --charset and by a --kludge line");
    std::string line, iconvName;
    if (!CharsetLine(options.charset, line, iconvName)) {
      return BadUsage("unknown character set '" + options.charset + "' (try UTF-8, CP437, CP850, LATIN-1)");
    }
    // Added before the text is converted, since the conversion takes its target set from the
    // control lines.
    message.kludges.push_back(std::string(1, msgbase::kKludgeMark) + line);
  }
  // Echo mail carries its sender's address in its MSGID and origin line.
  const bool closeEcho = message.mailKind == kMailEcho && !options.noOrigin;
  if (closeEcho && message.fromAddress.zone == 0) {
    return BadUsage("echo mail needs --orig ADDRESS for its MSGID and origin line (or --no-origin)");
  }
  // The hint goes to standard error and only when someone is typing, so standard output carries
  // nothing but the result.
  if (platform::StandardInputIsTerminal()) {
    std::cerr << "msgtool: post: type the text; end it with Ctrl-D at the start of a line\n";
  }
  for (std::string& line : ReadInputLines()) message.lines.push_back({std::move(line), false});
  // A text that already ends with an origin line gets no second one. Without --origin the sender's
  // name is used. The lines are added before the conversion, so they end up in the same set as the
  // rest.
  if (closeEcho && !EndsWithOrigin(LinesOf(message))) {
    for (std::string& line :
         EchoClosingLines(options.origin.empty() ? message.from : options.origin, message.fromAddress)) {
      message.lines.push_back({std::move(line), false});
    }
  }
  // With --raw, or in a locale that is not UTF-8, the bytes are stored as they came.
  if (!options.raw && LocaleIsUtf8()) {
    if (Failure f = ToMessageCharset(message); f.code != 0) return f;
  }
  OpenArea area;
  if (Failure f = area.Prepare(areaText, false); f.code != 0) return f;
  // Comes between preparing and opening: a base left half made is dealt with first, and only then
  // is an existing one asked for.
  if (Failure f = area.FinishHalfMade(); f.code != 0) return f;
  if (Failure f = area.OpenExisting(); f.code != 0) return f;
  // Only a MSGID given can be there already: one made here is new.
  if (const std::string msgid = MsgidOf(message.kludges); !options.allowDupes && !msgid.empty()) {
    MsgidIndex known;
    known.Load(area.base());
    // A duplicate is not a failure: nothing is saved, the area is closed and the command ends
    // well. In JSON the number 0 says that no message was stored, and duplicate_of names the one
    // found.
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
    // The parent is looked up before saving, so an answer to a missing message stores nothing.
    if (Failure f = area.GoTo(message.repliesTo); f.code != 0) return f;
  }
  if (closeEcho && !HasMsgid(message.kludges)) {
    // The serial is made from the base path and the number after the highest: with 41 as the
    // highest, 42 goes in. This follows the duplicate test, which therefore sees only MSGIDs that
    // were given.
    const std::uint32_t serial = MsgidSerial(area.spec().basePath, area.base().GetHighestNumber() + 1);
    message.kludges.insert(message.kludges.begin(),
                           std::string(1, msgbase::kKludgeMark) + MsgidLine(message.fromAddress, serial));
  }
  std::int32_t number = 0;
  support::ForgetFailure();
  const std::uint16_t status = SaveNewMessage(area.base(), area.spec().kind, message, number);
  if (status != 0) return StatusFailure(area.base(), "SaveMessage", status);
  if (message.repliesTo != 0) {
    std::string operation;
    support::ForgetFailure();
    if (const std::uint16_t linked = LinkReply(area.base(), area.spec().kind, message.repliesTo, number, operation);
        linked != 0) {
      // The message is already stored at this point, so the error gives its number; without it the
      // user might post the same text again.
      return Refused("saved as " + std::to_string(number) + ", but linking it from " +
                     std::to_string(message.repliesTo) + ": " + FailureLine(area.base(), operation, linked));
    }
  }
  // Released only after both the saving and the link, and before the base is closed.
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
static const Flag* FlagNamed(const std::string& name) {
  if (name.size() != 1) return FindFlag(name);
  const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  for (const Flag& flag : kFlags) {
    if (flag.letter == letter) return &flag;
  }
  return nullptr;
}

// Flags are all resolved before the area is opened, so one unknown name means no change at all,
// even if the others were good.
Failure RunMark(const std::string& areaText, std::int32_t number, const std::vector<std::string>& set,
                const std::vector<std::string>& clear) {
  if (set.empty() && clear.empty()) return BadUsage("mark needs --set FLAG or --clear FLAG");
  std::vector<std::pair<const Flag*, bool>> changes;
  // The set names come first and the clear names after them; a flag given in both lists therefore
  // ends up cleared.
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
  // Each change calls the flag's setter through its member pointer, and the one UpdateHeader after
  // the loop covers them all.
  for (const auto& [flag, on] : changes) (base.*flag->mark)(on);
  support::ForgetFailure();
  base.UpdateHeader();
  if (base.LastStatus() != 0) return StatusFailure(base, "UpdateHeader", base.LastStatus());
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
    support::ForgetFailure();
    base.GoToNumber(number);
    if (base.LastStatus() != 0) return StatusFailure(base, "GoToNumber", base.LastStatus());
    // GoToNumber alone does not prove the message is there, so the number reached is compared:
    // asked for 7 and standing on 9, the answer is that 7 is not there.
    if (!base.OnMessage() || base.GetNumber() != number) return area.NotThere(number);
  } else if (Failure f = area.GoTo(number); f.code != 0) {
    return f;
  }
  support::ForgetFailure();
  base.RemoveMessage();
  if (byFile && base.LastStatus() == platform::dos_error::kFileNotFound) return area.NotThere(number);
  if (base.LastStatus() != 0) return StatusFailure(base, "RemoveMessage", base.LastStatus());
  return area.Close();
}

Failure RunLastRead(const std::string& areaText, std::int32_t user, std::optional<std::int32_t> number) {
  if (user < 0) return BadUsage("a user number is 0 or more");
  OpenArea area;
  if (Failure f = area.Prepare(areaText, true); f.code != 0) return f;
  MessageBase& base = area.base();
  // A given number is stored first and then read back below, so what is printed is what the base
  // returns and not the argument repeated. Without a number the call only reads.
  if (number) {
    support::ForgetFailure();
    base.StoreLastRead(user, *number);
    if (base.LastStatus() != 0) return StatusFailure(base, "StoreLastRead", base.LastStatus());
  }
  support::ForgetFailure();
  const std::int32_t stored = base.LoadLastRead(user);
  if (base.LastStatus() != 0) return StatusFailure(base, "LoadLastRead", base.LastStatus());
  if (Failure f = area.Close(); f.code != 0) return f;
  std::cout << stored << '\n';
  return {};
}

Failure RunCreate(const std::string& areaText, std::uint16_t maxMessages, std::uint16_t keepDays) {
  OpenArea area;
  if (Failure f = area.Prepare(areaText, false); f.code != 0) return f;
  // A base that exists but holds no message bytes may be created again, which lets a create that
  // broke off half-way be repeated.
  if (area.base().BaseExists() && !HoldsNothing(area.spec())) return Refused("a base is already there: " + areaText);
  support::ForgetFailure();
  const std::uint16_t status = area.base().CreateBase(maxMessages, keepDays);
  if (status != 0) return StatusFailure(area.base(), "CreateBase", status);
  return {};
}

Failure RunCopy(const std::string& sourceText, const std::string& targetText, const std::string& kind, bool allowDupes,
                bool json) {
  std::optional<std::uint8_t> mailKind;
  if (!kind.empty()) {
    std::uint8_t parsed = 0;
    if (!ParseMailKind(kind, parsed)) return BadUsage("--kind is local, echo or net, not '" + kind + "'");
    mailKind = parsed;
  }
  OpenArea source, target;
  if (Failure f = source.Prepare(sourceText, true); f.code != 0) return f;
  // The target is only prepared here; opening or creating it waits until it is known to be another
  // base than the source.
  if (Failure f = target.Prepare(targetText, false); f.code != 0) return f;
  // By the files themselves: a copy into its own source never ends.
  if (SameBase(source.spec(), target.spec())) {
    return BadUsage("'" + sourceText + "' and '" + targetText + "' are one base: an area cannot be copied into itself");
  }
  if (Failure f = target.OpenOrCreate(); f.code != 0) return f;
  // Read once: each message is then looked up, not searched for.
  MsgidIndex known;
  // When duplicates are allowed the index stays unloaded and CopyMessages gets a null pointer in
  // its place.
  if (!allowDupes) known.Load(target.base());
  CopyReport report;
  std::function<void(std::int32_t)> progress;
  const std::int32_t total = source.base().CountActive();
  // A count the base keeps may be off; the line never shows fewer than done.
  auto show = [total](std::int32_t copied) {
    // The carriage return writes over the same line. If the base counts 10 and 12 are copied, it
    // reads "12 of 12".
    std::cerr << "\rcopying: " << copied << " of " << std::max(total, copied) << std::flush;
  };
  // Off a terminal the function object stays empty, which turns off the final count below as well.
  if (platform::StandardErrorIsTerminal()) {
    progress = [show](std::int32_t copied) {
      if (copied % kProgressStep == 0) show(copied);
    };
  }
  const std::uint16_t status =
      CopyMessages(source.base(), source.spec().kind, target.base(), target.spec().kind, mailKind, report, progress,
                   TellFailed("copy", sourceText, source.base()), allowDupes ? nullptr : &known);
  if (progress) {
    // The loop shows only multiples of the step, so the last count is shown here before the line
    // is ended.
    show(report.copied);
    std::cerr << '\n';
  }
  if (status != 0) return StatusFailure(target.base(), report.operation, status);
  // The target is closed before the source's walk is judged, so trouble in the source does not
  // keep the copied messages from being closed properly.
  if (Failure f = target.Close(); f.code != 0) return f;
  const std::string skipped = report.skipped == 0 ? std::string()
                                                  : "skipped " + std::to_string(report.skipped) +
                                                        (report.skipped == 1 ? " duplicate" : " duplicates") +
                                                        " (their MSGID is in the target)";
  if (Failure f = WalkEnd(source.base(), source.spec().kind, sourceText, "copied", report.walk, true); f.code != 0) {
    // A walk with failures ends the command here, so the skipped duplicates are told on standard
    // error or not at all.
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

}  // namespace msgtool
