// Seeds of the area list readers: one list of each kind as a sysop writes it.
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

fuzzing::Bytes Text(const std::string& text) { return {text.begin(), text.end()}; }

void MakeSeeds(const std::string& folder) {
  fuzzing::WriteSeed(folder, "tallimo",
                     Text("Areas\r\n;\r\n!C:\\JAM\\GENERAL GENERAL\r\n$C:\\SQ\\LOCAL LOCAL\r\n"
                          "001 HUDSON\r\nC:\\FD\\MAIL\\ FIDO\r\n"));
  // The fuzz target stores its input under the scratch name "areas", so "include areas" is a list
  // naming itself, and the last line asks for a file that is not there.
  fuzzing::WriteSeed(folder, "fidoconfig",
                     Text("# husky\nset B=/m\nCommentChar ;\n"
                          "EchoArea FIDOTEST [B]/fidotest -b Jam -d \"a # b\" ; note\n"
                          "NetmailArea NETMAIL /m/net -b squish\nLocalArea L /m/l\n"
                          "EchoArea P passthrough\ninclude areas\ninclude /nonexistent\n"));
  // The last line has no quote after OPEN and none after /x, which gives the reader quotes that do
  // not pair as intended; the line before it stops after the address.
  fuzzing::WriteSeed(folder, "crashmail",
                     Text("; prefs\r\nAREA \"BAD\" 2:200/108.7 MSG \"/m/bad\"\r\n"
                          "NETMAIL \"NETMAIL\" 2:200/108.7 JAM \"/m/net\"\r\n"
                          "AREA \"DEFAULT_A\" 2:200/108.7 JAM \"/m/%a\"\r\n"
                          "LOCALAREA \"L\" 2:200/108.7\r\nAREA \"OPEN 2:1/1 JAM \"/x\r\n"));
  // Ends with byte 1A, the end-of-file mark of DOS text files.
  fuzzing::WriteSeed(folder, "areas_bbs",
                     Text("Board ! Sysop\n; c\n!C:\\JAM\\A A 1:2/3\n$/sq/b B\n#/p P\n"
                          "12 H\n/msg/c/ C\n\x1a"));
}

}  // namespace

int main(int argc, char** argv) { return fuzzing::SeedMain(argc, argv, MakeSeeds); }
