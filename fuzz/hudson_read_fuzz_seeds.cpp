// The Hudson reader starts from a base our own back-end writes.
#include "fuzz/hudson_seeds.h"

int main(int argc, char** argv) { return fuzzing::SeedMain(argc, argv, fuzzing::MakeHudsonSeeds); }
