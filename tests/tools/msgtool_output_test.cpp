// msgtool's output as people and scripts read it: failed writes, the table
// on a terminal, search, the flags a format stores, ISO dates, the lowest
// message, and memory that runs out.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "helpers/msgtool_runner.h"
#include "helpers/test_board.h"
#include "helpers/tmux_session.h"
#include "tools/msgtool/message_view.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC defines a macro under the address sanitizer, while Clang answers through __has_feature. That
// question sits in an #if of its own because a preprocessor without __has_feature could not parse
// the call.
#define TALLIMO_UNDER_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TALLIMO_UNDER_ASAN 1
#endif
#endif

namespace {

using nlohmann::json;
using test_helpers::Bytes;
using test_helpers::Format;
using test_helpers::JsonLines;
using test_helpers::Msgtool;
using test_helpers::MsgtoolPath;
using test_helpers::ProcessResult;
using test_helpers::TempDir;

// Keeps the order in which the lines were printed, so comparing the result with a list checks the
// order of the messages too.
std::vector<int> Numbers(const std::string& out) {
  std::vector<int> numbers;
  for (const json& object : JsonLines(out)) numbers.push_back(object["number"].get<int>());
  return numbers;
}

// A shell line run as a process: redirections and limits as a user types them.
ProcessResult Shell(const std::string& line) {
  // LC_ALL=C keeps the system's error texts in plain English, which the tests on failed writes
  // compare word for word.
  return test_helpers::RunProcess("/bin/sh", {"-c", line}, "/", {{"LC_ALL", "C"}}, 120);
}

class MsgtoolOutputTest : public ::testing::TestWithParam<Format> {
 protected:
  // A skip or a failed ASSERT here keeps the test body from running, so each test can count on an
  // existing, empty area.
  void SetUp() override {
    if (!test_helpers::BackEndBuilt(GetParam().kind)) GTEST_SKIP() << GetParam().name << " back-end not built";
    area_ = GetParam().area(dir_.path(), "area");
    ASSERT_EQ(Msgtool({"create", area_}).exitCode, 0);
  }
  // Returns the number msgtool prints for the new message, or 0 if it prints none. The date and
  // time are fixed so that tests can compare them exactly. A failed post is recorded with EXPECT,
  // since ASSERT cannot be used in a function that returns a value.
  int Post(const std::string& from, const std::string& to, const std::string& subject, const std::string& text,
           std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"post",      area_,   "--from", from,       "--to",   to,
                                  "--subject", subject, "--date", "01-03-27", "--time", "12:57"};
    args.insert(args.end(), extra.begin(), extra.end());
    ProcessResult r = Msgtool(args, text);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return std::atoi(r.out.c_str());
  }
  // Six messages to search among; 4 received.
  void MakeSix() {
    // The order matters: the tests name these messages by number, 1 to 6. Names differ in case on
    // purpose ("Bob" and "bob"), and "Sysop" stands in headers but in no text.
    Post("Sysop", "All", "Welcome to the board", "Read the rules first.\n");
    Post("Carol Smith", "Bob", "Re: Meeting", "See you at NOON.\n");
    Post("Bob", "Carol Smith", "Meeting", "Lunch at noon?\n");
    Post("Dave", "Bob", "Files", "The files are in the upload area.\n");
    Post("Eve", "All", "Question", "Who runs this place?\n");
    Post("Sysop", "bob", "Your account", "Your account is open.\n");
    // Makes the two ways of asking for Bob differ: --to finds 2, 4 and 6, the receiver index only
    // 2 and 6.
    ASSERT_EQ(Msgtool({"mark", area_, "4", "--set", "received"}).exitCode, 0);
  }

  TempDir dir_;
  std::string area_;
};

struct SearchCase {
  // Put after "search AREA --json", so a bare word here is a NAME.
  std::vector<std::string> options;
  std::vector<int> found;  // empty: exit 1, nothing printed
};

TEST_P(MsgtoolOutputTest, SearchFindsBySenderReceiverSubjectAndTextWithoutRegardToCase) {
  MakeSix();
  // Options narrow each other: --from sysop gives 1 and 6, and adding --subject account leaves 6.
  // Several names widen instead: "nobody" matches nothing, yet "CAROL SMITH" still brings 3. --to
  // takes part of a name, so "smith" finds 3. Patterns ignore case as well: "^re:" finds "Re:
  // Meeting", and its anchor leaves out message 3.
  const std::vector<SearchCase> cases{
      {{"--from", "sysop"}, {1, 6}},
      {{"--to", "BOB"}, {2, 4, 6}},  // received ones too
      {{"--to", "smith"}, {3}},
      {{"--subject", "meeting"}, {2, 3}},
      {{"--text", "noon"}, {2, 3}},
      {{"--text", "upload"}, {4}},
      {{"--from", "sysop", "--subject", "account"}, {6}},
      {{"--regex", "--subject", "^re:"}, {2}},
      {{"--regex", "--text", "n(oo|ew)n"}, {2, 3}},
      {{"--regex", "--from", "^(carol|dave)"}, {2, 4}},
      {{"--to", "nobody"}, {}},
      {{"--text", "Sysop"}, {}},  // the text, not the header
      {{"Bob"}, {2, 6}},          // the receiver index: whole names, not yet received
      {{"nobody", "CAROL SMITH"}, {3}},
      {{"Bob", "--subject", "account"}, {6}},
  };
  for (const SearchCase& c : cases) {
    std::vector<std::string> args{"search", area_, "--json"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const std::string shown = testing::PrintToString(c.options);
    // Taken anew for each case and compared after the run: a search must leave every file of the
    // area as it was.
    const auto before = test_helpers::Snapshot(dir_.path());
    ProcessResult r = Msgtool(args);
    EXPECT_EQ(r.exitCode, c.found.empty() ? 1 : 0) << shown << r.err;
    EXPECT_EQ(Numbers(r.out), c.found) << shown;
    if (c.found.empty()) {
      EXPECT_EQ(r.err, "") << shown << ": nothing found is no error line, as grep";
    }
    EXPECT_EQ(test_helpers::Snapshot(dir_.path()), before) << shown;
  }
  // A search that cannot be run exits 2, which lets a script tell it from one that ran and found
  // nothing, exit 1.
  ProcessResult bad = Msgtool({"search", area_, "--regex", "--from", "("});
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("msgtool: search: '(' is no regular expression"), std::string::npos) << bad.err;
  ProcessResult none = Msgtool({"search", area_});
  EXPECT_EQ(none.exitCode, 2);
  EXPECT_NE(none.err.find("search needs a NAME, --from, --to, --subject or --text"), std::string::npos);
}

TEST_P(MsgtoolOutputTest, FlagsShowWhatTheFormatStoresAndDatesAreIso) {
  Post("A", "B", "echo", "x\n", {"--kind", "echo", "--no-origin"});
  Post("A", "B", "local", "x\n", {"--local"});
  const std::vector<json> listed = JsonLines(Msgtool({"list", area_, "--json"}).out);
  ASSERT_EQ(listed.size(), 2u);
  // Expects an "attributes" array in the message: operator[] on a const json object must not be
  // given a key that is absent.
  auto has = [](const json& message, const std::string& name) {
    return std::find(message["attributes"].begin(), message["attributes"].end(), name) != message["attributes"].end();
  };
  // JAM and *.MSG answer "waits for export" for every message, tossed mail
  // that was sent too: no mark of theirs. The others show what they store.
  const bool stores = GetParam().kind == 'S' || GetParam().kind == 'H';
  // Checks both ways: Squish and Hudson must show the flag, and the other formats must not.
  EXPECT_EQ(has(listed[0], "echo-pending"), stores) << listed[0].dump();
  const std::string text = Msgtool({"list", area_}).out;
  // Piped output has no header, so the first newline ends message one and the rest is the row of
  // message two.
  const std::string local = text.substr(text.find('\n') + 1);
  if (!stores) {
    EXPECT_FALSE(has(listed[1], "echo-pending")) << listed[1].dump();
    // Cutting at the first tab drops the message number. The row must then end in "L" alone, so a
    // pending flag shown beside it would fail here too.
    EXPECT_EQ(local.substr(local.find('\t')), "\t01-03-27\t12:57\tA\tB\tlocal\tL\n");
  }
  EXPECT_EQ(listed[0]["date"], "2027-01-03T12:57:00");
  EXPECT_EQ(listed[0]["date_text"], "01-03-27");
  EXPECT_EQ(listed[0]["time_text"], "12:57");
  // dump() turns the JSON number into the digits that the command line needs.
  const std::vector<json> read = JsonLines(Msgtool({"read", area_, listed[0]["number"].dump(), "--json"}).out);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0]["date"], "2027-01-03T12:57:00");
}

TEST_P(MsgtoolOutputTest, LowestIsTheFirstMessageThere) {
  for (int i = 1; i <= 4; ++i) Post("A", "B", "s" + std::to_string(i), "x\n");
  ASSERT_EQ(Msgtool({"remove", area_, "1"}).exitCode, 0);
  ASSERT_EQ(Msgtool({"remove", area_, "2"}).exitCode, 0);
  const std::vector<json> info = JsonLines(Msgtool({"info", area_, "--json"}).out);
  ASSERT_EQ(info.size(), 1u);
  // Of messages 1 to 4 the first two are gone, so the lowest is 3 and not a fixed 1, and two are
  // left.
  EXPECT_EQ(info[0]["lowest"], 3);
  EXPECT_EQ(info[0]["active"], 2);
}

TEST_P(MsgtoolOutputTest, AWriteThatFailsIsExitOneWithTheReason) {
  MakeSix();
  const std::string tool = test_helpers::Quoted(MsgtoolPath());
  const std::string area = test_helpers::Quoted(area_);
  for (const std::string& command :
       {std::string("list"), std::string("list --json"), std::string("info"), std::string("read"),
        std::string("read --json"), std::string("search --to bob"), std::string("lastread")}) {
    // The area goes between the command and its options: "search --to bob" becomes "search AREA
    // --to bob". For a single word find gives npos and substr takes it whole; the next line must
    // then be skipped, as substr from npos throws.
    std::string args = command.substr(0, command.find(' ')) + " " + area;
    if (command.find(' ') != std::string::npos) args += command.substr(command.find(' '));
    if (command == "read" || command == "read --json") args += " 1";
    if (command == "lastread") args += " 0";
    // On Linux every write to /dev/full fails for want of space. With exec the tool takes the
    // shell's place, so the exit code and the error text are its own.
    ProcessResult r = Shell("exec " + tool + " " + args + " > /dev/full");
    EXPECT_EQ(r.exitCode, 1) << command;
    const std::string name = command.substr(0, command.find(' '));
    EXPECT_EQ(r.err, "msgtool: " + name + ": standard output: No space left on device\n") << command;
  }
  // A list longer than one buffer stops at the first failed write.
  for (int i = 0; i < 40; ++i) Post("Many", "All", "a subject long enough to fill a buffer quickly", "x\n");
  ProcessResult many = Shell("exec " + tool + " list --json " + area + " > /dev/full");
  EXPECT_EQ(many.exitCode, 1);
  // Compared whole, so a second error line from a later write would fail the test.
  EXPECT_EQ(many.err, "msgtool: list: standard output: No space left on device\n");
}

INSTANTIATE_TEST_SUITE_P(AllFormats, MsgtoolOutputTest, ::testing::ValuesIn(test_helpers::kFormats),
                         test_helpers::FormatName);

TEST(MsgtoolDates, IsoDatesOfTheStoredTexts) {
  struct Case {
    const char* date;
    const char* time;
    // Empty when the two texts give no date.
    const char* iso;
  };
  // Two-digit years turn at 70: "70" is 1970 and "99" is 1999, while "69" is 2069 and "27" is
  // 2027. A time without seconds gets ":00". Numbers out of range, zeros, empty texts and single
  // digits such as "1-3-27" give an empty string.
  for (const Case& c :
       {Case{"01-03-27", "12:57", "2027-01-03T12:57:00"}, Case{"12-31-99", "23:59:58", "1999-12-31T23:59:58"},
        Case{"01-01-70", "00:00", "1970-01-01T00:00:00"}, Case{"02-29-69", "01:02", "2069-02-29T01:02:00"},
        Case{"13-45-99", "99:99", ""}, Case{"00-00-00", "00:00", ""}, Case{"", "", ""}, Case{"1-3-27", "12:57", ""}}) {
    EXPECT_EQ(msgtool::IsoDateTime(c.date, c.time), c.iso) << c.date << " " << c.time;
  }
}

// On a terminal: a header line, and columns that stay where the header puts
// them however long a name is; piped, the same list is tab-separated.
TEST(MsgtoolTerminal, ListOnATerminalHasAHeaderAndAlignedColumns) {
  if (!test_helpers::TmuxInstalled()) GTEST_SKIP() << "tmux not installed";
  TempDir dir;
  const std::string area = "jam:" + (dir / "area");
  ASSERT_EQ(Msgtool({"create", area}).exitCode, 0);
  const std::string longName(60, 'N');
  // A short name, one too long for its column, and one carrying the escape sequence that clears a
  // screen, which would wipe the rows above if it reached the terminal.
  for (const std::string& from : {std::string("Al"), longName, std::string("Bea \x1b[2J")}) {
    ASSERT_EQ(Msgtool({"post", area, "--from", from, "--to", "All", "--subject", "Hello " + from, "--date", "01-03-27",
                       "--time", "12:57"},
                      "x\n")
                  .exitCode,
              0);
  }
  // The UTF-8 locale lets the cut mark be shown as one character. END tells that the list is
  // complete, and the sleep keeps the pane open until it has been captured.
  test_helpers::TmuxSession tmux(dir, 80, 24,
                                 "env LC_ALL=C.UTF-8 " + test_helpers::Quoted(MsgtoolPath()) + " list " +
                                     test_helpers::Quoted(area) + "; echo END; sleep 30");
  ASSERT_TRUE(tmux.Started());
  ASSERT_TRUE(tmux.WaitFor("END"));
  std::vector<std::string> rows;
  const std::string pane = tmux.Capture();
  // A last row without a newline runs to the end of the text; start then passes the size and the
  // loop ends.
  for (std::size_t start = 0; start < pane.size();) {
    std::size_t end = pane.find('\n', start);
    if (end == std::string::npos) end = pane.size();
    rows.push_back(pane.substr(start, end - start));
    start = end + 1;
  }
  // The header, three messages and END.
  ASSERT_GE(rows.size(), 5u) << pane;
  const std::string& header = rows[0];
  EXPECT_EQ(header.rfind("No. Date     Time  From", 0), 0u) << pane;
  // Byte offsets equal column offsets on rows of ASCII; the cut mark is one column.
  auto column = [](const std::string& row, std::size_t bytes) {
    std::size_t columns = 0;
    for (std::size_t i = 0; i < bytes && i < row.size(); ++i) {
      // Skips UTF-8 continuation bytes, those of the form 10xxxxxx: the cut mark is three bytes,
      // E2 80 A6, and counts once.
      if ((static_cast<unsigned char>(row[i]) & 0xC0) != 0x80) ++columns;
    }
    return columns;
  };
  const std::size_t subject = header.find("Subject");
  EXPECT_EQ(header.substr(header.size() - 5), "Flags") << pane;
  for (int i = 1; i <= 3; ++i) {
    const std::string& row = rows[static_cast<std::size_t>(i)];
    // Each subject begins with "Hello" and no sender holds it, so its place is where the subject
    // column starts. If it were missing, find's npos would be held to the row's length.
    EXPECT_EQ(column(row, row.find("Hello")), subject) << pane;
    EXPECT_LE(column(row, row.size()), 80u) << pane;
  }
  EXPECT_NE(rows[2].find("NNNNN\u2026"), std::string::npos) << "a long name is cut, marked: " << pane;
  EXPECT_NE(rows[3].find("Bea ?[2J"), std::string::npos) << "an escape goes to the terminal as '?': " << pane;
  // Piped: no header, tabs.
  EXPECT_EQ(Msgtool({"list", area}).out.rfind("1\t01-03-27\t12:57\tAl\tAll\tHello Al\t\n", 0), 0u);
}

// A body of 40 MB: read gives it out within a limit below its size; copy,
// which holds it to save it, runs out and says so in one line.
TEST(MsgtoolMemory, UnderAMemoryLimitReadStaysWithinItAndRunningOutIsOneLine) {
#ifdef TALLIMO_UNDER_ASAN
  // The limit is set on address space, so the test cannot run in such a build.
  GTEST_SKIP() << "the address sanitizer reserves more address space than any limit here";
#else
  TempDir dir;
  const std::string folder = dir / "area";
  ASSERT_EQ(Msgtool({"create", "fido:" + folder + "/"}).exitCode, 0);
  // A *.MSG file: names at 0, 36 and 72, the date text at 144, the text from 190.
  Bytes file(190, 0);
  // Each text is shorter than its field, so the zeros already in the buffer end it. The date text
  // has 19 characters and fills 144 to 162.
  for (auto [at, text] : {std::pair<std::size_t, std::string>{0, "Big Sender"},
                          {36, "All"},
                          {72, "Large"},
                          {144, "03 Jan 27  12:57:00"}}) {
    std::copy(text.begin(), text.end(), file.begin() + static_cast<std::ptrdiff_t>(at));
  }
  // 71 bytes with its carriage return; 600000 of them make a body of 42,600,000 bytes.
  const std::string line = std::string(70, 'x') + "\r";
  for (int i = 0; i < 600000; ++i) file.insert(file.end(), line.begin(), line.end());
  // The zero byte that ends the text.
  file.push_back(0);
  test_helpers::WriteBytes(folder + "/1.msg", file);
  const std::string tool = test_helpers::Quoted(MsgtoolPath());
  // The shell counts the limit in units of 1024 bytes, so it is about 61.4 million bytes of
  // address space, with the program and its libraries included. The process started by exec
  // inherits it.
  const std::string limit = "ulimit -v 60000; exec " + tool;
  ProcessResult read = Shell(limit + " read fido:" + folder + "/ 1 | wc -l");
  EXPECT_EQ(read.exitCode, 0) << read.err;
  // A pipeline exits with the code of its last command, here wc, so it is the count that shows the
  // whole body came through. Seven lines are printed besides the body.
  EXPECT_EQ(std::atoi(read.out.c_str()), 600000 + 7) << read.err;
  ProcessResult json = Shell(limit + " read --json fido:" + folder + "/ 1 | wc -c");
  // 43,800,000 characters, more than the stored body, so output cut short would not reach it.
  EXPECT_GT(std::atol(json.out.c_str()), 600000L * 73) << json.err;
  // No pipe here: the exit code and the error text are those of msgtool itself.
  ProcessResult copy = Shell(limit + " copy fido:" + folder + "/ jam:" + (dir / "copy"));
  EXPECT_EQ(copy.exitCode, 1);
  EXPECT_EQ(copy.err, "msgtool: out of memory (a message or file larger than the memory this run may take)\n");
#endif
}

}  // namespace
