// The groups a server serves: one per area of the area list, named by the
// area's tag. Only these are ever opened; a name a client sends is looked
// up here and never taken as a path.
#pragma once

#include <string>
#include <vector>

namespace nntp {

struct Group {
  std::string name;  // the area's tag
  std::string area;  // the area as msgtool names it (jam:PATH, hudson:7:DIR/ ...)
};

// A group for each area of the area list in use (msgtool's --areas or
// TALLIMO_AREAS: an AREAS.TLM, a fidoconfig, crashmail prefs or an
// AREAS.BBS), named by its tag. Areas whose tag can name no group, a
// second area of a tag, and areas without a base msgtool opens are left
// out and told in `skipped`. False with the reason when the list cannot be
// read.
bool ListedGroups(std::vector<Group>& groups, std::vector<std::string>& skipped, std::string& problem);

// The group of that name, or nullptr.
const Group* FindGroup(const std::vector<Group>& groups, const std::string& name);

}  // namespace nntp
