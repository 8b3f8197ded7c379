// The export and import subcommands over areas that msgtool opens the way
// it opens them for every other subcommand.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "msgbase/message_base.h"
#include "tools/msgtool/base_walk.h"

namespace msgtool {

// What the command line gives export and import.
struct MailCommandOptions {
  std::string mbox, maildir, eml;    // export: one of them
  std::optional<std::int32_t> from;  // export: the first message number
  std::string since;                 // export: YYYY-MM-DD
  std::string source;                // import: a file or folder
  std::string kind, orig, charset;   // import
  std::string domain;                // both; empty: TALLIMO_DOMAIN or the default
};

struct MailCommands {
  CLI::App* exportCommand = nullptr;
  CLI::App* importCommand = nullptr;
};

// Adds export and import to the program; `areaOption` adds the area
// argument as every subcommand takes it, `areaOrAll` the area or --all.
MailCommands AddMailCommands(CLI::App& app, const std::function<void(CLI::App*)>& areaOrAll,
                             const std::function<void(CLI::App*)>& areaOption, MailCommandOptions& options);

// How a subcommand ends: an exit code and the line that tells why.
struct CommandEnd {
  int code = 0;
  std::string line;
};

// Work on an open base of format `kind`.
using BaseWork = std::function<CommandEnd(msgbase::MessageBase& base, char kind)>;
// Opens the area named on the command line (with `create`, making a base
// that is not there), runs the work and closes the base.
using AreaRunner = std::function<CommandEnd(const std::string& area, bool create, const BaseWork& work)>;

// The areas, in order, into one mbox file, maildir or .eml folder. With
// `apart` (an export of every listed area, one at a time) the .eml files of
// each area go into a folder of its own, named by its tag.
CommandEnd RunExport(
    const std::vector<std::string>& areas, const MailCommandOptions& options, const AreaRunner& run,
    const std::function<FailedMessage(const std::string& area, const msgbase::MessageBase& base)>& tellFailed,
    bool apart = false);
CommandEnd RunImport(const std::string& area, const MailCommandOptions& options, const AreaRunner& run);

}  // namespace msgtool
