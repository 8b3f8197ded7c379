// Feeds hostile bytes to the JAM reader as a whole base: ".JHR", ".JDX",
// ".JLR" and ".JDT" packed as fuzz_support.h lays out. Every message is read
// to its end, walked both ways, searched for and counted, and every walk
// must end within what the files' sizes allow.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "fuzz/fuzz_support.h"
#include "msgbase/new_message_base.h"

namespace {

// One reading of the text per message, at a width that changes from one
// message to the next; every fourth also skips control lines.
void ReadText(msgbase::MessageBase& jam, std::size_t lineLimit, std::size_t seen) {
  static constexpr int kWidths[] = {79, 1, 9, 255};
  const int width = kWidths[seen % 4];
  jam.BeginText();
  std::size_t lines = 0;
  while (!jam.TextEnded()) {
    if (seen % 4 == 3) {
      jam.NextPlainLine(width);
    } else {
      jam.NextLine(width);
    }
    if (++lines > lineLimit) fuzzing::Runaway("a line read past the text");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzzing::Unpack(data, size, 4);
  static const std::string base = fuzzing::ScratchPath("FUZZ");
  const char* extensions[] = {".JHR", ".JDX", ".JLR", ".JDT"};
  for (int i = 0; i < 4; ++i) fuzzing::WriteWholeFile(base + extensions[i], parts[i].data, parts[i].size);
  const std::size_t records = parts[1].size / 8;
  // Every line takes at least one byte of the text or of a subfield.
  const std::size_t lineLimit = parts[0].size + parts[3].size + 2;

  auto jam = msgbase::NewMessageBase('J');
  if (!jam) return 0;
  jam->SetBasePath(base);
  if (jam->OpenBase() != 0) return 0;
  std::size_t seen = 0;
  for (jam->GoToNumber(0); jam->OnMessage(); jam->GoNext()) {
    if (++seen > records) fuzzing::Runaway("GoNext past the index");
    jam->ReadHeader();
    jam->GetFromName();
    jam->GetToName();
    jam->GetSubject();
    jam->GetDateText();
    msgbase::NodeAddress address;
    jam->GetFromAddress(address);
    jam->GetToAddress(address);
    ReadText(*jam, lineLimit, seen);
  }
  seen = 0;
  for (jam->GoToNumber(jam->GetHighestNumber()); jam->OnMessage(); jam->GoPrevious()) {
    if (++seen > records) fuzzing::Runaway("GoPrevious past the index");
  }
  seen = 0;
  for (jam->FirstAddressedTo("Sysop", ""); jam->AddressedToFound(); jam->NextAddressedTo()) {
    if (++seen > records) fuzzing::Runaway("NextAddressedTo past the index");
  }
  jam->GetHighestLiveNumber();
  jam->CountActive();
  jam->GoToNumber(std::numeric_limits<std::int32_t>::max());
  jam->GoToNumber(std::numeric_limits<std::int32_t>::min());
  for (std::int32_t user : {0, 1, -1, 12345}) jam->LoadLastRead(user);
  jam->CloseBase();
  return 0;
}
