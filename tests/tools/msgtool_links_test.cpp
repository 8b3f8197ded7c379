// msgtool beside other spellings and other software: a copy into its own
// source by another name, address control lines written once, answers linked
// from their parents, a zone nobody knows, and a Hudson base another program
// wrote.
#include <gtest/gtest.h>
#include <strings.h>
#include <unistd.h>

#include <algorithm>
#include <string>
#include <vector>

#include "helpers/msgtool_runner.h"
#include "helpers/peers.h"
#include "helpers/test_board.h"

namespace {

using nlohmann::json;
using test_helpers::Bytes;
using test_helpers::Format;
using test_helpers::JsonLines;
using test_helpers::Msgtool;
using test_helpers::ProcessResult;
using test_helpers::TempDir;

ProcessResult MsgtoolIn(const std::string& cwd, const std::vector<std::string>& args) {
  return test_helpers::RunProcess(test_helpers::MsgtoolPath(), args, cwd, {{"LC_ALL", "C"}, {"LANG", "\x01"}}, 120);
}

int Post(const std::string& area, std::vector<std::string> options, std::string_view body = "Text.\n") {
  std::vector<std::string> args{"post",      area, "--from", "Ann",      "--to",   "Bob",
                                "--subject", "S",  "--date", "03-14-24", "--time", "09:26"};
  args.insert(args.end(), options.begin(), options.end());
  ProcessResult r = Msgtool(args, body);
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return std::atoi(r.out.c_str());
}

json ReadJson(const std::string& area, int number) {
  std::vector<json> objects = JsonLines(Msgtool({"read", area, std::to_string(number), "--json"}).out);
  return objects.size() == 1 ? objects[0] : json{};
}

// Occurrences of `needle` in the bytes.
int Count(const Bytes& bytes, std::string_view needle) {
  int count = 0;
  for (auto at = bytes.begin(); (at = std::search(at, bytes.end(), needle.begin(), needle.end())) != bytes.end();
       at += needle.size()) {
    ++count;
  }
  return count;
}

// The file of that name in `folder`, matched without regard to case.
std::string FileNamed(const std::string& folder, const std::string& name) {
  for (const std::string& entry : test_helpers::ListDir(folder)) {
    if (strcasecmp(entry.c_str(), name.c_str()) == 0) return folder + "/" + entry;
  }
  return folder + "/" + name;
}

class MsgtoolLinksTest : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    if (!test_helpers::BackEndBuilt(GetParam().kind)) GTEST_SKIP() << GetParam().name << " back-end not built";
  }
  TempDir dir_;
};

struct Spelling {
  const char* what;
  std::string folder;  // where the target's base is said to be
  const char* stem;
  bool relative;  // run in the board's folder
};

TEST_P(MsgtoolLinksTest, CopyIntoItsOwnBaseUnderAnotherSpellingIsRefusedAndWritesNothing) {
  test_helpers::MakeDirs(dir_ / "mail");
  ASSERT_EQ(::symlink((dir_ / "mail").c_str(), (dir_ / "link").c_str()), 0);
  const std::string source = GetParam().area(dir_ / "mail", "area");
  ASSERT_EQ(Msgtool({"create", source}).exitCode, 0);
  for (int i = 0; i < 3; ++i) Post(source, {});
  const std::vector<Spelling> spellings{
      {"another case", dir_ / "MAIL", "AREA", false},
      {"a relative path", "./mail/../mail", "area", true},
      {"a symbolic link", dir_ / "link", "area", false},
  };
  const auto before = test_helpers::Snapshot(dir_.path());
  for (const Spelling& spelling : spellings) {
    const std::string target = GetParam().area(spelling.folder, spelling.stem);
    ProcessResult r = MsgtoolIn(spelling.relative ? dir_.path() : "/", {"copy", source, target});
    EXPECT_EQ(r.exitCode, 2) << spelling.what << r.out << r.err;
    EXPECT_EQ(r.out, "") << spelling.what;
    EXPECT_EQ(r.err, "msgtool: copy: '" + source + "' and '" + target +
                         "' are one base: an area cannot be copied into itself\n")
        << spelling.what;
    EXPECT_EQ(test_helpers::Snapshot(dir_.path()), before) << spelling.what;
  }
  // Another base beside it, and (Hudson) another board of the same files, are copied into.
  const std::string other =
      GetParam().kind == 'H' ? "hudson:8:" + (dir_ / "MAIL/area/") : GetParam().area(dir_ / "mail", "other");
  ProcessResult copy = Msgtool({"copy", source, other});
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_EQ(copy.out, "copied 3 messages\n");
  EXPECT_EQ(JsonLines(Msgtool({"list", source, "--json"}).out).size(), 3u);
}

TEST_P(MsgtoolLinksTest, AnswersAreLinkedFromTheirParent) {
  const std::string area = GetParam().area(dir_.path(), "area");
  ASSERT_EQ(Msgtool({"create", area}).exitCode, 0);
  ASSERT_EQ(Post(area, {}), 1);
  ASSERT_EQ(Post(area, {"--reply-to", "1"}), 2);
  ASSERT_EQ(Post(area, {"--reply-to", "1"}), 3);
  ASSERT_EQ(Post(area, {"--reply-to", "1"}), 4);
  ASSERT_EQ(Post(area, {"--reply-to", "2"}), 5);
  EXPECT_EQ(ReadJson(area, 1)["first_reply"], 2);
  EXPECT_EQ(ReadJson(area, 2)["first_reply"], 5);
  for (int answer : {2, 3, 4}) EXPECT_EQ(ReadJson(area, answer)["replies_to"], 1) << answer;
  EXPECT_EQ(ReadJson(area, 5)["replies_to"], 2);
  if (GetParam().kind == 'J') {
    // The later answers hang on the chain of the first.
    EXPECT_EQ(ReadJson(area, 2)["next_reply"], 3);
    EXPECT_EQ(ReadJson(area, 3)["next_reply"], 4);
    EXPECT_EQ(ReadJson(area, 4)["next_reply"], 0);
  }
  if (GetParam().kind == 'F') {
    // The stored header's reply words: at 184 what this answers, at 188 the first answer.
    const Bytes parent = test_helpers::ReadBytes(FileNamed(dir_ / "area", "1.msg"));
    ASSERT_GE(parent.size(), 190u);
    EXPECT_EQ(test_helpers::GetU16(parent, 184), 0);
    EXPECT_EQ(test_helpers::GetU16(parent, 188), 2);
    const Bytes answer = test_helpers::ReadBytes(FileNamed(dir_ / "area", "2.msg"));
    ASSERT_GE(answer.size(), 190u);
    EXPECT_EQ(test_helpers::GetU16(answer, 184), 1);
  }
  // An answer to a message that is not there is refused before anything is written.
  const auto before = test_helpers::Snapshot(dir_.path());
  ProcessResult r = Msgtool({"post", area, "--from", "A", "--to", "B", "--subject", "S", "--reply-to", "99"}, "x\n");
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("no message 99"), std::string::npos) << r.err;
  EXPECT_EQ(test_helpers::Snapshot(dir_.path()), before);
}

TEST_P(MsgtoolLinksTest, AddressControlLinesAreWrittenOnceAndTellTheAddresses) {
  const std::string area = GetParam().area(dir_.path(), "area");
  ASSERT_EQ(Msgtool({"create", area}).exitCode, 0);
  const std::vector<std::string> net{"--kind", "net", "--orig", "2:280/2.1", "--dest", "2:280/1.3"};
  std::vector<std::string> given = net;
  for (const char* line : {"INTL 2:280/1 2:280/2", "FMPT 1", "TOPT 3"}) {
    given.push_back("--kludge");
    given.push_back(line);
  }
  ASSERT_EQ(Post(area, given), 1);
  // The point only in a control line reaches the address (JAM keeps it in a field).
  ASSERT_EQ(Post(area, {"--kind", "net", "--orig", "2:280/2", "--dest", "2:280/1", "--kludge", "FMPT 7"}), 2);
  for (int n : {1, 2}) {
    json message = ReadJson(area, n);
    EXPECT_EQ(message["from_address"], n == 1 ? "2:280/2.1" : "2:280/2.7") << n;
    EXPECT_EQ(message["to_address"], n == 1 ? "2:280/1.3" : "2:280/1") << n;
    for (const char* word : {"INTL ", "FMPT ", "TOPT "}) {
      const auto& control = message["control_lines"];
      EXPECT_LE(std::count_if(control.begin(), control.end(),
                              [&](const json& line) { return line.get<std::string>().rfind(word, 0) == 0; }),
                1)
          << word << message.dump();
    }
  }
  if (GetParam().kind == 'F') {
    const Bytes file = test_helpers::ReadBytes(FileNamed(dir_ / "area", "1.msg"));
    EXPECT_EQ(Count(file, "\x01INTL "), 1);
    EXPECT_EQ(Count(file, "\x01INTL 2:280/1 2:280/2\r"), 1);
    EXPECT_EQ(Count(file, "\001FMPT "), 1);
    EXPECT_EQ(Count(file, "\001FMPT 1\r"), 1);
    EXPECT_EQ(Count(file, "\x01TOPT "), 1);
    EXPECT_EQ(Count(file, "\x01TOPT 3\r"), 1);
    EXPECT_EQ(Count(test_helpers::ReadBytes(FileNamed(dir_ / "area", "2.msg")), "\001FMPT 7\r"), 1);
  }
  if (GetParam().kind == 'H') {
    // Hudson keeps zones in its header: INTL stays as given, the point lines are its own.
    const Bytes text = test_helpers::ReadBytes(FileNamed(dir_ / "area", "msgtxt.bbs"));
    EXPECT_EQ(Count(text, "\001FMPT "), 2);  // one in each message
    EXPECT_EQ(Count(text, "\001FMPT 1\r"), 1);
    EXPECT_EQ(Count(text, "\001FMPT 7\r"), 1);
    EXPECT_EQ(Count(text, "\x01TOPT "), 1);
    EXPECT_EQ(Count(text, "\x01TOPT 3\r"), 1);
    EXPECT_EQ(Count(text, "\x01INTL "), 1);
  }
  // A control line that tells another address than the option is refused.
  const auto before = test_helpers::Snapshot(dir_.path());
  for (const char* line : {"FMPT 4", "INTL 2:280/1 3:280/2", "TOPT x"}) {
    std::vector<std::string> args{"post", area, "--from", "A", "--to", "B", "--subject", "S", "--kludge", line};
    args.insert(args.end(), net.begin(), net.end());
    ProcessResult r = Msgtool(args, "x\n");
    EXPECT_EQ(r.exitCode, 2) << line;
    EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
  }
  EXPECT_EQ(test_helpers::Snapshot(dir_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(AllFormats, MsgtoolLinksTest, ::testing::ValuesIn(test_helpers::kFormats),
                         test_helpers::FormatName);

// A stored Fido message without INTL: its zone is not known.
Bytes FidoMessageWithoutZone() {
  Bytes bytes(190, 0);
  test_helpers::PutCString(bytes, 0, "Ann");
  test_helpers::PutCString(bytes, 36, "Bob");
  test_helpers::PutCString(bytes, 72, "No zone");
  test_helpers::PutCString(bytes, 144, "14 Mar 24  09:26:00");
  test_helpers::PutU16(bytes, 166, 2);     // destination node
  test_helpers::PutU16(bytes, 168, 1);     // origin node
  test_helpers::PutU16(bytes, 172, 5020);  // origin net
  test_helpers::PutU16(bytes, 174, 5020);  // destination net
  for (char ch : std::string("Hello.\r")) bytes.push_back(static_cast<std::uint8_t>(ch));
  bytes.push_back(0);
  return bytes;
}

TEST(MsgtoolZones, AZoneNobodyKnowsIsShownAsSuchAndNotMadeUpByACopy) {
  TempDir dir;
  // Zone 0 given on the command line reads back as unknown in every form.
  const std::string jam = "jam:" + dir / "given";
  ASSERT_EQ(Msgtool({"create", jam}).exitCode, 0);
  Post(jam, {"--kind", "net", "--orig", "0:5020/1", "--dest", "2:5020/2"});
  EXPECT_EQ(ReadJson(jam, 1)["from_address"], "?:5020/1");
  EXPECT_EQ(ReadJson(jam, 1)["to_address"], "2:5020/2");
  EXPECT_NE(Msgtool({"read", jam, "1"}).out.find("From:    Ann (?:5020/1)\n"), std::string::npos);

  // A Fido message without INTL names no zone; its copies add none.
  test_helpers::MakeDirs(dir / "fido");
  test_helpers::WriteBytes(dir / "fido/1.msg", FidoMessageWithoutZone());
  const std::string fido = "fido:" + dir / "fido";
  std::vector<json> listed = JsonLines(Msgtool({"list", fido, "--json"}).out);
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["from_address"], "?:5020/1");
  EXPECT_EQ(listed[0]["to_address"], "?:5020/2");
  for (const char* target : {"jam:copy", "squish:copy", "fido:copied"}) {
    const std::string area = std::string(target).insert(std::string(target).find(':') + 1, dir.path() + "/");
    ProcessResult r = Msgtool({"copy", fido, area});
    ASSERT_EQ(r.exitCode, 0) << target << r.err;
    json copy = ReadJson(area, 1);
    EXPECT_EQ(copy["from_address"], "?:5020/1") << target;
    EXPECT_EQ(copy["to_address"], "?:5020/2") << target;
  }
  EXPECT_EQ(Count(test_helpers::ReadBytes(FileNamed(dir / "copied", "1.msg")), "INTL"), 0);
}

// hpeer leaves the lowest-number word at 0: every subcommand starts at the first message all the same.
TEST(MsgtoolHudsonPeer, ListCopyAndSearchReadABaseThePeerWrote) {
  TALLIMO_REQUIRE_PEER(hpeer, "hpeer");
  TempDir dir;
  test_helpers::MakeDirs(dir / "ra");
  constexpr int kCount = 40;
  ProcessResult posted = test_helpers::RunPeer(hpeer, {"post", dir / "ra", "3", std::to_string(kCount)}, "/");
  ASSERT_EQ(posted.exitCode, 0) << posted.out << posted.err;
  const std::string area = "hudson:3:" + dir / "ra";
  std::vector<json> listed = JsonLines(Msgtool({"list", area, "--json"}).out);
  ASSERT_EQ(listed.size(), static_cast<std::size_t>(kCount));
  for (int i = 0; i < kCount; ++i) {
    EXPECT_EQ(listed[static_cast<std::size_t>(i)]["number"], i + 1);
    EXPECT_EQ(listed[static_cast<std::size_t>(i)]["from"], "Peer Sender " + std::to_string(i + 1));
  }
  EXPECT_EQ(JsonLines(Msgtool({"search", area, "all", "--json"}).out).size(), static_cast<std::size_t>(kCount));
  ProcessResult copy = Msgtool({"copy", area, "jam:" + dir / "copy"});
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_EQ(copy.out, "copied " + std::to_string(kCount) + " messages\n");
  EXPECT_EQ(JsonLines(Msgtool({"list", "jam:" + dir / "copy", "--json"}).out).size(), static_cast<std::size_t>(kCount));
}

}  // namespace
