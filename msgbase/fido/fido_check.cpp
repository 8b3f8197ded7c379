// The check of a Fido folder from its listing: a message file is a number
// of 1 to 65,535 with the extension MSG, one name per number, holding at
// least its 190-byte header and the NUL that ends its text. The folder
// keeps no counter, index or lock: nothing else can disagree.
#include <map>

#include "msgbase/base_check_parts.h"
#include "msgbase/fido/fido_records.h"
#include "platform/dos_file.h"

namespace msgbase::check {

CheckResult CheckFido(const std::string& basePath) {
  namespace de = platform::dos_error;
  CheckResult r;
  std::string folder = basePath;
  if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += '/';
  if (std::string host; platform::ResolveName(folder, host) == de::kOk) {
    folder = host;
    if (folder.back() != '/') folder += '/';
  }
  std::vector<platform::DirEntry> entries;
  const std::uint16_t status =
      platform::FindFiles(folder + "*.MSG", platform::kAttrReadOnly | platform::kAttrArchive, entries);
  if (status != de::kOk && status != de::kNoMoreFiles) {
    r.status = status;
    r.failedFile = folder;
    return r;
  }
  std::map<std::int32_t, std::string> names;
  for (const platform::DirEntry& entry : entries) {
    const std::int32_t number = fido::NumberOfName(entry.name);
    if (number == 0) continue;  // not a message file (README.MSG): readers pass it
    const std::string name = folder + entry.name;
    if (const auto [first, fresh] = names.emplace(number, entry.name); !fresh) {
      Add(r, Damage::kTwice, name, -1,
          "a second file for message " + std::to_string(number) + " (" + first->second + ")", false);
      continue;
    }
    if (entry.size < static_cast<std::int64_t>(fido::kHeaderSize)) {
      Add(r, Damage::kRecord, name, entry.size,
          "shorter than a message header (" + std::to_string(entry.size) + " bytes)", false);
    } else if (entry.size == static_cast<std::int64_t>(fido::kHeaderSize)) {
      Add(r, Damage::kNoText, name, entry.size, "a header without a text, not even its ending NUL", false);
    }
  }
  return r;
}

}  // namespace msgbase::check
