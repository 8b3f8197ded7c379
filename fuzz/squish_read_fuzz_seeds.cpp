// The Squish reader starts from bases written by our own back-end and by others.
#include "fuzz/squish_seeds.h"

int main(int argc, char** argv) { return fuzzing::SeedMain(argc, argv, fuzzing::MakeSquishSeeds); }
