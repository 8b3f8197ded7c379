// Feeds hostile bytes to the reset tool's run over its area list: a drive
// table (TALLIMO_DRIVES) and AREAS.TLM, packed as fuzz_support.h lays out.
// The table is parsed as given; then each of its folders is taken inside
// the scratch folder, where drive C holds a base of each format, and every
// area of the list whose base is on a drive is opened, its highest number
// read and closed, as the tool does. A base named by a host path is never
// opened: it would be outside the scratch folder.
#include <stdlib.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "msgbase/new_message_base.h"
#include "platform/dos_file.h"
#include "platform/name_resolution.h"
#include "reset/area_list.h"
#include "reset/reset_driver.h"

namespace {

namespace fs = std::filesystem;

constexpr int kMostOpens = 12;

// The table with every folder moved under `root`; an entry that could climb
// out of it is left out.
std::string Confined(std::string_view table, const std::string& root) {
  std::string confined;
  while (!table.empty()) {
    const std::size_t comma = table.find(',');
    std::string entry(table.substr(0, comma));
    table = comma == std::string_view::npos ? std::string_view() : table.substr(comma + 1);
    if (entry.find("..") != std::string::npos || entry.find('\0') != std::string::npos) continue;
    const std::size_t equals = entry.find('=');
    if (equals != std::string::npos) entry.insert(equals + 1, root + "/");
    confined += entry + ",";
  }
  return confined;
}

// A base path on a drive ("X:..."; Hudson: three digits of the board first).
bool OnDrive(const std::string& location) {
  std::size_t at = 1;
  if (location[0] == 'H') {
    for (; at < 4; ++at) {
      if (at >= location.size() || !std::isdigit(static_cast<unsigned char>(location[at]))) return false;
    }
  }
  return location.size() > at + 1 && std::isalpha(static_cast<unsigned char>(location[at])) && location[at + 1] == ':';
}

// Drive C's bases, made once by our own back-ends and copied for every input.
const std::string& Template() {
  static const std::string folder = [] {
    const std::string root = fuzzing::ScratchPath("TEMPLATE");
    fs::create_directories(root + "/JAM");
    fs::create_directories(root + "/SQUISH");
    fs::create_directories(root + "/HUDSON");
    fs::create_directories(root + "/MSG/NET");
    const struct {
      char kind;
      std::string path;
    } bases[] = {{'J', root + "/JAM/General"},
                 {'S', root + "/SQUISH/NETMAIL"},
                 {'H', "001" + root + "/HUDSON/"},
                 {'H', "012" + root + "/HUDSON/"},
                 {'F', root + "/MSG/NET/"}};
    for (const auto& [kind, path] : bases) {
      auto base = msgbase::NewMessageBase(kind);
      base->SetBasePath(path);
      base->CreateBase(0, 0);
      if (base->OpenBase() != 0) continue;
      for (int i = 0; i < 3; ++i) {
        base->NewMessage();
        base->SetToName("Sysop");
        base->SetSubject("Message " + std::to_string(i));
        base->PutString("text\r");
        base->SaveMessage();
      }
      base->CloseBase();
    }
    return root;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzzing::Unpack(data, size, 2);
  const std::string table(reinterpret_cast<const char*>(parts[0].data), parts[0].size);
  if (table.find('\0') != std::string::npos) return 0;
  setenv("TALLIMO_DRIVES", table.c_str(), 1);
  platform::detail::DriveTableProblems();

  static const std::string drives = fuzzing::ScratchPath("DRIVES");
  std::error_code ignored;
  fs::remove_all(drives, ignored);
  fs::create_directories(drives);
  fs::copy(Template(), drives + "/c", fs::copy_options::recursive, ignored);
  setenv("TALLIMO_DRIVES", Confined(table, drives).c_str(), 1);

  const std::string name = drives + "/AREAS.TLM";
  fuzzing::WriteWholeFile(name, parts[1].data, parts[1].size);
  platform::Handle handle = platform::kNoHandle;
  if (platform::OpenFile(name, platform::kOpenReadDenyNone, handle) != 0) return 0;
  reset::DosTextReader reader(handle);
  if (!reset::CheckAreaListHeader(reader)) {
    reader.Close();
    return 0;
  }
  std::uint32_t count = 0;
  std::size_t lines = 0;
  int opens = 0;
  while (!reader.AtEnd()) {
    if (++lines > parts[1].size + 1) fuzzing::Runaway("more lines than bytes");
    reset::AreaEntry entry;
    if (!reset::ClassifyAreaLine(reader.ReadLine(), "C:\\HUDSON\\", count, entry)) continue;
    if (!entry.fits || entry.searchError != 0 || !OnDrive(entry.location) || ++opens > kMostOpens) continue;
    const std::string basePath = entry.location.substr(1);
    reset::PointerStem(basePath);
    std::string host;
    platform::ResolveName(basePath, host);
    auto base = msgbase::NewMessageBase(entry.location[0]);
    if (!base) continue;
    base->SetBasePath(basePath);
    if (base->OpenBase() != 0) continue;
    base->GetHighestNumber();
    base->CloseBase();
  }
  reader.Close();
  return 0;
}
