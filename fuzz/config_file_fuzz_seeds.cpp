// Seeds of the TALLIMO.CFG reader: records as the editor writes them, with
// defaults, with long texts, with extreme report days, and a short file.
#include <cstring>
#include <limits>
#include <string>

#include "config/config_record.h"
#include "fuzz/fuzz_support.h"

namespace {

fuzzing::Bytes RecordBytes(const config::ConfigRecord& record) { return {record.bytes.begin(), record.bytes.end()}; }

// One record is carried from seed to seed, so each inherits the edits before it: "last_day" still
// holds the long texts, and only its report day differs from "long_texts".
void MakeSeeds(const std::string& folder) {
  using namespace config;
  ConfigRecord record;
  StampVersion(record);
  LoadDefaults(record, 733000);
  UpdateIdentityCrc(record);
  fuzzing::WriteSeed(folder, "defaults", RecordBytes(record));
  record.SetText(cfg::kSysopName, cfg::kShortCapacity, std::string(40, 'S'));
  record.SetText(cfg::kDataPath, cfg::kPathCapacity, std::string(100, 'D'));
  record.SetInt32(cfg::kReportStartDay, std::numeric_limits<std::int32_t>::min());
  UpdateIdentityCrc(record);
  fuzzing::WriteSeed(folder, "long_texts", RecordBytes(record));
  record.SetInt32(cfg::kReportStartDay, std::numeric_limits<std::int32_t>::max());
  fuzzing::WriteSeed(folder, "last_day", RecordBytes(record));
  // A prefix of the "last_day" record, cut at byte 300.
  fuzzing::Bytes shortFile = RecordBytes(record);
  shortFile.resize(300);
  fuzzing::WriteSeed(folder, "short", shortFile);
  // Starts from a fresh record, with neither version stamp nor defaults. The resize keeps the
  // record's own bytes and puts 0xFF only in those it adds, up to 700 in all.
  fuzzing::Bytes longer = RecordBytes(ConfigRecord{});
  longer.resize(700, 0xFF);
  fuzzing::WriteSeed(folder, "longer", longer);
}

}  // namespace

int main(int argc, char** argv) { return fuzzing::SeedMain(argc, argv, MakeSeeds); }
