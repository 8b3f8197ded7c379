// Changes a Hudson base of hostile bytes (packed as hudson_read_fuzz reads
// them) in board 1, from where msgtool starts (message 1): a header update
// of the first message, removal of the next, a save, and a save under the
// caller's lock. A save that answers success must read back (found by its
// number: a damaged index may hold higher ones), and every later walk of
// both boards ends within what the files allow.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "fuzz/hudson_files.h"
#include "msgbase/hudson/hudson_base.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzzing::Unpack(data, size, 5);
  static const std::string folder = fuzzing::ScratchPath("HCHANGE") + "/";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  for (int i = 0; i < 5; ++i)
    fuzzing::WriteWholeFile(folder + std::string(fuzzing::kHudsonFiles[i]), parts[i].data, parts[i].size);
  // Two saves below add two index records.
  const std::size_t records = parts[1].size / 3 + 2;
  const std::size_t lineLimit = parts[4].size + 600;

  msgbase::HudsonBase base;
  if (!base.Constructed()) return 0;
  base.SetBasePath("001" + folder);
  if (base.OpenBase() != 0) return 0;
  base.GoToNumber(1);
  if (base.OnMessage()) {
    base.ReadHeader();
    base.MarkReceived(true);
    base.SetSubject("patched");
    base.UpdateHeader();
    base.GoNext();
    if (base.OnMessage()) {
      base.ReadHeader();
      base.RemoveMessage();
    }
  }
  std::int32_t first = 0, second = 0;
  const bool firstSaved = fuzzing::SaveProbe(base, first) == 0;
  bool secondSaved = false;
  if (base.LockBase()) {
    secondSaved = fuzzing::SaveProbe(base, second) == 0;
    base.UnlockBase();
  }
  base.StoreLastRead(3, first);
  base.CloseBase();

  msgbase::HudsonBase check;
  check.SetBasePath("001" + folder);
  if (check.OpenBase() != 0) {
    if (firstSaved || secondSaved) fuzzing::Runaway("a base saved into does not open");
    return 0;
  }
  if (firstSaved) fuzzing::CheckProbe(check, first);
  if (secondSaved) fuzzing::CheckProbe(check, second);
  fuzzing::ReadForward(check, 1, records, lineLimit);
  check.CountActive();
  check.CloseBase();
  msgbase::HudsonBase other;
  other.SetBasePath("002" + folder);
  if (other.OpenBase() == 0) {
    fuzzing::ReadForward(other, 1, records, lineLimit);
    other.CloseBase();
  }
  return 0;
}
