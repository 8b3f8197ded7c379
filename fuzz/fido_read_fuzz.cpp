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
  msgbase::fido::ParseDateField(std::string(reinterpret_cast<const char*>(data), std::min<std::size_t>(size, 20)), date,
                                time);

  msgbase::FidoBase base;
  base.SetBasePath(folder);
  if (base.OpenBase() != 0) return 0;
  for (int pass = 0; pass < 2; ++pass) {
    base.GoToNumber(1);
    base.ReadHeader();
    if (base.GetFromName().size() > msgbase::fido::kNameLength ||
        base.GetToName().size() > msgbase::fido::kNameLength ||
        base.GetSubject().size() > msgbase::fido::kSubjectLength) {
      fuzzing::Runaway("a header text past its field");
    }
    if (base.GetTextLength() < 0 || static_cast<std::size_t>(base.GetTextLength()) > std::max<std::size_t>(size, 190)) {
      fuzzing::Runaway("a body end past the file");
    }
    base.GetDateText();
    base.GetTimeText();
    msgbase::NodeAddress address;
    base.GetFromAddress(address);
    base.GetToAddress(address);
    base.HasReceived();
    base.BeginText();
    for (std::size_t lines = 0; !base.TextEnded(); ++lines) {
      if (lines > size + 1) fuzzing::Runaway("a line read past the text");
      base.NextLine(pass == 0 ? 79 : 300);
    }
    base.MarkReceived(!base.HasReceived());
    base.UpdateHeader();
  }
  return 0;
}
