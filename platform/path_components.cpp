#include "platform/path_components.h"

#include "platform/name_resolution.h"

namespace platform {

bool IsDriveName(std::string_view name) {
  const bool letter = name.size() >= 2 && ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z'));
  return letter && name[1] == ':';
}

std::vector<std::string_view> SplitPath(std::string_view name) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size(); ++i) {
    if (i < name.size() && !detail::IsSeparator(name[i])) continue;
    if (i > start) parts.push_back(name.substr(start, i - start));
    start = i + 1;
  }
  return parts;
}

std::vector<std::string> PathComponents(std::string_view name) {
  std::vector<std::string> parts;
  for (const std::string_view part : SplitPath(name)) {
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (part != ".") {
      parts.emplace_back(part);
    }
  }
  return parts;
}

}  // namespace platform
