// Seeds of the msgtool target: posts as users type them, into each format,
// with good and bad addresses, dates and times, control lines and bodies.
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

// Each field gets a NUL after it, and the body goes in bare. The target reads the first eight
// fields by position, so an unused one is passed as an empty string rather than left out; an empty
// field ends the list only from the eighth on.
fuzzing::Bytes Input(std::uint8_t choice, const std::vector<std::string>& fields, const std::string& body) {
  fuzzing::Bytes input{choice};
  for (const std::string& field : fields) {
    input.insert(input.end(), field.begin(), field.end());
    input.push_back(0);
  }
  input.push_back(0);  // no further control line
  input.insert(input.end(), body.begin(), body.end());
  return input;
}

void MakeSeeds(const std::string& folder) {
  const std::string body = "First line\nSecond line\n\xC3\xA9t\xC3\xA9\n";
  for (std::uint8_t kind = 0; kind < 4; ++kind) {
    const std::string name(1, "jshf"[kind]);
    // The low two bits pick the format, 8 adds --kind and 16 makes it net: kind 2 gives 26, and 26
    // % 4 is 2 again. CHRS needs the octal \001, since a \x escape would take its C as a hex
    // digit.
    fuzzing::WriteSeed(folder, name + "_net",
                       Input(kind | 8 | 16,
                             {"jam:/srv/bbs/GENERAL", "2:250/1", "2:250/2.3", "12-24-25", "18:30", "Writer", "Sysop",
                              "Hello", "\001CHRS: CP437 2", "\001INTL 2:250/2 2:250/1"},
                             body));
    fuzzing::WriteSeed(
        folder, name + "_bad",
        Input(kind | 4, {"hudson:201:/x", "1:2/3.4.5", "x", "13-45-99", "99:99", "", "All", "Re: \x8e", "\001FMPT 7"},
              "no end"));
  }
  // 32 keeps format 0 and asks for the read back with --raw.
  fuzzing::WriteSeed(folder, "areas", Input(32, {"$C:\\SQUISH\\NET", ":2/", "2:/1", "", "", "A", "B", "C"}, ""));
  fuzzing::WriteSeed(folder, "long",
                     Input(1,
                           {"012/srv/hudson/", "65535:65535/65535.65535", "", "1-2-3", "1:2", std::string(200, 'f'),
                            "t", std::string(300, 's'), "\001MSGID: " + std::string(500, 'm')},
                           std::string(5000, 'x')));
}

}  // namespace

int main(int argc, char** argv) { return fuzzing::SeedMain(argc, argv, MakeSeeds); }
