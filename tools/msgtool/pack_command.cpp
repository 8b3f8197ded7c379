/*
 * Registers the purge and pack subcommands and carries out the pack itself. PackArea refuses a
 * base in which CheckBase finds damage, takes the lock where the format has one, lets PackBase do
 * the work, and only then moves the area's pointer file, because the map from old to new numbers
 * is a result of the pack. Failures come back as an exit code with the reason in problem; a
 * summary is written only when everything, the pointer included, went well.
 */
#include <iostream>

#include "config/config_record.h"
#include "msgbase/base_check.h"
#include "msgbase/base_pack.h"
#include "platform/dos_file.h"
#include "platform/terminal/console.h"
#include "reset/reset_driver.h"
#include "support/byte_layout.h"
#include "support/shared_file.h"
#include "support/text.h"
#include "tools/msgtool/arguments.h"
#include "tools/msgtool/maintenance.h"
#include "tools/msgtool/message_view.h"
#include "tools/msgtool/msgtool.h"

namespace msgtool {

namespace {

// ptrreset's data folder, from the configuration in the current folder.
std::string ConfiguredDataFolder() {
  // An unreadable configuration gives an empty string, not an error; MovePointer takes that as
  // having no pointer file to look for.
  config::ConfigRecord record;
  if (support::ReadFromFile(config::kConfigFileName, record.bytes.data(), config::kConfigRecordSize) != 0) return {};
  return record.DataPath();
}

// What MovePointer did, for the summary. name is set before the file is read, so an error message
// can name it. moved is set before the write, so it counts only when MovePointer returned 0.
struct PointerMove {
  std::string name;
  std::int32_t before = 0, after = 0;
  bool moved = false;
};

// The pointer file of the area follows the numbers: it names the highest
// message a report went up to, which is now under another number.
std::uint16_t MovePointer(const AreaSpec& spec, const PackCommandOptions& options,
                          const std::map<std::int32_t, std::int32_t>& numbers, PointerMove& move) {
  const std::string folder = options.pointerDir.empty() ? ConfiguredDataFolder() : options.pointerDir;
  // With neither --pointers nor a configured folder there is nothing to move, which is success: a
  // pack must not fail because ptrreset is not set up.
  if (folder.empty() && options.pointerDir.empty()) return 0;
  // Hudson areas share the one name HUDSON.NUM whatever the board; for other formats the stem
  // comes from the base path.
  const std::string stem = spec.kind == 'H' ? std::string("HUDSON") : reset::PointerStem(spec.basePath);
  move.name = support::WithBackslash(folder) + stem + ".NUM";
  std::uint8_t record[4] = {};
  const std::uint16_t read = support::ReadFromFile(move.name, record, sizeof record);
  // A missing file or folder means that no pointer is kept for this area and counts as success.
  // Any other status is a real read error and goes back to the caller.
  if (read != 0)
    return read == support::kReadFromFileMissing || read == platform::dos_error::kFileNotFound ||
                   read == platform::dos_error::kPathNotFound
               ? 0
               : read;
  move.before = support::GetI32(record, 0);
  move.after = msgbase::RenumberedPointer(numbers, move.before);
  // An unchanged number leaves the file unwritten and moved false, so the summary does not mention
  // a pointer.
  if (move.after == move.before) return 0;
  support::PutI32(record, 0, move.after);
  move.moved = true;
  return platform::ReplaceWholeFile(move.name, record, sizeof record);
}

}  // namespace

// The parser keeps references to the option fields in commands, so the caller's object must
// outlive the parse. The purge and pack handles stored there are what the caller asks with
// parsed(). areaOrAll comes from the caller and binds the area to the caller's own variables.
void AddMaintenanceCommands(CLI::App& app, const std::function<void(CLI::App*)>& areaOrAll,
                            MaintenanceCommands& commands) {
  PurgeOptions& purge = commands.purgeOptions;
  commands.purge = app.add_subcommand("purge", "removes messages older than --days or beyond the newest --keep");
  areaOrAll(commands.purge);
  commands.purge->add_option("--days", purge.days, "remove messages older than this many days")->check(DecimalNumber());
  commands.purge->add_option("--keep", purge.keep, "keep only the newest this many")->check(DecimalNumber());
  commands.purge->add_flag("--limits", purge.limits,
                           "the limits the base stores (Squish: MaxMessages, KeepFirst, KeepDays)");
  commands.purge->add_flag("--by-arrival", purge.byArrival, "age by the date of arrival, not the date written");
  commands.purge->add_flag("--all-mail", purge.allMail, "unreceived private mail goes too");
  commands.purge->add_flag("--dry-run", purge.dryRun, "list what would go; change nothing");
  commands.purge->add_flag("--json", purge.json, "the summary as one JSON object");

  PackCommandOptions& pack = commands.packOptions;
  commands.pack = app.add_subcommand("pack", "gives back the space of removed messages");
  areaOrAll(commands.pack);
  commands.pack->add_flag("--renumber", pack.renumber, "number the messages left 1..N, moving links and pointers");
  commands.pack->add_flag("--echo", pack.echoArea, "a Fido folder is an echo area: its 1.MSG stays");
  commands.pack->add_option("--pointers", pack.pointerDir,
                            "the folder of ptrreset's pointer files (default: TALLIMO.CFG's)");
  commands.pack->add_flag("--json", pack.json, "the summary as one JSON object");
}

// An empty answer means the pack may go ahead; anything else is the reason to refuse. A base that
// cannot be read blocks the pack just as damage does.
std::string DamageBlockingPack(const AreaSpec& spec) {
  const msgbase::CheckResult check = msgbase::CheckBase(spec.kind, spec.basePath);
  if (check.status != 0) {
    return check.failedFile + " could not be read (status " + std::to_string(check.status) + ")";
  }
  if (check.findings.empty()) return {};
  const msgbase::Finding& first = check.findings.front();
  std::string line = "check finds the base damaged: " + first.file + ": " + first.what;
  // Only the first finding is spelled out: with three findings the line ends in '(and 2 more)'.
  if (check.findings.size() > 1) line += " (and " + std::to_string(check.findings.size() - 1) + " more)";
  return line;
}

// Returns kExitDone, or kExitRefused with problem filled in. The result goes to out, progress to
// standard error.
int PackArea(msgbase::MessageBase& base, const AreaSpec& spec, const std::string& areaText,
             const PackCommandOptions& options, std::ostream& out, std::string& problem) {
  if (const std::string damage = DamageBlockingPack(spec); !damage.empty()) {
    problem = "refused: " + damage + "; 'msgtool check --repair' mends what it can";
    return kExitRefused;
  }
  // Fido has no lock; the others are packed under theirs (both kinds for Hudson).
  const bool locks = spec.kind != 'F';
  if (locks && !base.LockBase()) {
    problem = "refused: the base's lock could not be had (another program keeps it), status " +
              std::to_string(base.LastStatus());
    return kExitRefused;
  }
  // Shown only on a terminal and never on out, so --json output stays a single object. The line is
  // left open here and finished with ' done' or ' stopped' after the pack.
  const bool progress = platform::StandardErrorIsTerminal();
  if (progress) std::cerr << "packing " << areaText << " ..." << std::flush;
  msgbase::PackOptions packOptions;
  packOptions.renumber = options.renumber;
  packOptions.echoArea = options.echoArea;
  msgbase::PackResult result;
  const std::uint16_t status = msgbase::PackBase(spec.kind, spec.basePath, packOptions, result);
  // Unlocked before the status is looked at, so the error returns below do not leave the base
  // locked.
  if (locks) base.UnlockBase();
  if (progress) std::cerr << (status == 0 ? " done\n" : " stopped\n");
  // A base in use is told apart from a failed pack: the text is PackBase's own, without a status
  // number.
  if (status == msgbase::kPackBaseInUse) {
    problem = "refused: " + result.problem;
    return kExitRefused;
  }
  if (status != 0) {
    problem = "the pack failed with status " + std::to_string(status) +
              (result.problem.empty() ? std::string() : ": " + result.problem) + "; the base is as it was";
    return kExitRefused;
  }
  PointerMove pointer;
  std::int32_t renumbered = 0;
  // The map also holds messages that kept their number, so only real changes count: 1 to 1, 3 to 2
  // and 5 to 3 give 2 renumbered.
  for (const auto& [old, now] : result.numbers) renumbered += old != now ? 1 : 0;
  if (options.renumber && renumbered != 0) {
    // By now the base has been packed. A pointer that cannot be moved still ends in kExitRefused,
    // but the text says that the pack itself was done.
    if (const std::uint16_t moved = MovePointer(spec, options, result.numbers, pointer); moved != 0) {
      problem =
          "packed, but the pointer file " + pointer.name + " could not be written: status " + std::to_string(moved);
      return kExitRefused;
    }
  }
  // Handled before the plain text, so a pack with nothing to do also gives a full object, with
  // rewritten false. The pointer key is there only when the pointer moved.
  if (options.json) {
    nlohmann::ordered_json summary;
    summary["area"] = areaText;
    summary["kind"] = std::string(KindName(spec.kind));
    summary["kept"] = result.kept;
    summary["dropped"] = result.dropped;
    summary["bytes_before"] = result.bytesBefore;
    summary["bytes_after"] = result.bytesAfter;
    summary["renumbered"] = renumbered;
    summary["rewritten"] = !result.nothingToDo;
    if (pointer.moved) summary["pointer"] = {{"file", pointer.name}, {"from", pointer.before}, {"to", pointer.after}};
    out << JsonDump(summary) << '\n';
    return kExitDone;
  }
  if (result.nothingToDo) {
    out << "nothing to pack: " << result.kept << " messages\n";
    return kExitDone;
  }
  out << "packed " << result.kept << " messages; " << result.dropped << " removed messages dropped; "
      << result.bytesBefore << " bytes now " << result.bytesAfter;
  if (renumbered != 0) out << "; " << renumbered << " renumbered";
  out << '\n';
  if (pointer.moved) out << "pointer " << pointer.name << ": " << pointer.before << " now " << pointer.after << '\n';
  return kExitDone;
}

}  // namespace msgtool
