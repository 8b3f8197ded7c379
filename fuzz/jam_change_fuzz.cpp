// Changes a JAM base of hostile bytes (packed as jam_read_fuzz reads them):
// a header update, a removal, a save and a last-read record. A change that
// answers success must read back: the saved message is the highest one and
// says what was saved.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"
#include "msgbase/new_message_base.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzzing::Unpack(data, size, 4);
  static const std::string base = fuzzing::ScratchPath("CHANGE");
  const char* extensions[] = {".JHR", ".JDX", ".JLR", ".JDT"};
  for (int i = 0; i < 4; ++i) fuzzing::WriteWholeFile(base + extensions[i], parts[i].data, parts[i].size);

  auto jam = msgbase::NewMessageBase('J');
  if (!jam) return 0;
  jam->SetBasePath(base);
  if (jam->OpenBase() != 0) return 0;
  jam->GoToNumber(0);
  if (jam->OnMessage()) {
    jam->ReadHeader();
    jam->MarkSent(true);
    jam->UpdateHeader();
    jam->GoNext();
    if (jam->OnMessage()) {
      jam->ReadHeader();
      jam->RemoveMessage();
    }
  }
  jam->NewMessage();
  jam->SetToName("Sysop");
  jam->SetSubject("fuzz save");
  jam->PutString("saved text\r");
  const std::uint16_t saved = jam->SaveMessage();
  jam->StoreLastRead(3, 4);
  jam->CloseBase();
  if (saved != 0) return 0;

  auto check = msgbase::NewMessageBase('J');
  check->SetBasePath(base);
  if (check->OpenBase() != 0) fuzzing::Runaway("a base saved into does not open");
  check->GoToNumber(check->GetHighestNumber());
  if (!check->OnMessage()) fuzzing::Runaway("the saved message is not the highest");
  check->ReadHeader();
  if (check->LastStatus() != 0 || check->GetSubject() != "fuzz save")
    fuzzing::Runaway("the saved message reads back otherwise");
  check->CloseBase();
  return 0;
}
