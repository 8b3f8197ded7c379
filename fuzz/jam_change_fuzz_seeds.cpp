// The change target starts from the same bases as the reader.
#include "fuzz/jam_seeds.h"

int main(int argc, char** argv) { return fuzzing::SeedMain(argc, argv, fuzzing::MakeJamSeeds); }
