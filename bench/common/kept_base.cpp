/*
 * Builds a filled base once per kind and message count and hands later callers the same files,
 * which OpenKept opens through a fresh object.
 */
#include "bench/common/kept_base.h"

#include <map>
#include <utility>

#include "msgbase/new_message_base.h"

namespace bench {

const KeptBase& BaseOf(const KindRow& row, std::uint64_t messages) {
  static std::map<std::pair<char, std::uint64_t>, KeptBase> kept;
  KeptBase& entry = kept[{row.kind, messages}];
  // A set folder marks the entry as made. References to it stay good, since a std::map does not
  // move its entries when others are added.
  if (entry.folder) return entry;
  entry.folder = std::make_unique<ScratchFolder>(std::string(1, row.kind) + "kept");
  std::unique_ptr<msgbase::MessageBase> base = CreateOpenBase(row, entry.folder->path());
  base->LockBase();
  for (std::uint64_t i = 0; i < messages; ++i) SaveGenerated(*base, i);
  base->UnlockBase();
  entry.highest = base->GetHighestNumber();
  base->CloseBase();
  entry.path = row.basePath(entry.folder->path());
  return entry;
}

std::unique_ptr<msgbase::MessageBase> OpenKept(const KindRow& row, const std::string& path) {
  std::unique_ptr<msgbase::MessageBase> base = msgbase::NewMessageBase(row.kind);
  base->SetBasePath(path);
  if (base->OpenBase() != 0) return nullptr;
  return base;
}

}  // namespace bench
