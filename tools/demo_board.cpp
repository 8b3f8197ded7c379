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

constexpr std::string_view kAreaList = "C:\\FD\\AREAS.TLM";
constexpr std::string_view kNetmailBase = "C:\\JAM\\NETMAIL";
constexpr std::string_view kLocalBase = "C:\\JAM\\LOCAL";
constexpr std::string_view kFidoFolder = "C:\\FD\\MAIL\\";
constexpr std::string_view kHudsonFolder = "C:\\RA\\MSGBASE\\";  // the configuration's default
constexpr std::string_view kEchoBase = "C:\\SQUISH\\ECHO";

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

struct DemoMessage {
  const char* from;
  const char* to;
  const char* subject;
  const char* text;
};

// A base saved through the library, as a BBS would have written it: JAM
// with its base name, Hudson with its board in front of the folder. A base
// another board of the same Hudson folder made already is only opened.
std::uint16_t WriteDemoBase(char kind, const std::string& path, bool create, const DemoMessage* messages,
                            std::size_t count, std::string& step) {
  step = (create ? "creating the base " : "opening the base ") + path;
  auto base = msgbase::NewMessageBase(kind);
  if (!base) return platform::dos_error::kNotEnoughMemory;
  base->SetBasePath(path);
  if (create) {
    if (std::uint16_t status = base->CreateBase(0, 0); status != 0) return status;
  }
  step = "opening the base " + path;
  if (std::uint16_t status = base->OpenBase(); status != 0) return status;
  for (std::size_t i = 0; i < count; ++i) {
    step = "saving message " + std::to_string(i + 1) + " in " + path;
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
  step = "closing the base " + path;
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
const DemoMessage kFidoMail[] = {
    {"Demo Sysop", "All", "Fido area", "A message directory, one file a message."},
    {"A User", "Demo Sysop", "Question", "Where are the files?"},
    {"Demo Sysop", "A User", "Re: Question", "In C:\\FD\\MAIL."},
    {"Another User", "All", "Hi", "Hello everybody."},
};
const DemoMessage kGeneral[] = {
    {"Demo Sysop", "All", "Rules", "Be kind to each other."},
    {"A User", "Demo Sysop", "Thanks", "Thanks for the board."},
    {"Demo Sysop", "A User", "Re: Thanks", "You are welcome."},
};
const DemoMessage kChat[] = {
    {"Another User", "All", "Hi", "Anybody here?"},
    {"A User", "Another User", "Re: Hi", "Yes, me."},
};
const DemoMessage kEcho[] = {
    {"Far Away", "All", "Echo test", "Testing the echo."},
    {"Demo Sysop", "Far Away", "Re: Echo test", "Heard you."},
    {"Another User", "All", "Squish", "Stored in a Squish base."},
};

}  // namespace

int LayOutDemoBoard(const std::string& folder, std::string& step) {
  step = "finding folder " + folder;
  if (!platform::DirectoryExists(folder)) return platform::dos_error::kPathNotFound;
  const std::string config = folder + "/TALLIMO.CFG";
  // Saving the messages again over a re-created base header would leave
  // counters that disagree with the index: a second run changes nothing.
  for (const std::string& name : {config, std::string(kAreaList), std::string(kNetmailBase) + ".JHR",
                                   std::string(kLocalBase) + ".JHR", std::string(kEchoBase) + ".SQD",
                                   std::string(kFidoFolder) + "1.MSG", std::string(kHudsonFolder) + "MSGINFO.BBS"}) {
    step = folder + " already holds a board (" + name + "); lay the demo out in an empty folder";
    if (config::FileExists(name)) return kBoardAlreadyLaidOut;
  }
  for (const std::string& name : {folder + "/c", std::string("C:\\FD"), std::string("C:\\FD\\TALMDAT"),
                                   std::string("C:\\JAM"), std::string("C:\\SQUISH"), std::string(kFidoFolder)}) {
    step = "making folder " + name;
    if (!platform::DirectoryExists(name)) {
      if (platform::DosError error = platform::MakeDirectory(name); error != 0) return error;
    }
  }
  step = "writing " + config;
  WriteConfig(config);
  constexpr std::string_view kAreas =
      "Demo board message areas\r\n"
      "; location              tag\r\n"
      "!C:\\JAM\\NETMAIL          NETMAIL\r\n"
      "!C:\\JAM\\LOCAL            LOCAL\r\n"
      "$C:\\SQUISH\\ECHO          ECHO\r\n"
      "001                     GENERAL\r\n"
      "002                     CHAT\r\n"
      "C:\\FD\\MAIL\\             FIDOMAIL\r\n";
  step = "writing " + std::string(kAreaList);
  support::WriteWholeFile(kAreaList, kAreas.data(), static_cast<std::uint32_t>(kAreas.size()));
  const std::string hudson(kHudsonFolder);
  const struct {
    char kind;
    std::string path;
    bool create;
    const DemoMessage* messages;
    std::size_t count;
  } bases[] = {
      {'J', std::string(kNetmailBase), true, kNetmail, std::size(kNetmail)},
      {'J', std::string(kLocalBase), true, kLocal, std::size(kLocal)},
      {'S', std::string(kEchoBase), true, kEcho, std::size(kEcho)},
      {'H', "001" + hudson, true, kGeneral, std::size(kGeneral)},
      {'H', "002" + hudson, false, kChat, std::size(kChat)},
      {'F', std::string(kFidoFolder), true, kFidoMail, std::size(kFidoMail)},
  };
  for (const auto& base : bases) {
    if (std::uint16_t status = WriteDemoBase(base.kind, base.path, base.create, base.messages, base.count, step);
        status != 0) {
      return status;
    }
  }
  return 0;
}

}  // namespace tools
