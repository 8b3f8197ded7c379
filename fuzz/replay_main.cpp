// Runs a fuzz target without libFuzzer: packs the base named on the command
// line (path without extension; the target names its files) into one input,
// runs it, then runs a fixed number of seeded mutations of it. Deterministic, so it can stand
// in the test suite under the sanitizers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_parts.h"
#include "support/byte_layout.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

std::vector<std::uint8_t> ReadAll(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::vector<std::uint8_t> PackBase(const std::string& base, const std::vector<std::string>& parts) {
  std::vector<std::uint8_t> packed(4 * (parts.size() - 1));
  for (std::size_t i = 0; i < parts.size(); ++i) {
    std::vector<std::uint8_t> file = ReadAll(base + parts[i]);
    if (i + 1 < parts.size()) support::PutU32(packed.data(), 4 * i, static_cast<std::uint32_t>(file.size()));
    packed.insert(packed.end(), file.begin(), file.end());
  }
  return packed;
}

// The lengths in front are left alone: edits go to the files' bytes.
void Mutate(std::vector<std::uint8_t>& input, std::size_t lengths, std::mt19937& random) {
  std::uniform_int_distribution<int> kind(0, 3), byte(0, 255);
  int edits = 1 + static_cast<int>(random() % 16);
  for (int i = 0; i < edits && input.size() > lengths; ++i) {
    std::size_t at = lengths + random() % (input.size() - lengths);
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
    std::fprintf(stderr, "usage: %s <runs> <base without extension>...\n", argv[0]);
    return 2;
  }
  int runs = std::atoi(argv[1]);
  std::mt19937 random(20261222);
  for (int a = 2; a < argc; ++a) {
    const std::vector<std::string> parts = FuzzBaseParts();
    std::vector<std::uint8_t> seed = PackBase(argv[a], parts);
    LLVMFuzzerTestOneInput(seed.data(), seed.size());
    for (int i = 0; i < runs; ++i) {
      std::vector<std::uint8_t> input = seed;
      Mutate(input, 4 * (parts.size() - 1), random);
      LLVMFuzzerTestOneInput(input.data(), input.size());
    }
  }
  return 0;
}
