/*
 * Runs a pack from its journal to the switch: Begin settles what an earlier pack left, the packer
 * of the format writes the new files through the same PackSwitch, and Commit puts them in place.
 * Arrival days are handed to the format in the same way, and RenumberedPointer moves old pointers
 * to the new numbers.
 */
#include "msgbase/base_pack.h"

#include "msgbase/base_pack_files.h"
#include "msgbase/status.h"

namespace msgbase {

std::uint16_t PackBase(char kind, const std::string& basePath, const PackOptions& options, PackResult& result) {
  result = PackResult{};
  PackSwitch files(kind, basePath);
  std::uint16_t status = files.Begin();
  if (status == kPackBaseInUse) {
    result.problem = files.Holder() + " is packing the base already";
    return status;
  }
  if (status != 0) {
    result.problem = "the journal of the pack could not be begun";
    return status;
  }
  switch (kind) {
    case 'J':
      status = PackJam(basePath, options, files, result);
      break;
    case 'S':
      status = PackSquish(basePath, options, files, result);
      break;
    case 'H':
      status = PackHudson(basePath, options, files, result);
      break;
    case 'F':
      status = PackFido(basePath, options, files, result);
      break;
    default:
      return platform::dos_error::kInvalidParameter;
  }
  if (status == kPackBaseInUse && result.problem.empty()) {
    result.problem = files.Holder() + " has the base open: it would go on using the old files";
  }
  // Leaving without Commit lets the destructor of `files` remove the new files and the journal, so
  // the old base stays.
  if (status != 0 || result.nothingToDo) return status;
  return files.Commit(result.problem);
}

std::uint16_t ArrivalDays(char kind, const std::string& basePath, std::map<std::int32_t, std::int32_t>& days) {
  days.clear();
  switch (kind) {
    case 'J':
      return JamArrivalDays(basePath, days);
    case 'S':
      return SquishArrivalDays(basePath, days);
    case 'F':
      return FidoArrivalDays(basePath, days);
    default:
      return 0;
  }
}

std::int32_t RenumberedPointer(const std::map<std::int32_t, std::int32_t>& numbers, std::int32_t old,
                               std::int32_t floor) {
  // With numbers 2->1, 5->2, 9->3 and old 7, upper_bound stops at 9 and the entry before it, 5,
  // gives 2. For old 1 it stops at the first entry, so floor is the answer.
  auto after = numbers.upper_bound(old);
  if (after == numbers.begin()) return floor;
  return std::prev(after)->second;
}

}  // namespace msgbase
