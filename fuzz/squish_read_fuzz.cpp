// Feeds hostile bytes to the Squish reader as a whole base. Input: the
// length of ".SQD" as a 32-bit little-endian word, then its bytes, then
// ".SQI" (the rest). Every message is read to its end, the message chain is
// walked frame by frame, the free chain is taken into the cache, and a save
// and a removal run over what the chains say.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "msgbase/squish/squish_base.h"
#include "support/byte_layout.h"

namespace {

void ReadAll(msgbase::SquishBase& base) {
  int guard = 0;
  for (base.GoToNumber(0); base.OnMessage() && guard < 1000; base.GoNext(), ++guard) {
    base.ReadHeader();
    base.GetFromName();
    base.GetSubject();
    base.GetDateText();
    base.BeginText();
    for (int lines = 0; !base.TextEnded() && lines < 10000; ++lines) base.NextLine(79);
  }
}

}  // namespace

// The replay's seed: the base named, packed; mutations leave the length alone.
extern const std::size_t kFuzzFraming;
const std::size_t kFuzzFraming = 4;
std::vector<std::vector<std::uint8_t>> FuzzSeeds(const std::string& base) {
  std::vector<std::uint8_t> frames = fuzzing::ReadAll(base + ".sqd"), index = fuzzing::ReadAll(base + ".sqi");
  if (frames.empty()) return {};
  std::vector<std::uint8_t> packed(4);
  support::PutU32(packed.data(), 0, static_cast<std::uint32_t>(frames.size()));
  packed.insert(packed.end(), frames.begin(), frames.end());
  packed.insert(packed.end(), index.begin(), index.end());
  return {packed};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::size_t rest = size - 4;
  const std::size_t dataSize = std::min<std::size_t>(support::GetU32(data, 0), rest);
  const std::string stem = (fuzzing::ScratchFolder("squish-fuzz-") / "FUZZ").string();
  fuzzing::WriteAll(stem + ".SQD", data + 4, dataSize);
  fuzzing::WriteAll(stem + ".SQI", data + 4 + dataSize, rest - dataSize);

  msgbase::SquishBase base;
  base.SetBasePath(stem);
  if (base.OpenBase() != 0) return 0;
  ReadAll(base);
  msgbase::squish::FrameHeader frame;
  std::uint32_t at = base.GetFirstFrame();
  for (int steps = 0; at != 0 && steps < 1000 && base.ReadFrameHeader(at, frame) == 0; ++steps) at = frame.nextFrame;
  if (base.LockBase()) {
    base.BuildFreeCache();
    base.UnlockBase();
  }
  // A save goes where the header says the frames end: only inside the
  // input, so that a hostile offset makes no file of gigabytes.
  if (dataSize >= 124 && support::GetU32(data + 4, 120) <= dataSize) {
    base.NewMessage();
    base.SetToName("Fuzz");
    base.PutString("text\r");
    base.SaveMessage();
    base.GoToNumber(0);
    base.ReadHeader();
    base.MarkReceived(true);
    base.UpdateHeader();
    base.RemoveMessage();
    ReadAll(base);
  }
  base.CloseBase();
  return 0;
}
