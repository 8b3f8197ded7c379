#include "tools/msgtool/area_files.h"

#include <algorithm>
#include <array>

#include "msgbase/hudson/hudson_base.h"
#include "msgbase/hudson/hudson_records.h"
#include "platform/dos_file.h"

namespace msgtool {

namespace {

constexpr std::size_t kBoardDigits = 3;

std::string HudsonFolder(const AreaSpec& spec) { return spec.basePath.substr(kBoardDigits); }

void AddFound(const std::string& pattern, std::vector<AreaFile>& files) {
  std::vector<platform::DirEntry> found;
  if (platform::FindFiles(pattern, 0, found) != 0) return;
  const std::string folder(platform::DirectoryPart(pattern));
  for (const platform::DirEntry& entry : found) files.push_back({folder + entry.name, entry.size});
}

constexpr std::array<std::string_view, 5> kHudsonMessageFiles{
    msgbase::hudson::kInfoName, msgbase::hudson::kIndexName, msgbase::hudson::kNameIndexName,
    msgbase::hudson::kHeaderName, msgbase::hudson::kTextName};

// The identities of the files that hold the base's messages (not its
// last-read file, which two bases may share), or of a Fido folder.
std::vector<platform::FileIdentity> MessageFileIdentities(const AreaSpec& spec) {
  std::vector<AreaFile> files;
  switch (spec.kind) {
    case 'J':
      for (const char* ext : {".JHR", ".JDT", ".JDX"}) AddFound(platform::CreatedName(spec.basePath + ext), files);
      break;
    case 'S':
      for (const char* ext : {".SQD", ".SQI"}) AddFound(platform::CreatedName(spec.basePath + ext), files);
      break;
    case 'H':
      for (std::string_view name : kHudsonMessageFiles) AddFound(HudsonFolder(spec) + std::string(name), files);
      break;
    case 'F': files.push_back({spec.basePath, 0}); break;
    default: break;
  }
  std::vector<platform::FileIdentity> identities;
  for (const AreaFile& file : files) {
    platform::FileIdentity identity;
    if (platform::GetFileIdentity(file.name, identity) == platform::dos_error::kOk) identities.push_back(identity);
  }
  return identities;
}

}  // namespace

bool SameBase(const AreaSpec& a, const AreaSpec& b) {
  if (a.kind != b.kind) return false;
  if (a.kind == 'H' && a.basePath.substr(0, kBoardDigits) != b.basePath.substr(0, kBoardDigits)) return false;
  const std::vector<platform::FileIdentity> ofA = MessageFileIdentities(a), ofB = MessageFileIdentities(b);
  for (const platform::FileIdentity& identity : ofA) {
    if (std::find(ofB.begin(), ofB.end(), identity) != ofB.end()) return true;
  }
  return false;
}

std::vector<AreaFile> BaseFiles(const AreaSpec& spec, std::int32_t& messageFiles) {
  std::vector<AreaFile> files;
  messageFiles = 0;
  switch (spec.kind) {
    case 'J':
      for (const char* ext : {".JHR", ".JDT", ".JDX", ".JLR"}) AddFound(platform::CreatedName(spec.basePath + ext), files);
      break;
    case 'S':
      for (const char* ext : {".SQD", ".SQI", ".SQL"}) AddFound(platform::CreatedName(spec.basePath + ext), files);
      break;
    case 'H':
      for (std::string_view name : kHudsonMessageFiles) AddFound(HudsonFolder(spec) + std::string(name), files);
      for (std::string_view name :
           {msgbase::hudson::kEchoListName, msgbase::hudson::kNetListName, msgbase::hudson::kLastReadName}) {
        AddFound(HudsonFolder(spec) + std::string(name), files);
      }
      break;
    case 'F': {
      std::vector<platform::DirEntry> found;
      if (platform::FindFiles(spec.basePath + "*.MSG", 0, found) == 0) {
        messageFiles = static_cast<std::int32_t>(found.size());
      }
      AddFound(spec.basePath + "LASTREAD", files);
      break;
    }
    default: break;
  }
  return files;
}

namespace {

bool AllEmpty(const std::vector<AreaFile>& files) {
  return std::all_of(files.begin(), files.end(), [](const AreaFile& file) { return file.size == 0; });
}

}  // namespace

bool HalfMade(const AreaSpec& spec) {
  if (spec.kind == 'F') return false;
  std::int32_t messageFiles = 0;
  const std::vector<AreaFile> files = BaseFiles(spec, messageFiles);
  return !files.empty() && AllEmpty(files);
}

bool HoldsNothing(const AreaSpec& spec) {
  std::int32_t messageFiles = 0;
  const std::vector<AreaFile> files = BaseFiles(spec, messageFiles);
  return spec.kind == 'F' ? messageFiles == 0 : AllEmpty(files);
}

bool HoldsHudsonBase(const std::string& folder) {
  const AreaSpec fido{'F', folder};
  std::int32_t messageFiles = 0;
  BaseFiles(fido, messageFiles);
  if (messageFiles != 0) return false;
  std::vector<AreaFile> files;
  for (std::string_view name : kHudsonMessageFiles) AddFound(folder + std::string(name), files);
  return !files.empty();
}

std::vector<std::pair<int, std::uint16_t>> HudsonBoardCounts(const AreaSpec& spec) {
  std::vector<std::pair<int, std::uint16_t>> counts;
  msgbase::HudsonBase base;
  if (!base.Constructed()) return counts;
  base.SetBasePath(spec.basePath);
  msgbase::HudsonBase::BoardTable table{};
  if (!base.ReadBoardCounts(table)) return counts;
  for (int board = 1; board <= msgbase::hudson::kBoards; ++board) {
    if (table[static_cast<std::size_t>(board - 1)] != 0) counts.emplace_back(board, table[static_cast<std::size_t>(board - 1)]);
  }
  return counts;
}

}  // namespace msgtool
