#include "reset/reset_driver.h"

#include <algorithm>
#include <memory>

#include "common/environment.h"
#include "common/error_texts.h"
#include "config/config_record.h"
#include "msgbase/fido/fido_base.h"
#include "msgbase/hudson/hudson_records.h"
#include "msgbase/new_message_base.h"
#include "msgbase/status.h"
#include "platform/dos_file.h"
#include "platform/runtime_exit.h"
#include "platform/terminal/console.h"
#include "reset/area_list.h"
#include "support/byte_layout.h"
#include "support/shared_file.h"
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

// Lines of the run: progress is left out when quiet, what went wrong never.
class Report {
 public:
  explicit Report(bool quiet) : quiet_(quiet) {}
  bool quiet() const { return quiet_; }
  void Progress(std::string_view line = {}) const {
    if (!quiet_) platform::ConsoleWriteLine(line);
  }
  void Problem(std::string_view line) const { platform::ConsoleWriteLine(line); }

 private:
  bool quiet_;
};

void PrintBanner() {
  platform::ConsoleWriteLine("Fernwick's Tallimo");
  platform::ConsoleWriteLine("             Version " + std::string(kVersion));
  platform::ConsoleWriteLine();
}

// A reset tool only reads TALLIMO.CFG: a read-only one is as good as any.
// Present means it opens for reading; the error of the open when it does not.
platform::DosError OpenConfigForReading() {
  platform::Handle handle = platform::kNoHandle;
  const platform::DosError error = platform::OpenFile(config::kConfigFileName, platform::kOpenReadDenyNone, handle);
  if (error == platform::dos_error::kOk) platform::CloseFile(handle);
  return error;
}

// Put in place together at the end of the run: one sync for them all.
void WritePointerFile(support::WholeFileSet& pointers, const std::string& name, std::int32_t highest) {
  std::uint8_t record[4];
  support::PutI32(record, 0, highest);
  pointers.Add(name, record, sizeof record);
}

// The location of a Hudson area is its number followed by the shared Hudson path, so "H12C:\MSG\"
// leaves "12C:\MSG\" as the base path. No stem is taken from that: all Hudson areas share the stem
// HUDSON.
std::string StemFor(const AreaEntry& entry, std::string_view basePath) {
  return entry.location[0] == 'H' ? std::string("HUDSON") : PointerStem(basePath);
}

// The path a sysop knows the area by: a Hudson base path begins with its
// three-character board number.
std::string_view ShownPath(const AreaEntry& entry, std::string_view basePath) {
  if (entry.location[0] == 'H') return basePath.substr(std::min<std::size_t>(3, basePath.size()));
  return basePath;
}

// An OpenBase status in words: the back-ends' own numbers, else the DOS
// error they passed on.
std::string OpenFailureReason(char kind, std::uint16_t status) {
  if (kind == 'F' && status == msgbase::FidoBase::kFolderMissing) return "folder not found";
  if (kind == 'H' && status == msgbase::hudson::kBaseInconsistent) {
    return "not all five base files are there, or their record counts disagree";
  }
  if (kind == 'H' && status == msgbase::hudson::kBoardOutOfRange) return "board number outside 1 to 200";
  return common::FailureReason(status);
}

// Why an area could not be reset, and which of the two texts says so.
struct AreaFailure {
  bool atClose = false;
  std::string why;  // the path and the reason
};

// One area: open its base, store its highest number, close it. False, with
// the failure, when it could not be reset.
bool ProcessArea(const AreaEntry& entry, const std::string& dataPath, support::WholeFileSet& pointers,
                 const Report& report, AreaFailure& failure) {
  const char kind = entry.location[0];
  std::string basePath = entry.location.substr(1);
  std::string stem = StemFor(entry, basePath);
  report.Progress("Working on area " + std::to_string(entry.number) + " " + platform::ConsoleText(entry.name));
  const std::string_view shown = ShownPath(entry, basePath);

  if (!entry.fits) {
    failure.why = std::string(shown) + ": path longer than " + std::to_string(kMaxLineLength) + " characters";
    return false;
  }
  // A Fido folder that could not be searched holds messages we cannot
  // see: its pointer would be 0.
  if (entry.searchError != platform::dos_error::kOk) {
    failure.why = common::FileFailureText(shown, entry.searchError);
    return false;
  }
  std::unique_ptr<msgbase::MessageBase> base = msgbase::NewMessageBase(kind);
  if (!base) {
    failure.why = common::FileFailureText(shown, platform::kHeapOverflow);
    return false;
  }
  base->SetBasePath(basePath);
  std::uint16_t status = base->OpenBase();
  if (status != 0) {
    failure.why = common::FileFailureText(shown, std::string_view(OpenFailureReason(kind, status)));
    return false;
  }
  // The lowest a real base answers is -1 (an empty JAM base numbered from
  // 0). Anything below is a number that went past 2,147,483,647 and wrapped:
  // a damaged base, whose pointer would send the next report back over
  // everything.
  std::int32_t highest = base->GetHighestNumber();
  if (highest < kEmptyFromZero) {
    base->CloseBase();
    failure.why = common::FileFailureText(shown, msgbase::status::kBaseDamaged);
    return false;
  }
  // Named as it is created, so that the one made by an earlier run is found at the first look.
  WritePointerFile(pointers, platform::CreatedName(Cut(dataPath + stem + ".NUM", kMaxPath)), highest);
  status = base->CloseBase();
  if (status != 0) {
    failure.atClose = true;
    failure.why = common::FileFailureText(shown, status);
    return false;
  }
  return true;
}

void TellAreaFailure(const AreaEntry& entry, const AreaFailure& failure, const Report& report) {
  report.Problem(failure.atClose ? "Error -- Could not Close messagebase." : "Error -- Could not open messagebase.");
  report.Problem("Area " + std::to_string(entry.number) + " " + platform::ConsoleText(entry.name) + ", " + failure.why);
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

int RunResetWith(const ResetOptions& options) {
  common::InstallErrorHandler();
  common::InitEnvironment();
  const Report report(options.quiet);

  if (!report.quiet()) {
    platform::ConsoleGoToColumnOne();
    PrintBanner();
    common::PrintEnvironmentLine("Running under MS Windows.");
  }

  const platform::DosError configError = OpenConfigForReading();
  if (configError != platform::dos_error::kOk) {
    report.Progress();
    report.Problem("TALLIMO.CFG Not found, exiting errorlevel 5");
    report.Problem(common::FileFailureText(config::kConfigFileName, configError));
    return kExitNoConfig;
  }
  config::ConfigRecord record;
  std::uint16_t readError =
      support::ReadFromFile(config::kConfigFileName, record.bytes.data(), config::kConfigRecordSize);
  if (readError == support::kReadFromFileMissing) readError = platform::dos_error::kFileNotFound;  // gone since
  if (readError != platform::dos_error::kOk) {
    report.Progress();
    report.Problem("Configuration Incorrect, exiting errorlevel 10");
    report.Problem(readError == platform::dos_error::kDiskRead
                       ? std::string(config::kConfigFileName) + ": shorter than one " +
                             std::to_string(config::kConfigRecordSize) + "-byte record"
                       : common::FileFailureText(config::kConfigFileName, readError));
    return kExitBadConfig;
  }

  report.Progress("     Resetting message pointers to high message number.");
  report.Progress();

  std::string areasPath = record.AreasPath();
  std::string listName = Cut(areasPath + std::string(kAreaListName), kMaxPath);
  platform::Handle listHandle = platform::kNoHandle;
  // Read only: the list is never written, and may well be read-only.
  const platform::DosError listError = platform::OpenFile(listName, platform::kOpenReadDenyNone, listHandle);
  if (listError != platform::dos_error::kOk) {
    report.Problem("Can't find " + areasPath + std::string(kAreaListName));
    report.Problem(common::FileFailureText(listName, listError));
    return kExitAreaFailure;
  }
  DosTextReader reader(listHandle);
  if (!CheckAreaListHeader(reader)) {
    report.Problem("Error -- Areas file incorrect");
    report.Problem(listName + ": its second line does not begin with ';'");
    return kExitAreaFailure;
  }
  for (int i = 0; i < 4; ++i) report.Progress();

  std::string hudsonPath = record.HudsonPath();
  std::string dataPath = record.DataPath();
  std::uint32_t count = 0;
  std::uint32_t failed = 0;
  support::WholeFileSet pointers;
  while (!reader.AtEnd()) {
    TextLine line = reader.ReadLine();
    AreaEntry entry;
    if (!ClassifyAreaLine(line, hudsonPath, count, entry)) continue;
    AreaFailure failure;
    if (!ProcessArea(entry, dataPath, pointers, report, failure)) {
      TellAreaFailure(entry, failure, report);
      ++failed;
    }
  }
  pointers.Commit();
  platform::CheckIo(reader.Close());

  report.Progress();
  report.Progress();
  if (failed != 0) {
    report.Problem("Not done: " + std::to_string(failed) + " of " + std::to_string(count) +
                   (count == 1 ? " area" : " areas") + " could not be reset.");
    return kExitAreaFailure;
  }
  report.Progress("Done.");
  return kExitDone;
}

int RunReset() { return RunResetWith(ResetOptions{}); }

}  // namespace reset
