// msgtool copy between every pair of formats, the same one included: the
// copy reads back as the source in every field the target can hold. Also a
// base written by other software copied whole, and the progress line.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "helpers/msgtool_runner.h"
#include "helpers/test_board.h"
#include "helpers/tmux_session.h"

namespace {

using nlohmann::json;
using test_helpers::Format;
using test_helpers::JsonLines;
using test_helpers::Msgtool;
using test_helpers::ProcessResult;
using test_helpers::TempDir;

// What a target cannot hold of a source message, field by field (a JSON
// field name, or "attribute:NAME" for one attribute). Numbers are never
// compared: a copy is numbered by its target; links are followed instead.
struct Loss {
  char source, target;
  bool known;  // false: a pair whose losses nobody has looked at yet
  std::set<std::string> fields;
};

const std::vector<Loss> kLosses{
    // JAM keeps everything JAM gives; a return receipt it never holds at all,
    // and no mark of waiting for export.
    {'J', 'J', true, {}},
    {'S', 'J', true, {"attribute:return-receipt", "attribute:echo-pending"}},
    {'H', 'J', true, {"attribute:return-receipt", "attribute:echo-pending"}},
    {'F', 'J', true, {"attribute:return-receipt"}},
    // Fido keeps a zone only in a net message's INTL line, and no mark of
    // waiting for export.
    {'J', 'F', true, {"zone"}},
    {'S', 'F', true, {"zone", "attribute:echo-pending"}},
    {'H', 'F', true, {"zone", "attribute:echo-pending"}},
    {'F', 'F', true, {}},
    // Only Hudson and Squish keep "waits for export"; the others answer it
    // set for every message, and a copy of old mail must not go out again.
    {'J', 'H', true, {"attribute:echo-pending"}},
    {'F', 'H', true, {"attribute:echo-pending"}},
    {'J', 'S', true, {"attribute:echo-pending"}},
    {'F', 'S', true, {"attribute:echo-pending"}},
    {'S', 'S', true, {}},
    // Hudson marks only mail that goes out as waiting for export.
    {'H', 'H', true, {}},
    {'S', 'H', true, {"attribute:echo-pending"}},
    {'H', 'S', true, {}},
};

// Fields that describe the storage rather than the message: compared only
// between two bases of one format.
const std::set<std::string> kStorageFields{"text_length", "board"};

// Fido and Hudson keep addresses as INTL, TOPT and FMPT control lines, which
// they write themselves; the addresses are compared as addresses instead.
bool KeepsAddressLines(char kind) { return kind == 'F' || kind == 'H'; }

json WithoutAddressLines(const json& lines) {
  json kept = json::array();
  for (const json& line : lines) {
    std::string text = line.get<std::string>();
    if (!text.empty() && text[0] == '\x01') text.erase(0, 1);
    if (text.rfind("INTL ", 0) == 0 || text.rfind("TOPT ", 0) == 0 || text.rfind("FMPT ", 0) == 0) continue;
    kept.push_back(line);
  }
  return kept;
}

// "2:280/2.1" without its zone; no address at all is 0/0.
std::string WithoutZone(const std::string& address) {
  std::string rest = address.substr(address.find(':') == std::string::npos ? 0 : address.find(':') + 1);
  return rest.empty() ? "0/0" : rest;
}

const Loss& LossFor(char source, char target) {
  return *std::find_if(kLosses.begin(), kLosses.end(),
                       [&](const Loss& loss) { return loss.source == source && loss.target == target; });
}

using Pair = std::tuple<Format, Format>;

std::string PairName(const ::testing::TestParamInfo<Pair>& info) {
  return std::string(std::get<0>(info.param).name) + "_to_" + std::get<1>(info.param).name;
}

class MsgtoolCopyTest : public ::testing::TestWithParam<Pair> {
 protected:
  void SetUp() override {
    for (const Format& format : {Source(), Target()}) {
      if (!test_helpers::BackEndBuilt(format.kind)) GTEST_SKIP() << format.name << " back-end not built";
    }
    source_ = Source().area(dir_.path(), "source");
    target_ = Target().area(dir_.path(), "target");
  }
  const Format& Source() const { return std::get<0>(GetParam()); }
  const Format& Target() const { return std::get<1>(GetParam()); }

  void Post(std::vector<std::string> options, std::string_view body) {
    std::vector<std::string> args{"post", source_, "--date", "11-05-23", "--time", "17:42"};
    args.insert(args.end(), options.begin(), options.end());
    ProcessResult r = Msgtool(args, body);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }

  // Six live messages and a gap: control lines, a net message with points,
  // an echo message, a reply, every attribute, a line longer than one piece.
  void MakeSource() {
    ASSERT_EQ(Msgtool({"create", source_}).exitCode, 0);
    Post({"--from", "Sysop", "--to", "All", "--subject", "Welcome", "--private", "--kludge", "MSGID: 1:2/3 00000001",
          "--kludge", "PID: msgtool"},
         "Welcome to the board.\n\nSecond paragraph.\n");
    Post({"--from", "Point One", "--to", "Point Two", "--subject", "Net", "--kind", "net", "--orig", "2:280/2.1",
          "--dest", "2:280/1.3", "--crash", "--kill-sent"},
         "Between points.\n");
    Post({"--from", "Echo Man", "--to", "All", "--subject", "Echo", "--kind", "echo", "--orig", "2:280/2", "--kludge",
          "MSGID: 2:280/2 00000003"},
         "In the echo.\n");
    Post({"--from", "Gone", "--to", "All", "--subject", "Removed"}, "Removed before the copy.\n");
    Post({"--from", "Bob", "--to", "Sysop", "--subject", "Re: Welcome", "--reply-to", "1"}, "Thanks.\n");
    std::vector<std::string> all{"--from", "Flags", "--to", "All", "--subject", "Every flag"};
    for (const char* flag :
         {"--local", "--private", "--crash", "--received", "--sent", "--kill-sent", "--file-attached", "--file-request",
          "--receipt-request", "--confirm-request", "--return-receipt"}) {
      all.push_back(flag);
    }
    Post(all, "Flags.\n");
    std::string longLine;
    for (int i = 0; i < 80; ++i) longLine += "word" + std::to_string(i) + " ";
    Post({"--from", "Long", "--to", "All", "--subject", "Long line"}, longLine + "end\n");
    ASSERT_EQ(Msgtool({"remove", source_, "4"}).exitCode, 0);
  }

  std::vector<json> List(const std::string& area) { return JsonLines(Msgtool({"list", area, "--json"}).out); }
  json Read(const std::string& area, int number) {
    std::vector<json> objects = JsonLines(Msgtool({"read", area, std::to_string(number), "--json"}).out);
    return objects.size() == 1 ? objects[0] : json{};
  }

  // Every field of `from` that the target holds equals the copy's; links
  // are followed through the numbering of the copies.
  void ExpectSame(const json& from, const json& copy, const std::map<int, int>& numbers, const Loss& loss) {
    const std::string number = from["number"].dump();
    for (const auto& [key, value] : from.items()) {
      if (key == "number" || loss.fields.count(key) != 0) continue;
      if (kStorageFields.count(key) != 0 && Source().kind != Target().kind) continue;
      if (key == "replies_to" || key == "first_reply" || key == "next_reply") {
        auto mapped = numbers.find(value.get<int>());
        EXPECT_EQ(copy[key], mapped == numbers.end() ? 0 : mapped->second) << key << " of " << number;
      } else if (key == "attributes") {
        for (const auto& [index, name] : value.items()) {
          if (loss.fields.count("attribute:" + name.get<std::string>()) != 0) continue;
          const auto& held = copy["attributes"];
          EXPECT_NE(std::find(held.begin(), held.end(), name), held.end()) << name << " of " << number;
        }
      } else if ((key == "lines" || key == "control_lines") &&
                 (KeepsAddressLines(Source().kind) || KeepsAddressLines(Target().kind))) {
        EXPECT_EQ(WithoutAddressLines(copy[key]), WithoutAddressLines(value)) << key << " of " << number;
      } else if ((key == "from_address" || key == "to_address") && loss.fields.count("zone") != 0) {
        EXPECT_EQ(WithoutZone(copy[key]), WithoutZone(value)) << key << " of " << number;
      } else {
        EXPECT_EQ(copy[key], value) << key << " of " << number;
      }
    }
  }

  TempDir dir_;
  std::string source_, target_;
};

TEST_P(MsgtoolCopyTest, CopyReadsBackAsTheSourceInEveryFieldTheTargetHolds) {
  const Loss& loss = LossFor(Source().kind, Target().kind);
  if (!loss.known) {
    FAIL() << "both back-ends are built: fill the row " << Source().name << " -> " << Target().name
           << " of kLosses with what the target cannot hold";
  }
  MakeSource();
  ProcessResult copy = Msgtool({"copy", source_, target_});
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_EQ(copy.out, "copied 6 messages\n");
  EXPECT_EQ(copy.err, "");  // no progress line without a terminal

  std::vector<json> from = List(source_), to = List(target_);
  ASSERT_EQ(from.size(), 6u);
  ASSERT_EQ(to.size(), from.size());
  std::map<int, int> numbers;
  for (std::size_t i = 0; i < from.size(); ++i) numbers[from[i]["number"]] = to[i]["number"];
  for (std::size_t i = 0; i < from.size(); ++i) {
    ExpectSame(from[i], to[i], numbers, loss);
    ExpectSame(Read(source_, from[i]["number"]), Read(target_, to[i]["number"]), numbers, loss);
  }
  // The reply to the first message points at the first copy.
  EXPECT_EQ(to[3]["replies_to"], to[0]["number"]);
}

TEST_P(MsgtoolCopyTest, CopyIntoAnAreaThatHoldsMessagesAppends) {
  if (!LossFor(Source().kind, Target().kind).known) GTEST_SKIP() << "row not filled yet";
  MakeSource();
  ASSERT_EQ(Msgtool({"copy", source_, target_}).exitCode, 0);
  // The same messages again: kept only when asked, since their MSGIDs are there.
  ProcessResult again = Msgtool({"copy", source_, target_, "--allow-dupes"});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  std::vector<json> to = List(target_);
  ASSERT_EQ(to.size(), 12u);
  EXPECT_EQ(to[6]["subject"], "Welcome");
  EXPECT_EQ(to[9]["replies_to"], to[6]["number"]);
}

INSTANTIATE_TEST_SUITE_P(AllPairs, MsgtoolCopyTest,
                         ::testing::Combine(::testing::ValuesIn(test_helpers::kFormats),
                                            ::testing::ValuesIn(test_helpers::kFormats)),
                         PairName);

// The manifest of the fixture: what each message was when handed to its writer.
std::vector<json> Manifest() {
  std::ifstream in(test_helpers::FixturesDir() + "/crashmail/manifest.jsonl");
  std::vector<json> lines;
  std::string line;
  while (std::getline(in, line)) {
    json entry = json::parse(line);
    if (entry["area"] == "TEST.JAM") lines.push_back(entry);
  }
  return lines;
}

TEST(MsgtoolForeignBase, ListsAndCopiesABaseWrittenByATosser) {
  TempDir dir;
  test_helpers::CopyTree(test_helpers::FixturesDir() + "/crashmail", dir / "in");
  const std::string source = "jam:" + dir / "in/testjam", target = "jam:" + dir / "out/copy";
  std::vector<json> manifest = Manifest();
  ASSERT_EQ(manifest.size(), 30u);
  std::vector<json> listed = JsonLines(Msgtool({"list", source, "--json"}).out);
  ASSERT_EQ(listed.size(), 30u);
  for (std::size_t i = 0; i < listed.size(); ++i) {
    EXPECT_EQ(listed[i]["number"], manifest[i]["jam_msgnum"]);
    EXPECT_EQ(listed[i]["from"], manifest[i]["from"]);
    EXPECT_EQ(listed[i]["to"], manifest[i]["to"]);
    EXPECT_EQ(listed[i]["subject"], manifest[i]["subject"]);
  }
  // The body as given comes back whole, its MSGID among the control lines.
  json first = JsonLines(Msgtool({"read", source, "1", "--json"}).out).at(0);
  const std::string given = manifest[0]["body_given"];
  const std::string msgid = given.substr(1, given.find('\n') - 1);
  const auto& control = first["control_lines"];
  EXPECT_NE(std::find(control.begin(), control.end(), msgid), control.end()) << first.dump();
  std::string bodyText;
  for (const auto& line : first["lines"]) {
    if (line.get<std::string>().rfind("\x01", 0) != 0) bodyText += line.get<std::string>() + "\n";
  }
  EXPECT_EQ(bodyText.rfind(given.substr(given.find('\n') + 1), 0), 0u) << bodyText;

  ProcessResult copy = Msgtool({"copy", source, target});
  ASSERT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_EQ(copy.out, "copied 30 messages\n");
  for (int n : {1, 17, 30}) {
    json a = JsonLines(Msgtool({"read", source, std::to_string(n), "--json"}).out).at(0);
    json b = JsonLines(Msgtool({"read", target, std::to_string(n), "--json"}).out).at(0);
    for (const char* key : {"from", "to", "subject", "date", "time", "from_address", "to_address", "attributes",
                            "control_lines", "lines", "text_length"}) {
      EXPECT_EQ(a[key], b[key]) << key << " of " << n;
    }
  }
}

TEST(MsgtoolProgress, CopyOnATerminalShowsAProgressLine) {
  if (!test_helpers::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  TempDir dir;
  test_helpers::CopyTree(test_helpers::FixturesDir() + "/crashmail", dir / "in");
  const std::string command = "cd " + test_helpers::Quoted(dir.path()) + " && " +
                              test_helpers::Quoted(test_helpers::MsgtoolPath()) + " copy jam:in/testjam jam:out/copy" +
                              "; echo rc=$?; exec sleep 600";
  test_helpers::TmuxSession tmux(dir, 80, 10, command);
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor("rc=")) << tmux.Capture();
  const std::string screen = tmux.Capture();
  EXPECT_NE(screen.find("copying: 30 of 30\ncopied 30 messages\nrc=0"), std::string::npos) << screen;
}

}  // namespace
