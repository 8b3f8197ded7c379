// The JAM reader starts from bases written by our own back-end and by others.
#include "fuzz/jam_seeds.h"

int main(int argc, char** argv) { return fuzzing::SeedMain(argc, argv, fuzzing::MakeJamSeeds); }
