// ptrreset run as a process over a list that mixes the kinds of area: Fido
// folders get their pointer files beside JAM (and Squish and Hudson, once
// their back-ends are built), in file order, and a folder without messages
// is passed by.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "helpers/reset_config.h"
#include "helpers/test_board.h"
#include "msgbase/new_message_base.h"

namespace {

using test_helpers::Bytes;
using test_helpers::TempDir;

// `count` messages saved through the library into a new base of `kind`.
void MakeBase(char kind, const std::string& path, int count) {
  auto base = msgbase::NewMessageBase(kind);
  ASSERT_TRUE(base) << kind;
  base->SetBasePath(path);
  ASSERT_EQ(base->CreateBase(0, 0), 0) << path;
  ASSERT_EQ(base->OpenBase(), 0) << path;
  for (int i = 1; i <= count; ++i) {
    base->NewMessage();
    base->SetFromName("Sysop");
    base->SetToName("All");
    base->SetSubject("Message " + std::to_string(i));
    base->PutLine("Hello number " + std::to_string(i));
    ASSERT_EQ(base->SaveMessage(), 0) << path;
  }
  ASSERT_EQ(base->CloseBase(), 0) << path;
}

std::int32_t PointerValue(const std::string& path) {
  const Bytes b = test_helpers::ReadBytes(path);
  EXPECT_EQ(b.size(), 4u) << path;
  return b.size() == 4 ? static_cast<std::int32_t>(test_helpers::GetU32(b, 0)) : -1;
}

struct Area {
  char kind;           // of the library's back-end
  std::string marker;  // in front of the path in word 1; a Hudson word is the board number alone
  std::string path;    // inside the board
  int messages;
  std::string name;     // word 2
  std::string pointer;  // the pointer file in the data folder
};

// Hudson's board 1 lives in the configured Hudson folder.
const std::vector<Area> kAreas = {
    {'F', "", "/FIDONET/", 3, "NETMAIL", "FIDONET.NUM"}, {'J', "!", "/ECHOJAM", 2, "ECHO", "ECHOJAM.NUM"},
    {'S', "$", "/SQUISHY", 4, "SQUISH", "SQUISHY.NUM"},  {'F', "", "/LOCALFD/", 1, "LOCAL", "LOCALFD.NUM"},
    {'H', "001", "/HUDSON/", 5, "HUDSON", "HUDSON.NUM"},
};

// The areas of `kinds`, in list order, with a folder without *.MSG files
// after the first: it is no Fido area and takes no number.
void ResetsInFileOrder(const std::string& kinds) {
  TempDir board;
  test_helpers::MakeDirs(board / "data");
  test_helpers::MakeDirs(board / "areas");
  test_helpers::MakeDirs(board / "HUDSON");
  test_helpers::MakeDirs(board / "EMPTYFD");
  test_helpers::WriteText(board / "EMPTYFD/README.TXT", "nothing yet");
  test_helpers::WriteBytes(board / "TALLIMO.CFG",
                           test_helpers::ResetConfigBytes(board / "data/", board / "areas/", board / "HUDSON/"));

  std::string list = "Title\r\n;\r\n", expectedOut;
  std::vector<std::string> pointers;
  int number = 0;
  for (const Area& area : kAreas) {
    if (kinds.find(area.kind) == std::string::npos) continue;
    const bool hudson = area.kind == 'H';
    MakeBase(area.kind, hudson ? area.marker + board.path() + area.path : board.path() + area.path, area.messages);
    list += (hudson ? area.marker : area.marker + board.path() + area.path) + " " + area.name + "\r\n";
    if (number == 0) list += (board / "EMPTYFD/") + " EMPTY\r\n";
    expectedOut += "Working on area " + std::to_string(++number) + " " + area.name + "\n";
    pointers.push_back(area.pointer);
  }
  test_helpers::WriteText(board / "areas/AREAS.TLM", list);
  auto r = test_helpers::RunProcess(test_helpers::BinaryDir() + "/tools/ptrreset", {}, board.path(), {}, 60);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_NE(r.out.find("\n\n\n\n" + expectedOut + "\n\nDone.\n"), std::string::npos) << r.out;
  std::sort(pointers.begin(), pointers.end());
  EXPECT_EQ(test_helpers::ListDir(board / "data"), pointers);
  for (const Area& area : kAreas) {
    if (kinds.find(area.kind) == std::string::npos) continue;
    EXPECT_EQ(PointerValue(board / ("data/" + area.pointer)), area.messages) << area.name;
  }
}

TEST(ResetFido, FidoAndJamAreasInFileOrderWithAnEmptyFidoFolderPassedBy) { ResetsInFileOrder("FJ"); }

TEST(ResetFido, AllFourKindsInFileOrder) {
  for (char kind : {'S', 'H'}) {
    if (!msgbase::NewMessageBase(kind)) GTEST_SKIP() << "the back-end of kind " << kind << " is not built yet";
  }
  ResetsInFileOrder("FJSH");
}

// A Fido folder whose highest file is 0017.msg, beside lower-case names.
TEST(ResetFido, TheHighestNumberOfAFidoFolderIsItsHighestFile) {
  TempDir board;
  test_helpers::MakeDirs(board / "data");
  test_helpers::MakeDirs(board / "areas");
  test_helpers::MakeDirs(board / "MAIL");
  for (const char* name : {"1.msg", "0017.msg", "9.MSG", "README.MSG"})
    test_helpers::WriteBytes(board / ("MAIL/" + std::string(name)), Bytes(200, 0));
  test_helpers::WriteBytes(board / "TALLIMO.CFG", test_helpers::ResetConfigBytes(board / "data/", board / "areas/"));
  test_helpers::WriteText(board / "areas/AREAS.TLM", "T\r\n;\r\n" + (board / "MAIL/") + " MAIL\r\n");
  auto r = test_helpers::RunProcess(test_helpers::BinaryDir() + "/tools/ptrreset", {}, board.path(), {}, 60);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(PointerValue(board / "data/MAIL.NUM"), 17);
  EXPECT_EQ(test_helpers::ListDir(board / "MAIL").size(), 4u) << "ptrreset changes nothing in the folder";
}

}  // namespace
