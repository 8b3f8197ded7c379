#include "tools/demo_board.h"

#include <iterator>
#include <string_view>

#include "common/day_number.h"
#include "config/config_record.h"
#include "msgbase/new_message_base.h"
#include "platform/dos_file.h"
#include "platform/runtime_exit.h"
#include "support/whole_file.h"

namespace tools {

namespace {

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

struct DemoMessage {
  const char* from;
  const char* to;
  const char* subject;
  const char* text;
};

// A JAM base saved through the library, as a BBS would have written it.
std::uint16_t WriteJamBase(const std::string& path, const DemoMessage* messages, std::size_t count) {
  auto base = msgbase::NewMessageBase('J');
  if (!base) return platform::dos_error::kNotEnoughMemory;
  base->SetBasePath(path);
  if (std::uint16_t status = base->CreateBase(0, 0); status != 0) return status;
  if (std::uint16_t status = base->OpenBase(); status != 0) return status;
  for (std::size_t i = 0; i < count; ++i) {
    base->NewMessage();
    base->SetFromName(messages[i].from);
    base->SetToName(messages[i].to);
    base->SetSubject(messages[i].subject);
    base->SetFromAddress({1, 2, 3, 0});
    base->SetToAddress({1, 2, 4, 0});
    base->SetDateText("12-22-26");
    base->SetTimeText("09:30");
    base->MarkLocal(true);
    base->PutLine(messages[i].text);
    if (std::uint16_t status = base->SaveMessage(); status != 0) {
      base->CloseBase();
      return status;
    }
  }
  return base->CloseBase();
}

const DemoMessage kNetmail[] = {
    {"Demo Sysop", "Remote Sysop", "Hello", "Greetings from the demo board."},
    {"Remote Sysop", "Demo Sysop", "Re: Hello", "Greetings received."},
    {"Demo Sysop", "Coordinator", "Node list", "Please list us."},
};
const DemoMessage kLocal[] = {
    {"Demo Sysop", "All", "Welcome", "Welcome to the demo board."},
    {"A User", "All", "First post", "Nice place."},
};

}  // namespace

int LayOutDemoBoard(const std::string& folder) {
  MakeFolder(folder + "/c");
  MakeFolder("C:\\FD");
  MakeFolder("C:\\FD\\TALMDAT");
  MakeFolder("C:\\JAM");
  WriteConfig(folder);
  constexpr std::string_view kAreas =
      "Demo board message areas\r\n"
      "; location              tag\r\n"
      "!C:\\JAM\\NETMAIL          NETMAIL\r\n"
      "!C:\\JAM\\LOCAL            LOCAL\r\n";
  support::WriteWholeFile("C:\\FD\\AREAS.TLM", kAreas.data(), static_cast<std::uint32_t>(kAreas.size()));
  if (std::uint16_t status = WriteJamBase("C:\\JAM\\NETMAIL", kNetmail, std::size(kNetmail)); status != 0) {
    return status;
  }
  return WriteJamBase("C:\\JAM\\LOCAL", kLocal, std::size(kLocal));
}

}  // namespace tools
