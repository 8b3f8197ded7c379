// The Squish change target starts from the reader's bases with their last-read files.
#include "fuzz/squish_seeds.h"

int main(int argc, char** argv) { return fuzzing::SeedMain(argc, argv, fuzzing::MakeSquishChangeSeeds); }
