// Feeds hostile bytes to the Fido reader as one message file: the 190-byte
// header with its three date forms, the control lines and the body. The
// message is read whole, its header patched and read again.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_files.h"
#include "msgbase/fido/fido_base.h"
#include "msgbase/fido/fido_records.h"

// The replay's seeds: every message file of the folder named.
extern const std::size_t kFuzzFraming;
const std::size_t kFuzzFraming = 0;
std::vector<std::vector<std::uint8_t>> FuzzSeeds(const std::string& folder) {
  std::vector<std::filesystem::path> names;
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(folder, error)) names.push_back(entry.path());
  std::sort(names.begin(), names.end());
  std::vector<std::vector<std::uint8_t>> seeds;
  for (const auto& name : names) seeds.push_back(fuzzing::ReadAll(name));
  return seeds;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string folder = fuzzing::ScratchFolder("fido-fuzz-").string() + "/";
  fuzzing::WriteAll(folder + "1.MSG", data, size);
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
