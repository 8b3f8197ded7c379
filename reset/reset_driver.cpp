/*
 * Runs the pointer reset from the banner to the exit code. It checks and reads the configuration,
 * opens the area list under the configured areas folder, and turns its lines into areas one at a
 * time. For each area taken, the message base is opened and its highest number goes into a pointer
 * file in the data folder. The first area that fails ends the run, and pointer files written
 * before it stay as they are.
 */
#include "reset/reset_driver.h"

#include <memory>

#include "common/environment.h"
#include "common/error_texts.h"
#include "config/config_record.h"
#include "msgbase/new_message_base.h"
#include "platform/console.h"
#include "platform/dos_file.h"
#include "platform/runtime_exit.h"
#include "reset/area_list.h"
#include "support/byte_layout.h"
#include "support/text.h"
#include "support/whole_file.h"

namespace reset {

namespace {

constexpr std::size_t kMaxPath = 255;
constexpr std::size_t kStemLength = 8;
constexpr std::int32_t kEmptyFromZero = -1;

std::string Cut(std::string text, std::size_t length) {
  if (text.size() > length) text.resize(length);
  return text;
}

// Present means it opens for reading and writing.
bool ConfigPresent() {
  // Opened only as a test and closed again, because ReadConfigFile is given the name and not this
  // handle.
  platform::Handle handle = platform::kNoHandle;
  if (platform::OpenFile(config::kConfigFileName, platform::kOpenReadWriteCompat, handle) != 0) return false;
  platform::CloseFile(handle);
  return true;
}

void PrintBanner() {
  platform::ConsoleWriteLine("Fernwick's Tallimo");
  platform::ConsoleWriteLine("             Version " + std::string(kVersion));
  platform::ConsoleWriteLine();
}

// The record is the number alone in four bytes, so -1 for an empty base is stored like any other
// value.
void WritePointerFile(const std::string& name, std::int32_t highest) {
  std::uint8_t record[4];
  support::PutI32(record, 0, highest);
  support::WriteWholeFile(name, record, sizeof record);
}

// The location of a Hudson area is its number followed by the shared Hudson path, so "H12C:\MSG\"
// leaves "12C:\MSG\" as the base path. No stem is taken from that: all Hudson areas share the stem
// HUDSON.
std::string StemFor(const AreaEntry& entry, std::string_view basePath) {
  return entry.location[0] == 'H' ? std::string("HUDSON") : PointerStem(basePath);
}

// One area: open its base, store its highest number, close it.
bool ProcessArea(const AreaEntry& entry, const std::string& dataPath) {
  // The first character is the kind letter. ClassifyAreaLine takes no line with an empty location,
  // so there is always one to skip.
  std::string basePath = entry.location.substr(1);
  std::string stem = StemFor(entry, basePath);
  platform::ConsoleWriteLine("Working on area " + std::to_string(entry.number) + " " + entry.name);

  std::unique_ptr<msgbase::MessageBase> base;
  // An entry that does not fit leaves `base` null and so fails with the same message as a base
  // that cannot be opened.
  if (entry.fits) base = msgbase::NewMessageBase(entry.location[0]);
  if (!base) {
    platform::ConsoleWriteLine("Error -- Could not open messagebase.");
    return false;
  }
  base->SetBasePath(basePath);
  if (base->OpenBase() != 0) {
    platform::ConsoleWriteLine("Error -- Could not open messagebase.");
    return false;
  }
  // The lowest a real base answers is -1 (an empty JAM base numbered from
  // 0). Anything below is a number that went past 2,147,483,647 and wrapped:
  // a damaged base, whose pointer would send the next report back over
  // everything.
  std::int32_t highest = base->GetHighestNumber();
  if (highest < kEmptyFromZero) {
    base->CloseBase();
    platform::ConsoleWriteLine("Error -- Could not open messagebase.");
    return false;
  }
  // Written while the base is still open, so a close that fails below ends the run after the
  // pointer was stored.
  WritePointerFile(Cut(dataPath + stem + ".NUM", kMaxPath), highest);
  if (base->CloseBase() != 0) {
    platform::ConsoleWriteLine("Error -- Could not Close messagebase.");
    return false;
  }
  return true;
}

}  // namespace

// "C:\FD\MAIL.BOX\" loses its last separator, the text after the remaining last one is "MAIL.BOX",
// and the stem becomes "MAIL_BOX". A path that is empty or all separators gives an empty stem.
std::string PointerStem(std::string_view basePath) {
  std::size_t end = basePath.size();
  while (end > 0 && support::IsSeparator(basePath[end - 1])) --end;
  std::string_view trimmed = basePath.substr(0, end);
  std::size_t start = 0;
  for (std::size_t i = 0; i < trimmed.size(); ++i) {
    if (support::IsSeparator(trimmed[i])) start = i + 1;
  }
  // Cut to length before the dots are replaced; as one character replaces another, the stem stays
  // within 8.
  std::string stem(trimmed.substr(start, kStemLength));
  for (char& ch : stem) {
    if (ch == '.') ch = '_';
  }
  return stem;
}

int RunReset() {
  common::InstallErrorHandler();
  common::InitEnvironment();

  platform::ConsoleGoToColumnOne();
  PrintBanner();
  common::PrintEnvironmentLine("Running under MS Windows.");

  // Tested apart from the reading below, so that a file that does not open gives exit code 5 and
  // one that opens but is not accepted gives 10.
  if (!ConfigPresent()) {
    platform::ConsoleWriteLine();
    platform::ConsoleWriteLine("TALLIMO.CFG Not found, exiting errorlevel 5");
    return kExitNoConfig;
  }
  config::ConfigRecord record;
  platform::DosError readError = 0;
  if (config::ReadConfigFile(config::kConfigFileName, record, readError) != config::ConfigRead::kOk) {
    platform::ConsoleWriteLine();
    platform::ConsoleWriteLine("Configuration Incorrect, exiting errorlevel 10");
    return kExitBadConfig;
  }

  platform::ConsoleWriteLine("     Resetting message pointers to high message number.");
  platform::ConsoleWriteLine();

  std::string areasPath = record.AreasPath();
  // The name is joined on without a separator, so the areas path has to end in one. The same holds
  // for the data path in ProcessArea.
  std::string listName = Cut(areasPath + std::string(kAreaListName), kMaxPath);
  platform::Handle listHandle = platform::kNoHandle;
  // Tested for reading and writing, as the tool always did.
  if (platform::OpenFile(listName, platform::kOpenReadWriteCompat, listHandle) != platform::dos_error::kOk) {
    platform::ConsoleWriteLine("Can't find " + areasPath + std::string(kAreaListName));
    return kExitAreaFailure;
  }
  // The reader owns the handle from here on, so the early returns below close it through the
  // destructor.
  DosTextReader reader(listHandle);
  if (!CheckAreaListHeader(reader)) {
    platform::ConsoleWriteLine("Error -- Areas file incorrect");
    return kExitAreaFailure;
  }
  for (int i = 0; i < 4; ++i) platform::ConsoleWriteLine();

  std::string hudsonPath = record.HudsonPath();
  std::string dataPath = record.DataPath();
  // Grows only for lines that are taken: if the first line is skipped and the second taken, the
  // second is area 1.
  std::uint32_t count = 0;
  while (!reader.AtEnd()) {
    TextLine line = reader.ReadLine();
    AreaEntry entry;
    if (!ClassifyAreaLine(line, hudsonPath, count, entry)) continue;
    if (!ProcessArea(entry, dataPath)) return kExitAreaFailure;
  }
  // Closed by hand because the destructor drops the status of the close. The destructor then finds
  // no handle and does nothing.
  platform::CheckIo(reader.Close());

  platform::ConsoleWriteLine();
  platform::ConsoleWriteLine();
  platform::ConsoleWriteLine("Done.");
  return kExitDone;
}

}  // namespace reset
