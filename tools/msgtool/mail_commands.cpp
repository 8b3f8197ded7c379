/*
 * Checks the options of `export` and `import`, then hands the work on each area to the caller's
 * AreaRunner as a callback. AddMailCommands binds the command line to one MailCommandOptions,
 * which RunExport or RunImport reads after parsing. Both turn usage errors away before an area is
 * opened. Export keeps one mail target across the areas of a run and closes it at the end, while
 * import fills one report from a single area. Results travel as a CommandEnd, where code 0 means
 * going on.
 */
#include "tools/msgtool/mail_commands.h"

#include <iostream>

#include "platform/mail_files.h"
#include "tools/msgtool/area_resolution.h"
#include "tools/msgtool/arguments.h"
#include "tools/msgtool/base_copy.h"
#include "tools/msgtool/mail_export.h"
#include "tools/msgtool/msgtool.h"
#include "tools/rfc/article.h"
#include "tools/rfc/charsets.h"
#include "tools/rfc/mail_date.h"

namespace msgtool {

namespace {

CommandEnd BadUsage(const std::string& line) { return {kExitBadUsage, line}; }
CommandEnd Refused(const std::string& line) { return {kExitRefused, line}; }

// The option wins over the setting; CheckDomain looks at the option alone.
std::string DomainOf(const MailCommandOptions& options) {
  return options.domain.empty() ? rfc::DomainSetting() : options.domain;
}

// The tag of the listed area that `area` (kind:path) is.
std::string ListedTagOf(const std::string& area) {
  std::vector<NamedArea> areas;
  std::string problem;
  // A list that can't be read gives the same empty tag as an area that is not listed, and
  // IsFolderName turns that away.
  if (!ListedAreas(areas, problem)) return {};
  for (const NamedArea& named : areas) {
    if (named.text == area) return named.tag;
  }
  return {};
}

// The name must stay one visible folder directly under the target: separators would lead
// elsewhere, and the leading dot rule also shuts out "." and "..". So "net.general" passes,
// "net/general" does not. The length is counted in bytes.
bool IsFolderName(const std::string& name) {
  if (name.empty() || name.size() > 255 || name[0] == '.') return false;
  for (const char ch : name) {
    if (ch == '/' || ch == '\\' || static_cast<unsigned char>(ch) < 0x20) return false;
  }
  return true;
}

CommandEnd CheckDomain(const MailCommandOptions& options) {
  if (options.domain.empty() || rfc::WellFormedDomain(options.domain)) return {};
  return BadUsage("--domain takes a domain name such as fidonet.org, not '" + options.domain + "'");
}

}  // namespace

MailCommands AddMailCommands(CLI::App& app, const std::function<void(CLI::App*)>& areaOrAll,
                             const std::function<void(CLI::App*)>& areaOption, MailCommandOptions& options) {
  // CLI11 keeps references to the fields of `options` and writes them while parsing, so `options`
  // must outlive the parse.
  MailCommands commands;
  CLI::App* out = commands.exportCommand =
      app.add_subcommand("export", "messages as an mbox file, a maildir or .eml files");
  areaOrAll(out);
  out->add_option("--mbox", options.mbox, "append to this mbox file (mboxrd)");
  out->add_option("--maildir", options.maildir, "deliver into this maildir (made when missing)");
  out->add_option("--eml", options.eml, "one NUMBER.eml file each in this folder");
  out->add_option("--from", options.from, "first message number")->check(DecimalNumber());
  out->add_option("--since", options.since, "only messages written on or after YYYY-MM-DD (UTC)");
  out->add_option("--domain", options.domain, "the mail domain of FidoNet addresses (default fidonet.org)");
  CLI::App* in = commands.importCommand =
      app.add_subcommand("import", "messages of an mbox file, a maildir or .eml files");
  areaOption(in);
  in->add_option("source", options.source, "mbox or .eml file, maildir or folder of .eml files")->required();
  in->add_option("--kind", options.kind, "local, echo or net for every message (default: told by each)");
  in->add_option("--orig", options.orig, "origin address of the MSGIDs of mail from outside");
  in->add_option("--charset", options.charset, "store the texts in this set (default: the article's)");
  in->add_option("--domain", options.domain, "the mail domain of FidoNet addresses (default fidonet.org)");
  return commands;
}

CommandEnd RunExport(
    const std::vector<std::string>& areas, const MailCommandOptions& options, const AreaRunner& run,
    const std::function<FailedMessage(const std::string& area, const msgbase::MessageBase& base)>& tellFailed,
    bool apart) {
  // Each bool counts as 0 or 1: --mbox with --eml gives 2 and is refused, as is 0 when none is
  // given. The choices of form and path below rely on exactly one being set.
  const int given = !options.mbox.empty() + !options.maildir.empty() + !options.eml.empty();
  if (given != 1) return BadUsage("export needs one of --mbox FILE, --maildir DIR or --eml DIR");
  if (CommandEnd bad = CheckDomain(options); bad.code != 0) return bad;
  ExportOptions exportOptions;
  exportOptions.domain = DomainOf(options);
  if (options.from) {
    if (*options.from < 1) return BadUsage("--from takes a message number of 1 or more");
    exportOptions.from = *options.from;
  }
  if (!options.since.empty()) {
    // ExportMessages passes over articles written before this moment; one written exactly at it is
    // exported.
    exportOptions.since = rfc::ParseDayStart(options.since);
    if (!exportOptions.since) return BadUsage("--since takes a day as YYYY-MM-DD, not '" + options.since + "'");
  }
  std::string problem;
  const MailForm form = !options.mbox.empty()      ? MailForm::kMbox
                        : !options.maildir.empty() ? MailForm::kMaildir
                                                   : MailForm::kEml;
  const std::string path = !options.mbox.empty()      ? options.mbox
                           : !options.maildir.empty() ? options.maildir
                                                      : options.eml;
  // The message numbers of two areas would name the same .eml files.
  std::string sub;
  if (apart && form == MailForm::kEml) {
    // With `apart` the caller must pass one area per call: several leave `sub` empty, which is
    // refused here. An empty `sub` must not go further, as EmlTarget would then write into the top
    // folder itself.
    sub = areas.size() == 1 ? ListedTagOf(areas[0]) : std::string();
    if (!IsFolderName(sub)) return Refused("no folder can be named by the tag '" + sub + "'");
  }
  // Declared outside the loop so that later areas add to the same target instead of opening it
  // again.
  std::unique_ptr<MailTarget> target;
  std::int32_t exported = 0;
  for (const std::string& area : areas) {
    ExportReport report;
    const CommandEnd end = run(area, false, [&](msgbase::MessageBase& base, char kind) -> CommandEnd {
      // The target is made once the first area has opened: a wrong area
      // name leaves no empty mailbox behind.
      if (!target) {
        target = OpenMailTarget(form, path, problem, sub);
        if (!target) return Refused(problem);
      }
      if (!ExportMessages(base, kind, exportOptions, *target, report, tellFailed(area, base)))
        return Refused(report.problem);
      // Messages that failed don't undo the others: those written stay in the target, but the
      // command ends as refused and later areas are not run.
      if (report.walk.failed != 0) return Refused(FailedSummary("exported", report.walk));
      return {};
    });
    exported += report.exported;
    if (end.code != 0) {
      // The area's own error is the one returned; what Close reports goes unused here, since `end`
      // already holds its line.
      if (target) target->Close(problem);
      return end;
    }
  }
  // Closing can still fail, for an mbox file for example, so success is told only after it. With
  // no areas there is no target to close.
  if (target && !target->Close(problem)) return Refused(problem);
  std::cout << "exported " << exported << " messages\n";
  return {};
}

CommandEnd RunImport(const std::string& area, const MailCommandOptions& options, const AreaRunner& run) {
  if (CommandEnd bad = CheckDomain(options); bad.code != 0) return bad;
  ImportOptions importOptions;
  importOptions.domain = DomainOf(options);
  if (!options.kind.empty()) {
    std::uint8_t kind = 0;
    // Without --kind, `mailKind` stays unset and each article tells its own kind.
    if (!ParseMailKind(options.kind, kind)) return BadUsage("--kind is local, echo or net, not '" + options.kind + "'");
    importOptions.mailKind = kind;
  }
  if (!options.orig.empty() && !ParseNodeAddress(options.orig, importOptions.origin)) {
    return BadUsage("malformed address '" + options.orig + "' (zone:net/node[.point])");
  }
  if (!options.charset.empty()) {
    // Either naming will do, the one of FidoNet CHRS lines or the MIME one; only a name unknown to
    // both is refused.
    if (rfc::CharsetOfChrs(options.charset).iconv.empty() && rfc::CharsetOfMime(options.charset).iconv.empty()) {
      return BadUsage("unknown character set '" + options.charset + "' (try UTF-8, CP437, CP866, LATIN-1)");
    }
    importOptions.charset = options.charset;
  }
  // Before the area is made: a source that is not there leaves no empty base.
  if (!platform::IsFolder(options.source) && !platform::IsPlainFile(options.source)) {
    return Refused("no file or folder " + options.source);
  }
  // Lives outside the callback, as the counts are printed after the base is closed.
  ImportReport report;
  const CommandEnd end = run(area, true, [&](msgbase::MessageBase& base, char kind) -> CommandEnd {
    std::string problem;
    const bool done = ImportMessages(
        base, kind, options.source, importOptions, report,
        [](const std::string& name, const std::string& why) {
          std::cerr << "msgtool: import: " << name << " is passed: " << why << '\n';
        },
        problem);
    // A problem told in words goes first, even when `done` is true; the failed operation and its
    // status are used only without one.
    if (!problem.empty()) return Refused(problem);
    if (!done) return Refused(report.operation + " failed with status " + std::to_string(report.status));
    return {};
  });
  // Printed before `end` is looked at, so an import that stopped halfway still tells how many
  // messages it had stored.
  std::cout << "imported " << report.imported << " messages, skipped " << report.duplicates << " already there";
  if (report.unreadable != 0) std::cout << ", " << report.unreadable << " could not be read";
  std::cout << '\n';
  if (end.code != 0) return end;
  // Unreadable articles don't stop the others, yet one is enough for a refused exit code, so that
  // scripts notice.
  if (report.unreadable != 0) return Refused(std::to_string(report.unreadable) + " articles could not be read");
  return {};
}

}  // namespace msgtool
