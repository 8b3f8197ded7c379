// The files of the base a fuzz target reads, in the order in which its
// input packs them: a 32-bit little-endian length for each file but the
// last, then the files' bytes, the last taking the rest.
#pragma once

#include <string>
#include <vector>

std::vector<std::string> FuzzBaseParts();
