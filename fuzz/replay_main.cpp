// Runs a fuzz target without libFuzzer: packs the JAM base named on the
// command line (path without extension) into one input, runs it, then runs
// a fixed number of seeded mutations of it. Deterministic, so it can stand
// in the test suite under the sanitizers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "support/byte_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::uint8_t> ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> PackJamBase(const std::string& base) {
  std::vector<std::uint8_t> header = ReadAll(base + ".jhr"), index = ReadAll(base + ".jdx"),
                            text = ReadAll(base + ".jdt");
  std::vector<std::uint8_t> packed(8);
  support::PutU32(packed.data(), 0, static_cast<std::uint32_t>(header.size()));
  support::PutU32(packed.data(), 4, static_cast<std::uint32_t>(index.size()));
  packed.insert(packed.end(), header.begin(), header.end());
  packed.insert(packed.end(), index.begin(), index.end());
  packed.insert(packed.end(), text.begin(), text.end());
  return packed;
}

void Mutate(std::vector<std::uint8_t>& input, std::mt19937& random) {
  std::uniform_int_distribution<int> kind(0, 3), byte(0, 255);
  int edits = 1 + static_cast<int>(random() % 16);
  for (int i = 0; i < edits && input.size() > 8; ++i) {
    std::size_t at = 8 + random() % (input.size() - 8);
    switch (kind(random)) {
      case 0: input[at] = static_cast<std::uint8_t>(byte(random)); break;
      case 1: input[at] ^= static_cast<std::uint8_t>(1u << (random() % 8)); break;
      case 2: input[at] = (random() & 1) ? 0xFF : 0x00; break;
      default: input.resize(at); break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <runs> <jam base without extension>...\n", argv[0]);
    return 2;
  }
  int runs = std::atoi(argv[1]);
  std::mt19937 random(20261222);
  for (int a = 2; a < argc; ++a) {
    std::vector<std::uint8_t> seed = PackJamBase(argv[a]);
    LLVMFuzzerTestOneInput(seed.data(), seed.size());
    for (int i = 0; i < runs; ++i) {
      std::vector<std::uint8_t> input = seed;
      Mutate(input, random);
      LLVMFuzzerTestOneInput(input.data(), input.size());
    }
  }
  return 0;
}
