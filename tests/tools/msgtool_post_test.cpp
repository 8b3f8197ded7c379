// msgtool post as a process in each format: echo mail closed as tossers
// and readers expect (MSGID, tear line, origin line), texts stored in the
// set --charset names, input that is no UTF-8 named as such, mark taking
// the letters list shows, and the hint on a terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "helpers/msgtool_runner.h"
#include "helpers/peers.h"
#include "helpers/test_board.h"
#include "helpers/tmux_session.h"
#include "tools/msgtool/message_view.h"

namespace {

using nlohmann::json;
using test_helpers::Format;
using test_helpers::FormatOf;
using test_helpers::JsonLines;
using test_helpers::Msgtool;
using test_helpers::ProcessResult;
using test_helpers::Snapshot;
using test_helpers::TempDir;

// Each test gets its own temporary directory and a freshly created, empty area in the format under
// test, so numbers start at 1. Post and PostOk write through one msgtool process and Read looks
// through another; AllBytes goes round msgtool to the stored bytes, so a mistake made alike in
// writing and reading still shows.
class MsgtoolPostTest : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    // A skip inside SetUp also keeps the test body from running, so no test needs its own check
    // for the back-end.
    if (!test_helpers::BackEndBuilt(GetParam().kind)) GTEST_SKIP() << GetParam().name << " back-end not built";
    area_ = GetParam().area(dir_.path(), "area");
    ASSERT_EQ(Msgtool({"create", area_}).exitCode, 0);
  }

  // Fills in --from, --to and --subject unless the caller names them, so a case lists only what it
  // is about. With options {"--to", "Bob"} the command becomes post AREA --from "Sy Sop" --subject
  // Hi --to Bob. It does not judge the result, which lets the tests for refused input use it too.
  ProcessResult Post(std::vector<std::string> options, const std::string& body, const std::string& locale = "C") {
    std::vector<std::string> args{"post", area_};
    // Only the first pair spells out its type; the braced ones after it take the element type from
    // that one.
    for (const auto& [option, value] :
         {std::pair<std::string, std::string>{"--from", "Sy Sop"}, {"--to", "All"}, {"--subject", "Hi"}}) {
      if (std::find(options.begin(), options.end(), option) == options.end()) args.insert(args.end(), {option, value});
    }
    args.insert(args.end(), options.begin(), options.end());
    return Msgtool(args, body, locale);
  }
  // For posts that have to succeed: gives the message number msgtool printed. The checks are
  // EXPECTs because a function that returns a value cannot use ASSERT, so the test goes on after a
  // failure here.
  int PostOk(std::vector<std::string> options, const std::string& body, const std::string& locale = "C") {
    const ProcessResult r = Post(options, body, locale);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(r.err, "") << "piped text gets no hint";
    // atoi gives 0 for output that does not start with a number, and 0 is not a number these tests
    // expect for a message.
    return std::atoi(r.out.c_str());
  }
  // Reads one message back as JSON. The result is the null value unless exactly one object was
  // printed, so a failed read does not pass for a message. The locale decides how msgtool converts
  // the text, and raw asks for the stored characters instead.
  json Read(int number, const std::string& locale = "C", bool raw = false) {
    std::vector<std::string> args{"read", area_, std::to_string(number), "--json"};
    if (raw) args.push_back("--raw");
    const std::vector<json> objects = JsonLines(Msgtool(args, {}, locale).out);
    return objects.size() == 1 ? objects[0] : json{};
  }
  // The bytes of every file of the board, one after the other.
  std::string AllBytes() const {
    std::string all;
    for (const auto& [path, bytes] : Snapshot(dir_.path())) all.append(bytes.begin(), bytes.end());
    return all;
  }

  TempDir dir_;
  std::string area_;
};

// Counts matches that overlap as well, because the search moves on by one character: "aa" is found
// twice in "aaa".
std::size_t Count(const std::string& text, const std::string& piece) {
  std::size_t n = 0;
  for (std::size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

// Eight characters, digits or a to f in lower case: "0000abcd" passes, "0000ABCD" and "abcd" do
// not.
bool IsSerial(const std::string& text) {
  // isdigit is undefined for negative values other than EOF, and a plain char above 0x7F can be
  // negative, hence the cast.
  return text.size() == 8 && std::all_of(text.begin(), text.end(), [](char ch) {
           return std::isdigit(static_cast<unsigned char>(ch)) || (ch >= 'a' && ch <= 'f');
         });
}

// The serial of the MSGID of `address` in the stored bytes; JAM keeps it in
// a header subfield (id 4, its length before it), the others as a line.
std::vector<std::string> StoredMsgidSerials(const std::string& bytes, char kind, const std::string& address) {
  std::vector<std::string> serials;
  // A JAM subfield holds the bare address and serial with no "MSGID:" before them, so its key is
  // much weaker and each match needs the check of the header below. The blank at the end keeps
  // 2:280/5.1 from matching 2:280/5.10, and also the origin line, where a bracket follows the
  // address.
  const std::string key = kind == 'J' ? address + " " : "\x01MSGID: " + address + " ";
  for (std::size_t at = bytes.find(key); at != std::string::npos; at = bytes.find(key, at + 1)) {
    if (kind == 'J') {
      // The eight bytes before the match are the subfield's header: two 16-bit halves of the id,
      // then the 32-bit length of the data.
      test_helpers::Bytes header(bytes.begin() + static_cast<std::ptrdiff_t>(at - 8),
                                 bytes.begin() + static_cast<std::ptrdiff_t>(at));
      // The length must cover the key and an eight-character serial, nothing more. For 2:280/5.1
      // the key is 10 bytes with its blank, so the length has to be 18. Other places where the
      // address happens to stand are passed over.
      if (test_helpers::GetU16(header, 0) != 4 || test_helpers::GetU16(header, 2) != 0 ||
          test_helpers::GetU32(header, 4) != key.size() + 8) {
        continue;
      }
    }
    serials.push_back(bytes.substr(at + key.size(), 8));
  }
  return serials;
}

TEST_P(MsgtoolPostTest, EchoMailIsStoredWithItsMsgidTearLineAndOriginLine) {
  // The address given with --orig goes into the MSGID and into the brackets of the origin line, so
  // the checks below look for it in both.
  const int number = PostOk({"--kind", "echo", "--orig", "2:280/5.1", "--origin", "Tallimo Demo"}, "Hello\n");
  const std::string bytes = AllBytes();
  const std::vector<std::string> serials = StoredMsgidSerials(bytes, GetParam().kind, "2:280/5.1");
  ASSERT_EQ(serials.size(), 1u);
  EXPECT_TRUE(IsSerial(serials[0])) << serials[0];
  // The newline that was typed is stored as a carriage return. Searching for the three lines as
  // one string also proves their order and that nothing stands between them.
  EXPECT_EQ(Count(bytes, "Hello\r--- msgtool 1.15\r * Origin: Tallimo Demo (2:280/5.1)\r"), 1u);
  const json read = Read(number);
  // Comparing the whole array shows that the MSGID is the only control line, with the same serial
  // that was found in the stored bytes.
  EXPECT_EQ(read["control_lines"], json({"MSGID: 2:280/5.1 " + serials[0]}));
  EXPECT_EQ(read["lines"].back(), " * Origin: Tallimo Demo (2:280/5.1)");

  // Another message of the same address gets another serial.
  PostOk({"--kind", "echo", "--orig", "2:280/5.1", "--origin", "Tallimo Demo"}, "Again\n");
  const std::vector<std::string> both = StoredMsgidSerials(AllBytes(), GetParam().kind, "2:280/5.1");
  // The bytes now hold both messages, so both serials turn up in one search.
  ASSERT_EQ(both.size(), 2u);
  // The two posts can easily fall within the same second, so a serial made from the seconds alone
  // could come out equal here.
  EXPECT_NE(both[0], both[1]);
}

TEST_P(MsgtoolPostTest, EchoMailClosingLinesFollowWhatTheCommandAndTextAlreadySay) {
  // One post and what must be found at its end. Only as many lines as lastLines holds are
  // compared, so {"a"} means that the text ends with "a" and no closing line follows it.
  struct Case {
    std::vector<std::string> options;
    std::string body;
    std::vector<std::string> lastLines;  // the text's last lines
    std::size_t msgids;
  };
  // Longer than the origin line has room for: of 79 characters " * Origin: " takes 11 and "
  // (1:2/3)" takes 8, which leaves 60 of these 90.
  const std::string longName(90, 'n');
  // In these cases the closing lines and the MSGID come together or not at all: --no-origin drops
  // both even when an address is given, and local and net mail get neither.
  const std::vector<Case> cases{
      // The sender names the origin when --origin does not.
      {{"--kind", "echo", "--orig", "1:2/3"}, "a\n", {"a", "--- msgtool 1.15", " * Origin: Sy Sop (1:2/3)"}, 1},
      // Cut so that the origin line keeps to 79 characters with its address.
      {{"--kind", "echo", "--orig", "1:2/3", "--origin", longName},
       "a\n",
       {"--- msgtool 1.15", " * Origin: " + std::string(79 - 11 - 8, 'n') + " (1:2/3)"},
       1},
      {{"--kind", "echo", "--orig", "1:2/3", "--no-origin"}, "a\n", {"a"}, 0},
      {{"--kind", "echo", "--no-origin"}, "a\n", {"a"}, 0},
      // A text that closes itself, and a MSGID given, are kept as they are.
      {{"--kind", "echo", "--orig", "1:2/3", "--kludge", "MSGID: 1:2/3 0000abcd"},
       "a\n--- mine\n * Origin: Mine (1:2/3)\n\n",
       {"--- mine", " * Origin: Mine (1:2/3)", ""},
       1},
      {{"--kind", "local", "--orig", "1:2/3"}, "a\n", {"a"}, 0},
      {{"--kind", "net", "--orig", "1:2/3", "--dest", "1:2/4"}, "a\n", {"a"}, 0},
  };
  for (const Case& c : cases) {
    const std::string shown = testing::PrintToString(c.options);
    // All cases post into the same area, so the number grows by one with each of them.
    const int number = PostOk(c.options, c.body);
    const json read = Read(number);
    std::vector<std::string> lines;
    for (const auto& line : read["lines"]) {
      // Without --plain the lines can include control lines, which start with a 0x01 byte. They
      // are left out so that only the text itself is compared. rfind from position 0 tests the
      // beginning of the string and nowhere else.
      if (line.get<std::string>().rfind("\x01", 0) != 0) lines.push_back(line);
    }
    // Must come before the comparison below, which steps back from the end by that many lines.
    ASSERT_GE(lines.size(), c.lastLines.size()) << shown;
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<std::ptrdiff_t>(c.lastLines.size()), lines.end()),
              c.lastLines)
        << shown;
    std::size_t msgids = 0;
    for (const auto& control : read["control_lines"]) msgids += control.get<std::string>().rfind("MSGID:", 0) == 0;
    EXPECT_EQ(msgids, c.msgids) << shown;
    // The search covers the whole area, so the bound is the number of messages posted so far.
    // After the third case there are two origin lines among three messages.
    EXPECT_LE(Count(AllBytes(), " * Origin: "), static_cast<std::size_t>(number)) << shown << "one origin line each";
  }
}

TEST_P(MsgtoolPostTest, CharsetStoresTheTextInThatSetWithItsChrsLine) {
  // charset is the name as typed on the command line and chrs the control line it must lead to, so
  // the table also shows which spellings come to the same set. typed is UTF-8, stored the bytes
  // expected in the file.
  struct Case {
    const char* charset;
    std::string typed;
    const char* chrs;
    std::string stored;
  };
  // Some stored strings are split after a hex escape because the escape takes in every hex digit
  // that follows: "\xE1" and "e" written together would be read as one escape, \xE1e.
  const std::vector<Case> cases{
      {"UTF-8", "\u20acuro \u00fc", "CHRS: UTF-8 4",
       "\xE2\x82\xAC"
       "uro \xC3\xBC"},
      {"cp850", "caf\u00e9", "CHRS: CP850 2", "caf\x82"},
      {"LATIN-1", "caf\u00e9", "CHRS: LATIN-1 2", "caf\xE9"},
      {"iso-8859-1", "caf\u00e9", "CHRS: LATIN-1 2", "caf\xE9"},
      {"CP866", "\u041c\u0438\u0440", "CHRS: CP866 2", "\x8C\xA8\xE0"},
      {"IBMPC", "Gr\u00fc\u00dfe", "CHRS: IBMPC 2",
       "Gr\x81\xE1"
       "e"},
  };
  for (const Case& c : cases) {
    // The subject carries the same characters as the text, so the conversion is checked for header
    // fields as well.
    const int number = PostOk({"--charset", c.charset, "--subject", c.typed}, c.typed + "\n", "C.UTF-8");
    const json raw = Read(number, "C", true);
    EXPECT_EQ(raw["control_lines"], json({c.chrs})) << c.charset;
    // The carriage return ties the match to a line of the text, since the subject is stored with
    // the same bytes.
    EXPECT_NE(AllBytes().find(c.stored + "\r"), std::string::npos) << c.charset;
    // The way back: in a UTF-8 locale the stored bytes have to turn into what was typed, using the
    // set the CHRS line names.
    const json typed = Read(number, "C.UTF-8");
    EXPECT_EQ(typed["lines"].back(), c.typed) << c.charset;
    EXPECT_EQ(typed["subject"], c.typed) << c.charset;
  }
  // Piped from cron, in the C locale: the bytes given, under the name given.
  const int piped = PostOk({"--charset", "UTF-8"}, "\u20acuro\n", "C");
  EXPECT_EQ(Read(piped, "C", true)["control_lines"], json({"CHRS: UTF-8 4"}));
  EXPECT_EQ(Read(piped, "C.UTF-8")["lines"].back(), "\u20acuro");
}

TEST_P(MsgtoolPostTest, TextThatIsNoUtf8OrHasNoPlaceInItsSetIsNamedAndNothingIsWritten) {
  struct Case {
    std::vector<std::string> options;
    std::string body;
    const char* says;
  };
  // The malformed texts fail in different ways: FC alone, C0 AF as an overlong form of "/", ED A0
  // 80 as the surrogate D800, 80 as a continuation byte with no lead, and C3 28 as a lead byte
  // with no continuation. Lines are counted from 1. Without --charset the set is CP437, which has
  // no euro sign.
  const std::vector<Case> cases{
      {{}, "fine\nGr\xFC\n", "line 2 of the text is not valid UTF-8"},
      {{}, "\xC0\xAF\n", "line 1 of the text is not valid UTF-8"},
      {{}, "\xED\xA0\x80\n", "not valid UTF-8"},
      {{}, "\x80\n", "not valid UTF-8"},
      {{"--charset", "UTF-8"}, "\xC3\x28\n", "not valid UTF-8"},
      {{"--to", "M\xFCller"}, "x\n", "--to is not valid UTF-8"},
      {{}, "\u20acuro\n", "cannot be written in CP437 (use --charset UTF-8 to store it as typed)"},
      {{"--charset", "LATIN-1"}, "\u20acuro\n", "cannot be written in ISO-8859-1"},
      {{"--charset", "klingon"}, "x\n", "unknown character set 'klingon'"},
      {{"--charset", "UTF-8", "--kludge", "CHRS: CP437 2"}, "x\n", "the set is named twice"},
  };
  // Taken once, after the area was created. As no case may write anything, every later snapshot
  // has to equal this one.
  const auto before = Snapshot(dir_.path());
  for (const Case& c : cases) {
    const std::string shown = testing::PrintToString(c.options) + testing::PrintToString(c.body);
    const ProcessResult r = Post(c.options, c.body, "C.UTF-8");
    EXPECT_EQ(r.exitCode, 2) << shown;
    EXPECT_TRUE(r.out.empty()) << shown;
    // One line end means one line of message, without a usage text or a second complaint.
    EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << shown << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << shown << r.err;
    EXPECT_EQ(Snapshot(dir_.path()), before) << shown;
  }
  // Bytes as given still go in with --raw.
  EXPECT_EQ(PostOk({"--raw"}, "Gr\xFC\n", "C.UTF-8"), 1);
}

TEST_P(MsgtoolPostTest, MarkTakesEveryLetterThatListShows) {
  // The message posted with all of these shows which attributes the format can keep. The loop
  // below takes its letters from what is read back, so a flag the format does not store is not
  // asked of mark.
  std::vector<std::string> every{"--local"};
  // Flags without a mark are not given to post as options, and echo-pending is left out by name.
  for (const msgtool::Flag& flag : msgtool::kFlags) {
    if (flag.mark != nullptr && flag.name != "echo-pending") every.push_back("--" + std::string(flag.name));
  }
  const int all = PostOk(every, "all\n");
  const int marked = PostOk({}, "none\n");
  const json attributes = Read(all)["attributes"];
  ASSERT_FALSE(attributes.empty());
  for (const auto& name : attributes) {
    const msgtool::Flag* flag = msgtool::FindFlag(name.get<std::string>());
    ASSERT_NE(flag, nullptr);
    // As list shows it; the first also in lower case.
    std::vector<std::string> letters{std::string(1, flag->letter)};
    // Comparing addresses picks out the first element, as the loop variable refers to the element
    // inside the array and is not a copy.
    if (&name == &attributes.front()) letters.emplace_back(1, static_cast<char>(std::tolower(flag->letter)));
    for (const std::string& letter : letters) {
      ProcessResult set = Msgtool({"mark", area_, std::to_string(marked), "--set", letter});
      EXPECT_EQ(set.exitCode, 0) << letter << set.err;
      // The quotes around the name make it match a whole entry, so that "sent" would not be found
      // inside "kill-sent".
      EXPECT_NE(Read(marked)["attributes"].dump().find("\"" + name.get<std::string>() + "\""), std::string::npos)
          << letter;
      // Clearing the flag again also puts the message back for the next letter, so a later check
      // does not succeed on an earlier mark.
      ProcessResult clear = Msgtool({"mark", area_, std::to_string(marked), "--clear", letter});
      EXPECT_EQ(clear.exitCode, 0) << letter << clear.err;
      // JAM and *.MSG tell E from more than the mark: only setting it is
      // the mark's own.
      if (flag->letter == 'E') continue;
      EXPECT_EQ(Read(marked)["attributes"].dump().find("\"" + name.get<std::string>() + "\""), std::string::npos)
          << letter;
    }
  }
  // D is a letter mark knows but refuses, pointing to remove; the unknown Z below gets a different
  // message with the same exit code.
  ProcessResult deleted = Msgtool({"mark", area_, std::to_string(marked), "--set", "D"});
  EXPECT_EQ(deleted.exitCode, 2);
  EXPECT_NE(deleted.err.find("use remove"), std::string::npos) << deleted.err;
  ProcessResult unknown = Msgtool({"mark", area_, std::to_string(marked), "--set", "Z"});
  EXPECT_EQ(unknown.exitCode, 2);
  EXPECT_NE(unknown.err.find("unknown flag 'Z'"), std::string::npos) << unknown.err;
}

// Without this the TEST_P bodies above would be compiled but not run. FormatName makes the format
// part of each test's name.
INSTANTIATE_TEST_SUITE_P(AllFormats, MsgtoolPostTest, ::testing::ValuesIn(test_helpers::kFormats),
                         test_helpers::FormatName);

// The other programs' libraries find the MSGID among the control lines and
// the tear and origin lines closing the text.
TEST(MsgtoolEchoBesideThePeers, ThePeersReadTheMsgidAndTheClosingLinesOfOurEchoMail) {
  TALLIMO_REQUIRE_PEER(mbpeer, "mbpeer");
  TALLIMO_REQUIRE_PEER(hpeer, "hpeer");
  struct Case {
    char kind;
    const char* peerType;  // mbpeer's name of the format; none: hpeer
    const char* controlField;
    const char* textField;
  };
  // The kinds differ in which peer reads them and in what that peer calls its fields, so the
  // checks below stay the same for all four.
  const std::vector<Case> cases{
      {'J', "jam", "ctrl", "text"},
      {'S', "squish", "ctrl", "text"},
      {'F', "sdm", "ctrl", "text"},
      {'H', nullptr, "api_ctrl", "api_text"},
  };
  for (const Case& c : cases) {
    // One test covers all the kinds here, so a missing back-end passes over its row and does not
    // skip the rest.
    if (!test_helpers::BackEndBuilt(c.kind)) continue;
    TempDir dir;
    const std::string area = FormatOf(c.kind).area(dir.path(), "area");
    ASSERT_EQ(Msgtool({"create", area}).exitCode, 0);
    ASSERT_EQ(Msgtool({"post", area, "--from", "Sy", "--to", "All", "--subject", "Hi", "--kind", "echo", "--orig",
                       "2:280/5.1", "--origin", "Tallimo Demo"},
                      "Hello\n")
                  .exitCode,
              0);
    // F and H areas are handed to the peer as a directory with a slash at the end, J and S as the
    // path of the base.
    const bool folder = c.kind == 'F' || c.kind == 'H';
    const std::string path = dir / (folder ? "area/" : "area");
    const ProcessResult dump = c.peerType == nullptr
                                   ? test_helpers::RunPeer(hpeer, {"dump", path}, "/")
                                   : test_helpers::RunPeer(mbpeer, {"--echo", "dump", c.peerType, path}, "/");
    ASSERT_EQ(dump.exitCode, 0) << c.kind << dump.err;
    const std::vector<json> lines = JsonLines(dump.out);
    // With one message posted the dump has two lines, and the message is the second.
    ASSERT_EQ(lines.size(), 2u) << c.kind << dump.out;
    // dump() turns the field into text whether it is a string or an array, so one search serves
    // both peers.
    const std::string control = lines[1][c.controlField].dump();
    EXPECT_NE(control.find("MSGID: 2:280/5.1 "), std::string::npos) << c.kind << control;
    // An exact comparison: the peer must give the text without any control line, with carriage
    // returns as line ends.
    EXPECT_EQ(lines[1][c.textField], "Hello\r--- msgtool 1.15\r * Origin: Tallimo Demo (2:280/5.1)\r") << c.kind;
  }
}

TEST(MsgtoolPostOnATerminal, SaysHowToEndTheTextAndSavesWhatWasTyped) {
  if (!test_helpers::TmuxInstalled()) GTEST_SKIP() << "tmux not installed";
  TempDir dir;
  const std::string area = "jam:" + (dir / "area");
  ASSERT_EQ(Msgtool({"create", area}).exitCode, 0);
  // The echo puts the exit code on the screen, where the test can wait for it, and the sleep keeps
  // the session open after msgtool ends so that the screen can still be read.
  const std::string command = "LC_ALL=C " + test_helpers::Quoted(test_helpers::MsgtoolPath()) + " post " +
                              test_helpers::Quoted(area) + " --from A --to B --subject S; echo \"exit $?\"; sleep 30";
  test_helpers::TmuxSession session(dir, 100, 10, command);
  ASSERT_TRUE(session.Started());
  // Waiting for the hint makes sure that msgtool is running before anything is typed.
  ASSERT_TRUE(session.WaitFor("end it with Ctrl-D at the start of a line")) << session.Capture();
  session.SendText("typed in a terminal");
  // Ctrl-D ends the input only at the start of a line. After other characters it would just hand
  // over what was typed so far, so Enter has to come first.
  session.SendKeys("Enter");
  session.SendKeys("C-d");
  ASSERT_TRUE(session.WaitFor("exit 0")) << session.Capture();
  const std::vector<json> read = JsonLines(Msgtool({"read", area, "1", "--json"}).out);
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0]["lines"], json({"typed in a terminal"}));
}

}  // namespace
