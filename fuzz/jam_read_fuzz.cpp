// Feeds hostile bytes to the JAM reader as a whole base. Input: the length
// of ".JHR" and of ".JDX" as 32-bit little-endian words, then the three
// files' bytes (".JDT" takes the rest). Every message is read to its end.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_parts.h"
#include "msgbase/new_message_base.h"
#include "support/byte_layout.h"

std::vector<std::string> FuzzBaseParts() { return {".jhr", ".jdx", ".jdt"}; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 8) return 0;
  std::size_t rest = size - 8;
  std::size_t headerSize = std::min<std::size_t>(support::GetU32(data, 0), rest);
  std::size_t indexSize = std::min<std::size_t>(support::GetU32(data, 4), rest - headerSize);
  const std::uint8_t* header = data + 8;
  const std::uint8_t* index = header + headerSize;
  const std::uint8_t* text = index + indexSize;
  const std::string base = FuzzBasePath("jam");
  WriteFuzzPart(base + ".JHR", header, headerSize);
  WriteFuzzPart(base + ".JDX", index, indexSize);
  WriteFuzzPart(base + ".JDT", text, rest - headerSize - indexSize);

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
