// A name taken apart into its components, without a look at the disk.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

// "X:..." with an ASCII letter X: a DOS name of a drive.
bool IsDriveName(std::string_view name);

// The components of a name as written, '\' and '/' both separating; runs
// of separators make no empty component, "." and ".." stay.
std::vector<std::string_view> SplitPath(std::string_view name);

// The components of a name, '\' and '/' both separating: "." goes, ".."
// takes the component before it away (never the root's).
std::vector<std::string> PathComponents(std::string_view name);

}  // namespace platform
