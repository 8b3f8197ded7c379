// The control lines other programs keep in JAM subfields: TZUTC (2004) in
// front of the text, seen-by (2001) and path (2002) lines behind it, as
// the message carries them between systems; and the same subfields written
// from the lines we are given, read back by the peer.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "helpers/fault_sweep.h"
#include "helpers/peers.h"
#include "jam_test_base.h"

namespace {

using namespace jamtest;
using msgbase::JamBase;
using test_helpers::GetU32;
using test_helpers::ReadBytes;
using test_helpers::TempDir;

using Lines = std::vector<std::pair<std::string, bool>>;

std::string Hex(std::string_view text) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex += kDigits[c >> 4];
    hex += kDigits[c & 15];
  }
  return hex;
}

// One message with `subfields` and `body`, numbered 1.
std::string OneMessage(const TempDir& dir, std::vector<Subfield> subfields, const std::string& body) {
  const std::string stem = dir / "one";
  HeaderSpec spec;
  spec.number = 1;
  spec.textLength = static_cast<std::uint32_t>(body.size());
  spec.subfields = std::move(subfields);
  Bytes jhr = BaseHeader(1, 1);
  Append(jhr, MessageHeader(spec));
  WriteBase(stem, jhr, BytesOf(body), IndexRecord(0xFFFFFFFF, 1024));
  return stem;
}

TEST(JamControlLines, SeenByAndPathLinesFollowTheTextOnALineOfTheirOwn) {
  const std::vector<Subfield> trailer = {{2002, "5020/1"}, {2001, "5020/1 2"}, {2004, "-0500"}, {2001, "5030/4"}};
  const struct {
    const char* what;
    std::string body;
    Lines textLines;
  } cases[] = {
      {"ended by CR", "one\rtwo\r", {{"one", false}, {"two", false}}},
      {"ended by CR LF", "one\r\n", {{"one", false}}},
      {"last line open", "one", {{"one", false}}},
      {"no text", "", {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto base = OpenJam(OneMessage(dir, trailer, c.body));
    base->GoToNumber(1);
    base->ReadHeader();
    Lines expected = {{"\x01TZUTC: -0500", false}};
    expected.insert(expected.end(), c.textLines.begin(), c.textLines.end());
    expected.insert(expected.end(),
                    {{"SEEN-BY: 5020/1 2", false}, {"SEEN-BY: 5030/4", false}, {"\x01PATH: 5020/1", false}});
    EXPECT_EQ(ReadLines(*base, 79), expected) << c.what;
    EXPECT_TRUE(base->TextEnded()) << c.what;
    // Character by character the same bytes arrive, and the stored length is the text's alone.
    base->BeginText();
    std::string chars;
    while (!base->TextEnded() && chars.size() < 1000) chars += base->NextChar();
    const std::string behind = "SEEN-BY: 5020/1 2\rSEEN-BY: 5030/4\r\x01PATH: 5020/1\r";
    ASSERT_GE(chars.size(), behind.size()) << c.what;
    EXPECT_EQ(chars.substr(chars.size() - behind.size()), behind) << c.what;
    EXPECT_EQ(base->GetTextLength(), static_cast<std::int32_t>(c.body.size())) << c.what;
  }
}

// What the peer's writer stores from a control block and a text that hold
// TZUTC, seen-by and path lines, we read with each line in its place.
TEST(JamControlLines, APeersMessageReadsWithTzutcInFrontAndSeenByAndPathBehind) {
  TALLIMO_REQUIRE_PEER(mbpeer, "mbpeer");
  TempDir dir;
  const std::string stem = dir / "peer";
  {
    std::ofstream spec(dir / "spec");
    spec << "from Alice\nto All\nsubj Seen\ntime 1700000000\n"
         << "ctrl " << Hex("\x01MSGID: 2:5020/1 12345678\x01TZUTC: 0100") << "\n"
         << "text "
         << Hex("Hello\r--- x\r * Origin: o (2:5020/1)\rSEEN-BY: 5020/1 2 3\rSEEN-BY: 5030/4\r"
                "\x01PATH: 5020/1\r\x01PATH: 5030/4\r")
         << "\nend\n";
  }
  const auto posted = test_helpers::RunPeer(mbpeer, {"--echo", "post-spec", "jam", stem, dir / "spec"}, dir.path());
  ASSERT_EQ(posted.exitCode, 0) << posted.err;
  const Bytes jhr = ReadBytes(stem + ".jhr");
  ASSERT_EQ(SubfieldsAt(jhr, 1024), (std::vector<Subfield>{{2, "Alice"},
                                                           {3, "All"},
                                                           {6, "Seen"},
                                                           {4, "2:5020/1 12345678"},
                                                           {2004, "0100"},
                                                           {2001, "5020/1 2 3"},
                                                           {2001, "5030/4"},
                                                           {2002, "5020/1"},
                                                           {2002, "5030/4"}}))
      << "the writer keeps these lines in subfields";
  auto base = OpenJam(stem);
  base->GoToNumber(1);
  base->ReadHeader();
  EXPECT_EQ(ReadLines(*base, 79), (Lines{{"\x01MSGID: 2:5020/1 12345678", false},
                                         {"\x01TZUTC: 0100", false},
                                         {"Hello", false},
                                         {"--- x", false},
                                         {" * Origin: o (2:5020/1)", false},
                                         {"SEEN-BY: 5020/1 2 3", false},
                                         {"SEEN-BY: 5030/4", false},
                                         {"\x01PATH: 5020/1", false},
                                         {"\x01PATH: 5030/4", false}}));
}

// The lines as a copy from a *.MSG base hands them over: control lines
// through PutKludge, seen-by lines as text at the end.
std::uint16_t SaveEchoMessage(JamBase& base) {
  base.NewMessage();
  base.SetFromName("Bob");
  base.SetToName("All");
  base.SetSubject("Ours");
  base.SetMailKind(1);
  base.PutKludge("\x01MSGID: 2:5020/2 abcdef01");
  base.PutKludge("\x01TZUTC: 0100");
  base.PutLine("Text, quoting:");
  base.PutLine("SEEN-BY: 1/1");  // in the middle: text
  base.PutLine("--- y");
  base.PutLine(" * Origin: p (2:5020/2)");
  base.PutLine("SEEN-BY: 5020/2 3");
  base.PutLine("SEEN-BY: 5030/4");
  base.PutKludge("\x01PATH: 5020/2");
  return base.SaveMessage();
}

TEST(JamControlLines, TzutcAndTrailingSeenByLinesAreStoredInTheirSubfieldsAndThePeerReadsThem) {
  TempDir dir;
  const std::string stem = dir / "ours";
  auto base = CreateJam(stem);
  ASSERT_EQ(SaveEchoMessage(*base), 0);
  const Bytes jhr = ReadBytes(stem + ".jhr");
  EXPECT_EQ(SubfieldsAt(jhr, 1024), (std::vector<Subfield>{{4, "2:5020/2 abcdef01"},
                                                           {2004, "0100"},
                                                           {2001, "5020/2 3"},
                                                           {2001, "5030/4"},
                                                           {2002, "5020/2"},
                                                           {3, "All"},
                                                           {2, "Bob"},
                                                           {6, "Ours"}}));
  const std::string text = "Text, quoting:\rSEEN-BY: 1/1\r--- y\r * Origin: p (2:5020/2)\r";
  EXPECT_EQ(ReadBytes(stem + ".jdt"), BytesOf(text));
  EXPECT_EQ(GetU32(jhr, 1024 + 64), text.size());

  TALLIMO_REQUIRE_PEER(mbpeer, "mbpeer");
  const auto dump = test_helpers::RunPeer(mbpeer, {"--echo", "dump", "jam", stem}, dir.path());
  ASSERT_EQ(dump.exitCode, 0) << dump.err;
  EXPECT_NE(dump.out.find(R"("ctrl":["MSGID: 2:5020/2 abcdef01","TZUTC: 0100"])"), std::string::npos) << dump.out;
  EXPECT_NE(dump.out.find(R"("text":"Text, quoting:\u000dSEEN-BY: 1/1\u000d--- y\u000d * Origin: p (2:5020/2)\u000d)"
                          R"(SEEN-BY: 5020/2 3\u000dSEEN-BY: 5030/4\u000d\u0001PATH: 5020/2\u000d")"),
            std::string::npos)
      << dump.out;
}

// A save that fails anywhere keeps the message as it was built: tried again,
// it stores each seen-by line once, in its place.
TEST(JamControlLines, ASaveTriedAgainAfterAFailureStoresTheSeenByLinesOnce) {
  struct State {
    TempDir dir;
    std::unique_ptr<JamBase> base = CreateJam(dir / "again");
  };
  test_helpers::ForEveryFault(
      [] { return std::make_unique<State>(); },
      [](std::unique_ptr<State>& state) { return SaveEchoMessage(*state->base); },
      [](std::unique_ptr<State>& state, std::uint16_t status, const test_helpers::Fault& fault) {
        if (status != 0) {
          ASSERT_EQ(state->base->SaveMessage(), 0) << fault.what;
        }
        auto check = OpenJam(state->dir / "again");
        ASSERT_EQ(check->GetHighestNumber(), 1) << fault.what;
        std::vector<Subfield> seenByAndPath;
        const Bytes jhr = ReadBytes(state->dir / "again.jhr");
        for (const Subfield& field : SubfieldsAt(jhr, 1024)) {
          if (field.kind == 2001 || field.kind == 2002) seenByAndPath.push_back(field);
        }
        EXPECT_EQ(seenByAndPath, (std::vector<Subfield>{{2001, "5020/2 3"}, {2001, "5030/4"}, {2002, "5020/2"}}))
            << fault.what;
      });
}

// Only a run of seen-by lines that ends the text leaves it; what follows a
// seen-by line, or only looks like one, keeps it in the text as given.
TEST(JamControlLines, OnlySeenByLinesThatEndTheTextLeaveIt) {
  const struct {
    const char* what;
    std::string put;
    std::string text;
    std::vector<std::string> seenBy;
  } cases[] = {
      {"an open last line", "a\rSEEN-BY: 1/2", "a\r", {"1/2"}},
      {"CR LF ends", "a\r\nSEEN-BY: 1/2\r\nSEEN-BY: 1/3\r\n", "a\r\n", {"1/2", "1/3"}},
      {"only seen-by lines", "SEEN-BY: 1/2\r", "", {"1/2"}},
      {"a line after them", "SEEN-BY: 1/2\rbye\r", "SEEN-BY: 1/2\rbye\r", {}},
      {"an empty line after them", "SEEN-BY: 1/2\r\r", "SEEN-BY: 1/2\r\r", {}},
      {"a start of the word", "a\rSEEN", "a\rSEEN\r\n", {}},
      {"another word", "a\rSEEN-BYE: 1/2\rSEEN: x\r", "a\rSEEN-BYE: 1/2\rSEEN: x\r", {}},
      {"not at a line start", "a SEEN-BY: 1/2\r", "a SEEN-BY: 1/2\r", {}},
  };
  for (const auto& c : cases) {
    TempDir dir;
    auto base = CreateJam(dir / "run");
    base->NewMessage();
    // Character by character for half of it: both ways of putting text meet.
    const std::size_t half = c.put.size() / 2;
    for (std::size_t i = 0; i < half; ++i) base->PutChar(c.put[i]);
    base->PutString(c.put.substr(half));
    ASSERT_EQ(base->SaveMessage(), 0) << c.what;
    EXPECT_EQ(ReadBytes(dir / "run.jdt"), BytesOf(c.text)) << c.what;
    EXPECT_EQ(base->GetTextLength(), static_cast<std::int32_t>(c.text.size())) << c.what;
    std::vector<std::string> stored;
    for (const Subfield& field : SubfieldsAt(ReadBytes(dir / "run.jhr"), 1024)) {
      if (field.kind == 2001) stored.push_back(field.data);
    }
    EXPECT_EQ(stored, c.seenBy) << c.what;
  }
}

// Copied into a *.MSG folder, the seen-by lines stand as text behind the
// text and before the path lines, where tossers look for them.
TEST(JamControlLines, ACopyIntoAMsgFolderKeepsSeenByLinesAsTextBeforeThePath) {
  const std::string msgtool = test_helpers::BinaryDir() + "/tools/msgtool";
  if (access(msgtool.c_str(), X_OK) != 0) GTEST_SKIP() << "msgtool not built at " << msgtool;
  TempDir dir;
  const std::string stem = dir / "echo";
  {
    auto base = CreateJam(stem);
    ASSERT_EQ(SaveEchoMessage(*base), 0);
  }
  std::filesystem::create_directory(dir / "msg");
  const auto copied = test_helpers::RunProcess(msgtool, {"copy", "jam:" + stem, "fido:" + (dir / "msg") + "/"}, "/",
                                               {{"LC_ALL", "C"}}, 60);
  ASSERT_EQ(copied.exitCode, 0) << copied.out << copied.err;
  std::vector<std::string> files = test_helpers::ListDir(dir / "msg");
  ASSERT_EQ(files.size(), 1u);
  const Bytes msg = ReadBytes(dir / "msg" + "/" + files[0]);
  const std::string body(msg.begin() + 190, msg.end());
  EXPECT_NE(body.find(" * Origin: p (2:5020/2)\rSEEN-BY: 5020/2 3\rSEEN-BY: 5030/4\r\x01PATH: 5020/2\r"),
            std::string::npos)
      << body;
}

}  // namespace
