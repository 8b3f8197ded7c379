// Seeds of the Fido change target: pairs of message files of the foreign
// folders among the fixtures, with a "LastRead" file of three users.
#include <filesystem>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

void MakeSeeds(const std::string& seeds) {
  const std::string fixtures = TALLIMO_FIXTURES_DIR;
  const fuzzing::Bytes lastRead = {1, 0, 2, 0, 3, 0};
  for (const char* folder : {"/crashmail/testmsg", "/smapi/sdm"}) {
    std::vector<fuzzing::Bytes> files;
    for (const auto& entry : std::filesystem::directory_iterator(fixtures + folder)) {
      files.push_back(fuzzing::ReadWholeFile(entry.path().string()));
    }
    const std::string name = std::string(folder).substr(std::string(folder).rfind('/') + 1);
    for (std::size_t i = 0; i + 1 < files.size(); i += 2) {
      fuzzing::WriteSeed(seeds, name + "_" + std::to_string(i), fuzzing::Pack({files[i], files[i + 1], lastRead}));
    }
  }
}

}  // namespace

int main(int argc, char** argv) { return fuzzing::SeedMain(argc, argv, MakeSeeds); }
