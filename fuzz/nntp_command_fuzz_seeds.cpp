// Seeds of the news server's command target: sessions as clients send them.
#include <string>

#include "fuzz/fuzz_support.h"

namespace {

fuzzing::Bytes Of(const std::string& text) { return fuzzing::Bytes(text.begin(), text.end()); }

// Group names and message ids here must match what the target's Settings() builds, or the commands
// find no article.
void MakeSeeds(const std::string& folder) {
  // The base holds messages 1 and 2, so STAT 3 asks for one past the end.
  fuzzing::WriteSeed(folder, "reader",
                     Of("CAPABILITIES\r\nMODE READER\r\nLIST\r\nLIST NEWSGROUPS J*\r\n"
                        "GROUP JAMAREA\r\nOVER 1-\r\nARTICLE 1\r\nHEAD 2\r\nBODY\r\nSTAT 3\r\n"
                        "LISTGROUP JAMAREA 1-2\r\nXOVER 2\r\nQUIT\r\n"));
  // The id is the MSGID turned round: 2:5020/1 00000001 becomes 00000001 at f1 (node), n5020
  // (net), z2 (zone).
  fuzzing::WriteSeed(folder, "ids",
                     Of("ARTICLE <00000001@f1.n5020.z2.fidonet.org>\r\nGROUP MISSING\r\n"
                        "OVER <00000002@f1.n5020.z2.fidonet.org>\r\nNEWNEWS * 20200101 000000 GMT\r\n"
                        "NEWGROUPS 990101 000000\r\nDATE\r\nHELP\r\n"));
  fuzzing::WriteSeed(folder, "hostile",
                     Of("AUTHINFO USER a b\r\nAUTHINFO PASS c\r\nPOST\r\nGROUP ../x\r\n"
                        "ARTICLE <../../etc/passwd>\r\n\x00\x01\xff\r\nLIST OVERVIEW.FMT x\r\n" +
                        std::string(600, 'A') + "\r\n"));
}

}  // namespace

int main(int argc, char** argv) { return fuzzing::SeedMain(argc, argv, MakeSeeds); }
