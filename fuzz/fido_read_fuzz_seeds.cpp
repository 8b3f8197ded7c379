// Seeds of the message-file reader: every message file of the foreign
// folders among the fixtures, and net mail our own back-end writes.
#include <filesystem>
#include <string>

#include "fuzz/fuzz_support.h"
#include "msgbase/fido/fido_base.h"

namespace {

void MakeSeeds(const std::string& seeds) {
  const std::string fixtures = TALLIMO_FIXTURES_DIR;
  for (const char* folder : {"/crashmail/testmsg", "/smapi/sdm"}) {
    for (const auto& entry : std::filesystem::directory_iterator(fixtures + folder)) {
      // The folder's last part goes in front of the file name, so that equal file names in the two
      // folders give separate seeds: "/smapi/sdm" gives "sdm", and a file "2.msg" there becomes
      // "sdm_2.msg".
      const std::string name = std::string(folder).substr(std::string(folder).rfind('/') + 1);
      fuzzing::WriteSeed(seeds, name + "_" + entry.path().filename().string(),
                         fuzzing::ReadWholeFile(entry.path().string()));
    }
  }
  const std::string own = fuzzing::ScratchFolder() + "/";
  msgbase::FidoBase base;
  base.SetBasePath(own);
  // The fixture seeds are already written by now; only the net mail seed is lost when the folder
  // does not open.
  if (base.OpenBase() != 0) return;
  base.NewMessage();
  base.SetMailKind(2);
  base.SetFromName("Point");
  base.SetToName("Sysop");
  base.SetSubject("Net mail between points");
  base.SetFromAddress({2, 280, 2, 1});
  base.SetToAddress({2, 280, 1, 3});
  base.PutString("Between points.\r");
  // A missing file would read as empty, so the seed is written only when SaveMessage answers 0.
  if (base.SaveMessage() == 0) fuzzing::WriteSeed(seeds, "own_net", fuzzing::ReadWholeFile(own + "1.msg"));
  base.CloseBase();
}

}  // namespace

int main(int argc, char** argv) { return fuzzing::SeedMain(argc, argv, MakeSeeds); }
