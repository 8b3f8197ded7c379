// Seeds of the Squish reader: a base our own back-end writes (control
// lines, a long body, a removed message leaving a free frame) and the base
// of other software among the fixtures, packed as the target reads them.
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "msgbase/squish/squish_base.h"

namespace {

fuzzing::Bytes Packed(const std::string& stem, const char* data, const char* index) {
  return fuzzing::Pack({fuzzing::ReadWholeFile(stem + data), fuzzing::ReadWholeFile(stem + index)});
}

void MakeSeeds(const std::string& seeds) {
  const std::string stem = fuzzing::ScratchPath("OWN");
  msgbase::SquishBase base;
  base.SetBasePath(stem);
  base.CreateBase(0, 0);
  if (base.OpenBase() == 0) {
    for (int i = 0; i < 5; ++i) {
      base.NewMessage();
      base.SetFromName("Writer");
      base.SetToName(i % 2 ? "Sysop" : "All");
      base.SetSubject("Message " + std::to_string(i));
      base.PutKludge("\x01MSGID: 2:250/1 " + std::to_string(i));
      base.PutString(std::string(static_cast<std::size_t>(i) * 700 + 10, static_cast<char>('a' + i)) + "\r");
      base.SaveMessage();
    }
    base.GoToNumber(2);
    base.ReadHeader();
    base.RemoveMessage();
    base.CloseBase();
  }
  fuzzing::WriteSeed(seeds, "own", Packed(stem, ".sqd", ".sqi"));
  fuzzing::WriteSeed(seeds, "foreign", Packed(std::string(TALLIMO_FIXTURES_DIR) + "/smapi/squish", ".sqd", ".sqi"));
}

}  // namespace

int main(int argc, char** argv) { return fuzzing::SeedMain(argc, argv, MakeSeeds); }
