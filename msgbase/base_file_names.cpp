/*
 * Finds the files of one base whatever the case they have on disk. Open tries the spelling
 * remembered for the extension first, then the name Created builds, and remembers a differing one.
 * SetBase clears that memory, since it belongs to the old base.
 */
#include "msgbase/base_file_names.h"

#include <algorithm>

namespace msgbase {

namespace de = platform::dos_error;

void BaseFileNames::SetBase(std::string_view base) {
  base_.assign(base);
  found_.clear();
}

std::string BaseFileNames::Created(std::string_view extension) const {
  std::string name = base_;
  name += extension;
  return platform::CreatedName(name);
}

std::uint16_t BaseFileNames::Open(support::BaseFile& file, std::string_view extension, std::uint8_t mode,
                                  support::Retry retry) {
  const auto known =
      std::find_if(found_.begin(), found_.end(), [&](const auto& entry) { return entry.first == extension; });
  if (known != found_.end()) {
    const std::uint16_t status = support::OpenShared(file, known->second, mode, retry);
    if (status != de::kFileNotFound && status != de::kPathNotFound) return status;
    found_.erase(known);  // renamed or removed since: looked for again
  }
  const std::string name = Created(extension);
  const std::uint16_t status = support::OpenShared(file, name, mode, retry);
  std::string host;
  // Only a successful open under a differing name is remembered; a file found as created needs no
  // entry, and Created builds its name anew.
  if (status == de::kOk && platform::FoundElsewhere(name, host)) found_.emplace_back(extension, std::move(host));
  return status;
}

}  // namespace msgbase
