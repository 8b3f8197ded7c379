// How msgtool names an area on its command line, and what that names: the
// kind letter of the back-end and the base path it is given.
#pragma once

#include <string>
#include <string_view>

namespace msgtool {

struct AreaSpec {
  char kind = 0;         // J, S, H or F
  std::string basePath;  // as SetBasePath takes it
};

// jam:PATH, squish:PATH, hudson:BOARD:DIR, fido:DIR, or the first word of an
// area list line (!PATH, $PATH, a three-digit board followed by its folder,
// or a Fido folder). False, with a one-line reason, for anything else.
bool ParseAreaSpec(std::string_view text, AreaSpec& spec, std::string& problem);

// False, with the reason, when the back-end would cut the base's path
// (and so name another base): each takes a path of limited length.
bool PathFitsBackEnd(const AreaSpec& spec, std::string& problem);

// "jam", "squish", "hudson" or "fido".
std::string_view KindName(char kind);

}  // namespace msgtool
