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

// (tag, area) pairs of an AREAS.TLM: word 1 the base (!PATH JAM, $PATH
// Squish, a board number in the Hudson folder `hudsonFolder`, else a Fido
// folder), word 2 the tag. Lines without a tag that can name a group are
// left out and told in `skipped`. False with the reason when the list
// cannot be read.
bool ReadAreaList(const std::string& path, const std::string& hudsonFolder, std::vector<Group>& groups,
                  std::vector<std::string>& skipped, std::string& problem);

// The group of that name, or nullptr.
const Group* FindGroup(const std::vector<Group>& groups, const std::string& name);

}  // namespace nntp
