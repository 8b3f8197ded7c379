// Feeds hostile bytes to the Hudson reader as a whole base. Input: the
// lengths of MSGINFO.BBS, MSGIDX.BBS, MSGTOIDX.BBS and MSGHDR.BBS as 32-bit
// little-endian words, then the files' bytes (MSGTXT.BBS takes the rest).
// Both boards are walked both ways, every message read to its end, and the
// receiver search and the board tables run.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz_files.h"
#include "msgbase/hudson/hudson_base.h"
#include "support/byte_layout.h"

namespace {

const char* const kFiles[] = {"MSGINFO.BBS", "MSGIDX.BBS", "MSGTOIDX.BBS", "MSGHDR.BBS", "MSGTXT.BBS"};

std::string FuzzFolder() { return fuzzing::ScratchFolder("hudson-fuzz-").string() + "/"; }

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
  if (size < 16) return 0;
  std::size_t rest = size - 16;
  const std::uint8_t* part = data + 16;
  const std::string folder = FuzzFolder();
  for (int i = 0; i < 5; ++i) {
    const std::size_t length = i < 4 ? std::min<std::size_t>(support::GetU32(data, 4 * static_cast<std::size_t>(i)), rest) : rest;
    fuzzing::WriteAll(folder + kFiles[i], part, length);
    part += length;
    rest -= length;
  }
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

// The four lengths in front; mutations leave them alone.
extern const std::size_t kFuzzFraming;
const std::size_t kFuzzFraming = 16;

// For the replay: a base our own code writes, two boards, a long body and
// a removed message, packed. The name on the command line names nothing.
std::vector<std::vector<std::uint8_t>> FuzzSeeds(const std::string&) {
  const std::string folder = FuzzFolder() + "seed/";
  std::filesystem::create_directories(folder);
  for (const char* board : {"001", "002"}) {
    msgbase::HudsonBase base;
    base.SetBasePath(board + folder);
    if (base.OpenBase() != 0) continue;
    for (int i = 0; i < 6; ++i) {
      base.NewMessage();
      base.SetFromName("Writer");
      base.SetToName(i % 2 ? "Sysop" : "All");
      base.SetSubject("Message " + std::to_string(i));
      base.SetMailKind(static_cast<std::uint8_t>(i % 3));
      base.SetToAddress({1, 2, 3, static_cast<std::uint16_t>(i)});
      base.PutLine("A line of text that is long enough to wrap somewhere along the way here.");
      base.PutString(std::string(static_cast<std::size_t>(i) * 200, static_cast<char>('a' + i)));
      base.SaveMessage();
    }
    base.GoToNumber(3);
    base.ReadHeader();
    base.RemoveMessage();
    base.CloseBase();
  }
  std::vector<std::uint8_t> packed(16);
  for (int i = 0; i < 5; ++i) {
    std::vector<std::uint8_t> file = fuzzing::ReadAll(folder + kFiles[i]);
    if (i < 4) support::PutU32(packed.data(), 4 * static_cast<std::size_t>(i), static_cast<std::uint32_t>(file.size()));
    packed.insert(packed.end(), file.begin(), file.end());
  }
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  return {packed};
}
