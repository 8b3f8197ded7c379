// msgtool run as a process over each format: a whole session of posting,
// listing, reading, searching and changing messages, character sets, bad
// input that changes nothing, and the Linux manners of all three programs.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "helpers/msgtool_runner.h"
#include "helpers/test_board.h"

namespace {

using nlohmann::json;
using test_helpers::Format;
using test_helpers::JsonLines;
using test_helpers::Msgtool;
using test_helpers::ProcessResult;
using test_helpers::TempDir;

// The long message: 500 lines of 99 characters and their line ends, 50,000 bytes.
std::string LongBody() {
  std::string body;
  for (int i = 0; i < 500; ++i) {
    std::string line = "line " + std::to_string(i) + " ";
    line.resize(99, static_cast<char>('a' + i % 26));
    body += line + "\n";
  }
  return body;
}

// Splits at the newlines and drops them. A newline at the end opens no further line: "a\nb\n"
// gives two entries.
std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Keeps the order of the output, so comparing with a list checks the order of the messages as well
// as which ones are there.
std::vector<int> Numbers(const std::vector<json>& objects) {
  std::vector<int> numbers;
  for (const json& object : objects) numbers.push_back(object["number"].get<int>());
  return numbers;
}

// Compares whole names, so looking for one flag does not find a longer name that contains it.
bool HasAttribute(const json& message, const std::string& name) {
  const auto& names = message["attributes"];
  return std::find(names.begin(), names.end(), name) != names.end();
}

// Unlike a fixture that prepares everything, this one only picks the area's name in a new
// temporary directory. Each test creates the area itself, through MakeTen or with its own create
// options. All calls go through Run, which puts the area in, so tests write their commands without
// it.
class MsgtoolFormatTest : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    if (!test_helpers::BackEndBuilt(GetParam().kind)) GTEST_SKIP() << GetParam().name << " back-end not built";
    area_ = GetParam().area(dir_.path(), "area");
  }

  ProcessResult Run(std::vector<std::string> args, std::string_view input = {}, const std::string& locale = "C") {
    // The area belongs right after the subcommand: {"read", "2"} becomes read AREA 2. The list
    // must therefore hold at least the subcommand.
    args.insert(args.begin() + 1, area_);
    return Msgtool(args, input, locale);
  }
  // A failed ASSERT leaves only this function; the test that called it goes on with its next step.
  void RunOk(const std::vector<std::string>& args, std::string_view input = {}) {
    ProcessResult r = Run(args, input);
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
  // Posts with a fixed date and time; the number it printed.
  int Post(std::vector<std::string> options, std::string_view body, const std::string& locale = "C") {
    // With the date and time fixed, the listing can be compared with constants. The caller's
    // options follow and go to msgtool as they are.
    std::vector<std::string> args{"post", "--date", "03-14-24", "--time", "09:26"};
    args.insert(args.end(), options.begin(), options.end());
    ProcessResult r = Run(args, body, locale);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return std::atoi(r.out.c_str());
  }
  // Gives the null value unless exactly one object came back. The extra options, such as --plain
  // or --raw, change what msgtool puts into it.
  json ReadJson(int number, std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"read", std::to_string(number), "--json"};
    args.insert(args.end(), extra.begin(), extra.end());
    ProcessResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    std::vector<json> objects = JsonLines(r.out);
    return objects.size() == 1 ? objects[0] : json{};
  }
  // For any subcommand that prints one JSON object per line, so search and info use it as well as
  // list. The caller has to pass --json itself.
  std::vector<json> ListJson(std::vector<std::string> args) {
    ProcessResult r = Run(args);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return JsonLines(r.out);
  }
  // The area most tests start from: 1 is the long message, 2 has control lines, 3 is net mail
  // between points, and 4 to 10 are notes from Carol, to Bob for even numbers and to Alice for odd
  // ones. The expected lists in the tests depend on this layout, so a change here has to be
  // followed there.
  void MakeTen() {
    RunOk({"create"});
    // The expected numbers are part of the set-up: every post must get the next number, or the
    // later tests would look at the wrong messages.
    ASSERT_EQ(Post({"--from", "Sysop", "--to", "All", "--subject", "Long one"}, LongBody()), 1);
    // One control line is given with its 0x01 byte and two without; all three have to read back
    // alike. The octal escape ends after three digits, while in "\x01F" the F would be taken as
    // part of the number.
    ASSERT_EQ(Post({"--from", "Sysop", "--to", "All", "--subject", "Controls", "--kludge", "MSGID: 1:2/3 cafe0002",
                    "--kludge", "PID: msgtool 1.15", "--kludge", "\001FLAGS DIR"},
                   "Body with control lines\n"),
              2);
    // The only text that ends in a carriage return and newline. Reading it back must show neither.
    ASSERT_EQ(Post({"--from", "Point User", "--to", "Bob", "--subject", "Net", "--kind", "net", "--orig", "2:280/2.1",
                    "--dest", "2:280/1.3", "--crash", "--private"},
                   "Net mail between points\r\n"),
              3);
    for (int i = 4; i <= 10; ++i) {
      ASSERT_EQ(
          Post({"--from", "Carol", "--to", i % 2 == 0 ? "Bob" : "Alice", "--subject", "Note " + std::to_string(i)},
               "Note number " + std::to_string(i) + "\n"),
          i);
    }
  }

  TempDir dir_;
  std::string area_;
};

TEST_P(MsgtoolFormatTest, PostsTenMessagesAndListsThemFieldByField) {
  MakeTen();
  std::vector<json> listed = ListJson({"list", "--json"});
  ASSERT_EQ(listed.size(), 10u);
  EXPECT_EQ(Numbers(listed), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  for (const json& message : listed) {
    const int n = message["number"].get<int>();
    // Only hours and minutes were given, so the seconds come out as 00.
    EXPECT_EQ(message["date"], "2024-03-14T09:26:00") << n;
    EXPECT_EQ(message["date_text"], "03-14-24") << n;
    EXPECT_EQ(message["time_text"], "09:26") << n;
    EXPECT_EQ(message["from"], n == 3 ? "Point User" : n >= 4 ? "Carol" : "Sysop") << n;
    // Message 3 is odd but goes to Bob, so it needs its own condition before the rule for even and
    // odd numbers.
    EXPECT_EQ(message["to"], n <= 2 ? "All" : n % 2 == 0 || n == 3 ? "Bob" : "Alice") << n;
    // Checked on all ten messages, so a flag that spreads from message 3 to its neighbours is
    // noticed too.
    EXPECT_EQ(HasAttribute(message, "private"), n == 3) << n;
    EXPECT_EQ(HasAttribute(message, "crash"), n == 3) << n;
    EXPECT_FALSE(HasAttribute(message, "deleted")) << n;
  }
  EXPECT_EQ(listed[0]["subject"], "Long one");
  EXPECT_EQ(listed[2]["from_address"], "2:280/2.1");
  EXPECT_EQ(listed[2]["to_address"], "2:280/1.3");
  EXPECT_EQ(listed[9]["subject"], "Note 10");

  // --from and --count pick a window; the text form has the same fields.
  EXPECT_EQ(Numbers(ListJson({"list", "--json", "--from", "4", "--count", "3"})), (std::vector<int>{4, 5, 6}));
  ProcessResult text = Run({"list", "--from", "3", "--count", "1"});
  EXPECT_EQ(text.exitCode, 0);
  // Cuts the line at the tab after the subject, so only the fields up to there are compared and
  // whatever follows is left open.
  EXPECT_EQ(text.out.substr(0, text.out.find('\t', text.out.find("Net"))), "3\t03-14-24\t09:26\tPoint User\tBob\tNet");
}

TEST_P(MsgtoolFormatTest, ReadsLongBodiesControlLinesAndPointAddresses) {
  MakeTen();
  json longOne = ReadJson(1);
  // All 500 lines are compared, so a text cut short or joined wrongly at a block boundary fails
  // here. The equality also means that no control line was added.
  EXPECT_EQ(longOne["lines"], json(LinesOf(LongBody())));
  EXPECT_TRUE(longOne["ends_with_line_end"].get<bool>());
  EXPECT_EQ(longOne["subject"], "Long one");

  json controls = ReadJson(2);
  const auto& control = controls["control_lines"];
  for (const char* expected : {"MSGID: 1:2/3 cafe0002", "PID: msgtool 1.15", "FLAGS DIR"}) {
    // Only the presence of each line is asked for, not the order or that there are no others.
    EXPECT_NE(std::find(control.begin(), control.end(), expected), control.end()) << expected << controls.dump();
  }
  // Control lines may stand before the text in this form, hence the look at the last line; with
  // --plain the text has to be all there is.
  EXPECT_EQ(controls["lines"].back(), "Body with control lines");
  EXPECT_EQ(ReadJson(2, {"--plain"})["lines"], json({"Body with control lines"}));

  // The text form: control lines shown with '@', and left out with --plain.
  ProcessResult text = Run({"read", "2"});
  EXPECT_NE(text.out.find("\n@MSGID: 1:2/3 cafe0002\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("Subject: Controls\n"), std::string::npos);
  ProcessResult plain = Run({"read", "2", "--plain"});
  // Holds for the whole output, so none of the names, subjects or texts of message 2 may contain
  // "@".
  EXPECT_EQ(plain.out.find('@'), std::string::npos) << plain.out;
  // The text line is 23 characters and its newline makes 24. Nothing may be printed after it.
  EXPECT_EQ(plain.out.substr(plain.out.size() - 24), "Body with control lines\n");

  json net = ReadJson(3);
  EXPECT_EQ(net["from_address"], "2:280/2.1");
  EXPECT_EQ(net["to_address"], "2:280/1.3");
  EXPECT_EQ(net["lines"].back(), "Net mail between points");
}

TEST_P(MsgtoolFormatTest, SearchMarkRemoveAndLastRead) {
  MakeTen();
  // The search goes by the addressee and ignores case: "bob" finds message 3 and the even notes.
  EXPECT_EQ(Numbers(ListJson({"search", "bob", "--json"})), (std::vector<int>{3, 4, 6, 8, 10}));
  // Several names can be given, and a name that matches nothing does no harm to the others.
  EXPECT_EQ(Numbers(ListJson({"search", "nobody", "ALICE", "--json"})), (std::vector<int>{5, 7, 9}));

  // Marking 4 as received takes it out of the next search for Bob, which must then give 3, 6, 8
  // and 10.
  RunOk({"mark", "4", "--set", "received"});
  EXPECT_EQ(Numbers(ListJson({"search", "Bob", "--json"})), (std::vector<int>{3, 6, 8, 10}));

  RunOk({"mark", "6", "--set", "private", "--set", "kill-sent"});
  EXPECT_TRUE(HasAttribute(ReadJson(6), "private"));
  EXPECT_TRUE(HasAttribute(ReadJson(6), "kill-sent"));
  // Clears one of the two flags set before; the other has to survive the rewriting of the
  // message's attributes.
  RunOk({"mark", "6", "--clear", "private"});
  EXPECT_FALSE(HasAttribute(ReadJson(6), "private"));
  EXPECT_TRUE(HasAttribute(ReadJson(6), "kill-sent"));

  // Removing a message leaves the numbers of the others alone: the list has a gap at 5, and
  // reading 5 fails with exit code 1.
  RunOk({"remove", "5"});
  EXPECT_EQ(Numbers(ListJson({"list", "--json"})), (std::vector<int>{1, 2, 3, 4, 6, 7, 8, 9, 10}));
  EXPECT_EQ(Run({"read", "5"}).exitCode, 1);

  // A user with no entry yet has read up to 0. Giving a number stores it and prints it, and the
  // next call must find it again. User 0 still stands at 0 afterwards, so the entry of user 3 did
  // not reach it.
  EXPECT_EQ(Run({"lastread", "3"}).out, "0\n");
  EXPECT_EQ(Run({"lastread", "3", "7"}).out, "7\n");
  EXPECT_EQ(Run({"lastread", "3"}).out, "7\n");
  EXPECT_EQ(Run({"lastread", "0"}).out, "0\n");

  std::vector<json> info = ListJson({"info", "--json"});
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0]["kind"], GetParam().name);
  EXPECT_EQ(info[0]["highest"], 10);
  // The removed message was in the middle, so the highest living number is still 10 while the
  // count of active messages falls to 9.
  EXPECT_EQ(info[0]["highest_live"], 10);
  EXPECT_EQ(info[0]["active"], 9);
  EXPECT_FALSE(info[0]["files"].empty());
}

TEST_P(MsgtoolFormatTest, ConvertsTheMessageCharacterSet) {
  // The same stored bytes are looked at in several ways here: converted to JSON, raw in JSON, and
  // as text in a C and in a UTF-8 locale.
  RunOk({"create"});
  // Stored as given: "Gräße" in code page 437.
  ASSERT_EQ(Post({"--raw", "--from", "A", "--to", "B", "--subject", "cp437"}, "Gr\x84\xe1"
                                                                              "e\n"),
            1);
  EXPECT_EQ(ReadJson(1)["lines"], json({"Gr\u00e4\u00dfe"}));
  // The message names no set itself, so CP437 is what msgtool assumes for it.
  EXPECT_EQ(ReadJson(1)["charset"], "CP437");
  // JSON has to be valid Unicode, so raw mode shows each high byte as the character with the same
  // number: 0x84 becomes U+0084 and 0xE1 becomes U+00E1.
  EXPECT_EQ(ReadJson(1, {"--raw"})["lines"], json({"Gr\u0084\u00e1e"}));
  EXPECT_NE(Run({"read", "1"}, {}, "C.UTF-8").out.find("\nGr\u00e4\u00dfe\n"), std::string::npos);
  // In the C locale the text comes out with its stored bytes. With --raw the same happens in a
  // UTF-8 locale too, as the check after this one shows.
  EXPECT_NE(Run({"read", "1"})
                .out.find("\nGr\x84\xe1"
                          "e\n"),
            std::string::npos);
  EXPECT_NE(Run({"read", "1", "--raw"}, {}, "C.UTF-8")
                .out.find("\nGr\x84\xe1"
                          "e\n"),
            std::string::npos);

  // Typed on a UTF-8 terminal: stored in the message's set.
  ASSERT_EQ(Post({"--from", "A", "--to", "B", "--subject", "typed"}, "Gr\u00fc\u00dfe\n", "C.UTF-8"), 2);
  // In CP437 the typed characters have the codes 0x81 and 0xE1, each stored as one byte in place
  // of the two UTF-8 bytes that came in.
  EXPECT_NE(Run({"read", "2", "--raw"})
                .out.find("\nGr\x81\xe1"
                          "e\n"),
            std::string::npos);
  ASSERT_EQ(
      Post({"--from", "A", "--to", "B", "--subject", "latin", "--kludge", "CHRS: LATIN-1 2"}, "caf\u00e9\n", "C.UTF-8"),
      3);
  // The CHRS line given as a kludge alone decides the set: the accented letter is stored as 0xE9,
  // where CP437 would have 0x82.
  EXPECT_NE(Run({"read", "3", "--raw"}).out.find("\ncaf\xe9\n"), std::string::npos);
  // The charset field gives the standard name of the set, not the spelling of the CHRS line.
  EXPECT_EQ(ReadJson(3)["charset"], "ISO-8859-1");
  EXPECT_EQ(ReadJson(3)["lines"].back(), "caf\u00e9");

  // A character the set has no place for is refused, and nothing is written.
  auto before = test_helpers::Snapshot(dir_.path());
  ProcessResult euro = Run({"post", "--from", "A", "--to", "B", "--subject", "x"}, "\u20acuro\n", "C.UTF-8");
  EXPECT_EQ(euro.exitCode, 2);
  EXPECT_NE(euro.err.find("cannot be written in CP437"), std::string::npos) << euro.err;
  EXPECT_EQ(test_helpers::Snapshot(dir_.path()), before);
}

TEST_P(MsgtoolFormatTest, InfoTellsTheCountersOfItsFormat) {
  // Every format must accept both options, though not every one reports a limit afterwards.
  RunOk({"create", "--max", "50", "--keep-days", "10"});
  ASSERT_EQ(Post({"--from", "A", "--to", "B", "--subject", "one"}, "x\n"), 1);
  std::vector<json> info = ListJson({"info", "--json"});
  ASSERT_EQ(info.size(), 1u);
  EXPECT_EQ(info[0]["highest"], 1);
  EXPECT_EQ(info[0]["active"], 1);
  switch (GetParam().kind) {
    case 'S':
      EXPECT_EQ(info[0]["max_messages"], 50);
      EXPECT_EQ(info[0]["keep_first"], 0);
      break;
    case 'H':
      EXPECT_EQ(info[0]["board"], 7);
      // A list of pairs that each begin with a string becomes a JSON object, so this is {"7": 1}:
      // one message in board 7.
      EXPECT_EQ(info[0]["board_counts"], json({{"7", 1}}));
      break;
    case 'F':
      EXPECT_EQ(info[0]["message_files"], 1);
      break;
    default:
      // A format without such a limit has to leave the field out, not show it as zero.
      EXPECT_FALSE(info[0].contains("max_messages"));
      break;
  }
  ProcessResult text = Run({"info"});
  // The blanks are part of the check: in the text form the values start in column 15, whatever the
  // length of the label.
  EXPECT_NE(text.out.find("kind:         " + std::string(GetParam().name) + "\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("highest:      1\n"), std::string::npos) << text.out;
}

struct BadCase {
  std::vector<std::string> args;  // AREA stands for the area, MISSING for one that is not there
  int exitCode;
  const char* says;
};

TEST_P(MsgtoolFormatTest, BadInputGivesOneLineAndChangesNothing) {
  MakeTen();
  const std::string missing = GetParam().area(dir_.path(), "missing");
  // A complete and valid post. posting adds one option to it, so that the option added is the only
  // thing wrong with the command.
  const std::vector<std::string> post{"post", "AREA", "--from", "A", "--to", "B", "--subject", "S"};
  auto posting = [&](std::vector<std::string> extra) {
    std::vector<std::string> args = post;
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
  };
  // Exit code 1 stands for an area or message that is not as the command needs it, such as a
  // missing one or an area that exists already. Code 2 stands for a command that is wrong in
  // itself. The one row with 0 shows that reading, too, leaves the files untouched.
  const std::vector<BadCase> cases{
      {{"read", "AREA", "99"}, 1, "no message 99"},
      {{"read", "AREA", "5", "--plain"}, 0, ""},
      {{"remove", "AREA", "99"}, 1, "no message 99"},
      {{"mark", "AREA", "99", "--set", "private"}, 1, "no message 99"},
      {{"mark", "AREA", "1", "--set", "bogus"}, 2, "unknown flag 'bogus'"},
      {{"mark", "AREA", "1", "--set", "deleted"}, 2, "use remove"},
      {{"mark", "AREA", "1"}, 2, "--set FLAG or --clear FLAG"},
      {posting({"--orig", "garbage"}), 2, "malformed address 'garbage'"},
      {posting({"--dest", "1:2"}), 2, "malformed address '1:2'"},
      {posting({"--kind", "both"}), 2, "--kind is local, echo or net"},
      {posting({"--date", "2024-01-01"}), 2, "--date is MM-DD-YY"},
      {posting({"--time", "9:26"}), 2, "--time is HH:MM"},
      {posting({"--kludge", "MSGID: 1:2/3 1\rSEEN-BY: 1/1"}), 2, "no line end"},
      {{"post", "AREA", "--to", "B", "--subject", "S"}, 2, "--from is required"},
      {{"list", "AREA", "--count", "-1"}, 2, "--count"},
      {{"read", "AREA", "abc"}, 2, "abc"},
      {{"lastread", "AREA", "-1"}, 2, "user number"},
      {{"create", "AREA"}, 1, "already there"},
      {{"copy", "AREA", "AREA"}, 2, "into itself"},
      {{"info", "MISSING"}, 1, "no "},
      {{"list", "MISSING"}, 1, "no "},
      {{"copy", "MISSING", "AREA"}, 1, "no "},
      {{"read", "hudson:0:" + dir_.path(), "1"}, 2, "from 1 to 200"},
      {{"frobnicate"}, 2, "frobnicate"},
      {{"list"}, 2, "area is required"},
  };
  // Taken once after MakeTen and compared after each case, so the row that changes something is
  // the first to fail.
  const auto before = test_helpers::Snapshot(dir_.path());
  for (const BadCase& c : cases) {
    std::vector<std::string> args = c.args;
    for (std::string& arg : args) {
      if (arg == "AREA") arg = area_;
      if (arg == "MISSING") arg = missing;
    }
    // Called directly and not through Run, because some rows have no area or name a different one.
    ProcessResult r = Msgtool(args);
    // Shows the arguments with their placeholders, so a failure reads the same whatever the
    // temporary directory is called.
    const std::string shown = testing::PrintToString(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << shown << r.err;
    EXPECT_EQ(test_helpers::Snapshot(dir_.path()), before) << shown;
    // The remaining checks are about error output, which the one successful row does not have.
    if (c.exitCode == 0) continue;
    EXPECT_TRUE(r.out.empty()) << shown << r.out;
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << r.err;
    // The line must begin with the program's name, so that its source can be told in a script's
    // log.
    EXPECT_EQ(r.err.rfind("msgtool: ", 0), 0u) << shown << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << shown << r.err;
  }
}

INSTANTIATE_TEST_SUITE_P(AllFormats, MsgtoolFormatTest, ::testing::ValuesIn(test_helpers::kFormats),
                         test_helpers::FormatName);

TEST(MsgtoolKinds, AKindWhoseBackEndIsNotBuiltIsOneLineAndExitOne) {
  TempDir dir;
  for (const Format& format : test_helpers::kFormats) {
    // Only kinds without a back-end are of interest here. Where all are built the loop checks
    // nothing and the test passes.
    if (test_helpers::BackEndBuilt(format.kind)) continue;
    ProcessResult r = Msgtool({"info", format.area(dir.path(), "x")});
    EXPECT_EQ(r.exitCode, 1) << format.name;
    EXPECT_EQ(r.err, "msgtool: info: the " + std::string(format.name) + " back-end is not built into this msgtool\n");
  }
}

TEST(MsgtoolAreas, AreaListWordsNameTheSameBases) {
  TempDir dir;
  // The slash binds tighter than the plus, so the path is put together first and the prefix goes
  // in front of it.
  ASSERT_EQ(Msgtool({"create", "jam:" + dir / "one"}).exitCode, 0);
  ASSERT_EQ(
      Msgtool({"post", "!" + dir / "one", "--from", "A", "--to", "B", "--subject", "via list word"}, "x\n").exitCode,
      0);
  // Drive letters through TALLIMO_DRIVES and names without regard to case.
  ProcessResult r = test_helpers::RunProcess(test_helpers::MsgtoolPath(), {"list", "--json", "!Q:\\ONE"}, "/",
                                             {{"TALLIMO_DRIVES", "Q=" + dir.path()}, {"LC_ALL", "C"}});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Exactly one message here means that the base created as jam:, posted to with the list word and
  // listed through the drive letter is the same one.
  ASSERT_EQ(JsonLines(r.out).size(), 1u);
  EXPECT_EQ(JsonLines(r.out)[0]["subject"], "via list word");
}

struct ProgramCase {
  const char* program;
  std::vector<std::string> args;
  int exitCode;
  const char* out;  // what standard output begins with
};

TEST(LinuxManners, EveryProgramAnswersHelpAndVersion) {
  TempDir dir;
  // Where an expected text ends in a newline, the whole first line is fixed and not just its
  // beginning.
  const std::vector<ProgramCase> cases{
      {"ptrreset", {"--help"}, 0, "Usage: ptrreset [--quiet]\n"},
      {"ptrreset", {"--version"}, 0, "ptrreset 1.15\n"},
      {"cfgedit", {"--help"}, 0, "Usage: cfgedit\n"},
      {"cfgedit", {"--version"}, 0, "cfgedit 1.15\n"},
      {"msgtool", {"--help"}, 0, "Looks into and changes"},
      {"msgtool", {"--version"}, 0, "msgtool 1.15\n"},
      {"msgtool", {"list", "--help"}, 0, "one line per message"},
      // Anything else is bad usage, before any reset is tried.
      {"ptrreset", {"--frobnicate"}, 2, ""},
      {"ptrreset", {"list", "--help"}, 2, ""},
  };
  for (const ProgramCase& c : cases) {
    const std::string path = test_helpers::BinaryDir() + "/tools/" + c.program;
    // A program that was not built is passed over, so the test also works for a partial build.
    if (!test_helpers::Exists(path)) continue;
    ProcessResult r = test_helpers::RunProcess(path, c.args, dir.path(), {}, 60);
    const std::string shown = std::string(c.program) + " " + testing::PrintToString(c.args);
    EXPECT_EQ(r.exitCode, c.exitCode) << shown << r.err;
    EXPECT_EQ(r.out.rfind(c.out, 0), 0u) << shown << r.out;
  }
  ProcessResult bare = Msgtool({});
  EXPECT_EQ(bare.exitCode, 2);
  // The exact text is compared: a call without a subcommand gets one line that points to the help,
  // not the help itself.
  EXPECT_EQ(bare.err, "msgtool: A subcommand is required (see 'msgtool --help')\n");
}

TEST(LinuxManners, ManualPagesRenderWithoutWarnings) {
  for (const char* page : {"ptrreset.1", "cfgedit.1", "msgtool.1"}) {
    const std::string path = test_helpers::SourceDir() + "/tools/man/" + page;
    // -ww turns on all of groff's warnings and -z suppresses the formatted page, so what is left
    // to see is the complaints. They go to standard error and need not change the exit code, which
    // is why both are checked.
    ProcessResult r = test_helpers::RunProcess("/usr/bin/groff", {"-ww", "-z", "-man", path}, "/", {}, 60);
    EXPECT_EQ(r.exitCode, 0) << page;
    EXPECT_EQ(r.err, "") << page;
  }
}

TEST(LinuxManners, InstallPutsProgramsAndManualPagesInPlace) {
  TempDir prefix;
  // Installs from the build directory into a temporary prefix, so nothing on the system is touched
  // and an earlier installation cannot stand in for a missing file.
  ProcessResult r = test_helpers::RunProcess(
      TALLIMO_CMAKE_COMMAND, {"--install", test_helpers::BinaryDir(), "--prefix", prefix.path()}, "/", {}, 120);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err;
  for (const char* program : {"bin/ptrreset", "bin/msgtool"}) EXPECT_TRUE(test_helpers::Exists(prefix / program));
  for (const char* page : {"ptrreset.1", "cfgedit.1", "msgtool.1"}) {
    // Comparing bytes shows that each page arrives unchanged under its own name, neither
    // compressed nor cut short.
    EXPECT_EQ(test_helpers::ReadBytes(prefix / ("share/man/man1/" + std::string(page))),
              test_helpers::ReadBytes(test_helpers::SourceDir() + "/tools/man/" + page))
        << page;
  }
}

}  // namespace
