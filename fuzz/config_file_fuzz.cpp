// Feeds hostile bytes to the reader of TALLIMO.CFG: every field as the two
// programs use it (texts, the report day as a date, the identity checksum),
// and a record written back reads back the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "common/day_number.h"
#include "config/config_record.h"
#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string name = fuzzing::ScratchPath("TALLIMO.CFG");
  fuzzing::WriteWholeFile(name, data, size);
  config::ConfigRecord record;
  platform::DosError error = 0;
  if (config::ReadConfigFile(name, record, error) != config::ConfigRead::kOk) return 0;
  using namespace config::cfg;
  for (std::size_t offset : {kVersionText, kVersionLabel, kSysopName, kBoardName, kNetAddress, kCityState}) {
    if (record.Text(offset, kShortCapacity).size() > kShortCapacity) fuzzing::Runaway("a text past its field");
  }
  for (std::size_t offset : {kHudsonPath, kDataPath, kAreasPath, kAreaReportDir, kSummaryDir}) {
    if (record.Text(offset, kPathCapacity).size() > kPathCapacity) fuzzing::Runaway("a path past its field");
  }
  std::uint16_t year = 0, month = 0, day = 0, weekday = 0;
  common::DayNumberToDate(record.ReportStartDay(), year, month, day, weekday);
  common::FormatDayNumber(record.ReportStartDay());
  common::DayNumberToDate(record.Int32(kVersionDay), year, month, day, weekday);
  config::UpdateIdentityCrc(record);
  config::WriteConfigFile(name, record);
  config::ConfigRecord again;
  if (config::ReadConfigFile(name, again, error) != config::ConfigRead::kOk || again.bytes != record.bytes) {
    fuzzing::Runaway("a record written did not read back");
  }
  return 0;
}
