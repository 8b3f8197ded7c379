/*
 * Lists the files a pattern finds for a base's description, and gives MessageBase its plain
 * answers: an empty description and one reply slot, 0, that goes through GetFirstReply and
 * SetFirstReply. Other slots read as 0 and ignore writes.
 */
#include "msgbase/base_description.h"

#include "msgbase/message_base.h"
#include "platform/dos_file.h"

namespace msgbase {

// Appends to `files`; a failed search leaves the list as it was.
void AddFilesFound(const std::string& pattern, bool holdMessages, std::vector<BaseDescription::File>& files) {
  std::vector<platform::DirEntry> found;
  if (platform::FindFiles(pattern, 0, found) != platform::dos_error::kOk) return;
  const std::string folder(platform::DirectoryPart(pattern));
  for (const platform::DirEntry& entry : found) files.push_back({folder + entry.name, entry.size, holdMessages});
}

BaseDescription MessageBase::Describe() { return {}; }

std::size_t MessageBase::ReplySlots() const { return 1; }
std::int32_t MessageBase::GetReplyAt(std::size_t slot) { return slot == 0 ? GetFirstReply() : 0; }
void MessageBase::SetReplyAt(std::size_t slot, std::int32_t number) {
  if (slot == 0) SetFirstReply(number);
}

}  // namespace msgbase
