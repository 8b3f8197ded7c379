// msgtool as a process over areas named by their echo tag in each kind of
// area list, over --all, and copy and post skipping what the target holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "helpers/msgtool_runner.h"

namespace {

using test_helpers::JsonLines;
using test_helpers::ProcessResult;
using test_helpers::TempDir;
using test_helpers::WriteText;

// The base entries go in first and the caller's are assigned over them by name, so a test that
// passes TALLIMO_AREAS replaces the value here, and one that passes {} runs with these three
// alone. The map also keeps one value per name, whatever the caller repeats.
ProcessResult Tool(const std::vector<std::string>& args, const std::map<std::string, std::string>& env,
                   std::string_view input = {}) {
  std::map<std::string, std::string> all{{"LC_ALL", "C"}, {"LANG", "\x01"}, {"TALLIMO_AREAS", "\x01"}};
  for (const auto& [name, value] : env) all[name] = value;
  return test_helpers::RunProcessWithInput(test_helpers::MsgtoolPath(), args, "/", input, all, 120);
}

// The name becomes the suffix of the test's name, so it has to be unique among the kinds and hold
// only letters, digits and underscores. The text is written to the list file byte for byte, line
// ends included.
struct ListKind {
  const char* name;
  std::string text;  // names FIDOTEST (JAM) and NETMAIL (a *.MSG folder) on drive C
};

// The four texts describe the same two bases, but not in one order or spelling: the fidoconfig
// list puts NETMAIL first and writes fidotest in lower case, while the others start with FIDOTEST.
// The tests below have to allow for both. Paths are in DOS form on purpose, so finding a base also
// needs the drive mapping from SetUp.
const ListKind kKinds[] = {
    {"tallimo", "Areas\r\n;\r\n!C:\\MSG\\FIDOTEST FIDOTEST\r\nC:\\MSG\\NET\\ NETMAIL\r\n"},
    {"fidoconfig", "# areas\nNetmailArea NETMAIL C:\\MSG\\NET\n  EchoArea fidotest  C:\\MSG\\FIDOTEST -b JAM\n"},
    {"crashmail", "; prefs\r\nAREA \"FIDOTEST\" 2:5020/1 JAM \"C:\\MSG\\FIDOTEST\"\r\n"
                  "NETMAIL \"NETMAIL\" 2:5020/1 MSG \"C:\\MSG\\NET\"\r\n"},
    {"areas_bbs", "My Board ! Sysop\n!C:\\MSG\\FIDOTEST FIDOTEST 2:5020/2\nC:\\MSG\\NET NETMAIL\n"},
};

class MsgtoolAreaListTest : public ::testing::TestWithParam<ListKind> {
 protected:
  // Both bases are made through explicit jam: and fido: names, so nothing here depends on the list
  // being read. Each ends up with one message, number 1, with the subject telling which base it
  // came from.
  void SetUp() override {
    if (!test_helpers::BackEndBuilt('J') || !test_helpers::BackEndBuilt('F')) GTEST_SKIP() << "JAM or Fido not built";
    // Making NET also makes c/MSG, the folder the JAM base is created in on the next steps, so
    // this has to come first.
    test_helpers::MakeDirs(dir_ / "c/MSG/NET");
    // The slash binds tighter than the plus, so this is "C=" followed by the path of the folder c.
    // With it, C:\MSG\FIDOTEST in a list leads to c/MSG/FIDOTEST under the temporary folder.
    env_ = {{"TALLIMO_DRIVES", "C=" + dir_ / "c"}};
    ASSERT_EQ(Tool({"create", "jam:" + dir_ / "c/MSG/FIDOTEST"}, env_).exitCode, 0);
    ASSERT_EQ(Tool({"post", "jam:" + dir_ / "c/MSG/FIDOTEST", "--from", "A", "--to", "B", "--subject", "in jam"}, env_,
                   "text\n")
                  .exitCode,
              0);
    // No create is run for the Fido area: the empty folder made above is enough for post to write
    // into.
    ASSERT_EQ(
        Tool({"post", "fido:" + dir_ / "c/MSG/NET", "--from", "A", "--to", "B", "--subject", "in fido"}, env_, "text\n")
            .exitCode,
        0);
    // The file has the same name for each kind, so the tool can tell the form of the list only
    // from its contents.
    list_ = dir_ / "list";
    WriteText(list_, GetParam().text);
  }

  TempDir dir_;
  std::map<std::string, std::string> env_;
  std::string list_;
};

// FidoTest matches neither FIDOTEST nor fidotest letter for letter, so the lookup has to ignore
// case for each kind of list. The first run gives the list by option and the later ones by
// environment.
TEST_P(MsgtoolAreaListTest, NamesAnAreaByItsTagInAnyCase) {
  const ProcessResult byOption = Tool({"list", "FidoTest", "--areas", list_}, env_);
  EXPECT_EQ(byOption.exitCode, 0) << byOption.err;
  EXPECT_NE(byOption.out.find("in jam"), std::string::npos);
  // A copy is changed, so env_ stays without a list and the run above depends on --areas alone.
  std::map<std::string, std::string> env = env_;
  env["TALLIMO_AREAS"] = list_;
  const ProcessResult bySetting = Tool({"read", "netmail", "1", "--plain"}, env);
  EXPECT_EQ(bySetting.exitCode, 0) << bySetting.err;
  EXPECT_NE(bySetting.out.find("in fido"), std::string::npos);
  // An unknown tag is a usage error, exit code 2. The message repeats the tag as typed and names
  // the list file, which here came from the environment.
  const ProcessResult unknown = Tool({"info", "NOSUCH"}, env);
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("no area is tagged 'NOSUCH' in " + list_), std::string::npos) << unknown.err;
}

// The JSON output is flattened into one sequence of strings, so that order and grouping can be
// checked together: an area's line has to come right before its own messages.
TEST_P(MsgtoolAreaListTest, AllGoesOverEveryAreaOfTheList) {
  const ProcessResult run = Tool({"list", "--all", "--areas", list_, "--json"}, env_);
  ASSERT_EQ(run.exitCode, 0) << run.err;
  std::vector<std::string> seen;
  for (const auto& line : JsonLines(run.out)) {
    // A line with an "area" key opens an area; other lines are messages and are known by their
    // subject. One message in each of two areas gives four entries, such as "area FIDOTEST", "in
    // jam", "area NETMAIL", "in fido".
    seen.push_back(line.contains("area") ? "area " + line["area"].get<std::string>()
                                         : line["subject"].get<std::string>());
  }
  // The size is tested before any index is used, so a short result fails the expectation below
  // instead of reading past the end.
  const bool jamFirst = seen.size() == 4 && (seen[0] == "area FIDOTEST" || seen[0] == "area fidotest");
  // This is the order of the fidoconfig list. The third entry is copied from the result, so the
  // spelling of the JAM tag is left open here. With a size other than 4 the comparison fails by
  // length alone.
  const std::vector<std::string> netFirst{"area NETMAIL", "in fido", seen.size() == 4 ? seen[2] : "", "in jam"};
  EXPECT_TRUE(jamFirst ? seen[1] == "in jam" && seen[2] == "area NETMAIL" && seen[3] == "in fido" : seen == netFirst)
      << run.out;
  const ProcessResult search = Tool({"search", "--all", "--areas", list_, "--subject", "fido"}, env_);
  EXPECT_EQ(search.exitCode, 0) << search.err;
  EXPECT_NE(search.out.find("in fido"), std::string::npos);
  EXPECT_EQ(search.out.find("in jam"), std::string::npos);
}

// The nightly commands take --all as the reading ones do: each area named,
// then its own lines; nothing in these bases to purge, pack or mend.
TEST_P(MsgtoolAreaListTest, TheNightlyCommandsGoOverEveryAreaToo) {
  // The messages were posted moments ago, so a purge limit of 36500 days, about a hundred years,
  // leaves them in place, and the four commands can run one after another on the same bases.
  for (const std::vector<std::string>& words :
       std::vector<std::vector<std::string>>{{"check"}, {"link"}, {"purge", "--days", "36500"}, {"pack"}}) {
    std::vector<std::string> args = words;
    for (const char* more : {"--all", "--areas"}) args.push_back(more);
    args.push_back(list_);
    const ProcessResult run = Tool(args, env_);
    EXPECT_EQ(run.exitCode, 0) << words[0] << ": " << run.out << run.err;
    // Two line ends are the least that two areas can give if each has a line of its own.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n') >= 2, true) << words[0] << ": " << run.out;
    EXPECT_NE(run.out.find("NETMAIL"), std::string::npos) << words[0] << ": " << run.out;
  }
  // A tag and --all contradict each other, so giving both is a usage error rather than one winning
  // over the other.
  const ProcessResult both = Tool({"check", "FIDOTEST", "--all", "--areas", list_}, env_);
  EXPECT_EQ(both.exitCode, 2) << both.err;
}

TEST_P(MsgtoolAreaListTest, ExportGoesOverEveryAreaIntoOneMailboxAndTakesAnAreaByItsTag) {
  const std::string mbox = dir_ / "all.mbox";
  const ProcessResult all = Tool({"export", "--all", "--areas", list_, "--mbox", mbox}, env_);
  ASSERT_EQ(all.exitCode, 0) << all.err;
  // The mailbox receives two messages, yet the count looked for is 1: it is reported for an area,
  // not summed over the run.
  EXPECT_NE(all.out.find("exported 1 messages"), std::string::npos) << all.out;
  const test_helpers::Bytes bytes = test_helpers::ReadBytes(mbox);
  const std::string text(bytes.begin(), bytes.end());
  // The line feed straight after the subject is part of the check, so a header line ending in CR
  // LF would not match.
  EXPECT_NE(text.find("Subject: in jam\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Subject: in fido\n"), std::string::npos) << text;

  // Both areas' first message is number 1: each area's .eml files go into
  // a folder of its tag.
  const ProcessResult eml = Tool({"export", "--all", "--areas", list_, "--eml", dir_ / "eml"}, env_);
  ASSERT_EQ(eml.exitCode, 0) << eml.err;
  // The folder takes the tag as the list spells it, so the fidoconfig kind gives fidotest and the
  // others FIDOTEST.
  const bool upper = test_helpers::Exists(dir_ / "eml/FIDOTEST/1.eml");
  EXPECT_TRUE(upper || test_helpers::Exists(dir_ / "eml/fidotest/1.eml"));
  EXPECT_TRUE(test_helpers::Exists(dir_ / "eml/NETMAIL/1.eml"));

  const ProcessResult byTag = Tool({"export", "FIDOTEST", "--areas", list_, "--mbox", dir_ / "one.mbox"}, env_);
  EXPECT_EQ(byTag.exitCode, 0) << byTag.err;
  // The whole output is compared: with a single area named by tag, no line about the area comes
  // before the count.
  EXPECT_EQ(byTag.out, "exported 1 messages\n");
  // The area has to be given in exactly one way: a tag together with --all is refused, and so is
  // neither of them, in the next check.
  EXPECT_EQ(Tool({"export", "FIDOTEST", "--all", "--areas", list_, "--mbox", dir_ / "x.mbox"}, env_).exitCode, 2);
  EXPECT_EQ(Tool({"export", "--mbox", dir_ / "y.mbox"}, env_).exitCode, 2);
}

INSTANTIATE_TEST_SUITE_P(Kinds, MsgtoolAreaListTest, ::testing::ValuesIn(kKinds),
                         [](const ::testing::TestParamInfo<ListKind>& info) { return std::string(info.param.name); });

// None of these runs needs a message base, so the test works whichever back-ends are built. Each
// failure is exit code 2, and the message has to lead the user to the place to mend: the file and
// line, or the setting that is absent.
TEST(MsgtoolAreaListErrorsTest, AListOfNoKnownFormAndAPassthroughTagAreUsageErrorsNamingTheLine) {
  TempDir dir;
  WriteText(dir / "notes", "Notes\nbuy milk\n");
  WriteText(dir / "fc", "EchoArea PASS passthrough\n");
  const ProcessResult prose = Tool({"list", "FIDOTEST", "--areas", dir / "notes"}, {});
  EXPECT_EQ(prose.exitCode, 2);
  EXPECT_NE(prose.err.find(dir / "notes" + " line 2"), std::string::npos) << prose.err;
  // The tag is found in spite of its case, pass for PASS, and is then refused by its own line
  // number, not reported as unknown.
  const ProcessResult pass = Tool({"list", "pass", "--areas", dir / "fc"}, {});
  EXPECT_EQ(pass.exitCode, 2);
  EXPECT_NE(pass.err.find(dir / "fc" + " line 1 is a passthrough area"), std::string::npos) << pass.err;
  const ProcessResult noList = Tool({"list", "--all"}, {});
  EXPECT_EQ(noList.exitCode, 2);
  EXPECT_NE(noList.err.find("TALLIMO_AREAS"), std::string::npos) << noList.err;
}

// Two echo messages with MSGIDs in a JAM source, copied into each format.
class MsgtoolDuplicatesTest : public ::testing::TestWithParam<test_helpers::Format> {};

// The number of messages in the target is followed through five steps: 2 after the first copy,
// still 2 after the repeated copy and the repeated post, 4 after a copy with --allow-dupes and 5
// after a post with it. The steps build on each other and can't be reordered.
TEST_P(MsgtoolDuplicatesTest, CopyAndPostSkipWhatTheTargetHoldsCountItAndKeepItWithAllowDupes) {
  const test_helpers::Format& format = GetParam();
  // JAM is needed whatever the target's format, because the source is a JAM base.
  if (!test_helpers::BackEndBuilt(format.kind) || !test_helpers::BackEndBuilt('J')) GTEST_SKIP() << "not built";
  TempDir dir;
  const std::string source = "jam:" + dir / "source", target = format.area(dir.path(), "target");
  ASSERT_EQ(Tool({"create", source}, {}).exitCode, 0);
  for (const char* id : {"2:5020/1 00000001", "2:5020/1 00000002"}) {
    ASSERT_EQ(Tool({"post", source, "--from", "A", "--to", "All", "--subject", id, "--kind", "echo", "--orig",
                    "2:5020/1", "--kludge", std::string("MSGID: ") + id},
                   {}, "text\n")
                  .exitCode,
              0);
  }
  // The target was never created by the test, so this copy also has to make it.
  const ProcessResult first = Tool({"copy", source, target}, {});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  EXPECT_EQ(first.out, "copied 2 messages\n");
  const ProcessResult again = Tool({"copy", source, target, "--json"}, {});
  ASSERT_EQ(again.exitCode, 0) << again.err;
  // Skipping is not a failure: the exit code stays 0 and the two messages are accounted for in the
  // second counter.
  EXPECT_EQ(again.out, "{\"copied\":0,\"skipped_duplicates\":2}\n");
  // The MSGID is that of the second message but the subject is new, so the post can be recognised
  // as a duplicate only by its MSGID.
  const ProcessResult post =
      Tool({"post", target, "--from", "A", "--to", "All", "--subject", "again", "--kludge", "MSGID: 2:5020/1 00000002"},
           {}, "text\n");
  ASSERT_EQ(post.exitCode, 0) << post.err;
  EXPECT_NE(post.out.find("skipped 1 duplicate"), std::string::npos) << post.out;
  // It runs list anew at each call, so it counts what is stored at that moment. A single area
  // gives one JSON line for each message.
  auto count = [&] { return JsonLines(Tool({"list", target, "--json"}, {}).out).size(); };
  EXPECT_EQ(count(), 2u);
  const ProcessResult kept = Tool({"copy", source, target, "--allow-dupes"}, {});
  EXPECT_EQ(kept.out, "copied 2 messages\n") << kept.err;
  const ProcessResult keptPost = Tool({"post", target, "--from", "A", "--to", "All", "--subject", "again", "--kludge",
                                       "MSGID: 2:5020/1 00000002", "--allow-dupes", "--json"},
                                      {}, "text\n");
  ASSERT_EQ(keptPost.exitCode, 0) << keptPost.err;
  // The counter is present even when nothing was skipped, with the value 0.
  EXPECT_EQ(JsonLines(keptPost.out).at(0)["skipped_duplicates"], 0);
  EXPECT_EQ(count(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Formats, MsgtoolDuplicatesTest, ::testing::ValuesIn(test_helpers::kFormats),
                         test_helpers::FormatName);

}  // namespace
