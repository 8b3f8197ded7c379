// Seeds of the long-input target: each format with a body, a control line
// and an index tail past 64 KiB, bare and with edits at the end of a file.
#include <cstdint>
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

void MakeSeeds(const std::string& folder) {
  for (std::uint8_t kind = 0; kind < 4; ++kind) {
    const std::string name(1, "jshf"[kind]);
    fuzzing::WriteSeed(folder, name + "_long", {kind, 5, 3, 6});
    fuzzing::WriteSeed(folder, name + "_edge", {kind, 3, 4, 2});
    fuzzing::Bytes edited{kind, 4, 5, 7};
    for (std::uint8_t file = 0; file < 5; ++file) edited.insert(edited.end(), {file, 0x10, 0, 0, 0x80, 0xFF});
    fuzzing::WriteSeed(folder, name + "_tail_edits", edited);
  }
}

}  // namespace

int main(int argc, char** argv) { return fuzzing::SeedMain(argc, argv, MakeSeeds); }
