// Feeds hostile bytes to the JAM reader as a whole base. Input: the length
// of ".JHR" and of ".JDX" as 32-bit little-endian words, then the three
// files' bytes (".JDT" takes the rest). Every message is read to its end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "msgbase/new_message_base.h"
#include "support/byte_layout.h"

namespace {

std::string BasePath() { return (fuzzing::ScratchFolder("jam-fuzz-") / "FUZZ").string(); }

}  // namespace

// The replay's seeds: the JAM base named (path without extension) packed into one input.
extern const std::size_t kFuzzFraming;
const std::size_t kFuzzFraming = 8;
std::vector<std::vector<std::uint8_t>> FuzzSeeds(const std::string& base) {
  std::vector<std::uint8_t> header = fuzzing::ReadAll(base + ".jhr"),
                            index = fuzzing::ReadAll(base + ".jdx"), text = fuzzing::ReadAll(base + ".jdt");
  if (header.empty()) return {};
  std::vector<std::uint8_t> packed(8);
  support::PutU32(packed.data(), 0, static_cast<std::uint32_t>(header.size()));
  support::PutU32(packed.data(), 4, static_cast<std::uint32_t>(index.size()));
  packed.insert(packed.end(), header.begin(), header.end());
  packed.insert(packed.end(), index.begin(), index.end());
  packed.insert(packed.end(), text.begin(), text.end());
  return {packed};
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::size_t rest = size - 8;
  std::size_t headerSize = std::min<std::size_t>(support::GetU32(data, 0), rest);
  std::size_t indexSize = std::min<std::size_t>(support::GetU32(data, 4), rest - headerSize);
  const std::uint8_t* header = data + 8;
  const std::uint8_t* index = header + headerSize;
  const std::uint8_t* text = index + indexSize;
  const std::string base = BasePath();
  fuzzing::WriteAll(base + ".JHR", header, headerSize);
  fuzzing::WriteAll(base + ".JDX", index, indexSize);
  fuzzing::WriteAll(base + ".JDT", text, rest - headerSize - indexSize);

  auto jam = msgbase::NewMessageBase('J');
  if (!jam) return 0;
  jam->SetBasePath(base);
  if (jam->OpenBase() != 0) return 0;
  int guard = 0;
  for (jam->GoToNumber(0); jam->OnMessage() && guard < 1000; jam->GoNext(), ++guard) {
    jam->ReadHeader();
    jam->GetFromName();
    jam->GetSubject();
    jam->BeginText();
    for (int lines = 0; !jam->TextEnded() && lines < 10000; ++lines) jam->NextLine(79);
  }
  jam->CloseBase();
  return 0;
}
