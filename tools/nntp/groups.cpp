#include "tools/nntp/groups.h"

#include "platform/dos_file.h"
#include "reset/area_list.h"
#include "tools/nntp/command.h"

namespace nntp {

namespace {

// The area text msgtool takes for an entry's location (kind letter, path).
std::string AreaText(const std::string& word1, const std::string& location, const std::string& hudsonFolder) {
  switch (location[0]) {
    case 'J':
      return "jam:" + location.substr(1);
    case 'S':
      return "squish:" + location.substr(1);
    case 'F':
      return "fido:" + location.substr(1);
    case 'H':
      return "hudson:" + word1 + ":" + hudsonFolder;
    default:
      return {};
  }
}

}  // namespace

bool ReadAreaList(const std::string& path, const std::string& hudsonFolder, std::vector<Group>& groups,
                  std::vector<std::string>& skipped, std::string& problem) {
  groups.clear();
  platform::Handle handle = platform::kNoHandle;
  const platform::DosError opened = platform::OpenFile(path, platform::kOpenReadDenyNone, handle);
  if (opened != platform::dos_error::kOk) {
    problem = "the area list " + path + " cannot be read (DOS error " + std::to_string(opened) + ")";
    return false;
  }
  reset::DosTextReader reader(handle);
  if (!reset::CheckAreaListHeader(reader)) {
    problem = path + ": its second line does not begin with ';'";
    return false;
  }
  std::uint32_t count = 0;
  std::string folder = hudsonFolder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  while (!reader.AtEnd()) {
    const reset::TextLine line = reader.ReadLine();
    reset::AreaEntry entry;
    const std::string word1 = reset::AreaWord(line.text, 1);
    if (!reset::ClassifyAreaLine(line, folder, count, entry)) {
      // A Fido folder without messages yet is a group without articles.
      if (word1.empty() || reset::AreaLocation(word1, folder) != "XXX") continue;
      entry = reset::AreaEntry{reset::AreaWord(line.text, 2), 0, "F" + word1, !line.cutInWord};
    }
    const std::string area = AreaText(word1, entry.location, folder);
    if (!entry.fits || area.empty() || !IsGroupName(entry.name) || FindGroup(groups, entry.name) != nullptr) {
      skipped.push_back(line.text);
      continue;
    }
    groups.push_back({entry.name, area});
  }
  reader.Close();
  return true;
}

const Group* FindGroup(const std::vector<Group>& groups, const std::string& name) {
  for (const Group& group : groups) {
    if (group.name == name) return &group;
  }
  return nullptr;
}

}  // namespace nntp
