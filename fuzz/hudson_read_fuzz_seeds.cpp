// Seeds of the Hudson reader: a base our own back-end writes, two boards, a
// long body and a removed message, packed as the target reads it.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/hudson_files.h"
#include "msgbase/hudson/hudson_base.h"

namespace {

void MakeSeeds(const std::string& seeds) {
  const std::string folder = fuzzing::ScratchFolder() + "/";
  for (const char* board : {"001", "002"}) {
    msgbase::HudsonBase base;
    // The board number stands in front of the folder path. Both boards go into the same folder and
    // thus the same files, which is why packing waits until the loop is done.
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
      // The body grows with the message: none for i = 0, 1000 times 'f' for i = 5.
      base.PutString(std::string(static_cast<std::size_t>(i) * 200, static_cast<char>('a' + i)));
      base.SaveMessage();
    }
    // The removal acts on the current message, so the position is set and the header read first.
    base.GoToNumber(3);
    base.ReadHeader();
    base.RemoveMessage();
    base.CloseBase();
  }
  std::vector<fuzzing::Bytes> files;
  // The order of kHudsonFiles is the order in which the target unpacks, so index and text land in
  // their own files.
  for (std::string_view name : fuzzing::kHudsonFiles) files.push_back(fuzzing::ReadWholeFile(folder + std::string(name)));
  fuzzing::WriteSeed(seeds, "two_boards", fuzzing::Pack(files));
}

}  // namespace

int main(int argc, char** argv) { return fuzzing::SeedMain(argc, argv, MakeSeeds); }
