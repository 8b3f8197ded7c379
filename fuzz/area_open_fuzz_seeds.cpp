// Seeds of the area list run: drive tables as sysops write them, with area
// lists naming the bases of drive C in every form the tool knows.
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

fuzzing::Bytes Packed(const std::string& table, const std::string& list) {
  return fuzzing::Pack({{table.begin(), table.end()}, {list.begin(), list.end()}});
}

void MakeSeeds(const std::string& folder) {
  const std::string list = "Areas\r\n;\r\n"
                           "!C:\\JAM\\GENERAL GENERAL\r\n"
                           "$c:\\squish\\netmail NETMAIL\r\n"
                           "1 HUDSON_1\r\n"
                           "012 HUDSON_12\r\n"
                           "C:\\MSG\\NET\\ NET\r\n"
                           "C:\\MSG\\NET NET2\r\n"
                           "!D:\\JAM\\GENERAL UNMAPPED\r\n"
                           "!C:\\JAM\\..\\..\\JAM\\GENERAL CLIMB\r\n"
                           "!C:JAM\\GENERAL NOSEP\r\n";
  fuzzing::WriteSeed(folder, "one_drive", Packed("C=c", list));
  fuzzing::WriteSeed(folder, "two_drives", Packed("C=c, d: = c/JAM ,E=", list + "!D:\\GENERAL ON_D\r\n"));
  fuzzing::WriteSeed(folder, "bad_table", Packed("C=c,C=x,;=y,CC=z,=,Q", list));
}

}  // namespace

int main(int argc, char** argv) { return fuzzing::SeedMain(argc, argv, MakeSeeds); }
