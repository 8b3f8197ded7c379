/*
 * Turns the command line into one subcommand's run over one area, or over the listed areas with
 * --all, and turns the Failure it gives back into a line on standard error and an exit code.
 * RunMsgTool registers the subcommands, whose options write into its own locals, then parses,
 * settles AREA against --all, and tests parsed() to find what to run. The Run functions defined
 * here open their area with OpenArea::Prepare first and report by returning a Failure, where code
 * 0 means done. Standard output is flushed after the run and before the exit code is settled,
 * because lost output turns success into failure.
 */
#include "tools/msgtool/msgtool.h"

#include "tools/msgtool/area_commands.h"
#include "tools/msgtool/command_area.h"

namespace msgtool {

namespace {

// A base that is not there, or not whole, cannot be read: refused is
// kept for damage found.
Failure RunCheck(const std::string& areaText, bool repair, const Output& output) {
  OpenArea area;
  // Only kExitRefused is changed: an area that could not be prepared would otherwise end with 1,
  // which for check means damage found. Other codes, such as bad usage, pass through as they are.
  if (Failure f = area.Prepare(areaText, false); f.code != 0) {
    return f.code == kExitRefused ? Failure{kExitUnreadable, f.line} : f;
  }
  if (!area.base().BaseExists() || HalfMade(area.spec())) {
    return {kExitUnreadable, "no " + std::string(KindName(area.spec().kind)) + " base at " + areaText};
  }
  std::string problem;
  // Braces evaluate their parts from left to right, so CheckArea has filled problem before it is
  // copied into the Failure. Written as ordinary function arguments, the two would have no such
  // order.
  return {CheckArea(area.spec(), repair, output.json, std::cout, problem), problem};
}

// Under the base's lock for the whole run: the chains are made from one
// state of the base.
Failure RunLink(const std::string& areaText, bool bySubject, const Output& output) {
  OpenArea area;
  if (Failure f = area.Prepare(areaText, true); f.code != 0) return f;
  HeldLock lock(area.base(), true);
  LinkReport report;
  const std::uint16_t status =
      LinkReplies(area.base(), area.spec().kind, bySubject, report, TellFailed("link", areaText, area.base()));
  if (status != 0) return StatusFailure(area.base(), report.operation, status);
  // The lock is given up before the area is closed, and the summary below is printed only once
  // Close has succeeded. A run whose close fails therefore shows its failure and no count of
  // linked replies.
  lock.Release();
  if (Failure f = area.Close(); f.code != 0) return f;
  if (output.json) {
    std::cout << JsonDump({{"messages", report.messages}, {"replies", report.replies}, {"changed", report.changed}})
              << '\n';
  } else {
    std::cout << "linked " << report.replies << " replies among " << report.messages << " messages; " << report.changed
              << " headers changed\n";
  }
  return {};
}

// Purge and pack take their area as the other subcommands do; the work and
// the options are in purge_command.cpp and pack_command.cpp.
Failure RunPurge(const std::string& areaText, const PurgeOptions& options) {
  // Tested before the area is opened, so a purge with no limit leaves the base alone. The other
  // options, such as --dry-run, do not count: they only shape a purge that one of these three asks
  // for.
  if (!options.days && !options.keep && !options.limits) return BadUsage("purge needs --days, --keep or --limits");
  OpenArea area;
  if (Failure f = area.Prepare(areaText, true); f.code != 0) return f;
  std::string problem;
  if (const int code = PurgeArea(area.base(), area.spec(), areaText, options, std::cout, problem); code != 0) {
    return {code, problem};
  }
  return area.Close();
}

Failure RunPack(const std::string& areaText, const PackCommandOptions& options) {
  OpenArea area;
  if (Failure f = area.Prepare(areaText, true); f.code != 0) return f;
  std::string problem;
  // PackArea prints its own summary on success, so Close below can still turn a run into a failure
  // after the summary was written. When PackArea fails, its code and text are returned, not those
  // of a close.
  if (const int code = PackArea(area.base(), area.spec(), areaText, options, std::cout, problem); code != 0) {
    return {code, problem};
  }
  return area.Close();
}

// The exit codes told here are the kExit constants of msgtool.h in words, and have to be changed
// together with them.
constexpr const char* kDescription =
    "Looks into and changes JAM, Squish, Hudson and Fido *.MSG message bases.\n"
    "An AREA is jam:PATH, squish:PATH, hudson:BOARD:DIR, fido:DIR, or the first word\n"
    "of an AREAS.TLM line (!PATH, $PATH, 001DIR, DIR), or the echo tag of an area\n"
    "in the area list of --areas FILE or TALLIMO_AREAS (AREAS.TLM, AREAS.BBS,\n"
    "fidoconfig or crashmail prefs).\n"
    "Exit codes: 0 done, 1 the base refused or what was named is not there, 2 bad usage;\n"
    "check: 0 clean, 1 damage found, 3 the base could not be read.";

}  // namespace

// The work goes in a fixed order: register, look for an unknown first word, parse, check the
// arguments, run, flush, report. The returns before the parse has succeeded come before an area is
// opened. CLI11 writes through references to the locals below, so whatever an option is bound to
// must live until the last use of the parsed values.
int RunMsgTool(int argc, char** argv) {
  CLI::App app{kDescription, "msgtool"};
  app.set_version_flag("--version", "msgtool " + std::string(common::kSuiteVersion));
  // Exactly one subcommand is accepted. The dispatch below relies on it: its separate parsed()
  // tests cannot start two commands in one run, and the subcommands can share variables.
  app.require_subcommand(1);

  // Several subcommands bind their options to the same variables; area, for one, is also copy's
  // source. A default set here holds for each command that shares the variable.
  std::string area, other, name, alias, kind, areasFile;
  bool all = false, allowDupes = false, copyJson = false;
  std::int32_t number = 0, count = 0, user = 0;
  // Optional, so that a number left out differs from a given 0: without its number lastread shows
  // the stored value, and with one it stores it.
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
    // Not marked as required, since --all stands in its place. That exactly one of the two was
    // given is checked by hand after the parse, so a subcommand using this helper also belongs in
    // the loop there.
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
  // Positional words are filled in the order they are added, so the receiver comes after the area.
  // With --all the first word still lands in area, and is moved over after the parse.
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
  postCommand->add_option("--charset", post.charset,
                          "store the text in this set, named in a CHRS line (UTF-8, CP850...)");
  postCommand->add_option("--origin", post.origin, "the text of an echo message's origin line (default: the sender)");
  postCommand->add_flag("--no-origin", post.noOrigin, "echo mail without MSGID, tear and origin line");
  postCommand->add_option("--reply-to", post.message.repliesTo, "the number of the message this one answers")
      ->check(DecimalNumber());
  for (const Flag& flag : kFlags) {
    // Attributes without a mark, and echo-pending, are not offered to post. For the rest, the
    // lookup in post.flags creates the entry the option writes to, so the key is there whether or
    // not the flag is given.
    if (flag.mark == nullptr || flag.name == "echo-pending") continue;
    postCommand->add_flag("--" + std::string(flag.name), post.flags[std::string(flag.name)], "attribute");
  }
  // The last argument has to keep --json out: post adds its own on the next line, bound to
  // post.json, and CLI11 throws when one command gets the same option twice.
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
  // The two helpers are handed over so that the mail commands fill the same area, all and
  // areasFile as the commands above.
  const MailCommands mailCommands = AddMailCommands(app, areaOrAll, areaOption, mail);
  CLI::App* exportCommand = mailCommands.exportCommand;
  CLI::App* importCommand = mailCommands.importCommand;

  bool repair = false;
  CLI::App* check = app.add_subcommand("check", "finds damage in the base's files (exit 1), mends with --repair");
  areaOrAll(check);
  check->add_flag("--repair", repair, "mend what needs no guess, keeping the old files as *.bak");
  check->add_flag("--json", output.json, "one JSON object");

  bool bySubject = false;
  CLI::App* link = app.add_subcommand("link", "links replies to their parents by MSGID and REPLY");
  areaOrAll(link);
  link->add_flag("--by-subject", bySubject, "also by subject, for mail without a REPLY line");
  link->add_flag("--json", output.json, "the summary as one JSON object");

  // Holds both the command handles tested after the parse and the option values the parser writes
  // into, so it must stay in place until the run is over.
  MaintenanceCommands maintenance;
  AddMaintenanceCommands(app, areaOrAll, maintenance);

  // Caught before parsing, which would only say that a subcommand is missing.
  bool known = false;
  // With a filter, get_subcommands gives the registered commands the filter accepts, here all of
  // them. Without one, as used near the end, it gives only those that were parsed.
  for (const CLI::App* command : app.get_subcommands([](CLI::App*) { return true; })) {
    known = known || (argc > 1 && command->get_name() == argv[1]);
  }
  // A first word starting with '-' is left to the parser, so --help and --version still work.
  if (argc > 1 && argv[1][0] != '-' && !known) {
    std::cerr << "msgtool: unknown subcommand '" << argv[1] << "' (see 'msgtool --help')\n";
    return kExitBadUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // CLI11 throws for --help and --version too, with exit code 0. app.exit prints the text asked
    // for and returns that 0, so these do not end as bad usage.
    if (e.get_exit_code() == 0) return app.exit(e);
    const std::string help = known ? "msgtool " + std::string(argv[1]) + " --help" : "msgtool --help";
    std::cerr << "msgtool: " << e.what() << " (see '" << help << "')\n";
    return kExitBadUsage;
  }

  // A copy saves many messages (a Fido copy's saves go by a folder watch);
  // every other command opens a base or two and exits.
  if (!copy->parsed()) platform::FolderWatch::ForShortProcess();
  Failure failure;
  // post takes --raw through the shared output flags, but RunPost is handed only post, so the
  // value is carried over here.
  post.raw = output.raw;
  // Comes before the area commands run, as the AREA they are given may be a tag that has to be
  // looked up in this list.
  UseAreaList(areasFile);
  // With --all the positional words after the subcommand are its others.
  if (all && search->parsed()) {
    // 'search --all SYSOP BOB' parses as area SYSOP and name BOB; after the shift name is SYSOP,
    // alias is BOB and area is empty. The alias is moved first, or name would be overwritten
    // before it was copied. The shift must also come before the check below, which would take the
    // leftover area for an AREA given beside --all.
    alias = name;
    name = area;
    area.clear();
  }
  // These commands take their area through areaOrAll, so the parser accepts both an AREA and
  // --all, or neither. A failure set here is not returned at once: the run below is skipped and
  // the common ending reports it.
  for (const CLI::App* command :
       {info, list, search, exportCommand, check, link, maintenance.purge, maintenance.pack}) {
    if (!command->parsed()) continue;
    if (all && !area.empty()) failure = BadUsage("an AREA and --all: give one of them");
    if (!all && area.empty()) failure = BadUsage("the area is required: give an AREA or --all");
  }
  // The lines naming each area of --all follow the subcommand's own --json.
  if (maintenance.purge->parsed()) output.json = maintenance.purgeOptions.json;
  if (maintenance.pack->parsed()) output.json = maintenance.packOptions.json;
  // Runs a command once on area, or through RunAll with --all. It reads output.json at the time of
  // the call, which is why the --json of purge and pack is copied over beforehand.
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
    // read, and post to copy below, have a required area and no --all, so the check above cannot
    // have failed for them and the failure code is not tested first. The commands that do take
    // --all test it.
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
        // Export gets a list of one area per call, so going over the areas is left to each; the
        // final argument tells it that this call is one of an --all run.
        const CommandEnd end = RunExport(
            {text}, mail, RunOnArea,
            [](const std::string& name, const MessageBase& base) { return TellFailed("export", name, base); }, all);
        return Failure{end.code, end.line};
      });
    }
    if (importCommand->parsed()) {
      const CommandEnd end = RunImport(area, mail, RunOnArea);
      failure = {end.code, end.line};
    }
    // Nothing is run once a failure is set, whether by the argument check or by the command that
    // ran above.
    if (failure.code != kExitDone) {
      // told below
    } else if (check->parsed()) {
      failure = each("check", [&](const std::string& text) { return RunCheck(text, repair, output); });
    } else if (link->parsed()) {
      failure = each("link", [&](const std::string& text) { return RunLink(text, bySubject, output); });
    } else if (maintenance.purge->parsed()) {
      failure = each("purge", [&](const std::string& text) { return RunPurge(text, maintenance.purgeOptions); });
    } else if (maintenance.pack->parsed()) {
      failure = each("pack", [&](const std::string& text) { return RunPack(text, maintenance.packOptions); });
    }
  } catch (const std::bad_alloc&) {
    // The bases are closed as after any failed step; what is left to say is why.
    outOfMemory = true;
  } catch (const std::length_error&) {
    outOfMemory = true;  // a size past what a string or table can take
  }
  if (outOfMemory) {
    std::cerr << "msgtool: out of memory (a message or file larger than the memory this run may take)\n";
    // The line is left empty because the reason has just been printed; the report below skips an
    // empty line, so the user gets one message and exit code 1.
    failure = Failure{kExitRefused, {}};
  }
  // Names the command in the error lines, as in 'msgtool: link: ...'. The list could be empty only
  // if no subcommand was parsed, and then the prefix is left out.
  const std::string command = app.get_subcommands().empty() ? "" : app.get_subcommands()[0]->get_name() + ": ";
  // As cat: output that did not go out is a failure, whatever came before.
  if (!FlushOutput()) std::cerr << "msgtool: " << command << OutputProblem() << '\n';
  if (failure.code != kExitDone && !failure.line.empty()) std::cerr << "msgtool: " << command << failure.line << '\n';
  // Lost output changes the code only for a run that was done: a list that could not be written
  // ends with 1, while a check that ended with 3 keeps its 3.
  if (failure.code == kExitDone && OutputFailed()) return kExitRefused;
  return failure.code;
}

}  // namespace msgtool
