// Feeds hostile bytes to the Squish reader as a whole base: ".SQD" and
// ".SQI" packed as fuzz_support.h lays out. Every message is read to its end, the message chain is
// walked frame by frame, the free chain is taken into the cache, and a save
// and a removal run over what the chains say.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "msgbase/squish/squish_base.h"
#include "support/byte_layout.h"

namespace {

// Every walk must end within what the files allow: one message per index
// record, one line per byte of the data file, one frame per frame header.
void ReadAll(msgbase::SquishBase& base, std::size_t records, std::size_t lineLimit) {
  fuzzing::ReadForward(base, 0, records, lineLimit);
  std::size_t seen = 0;
  for (base.FirstAddressedTo("Sysop", "All"); base.AddressedToFound(); base.NextAddressedTo()) {
    if (++seen > records) fuzzing::Runaway("NextAddressedTo past the index");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzzing::Unpack(data, size, 2);
  const std::size_t dataSize = parts[0].size;
  static const std::string stem = fuzzing::ScratchPath("FUZZ");
  fuzzing::WriteWholeFile(stem + ".SQD", parts[0].data, parts[0].size);
  fuzzing::WriteWholeFile(stem + ".SQI", parts[1].data, parts[1].size);

  // A save below adds one record; the index in memory never holds more
  // than the file did.
  const std::size_t records = parts[1].size / 12 + 1;
  const std::size_t lineLimit = dataSize + 2;
  msgbase::SquishBase base;
  base.SetBasePath(stem);
  if (base.OpenBase() != 0) return 0;
  ReadAll(base, records, lineLimit);
  msgbase::squish::FrameHeader frame;
  std::uint32_t at = base.GetFirstFrame();
  for (int steps = 0; at != 0 && steps < 1000 && base.ReadFrameHeader(at, frame) == 0; ++steps) at = frame.nextFrame;
  // Taking the lock mends what a save cut short left: a walk of the free
  // chain that must end too (the fuzzer's timeout tells a hang).
  if (base.LockBase()) {
    base.BuildFreeCache();
    base.UnlockBase();
  }
  // A save goes where the header says the frames end: only inside the
  // input, so that a hostile offset makes no file of gigabytes.
  if (dataSize >= 124 && support::GetU32(parts[0].data, 120) <= dataSize) {
    base.NewMessage();
    base.SetToName("Fuzz");
    base.PutString("text\r");
    base.SaveMessage();
    base.GoToNumber(0);
    base.ReadHeader();
    base.MarkReceived(true);
    base.UpdateHeader();
    base.RemoveMessage();
    ReadAll(base, records, lineLimit + 300);
  }
  base.CloseBase();
  return 0;
}
