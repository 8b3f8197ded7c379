/*
 * Answers questions about a base from the list of files its back-end describes, without opening
 * the base. Described makes a back-end and gives it the path; the tests then look at file sizes,
 * at the count of Fido message files, or at file identities from the platform. Nothing is kept
 * between calls, so an answer holds only for the moment it was asked.
 */
#include "tools/msgtool/area_files.h"

#include <algorithm>

#include "msgbase/new_message_base.h"
#include "platform/dos_file.h"

namespace msgtool {

namespace {

// Hudson paths begin with this many board digits, as in "001" before the folder.
constexpr std::size_t kBoardDigits = 3;

// What the back-end of the area tells of its files; nothing for a kind
// not built.
msgbase::BaseDescription Described(const AreaSpec& spec) {
  std::unique_ptr<msgbase::MessageBase> base = msgbase::NewMessageBase(spec.kind);
  if (!base) return {};
  base->SetBasePath(spec.basePath);
  return base->Describe();
}

// The identities of the files that hold the base's messages (not its
// last-read file, which two bases may share), or of a Fido folder.
std::vector<platform::FileIdentity> MessageFileIdentities(const AreaSpec& spec) {
  std::vector<std::string> names;
  if (spec.kind == 'F') {
    names.push_back(spec.basePath);
  } else {
    for (const AreaFile& file : Described(spec).files) {
      if (file.holdsMessages) names.push_back(file.name);
    }
  }
  std::vector<platform::FileIdentity> identities;
  for (const std::string& name : names) {
    platform::FileIdentity identity;
    // Files without an identity are left out, so a missing base gives an empty list and matches
    // nothing.
    if (platform::GetFileIdentity(name, identity) == platform::dos_error::kOk) identities.push_back(identity);
  }
  return identities;
}

bool AllEmpty(const std::vector<AreaFile>& files) {
  // True for an empty list too: HoldsNothing relies on that, and HalfMade has to rule it out.
  return std::all_of(files.begin(), files.end(), [](const AreaFile& file) { return file.size == 0; });
}

}  // namespace

bool SameBase(const AreaSpec& a, const AreaSpec& b) {
  if (a.kind != b.kind) return false;
  // Boards of one Hudson base share their files, so the identities alone would make boards 001 and
  // 002 one area.
  if (a.kind == 'H' && a.basePath.substr(0, kBoardDigits) != b.basePath.substr(0, kBoardDigits)) return false;
  const std::vector<platform::FileIdentity> ofA = MessageFileIdentities(a), ofB = MessageFileIdentities(b);
  for (const platform::FileIdentity& identity : ofA) {
    if (std::find(ofB.begin(), ofB.end(), identity) != ofB.end()) return true;
  }
  return false;
}

std::vector<AreaFile> BaseFiles(const AreaSpec& spec, std::int32_t& messageFiles) {
  msgbase::BaseDescription description = Described(spec);
  messageFiles = std::max(description.messageFiles, 0);
  return std::move(description.files);
}

bool HalfMade(const AreaSpec& spec) {
  if (spec.kind == 'F') return false;
  std::int32_t messageFiles = 0;
  const std::vector<AreaFile> files = BaseFiles(spec, messageFiles);
  return !files.empty() && AllEmpty(files);
}

bool HoldsNothing(const AreaSpec& spec) {
  std::int32_t messageFiles = 0;
  const std::vector<AreaFile> files = BaseFiles(spec, messageFiles);
  return spec.kind == 'F' ? messageFiles == 0 : AllEmpty(files);
}

bool HoldsHudsonBase(const std::string& folder) {
  std::int32_t messageFiles = 0;
  BaseFiles({'F', folder}, messageFiles);
  if (messageFiles != 0) return false;
  // The digits only complete the path; the question is about the folder.
  const std::vector<AreaFile> files = BaseFiles({'H', "001" + folder}, messageFiles);
  return std::any_of(files.begin(), files.end(), [](const AreaFile& file) { return file.holdsMessages; });
}

}  // namespace msgtool
