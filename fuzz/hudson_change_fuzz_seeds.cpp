// The Hudson change target starts from the same base as the reader.
#include "fuzz/hudson_seeds.h"

int main(int argc, char** argv) { return fuzzing::SeedMain(argc, argv, fuzzing::MakeHudsonSeeds); }
