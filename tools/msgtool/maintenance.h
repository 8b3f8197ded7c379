// `purge` and `pack`: the nightly upkeep of a base, after the tosser and
// before the pointers are reset.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "msgbase/message_base.h"
#include "tools/msgtool/area_spec.h"

namespace msgtool {

struct PurgeOptions {
  std::optional<std::int32_t> days;  // older than this many days go
  std::optional<std::int32_t> keep;  // only the newest this many stay
  bool limits = false;               // the base's own stored limits
  bool byArrival = false;            // age by arrival, not by the date written
  bool allMail = false;              // unreceived private mail goes too
  bool dryRun = false;
  bool json = false;
};

// The limits a base keeps for itself; none of them for formats without.
struct StoredLimits {
  std::uint32_t maxMessages = 0;  // 0: no limit
  std::uint32_t keepFirst = 0;    // the first messages a trim spares
  std::uint16_t keepDays = 0;     // 0: no limit
  bool stored = false;
};
StoredLimits LimitsOf(msgbase::MessageBase& base);

// The open base of `spec` purged; the exit code, `problem` the line that
// says why when it is not kExitDone.
int PurgeArea(msgbase::MessageBase& base, const AreaSpec& spec, const std::string& areaText,
              const PurgeOptions& options, std::ostream& out, std::string& problem);

struct PackCommandOptions {
  bool renumber = false;
  bool echoArea = false;  // a Fido folder is an echo area
  bool json = false;
  std::string pointerDir;  // where ptrreset's pointer files are; empty: the data folder of TALLIMO.CFG
};

int PackArea(msgbase::MessageBase& base, const AreaSpec& spec, const std::string& areaText,
             const PackCommandOptions& options, std::ostream& out, std::string& problem);

// The two subcommands on the command line, their area into `area`.
struct MaintenanceCommands {
  CLI::App* purge = nullptr;
  CLI::App* pack = nullptr;
  PurgeOptions purgeOptions;
  PackCommandOptions packOptions;
};
// `areaOrAll` adds the area, --all and --areas to a subcommand.
void AddMaintenanceCommands(CLI::App& app, const std::function<void(CLI::App*)>& areaOrAll,
                            MaintenanceCommands& commands);

// What stands in the way of rewriting a base: the damage `check` finds, in
// one line; empty when it is clean.
std::string DamageBlockingPack(const AreaSpec& spec);

// Days since an epoch of a date text MM-DD-YY; nothing when it is no date.
std::optional<std::int32_t> DayOfDateText(const std::string& date);

}  // namespace msgtool
