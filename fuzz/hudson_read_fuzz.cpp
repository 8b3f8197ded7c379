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
#include "msgbase/hudson/hudson_base.h"
#include "support/byte_layout.h"

namespace {

const char* const kFiles[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS"};

void ReadBoard(msgbase::HudsonBase& base) {
  int guard = 0;
  for (base.GoToNumber(1); base.OnMessage() && guard < 1000; base.GoNext(), ++guard) {
    base.ReadHeader();
    base.GetFromName();
    base.GetSubject();
    base.GetDateText();
    base.BeginText();
    for (int lines = 0; !base.TextEnded() && lines < 10000; ++lines) base.NextLine(79);
  }
  guard = 0;
  base.GoToNumber(base.GetHighestNumber());
  for (base.GoPrevious(); base.OnMessage() && guard < 1000; base.GoPrevious(), ++guard) base.ReadHeader();
  base.GoToNumber(70000);
  base.GetHighestLiveNumber();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzzing::Unpack(data, size, 5);
  static const std::string folder = fuzzing::ScratchFolder() + "/";
  for (int i = 0; i < 5; ++i) fuzzing::WriteWholeFile(folder + kFiles[i], parts[i].data, parts[i].size);
  for (const char* board : {"001", "002"}) {
    msgbase::HudsonBase base;
    if (!base.Constructed()) return 0;
    base.SetBasePath(board + folder);
    if (base.OpenBase() != 0) return 0;
    ReadBoard(base);
    int guard = 0;
    for (base.FirstAddressedTo("Sysop", "All"); base.AddressedToFound() && guard < 1000; base.NextAddressedTo(), ++guard) {
      base.BeginText();
      base.NextLine(255);
    }
    msgbase::HudsonBase::BoardTable highs{};
    base.FindBoardHighs(highs);
    base.CountActive();
    base.CloseBase();
  }
  return 0;
}

