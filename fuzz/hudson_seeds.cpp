// No other software's Hudson base is among the fixtures: the seeds are what
// our own back-end writes.
#include "fuzz/hudson_seeds.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/hudson_files.h"
#include "msgbase/hudson/hudson_base.h"

namespace fuzzing {

void MakeHudsonSeeds(const std::string& seeds) {
  const std::string folder = ScratchPath("HUDSON") + "/";
  std::filesystem::create_directories(folder);
  // Both boards are written into the same folder, the second pass adding to the files of the
  // first; the board number goes ahead of the path.
  for (const char* board : {"001", "002"}) {
    msgbase::HudsonBase base;
    base.SetBasePath(board + folder);
    if (base.OpenBase() != 0) continue;
    for (int i = 0; i < 6; ++i) {
      base.NewMessage();
      base.SetFromName("Writer");
      // Alternates the receiver, so a search for either name has hits and misses.
      base.SetToName(i % 2 ? "Sysop" : "All");
      base.SetSubject("Message " + std::to_string(i));
      base.SetMailKind(static_cast<std::uint8_t>(i % 3));
      base.SetToAddress({1, 2, 3, static_cast<std::uint16_t>(i)});
      base.PutLine("A line of text that is long enough to wrap somewhere along the way here.");
      // Grows from nothing to 1000 equal letters without a break at i = 5, which gives texts of
      // different lengths and a long run with no blank to wrap at.
      base.PutString(std::string(static_cast<std::size_t>(i) * 200, static_cast<char>('a' + i)));
      base.SaveMessage();
    }
    base.GoToNumber(3);
    base.ReadHeader();
    base.RemoveMessage();
    base.CloseBase();
  }
  std::vector<Bytes> files;
  // Read after both bases are closed, and in the order in which the targets unpack them.
  for (std::string_view name : kHudsonFiles) files.push_back(ReadWholeFile(folder + std::string(name)));
  WriteSeed(seeds, "two_boards", Pack(files));
}

}  // namespace fuzzing
