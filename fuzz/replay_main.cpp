// Runs a fuzz target without libFuzzer: the target turns each name on the
// command line into its seed inputs (FuzzSeeds), each is run, then a fixed
// number of seeded mutations of it. Deterministic, so it can stand in the
// test suite under the sanitizers.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>


extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
// Given by each target: the inputs a name on the command line stands for, and
// how many leading bytes of an input (its framing) mutations leave alone.
std::vector<std::vector<std::uint8_t>> FuzzSeeds(const std::string& name);
extern const std::size_t kFuzzFraming;

namespace {

void Mutate(std::vector<std::uint8_t>& input, std::mt19937& random) {
  std::uniform_int_distribution<int> kind(0, 3), byte(0, 255);
  int edits = 1 + static_cast<int>(random() % 16);
  for (int i = 0; i < edits && input.size() > kFuzzFraming; ++i) {
    std::size_t at = kFuzzFraming + random() % (input.size() - kFuzzFraming);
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
    std::fprintf(stderr, "usage: %s <runs> <seed name>...\n", argv[0]);
    return 2;
  }
  int runs = std::atoi(argv[1]);
  std::mt19937 random(20261222);
  for (int a = 2; a < argc; ++a) {
    const auto seeds = FuzzSeeds(argv[a]);
    if (seeds.empty()) {
      std::fprintf(stderr, "%s: no input in %s\n", argv[0], argv[a]);
      return 2;
    }
    for (const std::vector<std::uint8_t>& seed : seeds) {
      LLVMFuzzerTestOneInput(seed.data(), seed.size());
      for (int i = 0; i < runs; ++i) {
        std::vector<std::uint8_t> input = seed;
        Mutate(input, random);
        LLVMFuzzerTestOneInput(input.data(), input.size());
      }
    }
  }
  return 0;
}
