// Control lines, a long body, a removed message leaving a free frame, and
// last-read records: what our own writer leaves in a base.
#include "fuzz/squish_seeds.h"

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/squish/squish_base.h"

namespace fuzzing {

namespace {

const std::string kForeign = std::string(TALLIMO_FIXTURES_DIR) + "/smapi/squish";

Bytes Packed(const std::string& stem, bool lastRead) {
  std::vector<Bytes> files{ReadWholeFile(stem + ".sqd"), ReadWholeFile(stem + ".sqi")};
  if (lastRead) files.push_back(ReadWholeFile(stem + ".sql"));
  return Pack(files);
}

// `name` in lower case, so that the files' extensions are too.
std::string OwnBase(const std::string& name, std::uint16_t maxMessages) {
  const std::string stem = ScratchPath(name);
  msgbase::SquishBase base;
  base.SetBasePath(stem);
  base.CreateBase(maxMessages, 0);
  if (base.OpenBase() != 0) return stem;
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
  base.StoreLastRead(0, 3);
  base.StoreLastRead(4, 1);
  base.CloseBase();
  return stem;
}

}  // namespace

void MakeSquishSeeds(const std::string& seeds) {
  WriteSeed(seeds, "own", Packed(OwnBase("own", 0), false));
  WriteSeed(seeds, "foreign", Packed(kForeign, false));
}

void MakeSquishChangeSeeds(const std::string& seeds) {
  WriteSeed(seeds, "own", Packed(OwnBase("own", 0), true));
  WriteSeed(seeds, "kept_to_four", Packed(OwnBase("limit", 4), true));
  WriteSeed(seeds, "foreign", Packed(kForeign, true));
}

}  // namespace fuzzing
