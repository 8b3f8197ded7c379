// Changes a Squish base of hostile bytes: ".SQD", ".SQI" and ".SQL" packed
// as fuzz_support.h lays out. Under the caller's lock: a header update, a
// removal, two saves and a trim to the base's limit (a damaged header may
// keep any); then last-read records stored and loaded. A save that answers
// success must read back, and a word stored as the
// word loaded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "msgbase/squish/squish_base.h"
#include "support/byte_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzzing::Unpack(data, size, 3);
  static const std::string stem = fuzzing::ScratchPath("SCHANGE");
  const char* extensions[] = {".SQD", ".SQI", ".SQL"};
  for (int i = 0; i < 3; ++i) fuzzing::WriteWholeFile(stem + extensions[i], parts[i].data, parts[i].size);
  // A save goes where the header says the frames end: only inside the
  // input, so that a hostile offset makes no file of gigabytes.
  const std::size_t dataSize = parts[0].size;
  if (dataSize < 124 || support::GetU32(parts[0].data, 120) > dataSize) return 0;
  const std::size_t records = parts[1].size / 12 + 2;

  msgbase::SquishBase base;
  base.SetBasePath(stem);
  if (base.OpenBase() != 0) return 0;
  std::int32_t first = 0, second = 0;
  bool firstSaved = false, secondSaved = false;
  if (base.LockBase()) {
    base.GoToNumber(1);
    if (base.OnMessage()) {
      base.ReadHeader();
      base.MarkSent(true);
      base.UpdateHeader();
      base.GoNext();
      if (base.OnMessage()) {
        base.ReadHeader();
        base.RemoveMessage();
      }
    }
    firstSaved = fuzzing::SaveProbe(base, first) == 0;
    secondSaved = fuzzing::SaveProbe(base, second) == 0;
    base.TrimToLimit();
    base.UnlockBase();
  }
  // A trim may take the saves; what stays must read back.
  base.StoreLastRead(2, 7);
  const bool stored = base.LastStatus() == 0;
  base.LoadLastRead(70000);
  base.CloseBase();

  msgbase::SquishBase check;
  check.SetBasePath(stem);
  if (check.OpenBase() != 0) {
    if (firstSaved || secondSaved || stored) fuzzing::Runaway("a base changed does not open");
    return 0;
  }
  if (stored && check.LoadLastRead(2) != 7) fuzzing::Runaway("a last-read word stored does not load");
  const msgbase::SquishBase::Limits limits = check.GetLimits();
  const bool trimmed = limits.maxMessages != 0;
  if (secondSaved && !trimmed) fuzzing::CheckProbe(check, second);
  if (firstSaved && !trimmed) fuzzing::CheckProbe(check, first);
  fuzzing::ReadForward(check, 1, records, dataSize + 600);
  check.CloseBase();
  return 0;
}
