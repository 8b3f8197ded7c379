/*
 * Builds the list of groups from the area list and looks names up in it.
 */
#include "tools/nntp/groups.h"

#include "tools/msgtool/area_resolution.h"
#include "tools/nntp/command.h"

namespace nntp {

// `groups` starts afresh, while `skipped` is only added to. The first area of a tag wins, since
// each is checked against those already taken.
bool ListedGroups(std::vector<Group>& groups, std::vector<std::string>& skipped, std::string& problem) {
  groups.clear();
  std::vector<msgtool::NamedArea> areas;
  if (!msgtool::ListedAreas(areas, problem)) return false;
  for (const msgtool::NamedArea& area : areas) {
    if (!area.problem.empty()) {
      skipped.push_back(area.problem);
    } else if (!IsGroupName(area.tag)) {
      skipped.push_back("'" + area.tag + "' (" + area.text + "): not a group name");
    } else if (FindGroup(groups, area.tag) != nullptr) {
      skipped.push_back("'" + area.tag + "' (" + area.text + "): a second area of that tag");
    } else {
      groups.push_back({area.tag, area.text});
    }
  }
  return true;
}

// The name must match exactly, case included. The pointer leads into the vector and holds only
// until that changes.
const Group* FindGroup(const std::vector<Group>& groups, const std::string& name) {
  for (const Group& group : groups) {
    if (group.name == name) return &group;
  }
  return nullptr;
}

}  // namespace nntp
