// Seeds of the area list reader: lists of every kind of line the reset tool
// knows, as a sysop writes them.
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

// Copies the characters byte for byte, so CR, LF and 0x1A reach the seed as written; a NUL inside
// a literal would end the text there.
fuzzing::Bytes Text(const std::string& text) { return {text.begin(), text.end()}; }

void MakeSeeds(const std::string& folder) {
  fuzzing::WriteSeed(folder, "kinds",
                     Text("Areas of the board\r\n;\r\n"
                          "!C:\\FD\\JAM\\GENERAL GENERAL Some words\r\n"
                          "$C:\\FD\\SQUISH\\NETMAIL NETMAIL\r\n"
                          "12 HUDSON_12\r\n"
                          "C:\\FD\\MSG\\ FIDO\r\n"
                          "; a comment\r\n"
                          "\r\n"
                          "   !spaced  SPACED\r\n"
                          "-5 NEGATIVE\r\n"
                          "\x1a trailing"));
  // Two lines pass 255 characters, one by a 300-letter location and one by 400 leading blanks;
  // line ends are a bare CR until the final LF CR.
  fuzzing::WriteSeed(folder, "long",
                     Text("T\r;\r!" + std::string(300, 'J') + " LONG\r" + std::string(400, ' ') + "x\n\r"));
  // The second line lacks the semicolon that the other seeds have there.
  fuzzing::WriteSeed(folder, "bad_header", Text("Title\r\nno semicolon\r\n!A A\r\n"));
  fuzzing::WriteSeed(folder, "lf_only", Text("T\n;\n!A A\n$B B\n"));
}

}  // namespace

int main(int argc, char** argv) { return fuzzing::SeedMain(argc, argv, MakeSeeds); }
