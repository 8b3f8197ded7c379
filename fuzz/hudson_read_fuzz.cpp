// Feeds hostile bytes to the Hudson reader as a whole base: MSGINFO.BBS,
// MSGIDX.BBS, MSGTOIDX.BBS, MSGHDR.BBS and MSGTXT.BBS packed as
// fuzz_support.h lays out.
// Both boards are walked both ways, every message read to its end, and the
// receiver search and the board tables run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/hudson_files.h"
#include "msgbase/hudson/hudson_base.h"
#include "support/byte_layout.h"

namespace {

// Every walk must end within what the files allow: one message per index
// record each way, one line per byte of the text file, one search hit per
// name entry.
void ReadBoard(msgbase::HudsonBase& base, std::size_t records, std::size_t lineLimit) {
  fuzzing::ReadForward(base, 1, records, lineLimit);
  std::size_t seen = 0;
  base.GoToNumber(base.GetHighestNumber());
  for (base.GoPrevious(); base.OnMessage(); base.GoPrevious()) {
    if (++seen > records) fuzzing::Runaway("GoPrevious past the index");
    base.ReadHeader();
  }
  base.GoToNumber(70000);
  base.GetHighestLiveNumber();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzzing::Unpack(data, size, 5);
  static const std::string folder = fuzzing::ScratchFolder() + "/";
  for (int i = 0; i < 5; ++i)
    fuzzing::WriteWholeFile(folder + std::string(fuzzing::kHudsonFiles[i]), parts[i].data, parts[i].size);
  for (const char* board : {"001", "002"}) {
    msgbase::HudsonBase base;
    if (!base.Constructed()) return 0;
    base.SetBasePath(board + folder);
    if (base.OpenBase() != 0) return 0;
    const std::size_t records = parts[1].size / 3;
    ReadBoard(base, records, parts[4].size + 2);
    std::size_t found = 0;
    for (base.FirstAddressedTo("Sysop", "All"); base.AddressedToFound(); base.NextAddressedTo()) {
      if (++found > parts[2].size / 36) fuzzing::Runaway("NextAddressedTo past the name index");
      base.BeginText();
      base.NextLine(255);
    }
    // Taking the lock mends what a save cut short left.
    if (base.LockBase()) base.UnlockBase();
    msgbase::HudsonBase::BoardTable highs{};
    base.FindBoardHighs(highs);
    base.CountActive();
    base.CloseBase();
  }
  return 0;
}
