// What a base tells of itself beyond its operations, read-only: the files
// it keeps and the counters only its format has. A program shows these
// without knowing the format's files or records.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace msgbase {

struct BaseDescription {
  struct File {
    std::string name;
    std::int64_t size = 0;
    bool holdsMessages = false;  // not a last-read or list file, which bases may share
  };
  std::vector<File> files;         // those there, in the format's order
  std::int32_t messageFiles = -1;  // message files counted, not listed (Fido); -1 elsewhere
  // What the base keeps (Squish): at most this many messages, 0 for no
  // limit, and the first messages a trim spares.
  std::optional<std::uint32_t> maxMessages, keepFirst;
  // Hudson: the active count of every board that has messages.
  std::vector<std::pair<int, std::uint16_t>> boardCounts;
  // The longest base path the back-end keeps whole (a longer one is cut and
  // names another base); a path from the root, without its extension, where
  // pathFromRoot (Squish). A base without a path yet tells only these.
  std::size_t longestPath = 0;
  bool pathFromRoot = false;
};

// Adds the files `pattern` finds, with their sizes, as the folder holds them.
void AddFilesFound(const std::string& pattern, bool holdMessages, std::vector<BaseDescription::File>& files);

}  // namespace msgbase
