// Runs a fuzz target without libFuzzer, deterministically, so that it can
// stand in the test suite under the sanitizers. Arguments: the number of
// seeded mutations per input, then inputs: a folder (every file in it, as
// kept from a finding), a file, or files joined by commas, packed into one
// input as fuzz_support.h lays out (a missing one of them is empty). An
// argument that names nothing is an error, so that no test passes empty.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);

namespace {

namespace fs = std::filesystem;
using fuzzing::Bytes;

struct Input {
  Bytes bytes;
  std::size_t keep = 0;  // leading bytes a mutation leaves alone (the length words)
};

std::vector<Input> InputsOf(const std::string& item) {
  std::vector<Input> inputs;
  if (item.find(',') != std::string::npos) {
    std::vector<Bytes> files;
    std::size_t from = 0;
    for (std::size_t comma; (comma = item.find(',', from)) != std::string::npos; from = comma + 1) {
      files.push_back(fuzzing::ReadWholeFile(item.substr(from, comma - from)));
    }
    files.push_back(fuzzing::ReadWholeFile(item.substr(from)));
    inputs.push_back({fuzzing::Pack(files), (files.size() - 1) * 4});
  } else if (fs::is_directory(item)) {
    std::vector<fs::path> names;
    for (const auto& entry : fs::directory_iterator(item)) {
      if (entry.is_regular_file()) names.push_back(entry.path());
    }
    std::sort(names.begin(), names.end());
    for (const auto& name : names) inputs.push_back({fuzzing::ReadWholeFile(name.string()), 0});
  } else if (fs::exists(item)) {
    inputs.push_back({fuzzing::ReadWholeFile(item), 0});
  } else {
    std::fprintf(stderr, "%s names no input\n", item.c_str());
    std::exit(2);
  }
  return inputs;
}

void Mutate(Bytes& input, std::size_t keep, std::mt19937& random) {
  std::uniform_int_distribution<int> kind(0, 3), byte(0, 255);
  int edits = 1 + static_cast<int>(random() % 16);
  for (int i = 0; i < edits && input.size() > keep; ++i) {
    std::size_t at = keep + random() % (input.size() - keep);
    switch (kind(random)) {
      case 0:
        input[at] = static_cast<std::uint8_t>(byte(random));
        break;
      case 1:
        input[at] ^= static_cast<std::uint8_t>(1u << (random() % 8));
        break;
      case 2:
        input[at] = (random() & 1) ? 0xFF : 0x00;
        break;
      default:
        input.resize(at);
        break;
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s <mutations> <folder | file | file,file,...>...\n", argv[0]);
    return 2;
  }
  const int runs = std::atoi(argv[1]);
  std::mt19937 random(20261222);
  std::size_t count = 0;
  for (int a = 2; a < argc; ++a) {
    for (const Input& seed : InputsOf(argv[a])) {
      LLVMFuzzerTestOneInput(seed.bytes.data(), seed.bytes.size());
      ++count;
      for (int i = 0; i < runs; ++i) {
        Bytes input = seed.bytes;
        Mutate(input, seed.keep, random);
        LLVMFuzzerTestOneInput(input.data(), input.size());
        ++count;
      }
    }
  }
  std::printf("%zu inputs run\n", count);
  return 0;
}
