#include "msgbase/base_description.h"

#include "msgbase/message_base.h"
#include "platform/dos_file.h"

namespace msgbase {

void AddFilesFound(const std::string& pattern, bool holdMessages, std::vector<BaseDescription::File>& files) {
  std::vector<platform::DirEntry> found;
  if (platform::FindFiles(pattern, 0, found) != platform::dos_error::kOk) return;
  const std::string folder(platform::DirectoryPart(pattern));
  for (const platform::DirEntry& entry : found) files.push_back({folder + entry.name, entry.size, holdMessages});
}

BaseDescription MessageBase::Describe() { return {}; }

}  // namespace msgbase
