// Feeds hostile bytes to the Fido reader as one message file: the 190-byte
// header with its three date forms, the control lines and the body. The
// message is read whole, its header patched and read again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "msgbase/fido/fido_base.h"
#include "msgbase/fido/fido_records.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::string folder = fuzzing::ScratchFolder() + "/";
  fuzzing::WriteWholeFile(folder + "1.MSG", data, size);
  std::string date, time;
  msgbase::fido::ParseDateField(std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 20)), date, time);

  msgbase::FidoBase base;
  base.SetBasePath(folder);
  if (base.OpenBase() != 0) return 0;
  for (int pass = 0; pass < 2; ++pass) {
    base.GoToNumber(1);
    base.ReadHeader();
    base.GetFromName();
    base.GetToName();
    base.GetSubject();
    base.GetDateText();
    base.GetTimeText();
    msgbase::NodeAddress address;
    base.GetFromAddress(address);
    base.GetToAddress(address);
    base.HasReceived();
    base.BeginText();
    for (int lines = 0; !base.TextEnded() && lines < 100000; ++lines) base.NextLine(pass == 0 ? 79 : 300);
    base.MarkReceived(!base.HasReceived());
    base.UpdateHeader();
  }
  return 0;
}
