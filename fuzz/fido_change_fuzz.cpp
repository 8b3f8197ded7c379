// Changes a Fido folder of hostile files: two message files and "LastRead",
// packed as fuzz_support.h lays them out. The first message is patched, the
// second removed, a message saved and a last-read word stored. A change
// that answers success must read back: the saved message is the highest one
// and says what was saved, the word stored is the word loaded, and the
// removed file is gone.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "msgbase/fido/fido_base.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto parts = fuzzing::Unpack(data, size, 3);
  static const std::string folder = fuzzing::ScratchPath("CHANGE") + "/";
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
  std::filesystem::create_directories(folder);
  fuzzing::WriteWholeFile(folder + "1.MSG", parts[0].data, parts[0].size);
  fuzzing::WriteWholeFile(folder + "2.MSG", parts[1].data, parts[1].size);
  fuzzing::WriteWholeFile(folder + "LastRead", parts[2].data, parts[2].size);

  msgbase::FidoBase base;
  if (!base.Constructed()) return 0;
  base.SetBasePath(folder);
  if (base.OpenBase() != 0) return 0;
  base.GoToNumber(1);
  base.ReadHeader();
  base.MarkSent(true);
  base.SetSubject("patched");
  base.UpdateHeader();
  base.GoToNumber(2);
  base.ReadHeader();
  base.RemoveMessage();
  if (base.LastStatus() == 0 && std::filesystem::exists(folder + "2.MSG"))
    fuzzing::Runaway("a removed message is there");
  base.NewMessage();
  base.SetToName("Sysop");
  base.SetSubject("fuzz save");
  base.PutString("saved text\r");
  const std::uint16_t saved = base.SaveMessage();
  base.StoreLastRead(3, 4);
  const bool stored = base.LastStatus() == 0;
  base.CloseBase();

  msgbase::FidoBase check;
  check.SetBasePath(folder);
  if (check.OpenBase() != 0) fuzzing::Runaway("a folder changed does not open");
  if (stored && check.LoadLastRead(3) != 4) fuzzing::Runaway("a last-read word stored does not load");
  if (saved != 0) return 0;
  check.GoToNumber(check.GetHighestNumber());
  if (!check.OnMessage()) fuzzing::Runaway("the saved message is not the highest");
  check.ReadHeader();
  if (check.LastStatus() != 0 || check.GetSubject() != "fuzz save")
    fuzzing::Runaway("the saved message reads back otherwise");
  check.BeginText();
  if (check.NextLine(79) != "saved text") fuzzing::Runaway("the saved text reads back otherwise");
  return 0;
}
