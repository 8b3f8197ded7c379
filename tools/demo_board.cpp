#include "tools/demo_board.h"

#include <string_view>

#include "common/day_number.h"
#include "config/config_record.h"
#include "platform/dos_file.h"
#include "platform/runtime_exit.h"

namespace tools {

namespace {

void WriteWholeFile(const std::string& name, std::string_view text) {
  platform::Handle handle = platform::kNoHandle;
  platform::CheckIo(platform::CreateFile(name, handle));
  std::uint32_t done = 0;
  platform::CheckIo(platform::WriteFile(handle, text.data(), static_cast<std::uint32_t>(text.size()), done));
  platform::CheckIo(platform::CloseFile(handle));
}

void MakeFolder(std::string_view name) {
  if (!platform::DirectoryExists(name)) platform::CheckIo(platform::MakeDirectory(name));
}

void WriteConfig(const std::string& folder) {
  config::ConfigRecord record;
  config::LoadDefaults(record, common::TodayDayNumber());
  config::StampVersion(record);
  record.SetText(config::cfg::kSysopName, config::cfg::kShortCapacity, "Demo Sysop");
  record.SetText(config::cfg::kBoardName, config::cfg::kShortCapacity, "Demo Board");
  record.SetText(config::cfg::kCityState, config::cfg::kShortCapacity, "Anytown, ST");
  record.SetText(config::cfg::kNetAddress, config::cfg::kShortCapacity, "1:2/3");
  config::UpdateIdentityCrc(record);
  config::WriteConfigFile(folder + "/TALLIMO.CFG", record);
}

}  // namespace

int LayOutDemoBoard(const std::string& folder) {
  MakeFolder(folder + "/c");
  MakeFolder("C:\\FD");
  MakeFolder("C:\\FD\\TALMDAT");
  MakeFolder("C:\\JAM");
  WriteConfig(folder);
  WriteWholeFile("C:\\FD\\AREAS.TLM",
                 "Demo board message areas\r\n"
                 "; location              tag\r\n");
  return 0;
}

}  // namespace tools
