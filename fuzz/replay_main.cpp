// Runs a fuzz target without libFuzzer: the target packs each seed named on
// the command line into one input (FuzzSeed), which runs, then a fixed
// number of seeded mutations of it. Deterministic, so it can stand in the
// test suite under the sanitizers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// The input a target makes of one seed argument of the command line.
std::vector<std::uint8_t> FuzzSeed(const std::string& argument);

namespace {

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
    std::fprintf(stderr, "usage: %s <runs> <seed>...\n", argv[0]);
    return 2;
  }
  int runs = std::atoi(argv[1]);
  std::mt19937 random(20261222);
  for (int a = 2; a < argc; ++a) {
    std::vector<std::uint8_t> seed = FuzzSeed(argv[a]);
    LLVMFuzzerTestOneInput(seed.data(), seed.size());
    for (int i = 0; i < runs; ++i) {
      std::vector<std::uint8_t> input = seed;
      Mutate(input, random);
      LLVMFuzzerTestOneInput(input.data(), input.size());
    }
  }
  return 0;
}
