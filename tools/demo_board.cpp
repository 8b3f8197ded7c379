/*
 * Lays out a demo board in an existing folder: it looks for files of an earlier board, makes the
 * folders, then writes the configuration and the area list. The step text is set before each
 * action, so it already names the right one when a call returns an error or ends the program.
 * Nothing is written until all the checks have passed.
 */
#include "tools/demo_board.h"

#include <string_view>

#include "common/day_number.h"
#include "config/config_record.h"
#include "platform/dos_file.h"
#include "platform/runtime_exit.h"
#include "support/whole_file.h"

namespace tools {

namespace {

constexpr std::string_view kAreaList = "C:\\FD\\AREAS.TLM";
constexpr std::string_view kNetmailBase = "C:\\JAM\\NETMAIL";
constexpr std::string_view kLocalBase = "C:\\JAM\\LOCAL";
constexpr std::string_view kFidoFolder = "C:\\FD\\MAIL\\";
constexpr std::string_view kHudsonFolder = "C:\\RA\\MSGBASE\\";  // the configuration's default
constexpr std::string_view kEchoBase = "C:\\SQUISH\\ECHO";

// The defaults are loaded first and the demo's own texts put over them. The identity CRC is
// updated after the last SetText, so that it is taken from the record as it will be written.
void WriteConfig(const std::string& name) {
  config::ConfigRecord record;
  config::LoadDefaults(record, common::TodayDayNumber());
  config::StampVersion(record);
  record.SetText(config::cfg::kSysopName, config::cfg::kShortCapacity, "Demo Sysop");
  record.SetText(config::cfg::kBoardName, config::cfg::kShortCapacity, "Demo Board");
  record.SetText(config::cfg::kCityState, config::cfg::kShortCapacity, "Anytown, ST");
  record.SetText(config::cfg::kNetAddress, config::cfg::kShortCapacity, "1:2/3");
  config::UpdateIdentityCrc(record);
  config::WriteConfigFile(name, record);
}

}  // namespace

int LayOutDemoBoard(const std::string& folder, std::string& step) {
  step = "finding folder " + folder;
  if (!platform::DirectoryExists(folder)) return platform::dos_error::kPathNotFound;
  const std::string config = folder + "/TALLIMO.CFG";
  // A board laid out already keeps its configuration and its bases.
  for (const std::string& name : {config, std::string(kAreaList), std::string(kNetmailBase) + ".JHR",
                                  std::string(kLocalBase) + ".JHR", std::string(kEchoBase) + ".SQD",
                                  std::string(kFidoFolder) + "1.MSG", std::string(kHudsonFolder) + "MSGINFO.BBS"}) {
    // Set before the test, so the refusal is complete when the function returns; if the file is
    // absent, the next step replaces the text.
    step = folder + " already holds a board (" + name + "); lay the demo out in an empty folder";
    if (config::FileExists(name)) return kBoardAlreadyLaidOut;
  }
  // Parents stand before their children, as C:\FD before C:\FD\TALMDAT and C:\RA before the Hudson
  // folder.
  for (const std::string& name :
       {folder + "/c", std::string("C:\\FD"), std::string("C:\\FD\\TALMDAT"), std::string("C:\\JAM"),
        std::string("C:\\SQUISH"), std::string("C:\\RA"), std::string(kHudsonFolder)}) {
    step = "making folder " + name;
    // A folder already there is accepted, so a run that stopped while making folders can be
    // repeated.
    if (!platform::DirectoryExists(name)) {
      if (platform::DosError error = platform::MakeDirectory(name); error != 0) return error;
    }
  }
  step = "writing " + config;
  WriteConfig(config);
  // The first line is the title and ; starts a comment. The first word tells the format: ! for
  // JAM, $ for Squish, a number for a Hudson board, a plain folder for FIDOMAIL. The paths repeat
  // the constants above, so change both together.
  constexpr std::string_view kAreas = "Demo board message areas\r\n"
                                      "; location              tag\r\n"
                                      "!C:\\JAM\\NETMAIL          NETMAIL\r\n"
                                      "!C:\\JAM\\LOCAL            LOCAL\r\n"
                                      "$C:\\SQUISH\\ECHO          ECHO\r\n"
                                      "001                     GENERAL\r\n"
                                      "002                     CHAT\r\n"
                                      "C:\\FD\\MAIL\\             FIDOMAIL\r\n";
  step = "writing " + std::string(kAreaList);
  support::WriteWholeFile(kAreaList, kAreas.data(), static_cast<std::uint32_t>(kAreas.size()));
  return 0;
}

}  // namespace tools
