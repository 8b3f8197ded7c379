// msgtool serve as a process, driven by real clients: Python's nntplib over
// every command in each format (the post read back by us and by the
// peers), a table of hostile sessions that change nothing on disk, a
// message removed under a reader, and the limit of clients.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

#include "helpers/peers.h"
#include "helpers/test_board.h"
#include "news_server.h"

namespace {

using nntp_test::Client;
using nntp_test::Code;
using nntp_test::Msgtool;
using nntp_test::NewsBoard;
using nntp_test::NewsServer;

// Reads each regular file below the four base folders into a map from path to bytes. Comparing two
// such maps shows a changed byte, a new file and a removed one alike. An empty folder leaves no
// trace in the map, and a missing base folder makes the iterator throw.
std::map<std::string, test_helpers::Bytes> BasesOf(const NewsBoard& board) {
  std::map<std::string, test_helpers::Bytes> files;
  for (const char* folder : {"jam", "sq", "hudson", "fido"}) {
    for (const auto& entry : std::filesystem::recursive_directory_iterator(board.dir / folder)) {
      if (entry.is_regular_file()) files[entry.path().string()] = test_helpers::ReadBytes(entry.path().string());
    }
  }
  return files;
}

// The parameter is the area's tag. It names the group asked for over NNTP, finds the base in
// board.areas and picks the peer that reads the post back.
class NntplibOverEachFormat : public ::testing::TestWithParam<std::string> {};

// Two messages are made with msgtool and a third is posted by the Python client, so the numbers
// run first, first + 1, first + 2. In FIDOAREA, where first is 2, the post is message 4.
TEST_P(NntplibOverEachFormat, EveryCommandAnswersAsTheRfcSaysAndAPostIsEchomailThePeersRead) {
  NewsBoard board;
  const std::string tag = GetParam();
  // Fido echo mail starts at 2.MSG, the tosser's high-water mark being 1.
  const int first = board.Post(tag, "Thread start", "First text line\n");
  const int second = board.Post(tag, "Re: Thread start", "An answer\n", {"--reply-to", std::to_string(first)});
  ASSERT_EQ(second, first + 1);
  board.AddUser("ann", "open sesame");
  NewsServer server(board);
  ASSERT_NE(server.port(), 0) << server.Log();
  // The script gets the port, the group, the login and the number of the first message, in that
  // order. The login has to be the one given to AddUser above.
  const test_helpers::ProcessResult r =
      test_helpers::RunProcess("/usr/bin/python3",
                               {std::string(TALLIMO_NNTP_TESTS_DIR) + "/nntplib_client.py",
                                std::to_string(server.port()), tag, "ann", "open sesame", std::to_string(first)},
                               "/", {}, 60);
  ASSERT_EQ(r.exitCode, 0) << r.out << r.err << server.Log();
  EXPECT_EQ(server.Stop(), 0);

  // As a tosser expects it: MSGID of our address, REPLY to the first, the
  // set named, tear and origin lines.
  const test_helpers::ProcessResult read =
      Msgtool({"read", board.areas.at(tag), std::to_string(first + 2), "--json", "--raw"});
  ASSERT_EQ(read.exitCode, 0) << read.err;
  const nlohmann::json message = nlohmann::json::parse(read.out);
  std::string lines;
  // A newline is put after each line, so a search for "\n---" finds a tear line just where it
  // begins a line.
  for (const auto& line : message["lines"]) lines += line.get<std::string>() + "\n";
  EXPECT_NE(lines.find("\x01MSGID: 2:5020/1.5 "), std::string::npos) << lines;
  // The space after the address matters: it ends the match at 2:5020/1, so a reply to the point
  // 2:5020/1.5 would not pass.
  EXPECT_NE(lines.find("\x01REPLY: 2:5020/1 "), std::string::npos) << lines;
  // Octal on purpose: C is a hex digit, so "\x01CHRS" would be read as the byte 0x1C followed by
  // HRS. An octal escape ends after three digits.
  EXPECT_NE(lines.find("\001CHRS: UTF-8 4"), std::string::npos) << lines;
  EXPECT_NE(lines.find("\n---"), std::string::npos) << lines;
  EXPECT_NE(lines.find(" * Origin: msgtool news server (2:5020/1.5)"), std::string::npos) << lines;
  EXPECT_EQ(message["from"], "Ann Reader");

  // The Hudson base goes to a peer of its own that takes just the folder. The other three share
  // one peer, which has to be told the type of the base.
  if (tag == "HUDSONAREA") {
    TALLIMO_REQUIRE_PEER(hpeer, "hpeer");
    const test_helpers::ProcessResult dump = test_helpers::RunPeer(hpeer, {"dump", board.dir / "hudson"}, "/");
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_NE(dump.out.find("from nntplib."), std::string::npos) << dump.out;
  } else {
    TALLIMO_REQUIRE_PEER(mbpeer, "mbpeer");
    // FIDOAREA is the fallthrough here and in the path below. A tag added to the list of values
    // would be dumped as "sdm" from the Fido folder unless it gets a branch in both.
    const std::string type = tag == "JAMAREA" ? "jam" : tag == "SQUISHAREA" ? "squish" : "sdm";
    const std::string path = tag == "JAMAREA"      ? board.dir / "jam/area"
                             : tag == "SQUISHAREA" ? board.dir / "sq/area"
                                                   : board.dir / "fido";
    const test_helpers::ProcessResult dump = test_helpers::RunPeer(mbpeer, {"--echo", "dump", type, path}, "/");
    ASSERT_EQ(dump.exitCode, 0) << dump.err;
    EXPECT_NE(dump.out.find("\"subj\":\"Re: Thread start\""), std::string::npos) << dump.out;
    EXPECT_NE(dump.out.find("from nntplib."), std::string::npos) << dump.out;
  }
}

// Each tag must be a key of board.areas, since the test looks it up with at(), which throws for a
// tag it doesn't know.
INSTANTIATE_TEST_SUITE_P(Formats, NntplibOverEachFormat,
                         ::testing::Values("JAMAREA", "SQUISHAREA", "HUDSONAREA", "FIDOAREA"));

// One hostile session: what is sent, the status codes expected in order,
// and whether the server then closes the connection.
struct Hostile {
  // Compared by its text in the loop to find the one session with an extra send, so renaming that
  // row means changing the comparison too.
  const char* name;
  std::vector<std::string> sends;  // each sent as is
  // The number of codes sets how many reply lines are read, and it need not match the number of
  // sends. Posting without authentication sends two strings but expects six codes: 480 for POST,
  // then 500 for each of the five article lines, the empty one and the dot included, as they are
  // taken for commands.
  std::vector<std::string> codes;
  // True where the server hangs up by itself after the last code. False sessions are asked for
  // DATE afterwards, except those left in the middle of a post.
  bool closes;
};

TEST(NntpHostileSessions, EachIsAnsweredWithTheRightCodeAndNothingOnDiskChanges) {
  NewsBoard board;
  board.Post("JAMAREA", "Kept", "kept text\n");
  board.AddUser("ann", "right");
  // 1,048,576 bytes with no line end, so the server has to answer and hang up without having seen
  // the end of the line.
  const std::string megabyte(1 << 20, 'x');
  // Without the closing dot, so that one session can add it and another can leave the post
  // unfinished.
  const std::string article = "Newsgroups: JAMAREA\r\nSubject: s\r\n\r\ntext\r\n";
  // The binary command is built with its length, 11: six bytes for "GROUP ", three odd bytes, CR
  // and LF. Without the length the string would stop at the zero byte. Two rows count up to a
  // limit: the third wrong password gets its 481 and then a 400, and twenty junk lines get twenty
  // 500s and then a 400.
  const std::vector<Hostile> table = {
      {"unknown commands", {"FROB\r\n", "LIST HEADERS\r\n", "MODE STREAM\r\n"}, {"500", "501", "501"}, false},
      {"missing arguments",
       {"GROUP\r\n", "AUTHINFO USER\r\n", "NEWNEWS *\r\n", "NEWGROUPS\r\n"},
       {"501", "501", "501", "501"},
       false},
      {"no group selected",
       {"ARTICLE 1\r\n", "OVER 1-5\r\n", "LISTGROUP\r\n", "ARTICLE\r\n"},
       {"412", "412", "412", "412"},
       false},
      {"bad numbers and dates",
       {"GROUP JAMAREA\r\n", "ARTICLE x1\r\n", "OVER 5-x\r\n", "NEWGROUPS 20241345 000000\r\n"},
       {"211", "501", "501", "501"},
       false},
      {"a line of a megabyte", {megabyte}, {"501"}, true},
      {"binary bytes", {std::string("GROUP \0\x01\xff\r\n", 11), "\x1b[31mLIST\r\n"}, {"501", "501"}, false},
      {"group names that name paths",
       {"GROUP ../../etc\r\n", "GROUP " + (board.dir / "jam/area") + "\r\n",
        "GROUP jam:" + (board.dir / "jam/area") + "\r\n", "GROUP JAMAREA/../SQUISHAREA\r\n",
        "LISTGROUP /etc/passwd\r\n"},
       {"411", "411", "411", "411", "411"},
       false},
      {"message ids that name paths",
       {"ARTICLE <../../../etc/passwd>\r\n", "ARTICLE </etc/passwd>\r\n", "HEAD <a b>\r\n",
        "STAT <" + board.dir / "jam/area.jhr" + ">\r\n"},
       {"430", "430", "501", "430"},
       false},
      {"posting without authentication",
       {"POST\r\n", article + ".\r\n"},
       {"480", "500", "500", "500", "500", "500"},
       false},
      {"a wrong password",
       {"AUTHINFO PASS right\r\n", "AUTHINFO USER ann\r\n", "AUTHINFO PASS wrong\r\n", "POST\r\n"},
       {"482", "381", "481", "480"},
       false},
      {"three wrong passwords",
       {"AUTHINFO USER ann\r\n", "AUTHINFO PASS a\r\n", "AUTHINFO USER ann\r\n", "AUTHINFO PASS b\r\n",
        "AUTHINFO USER ann\r\n", "AUTHINFO PASS c\r\n"},
       {"381", "481", "381", "481", "381", "481", "400"},
       true},
      {"an unknown user", {"AUTHINFO USER nobody\r\n", "AUTHINFO PASS right\r\n"}, {"381", "481"}, false},
      {"a post into a group not served",
       {"AUTHINFO USER ann\r\n", "AUTHINFO PASS right\r\n", "POST\r\n",
        "Newsgroups: ELSEWHERE,../jam\r\nSubject: s\r\n\r\nbody\r\n.\r\n"},
       {"381", "281", "340", "441"},
       false},
      {"an article past the size limit",
       {"AUTHINFO USER ann\r\n", "AUTHINFO PASS right\r\n", "POST\r\n", "Newsgroups: JAMAREA\r\nSubject: s\r\n\r\n"},
       {"381", "281", "340"},
       false},
      {"an article line of a megabyte",
       {"AUTHINFO USER ann\r\n", "AUTHINFO PASS right\r\n", "POST\r\n", "Newsgroups: JAMAREA\r\n" + megabyte},
       {"381", "281", "340", "441"},
       true},
      {"a client closing in the middle of a post",
       {"AUTHINFO USER ann\r\n", "AUTHINFO PASS right\r\n", "POST\r\n", article},
       {"381", "281", "340"},
       false},
      {"junk line after junk line", std::vector<std::string>(20, "JUNK\r\n"),
       std::vector<std::string>{"500", "500", "500", "500", "500", "500", "500", "500", "500", "500", "500",
                                "500", "500", "500", "500", "500", "500", "500", "500", "500", "400"},
       true},
  };
  // Taken after the board is filled and before the server starts, so that a write made while
  // starting up would show as well.
  const auto before = BasesOf(board);
  // The small limit lets an article of some 8000 bytes be too large. The other articles that end
  // with a dot stay far below it, so the 441 for a group not served is about the group and not the
  // size.
  NewsServer server(board, {"--max-article", "4096"});
  ASSERT_NE(server.port(), 0) << server.Log();
  for (const Hostile& session : table) {
    Client client(server.port());
    ASSERT_TRUE(client.connected()) << session.name;
    // 200 says that posting is allowed, as this board has a user. The boards without one are
    // greeted with 201.
    ASSERT_EQ(Code(client.Line()), "200") << session.name;
    std::vector<std::string> codes;
    // Sent at once: the replies come in order.
    for (const std::string& bytes : session.sends) client.Send(bytes);
    // The table holds this session up to the 340. The 8000-byte line, over the limit of 4096, and
    // the closing dot are sent here, and the 441 they bring is added to the expected codes. The
    // continue then skips the checks on how the session ends.
    if (std::string(session.name) == "an article past the size limit") {
      client.Send(std::string(8000, 'y') + "\r\n.\r\n");
      std::vector<std::string> expected = session.codes;
      expected.push_back("441");
      for (std::size_t i = 0; i < expected.size(); ++i) codes.push_back(Code(client.Line()));
      EXPECT_EQ(codes, expected) << session.name;
      continue;
    }
    // Just as many lines are read as codes are expected. In a session that stays open, a surplus
    // reply would be taken for the answer to DATE below and fail there.
    for (std::size_t i = 0; i < session.codes.size(); ++i) codes.push_back(Code(client.Line()));
    EXPECT_EQ(codes, session.codes) << session.name;
    if (session.closes) {
      EXPECT_TRUE(client.Closed()) << session.name;
    } else if (session.codes.back() != "340") {
      EXPECT_EQ(Code(client.Ask("DATE")), "111") << session.name << ": the connection goes on";
    }
  }
  // Still serving after all of it.
  Client last(server.port());
  ASSERT_EQ(Code(last.Line()), "200");
  // Count, lowest and highest number, then the name: still the one message posted at the start, so
  // none of the sessions got an article in.
  EXPECT_EQ(last.Ask("GROUP JAMAREA"), "211 1 1 1 JAMAREA");
  EXPECT_EQ(server.Stop(), 0);
  // Read again after the server has stopped, so that anything written on the way out is compared
  // too.
  EXPECT_EQ(BasesOf(board), before) << "no hostile session changed a byte of a base";
}

TEST(NntpRemovedArticle, IsAnswered423AndTheConnectionGoesOn) {
  NewsBoard board;
  // The number of the first message in each area, kept because not all formats begin at 1.
  std::map<std::string, int> firsts;
  for (const char* tag : {"JAMAREA", "SQUISHAREA", "HUDSONAREA", "FIDOAREA"}) {
    for (int i = 1; i <= 3; ++i) {
      const int number = board.Post(tag, "Subject " + std::to_string(i), "text\n");
      if (i == 1) firsts[tag] = number;
    }
  }
  NewsServer server(board);
  ASSERT_NE(server.port(), 0) << server.Log();
  for (const char* tag : {"JAMAREA", "SQUISHAREA", "HUDSONAREA", "FIDOAREA"}) {
    SCOPED_TRACE(tag);
    Client client(server.port());
    ASSERT_EQ(Code(client.Line()), "201");
    const std::string group = client.Ask(std::string("GROUP ") + tag);
    ASSERT_EQ(Code(group), "211") << group;
    // The numbers of the second and third message, counted from the first: 2 and 3 in an area that
    // starts at 1, but 3 and 4 in the Fido area, which starts at 2.
    const std::string two = std::to_string(firsts[tag] + 1), three = std::to_string(firsts[tag] + 2);
    client.Ask("ARTICLE " + two);
    // The article's lines have to be read up to their end, or the next Ask would take one of them
    // for its status line.
    ASSERT_FALSE(client.Block().empty());
    // Removed by another program while this reader has the group open.
    ASSERT_EQ(Msgtool({"remove", board.areas.at(tag), two}).exitCode, 0);
    EXPECT_EQ(Code(client.Ask("ARTICLE " + two)), "423");
    EXPECT_EQ(Code(client.Ask("HEAD " + two)), "423");
    EXPECT_EQ(Code(client.Ask("STAT " + two)), "423");
    // The message after the gap keeps its number and its text: number three still carries "Subject
    // 3".
    const std::string third = client.Ask("ARTICLE " + three);
    ASSERT_EQ(Code(third), "220") << third;
    const std::vector<std::string> lines = client.Block();
    EXPECT_NE(std::find(lines.begin(), lines.end(), "Subject: Subject 3"), lines.end());
    // The range starts at 1 even where the area starts later. In the Fido area OVER 1-4 covers 2,
    // 3 and 4, and with 3 removed two lines are left.
    EXPECT_EQ(Code(client.Ask("OVER 1-" + three)), "224");
    EXPECT_EQ(client.Block().size(), 2u) << "the removed message is left out of the overview";
    EXPECT_EQ(Code(client.Ask("QUIT")), "205");
  }
}

// The board's JAM, Squish and Fido areas in each other kind of list, the
// list given by --areas or TALLIMO_AREAS; a passthrough area and a tag
// that names no group are not served.
TEST(NntpAreaLists, EachKindOfListGivesAGroupPerAreaByItsTag) {
  NewsBoard board;
  // The numbers are kept because each server below reads these same bases, so the articles are
  // asked for by the same numbers under each kind of list.
  const int jam = board.Post("JAMAREA", "In JAM", "jam text\n");
  const int fido = board.Post("FIDOAREA", "In Fido", "fido text\n");
  const std::string j = board.dir / "jam/area", s = board.dir / "sq/area", f = board.dir / "fido";
  struct Form {
    const char* name;
    std::string text;
    bool bySetting;  // TALLIMO_AREAS names the list, else --areas
    // Compared in order with LIST ACTIVE, so the tags stand here as they follow one another in the
    // list's text.
    std::vector<std::string> groups;
  };
  const std::vector<std::string> all{"JAMAREA", "SQUISHAREA", "FIDOAREA"};
  // The fidoconfig list holds a passthrough area and a tag with a slash, and areas_bbs a line
  // starting with #; neither list gives a group for these. The crashmail list has no Squish area
  // and no PASSED line, so there the 411 for PASSED is that of a name never listed.
  const std::vector<Form> forms{
      {"fidoconfig",
       "EchoArea JAMAREA " + j + " -b Jam\nEchoArea SQUISHAREA " + s + " -b Squish\nLocalArea FIDOAREA " + f +
           "\nEchoArea PASSED passthrough\nEchoArea BAD/NAME " + j + " -b Jam\n",
       false, all},
      {"crashmail",
       "AREA \"JAMAREA\" 2:5020/1 JAM \"" + j + "\"\nAREA \"FIDOAREA\" 2:5020/1 MSG \"" + f + "\"\n",
       true,
       {"JAMAREA", "FIDOAREA"}},
      {"areas_bbs",
       "Board ! Sysop\n!" + j + " JAMAREA 2:5020/2\n$" + s + " SQUISHAREA\n" + f + " FIDOAREA\n#" + f + " PASSED\n",
       false, all},
  };
  for (const Form& form : forms) {
    SCOPED_TRACE(form.name);
    // The fidoconfig list is used once more after the loop, for the case of two lists, so the
    // files must stay in the folder.
    const std::string list = board.dir / (std::string(form.name) + ".list");
    test_helpers::WriteText(list, form.text);
    // Filled with emplace because the two ways of naming the list need different constructor
    // arguments. It ends with each turn of the loop, so no server outlives its form.
    std::optional<NewsServer> server;
    if (form.bySetting) {
      server.emplace(board, std::vector<std::string>{}, std::map<std::string, std::string>{{"TALLIMO_AREAS", list}});
    } else {
      server.emplace(board, std::vector<std::string>{"--areas", list});
    }
    ASSERT_NE(server->port(), 0) << server->Log();
    Client client(server->port());
    ASSERT_EQ(Code(client.Line()), "201");
    ASSERT_EQ(Code(client.Ask("LIST ACTIVE")), "215");
    std::vector<std::string> groups;
    // A line of LIST ACTIVE begins with the group's name and a space; the numbers and the posting
    // flag after it are cut off.
    for (const std::string& line : client.Block()) groups.push_back(line.substr(0, line.find(' ')));
    EXPECT_EQ(groups, form.groups);
    EXPECT_EQ(Code(client.Ask("GROUP JAMAREA")), "211");
    ASSERT_EQ(Code(client.Ask("ARTICLE " + std::to_string(jam))), "220");
    const std::vector<std::string> jamLines = client.Block();
    EXPECT_NE(std::find(jamLines.begin(), jamLines.end(), "Subject: In JAM"), jamLines.end());
    EXPECT_EQ(Code(client.Ask("GROUP FIDOAREA")), "211");
    ASSERT_EQ(Code(client.Ask("ARTICLE " + std::to_string(fido))), "220");
    const std::vector<std::string> fidoLines = client.Block();
    EXPECT_NE(std::find(fidoLines.begin(), fidoLines.end(), "Subject: In Fido"), fidoLines.end());
    EXPECT_EQ(Code(client.Ask("GROUP PASSED")), "411");
    EXPECT_EQ(Code(client.Ask("QUIT")), "205");
  }
  // No list at all, and two different ones, are bad usage.
  EXPECT_EQ(Msgtool({"serve", "--foreground", "--listen", "127.0.0.1:0"}).exitCode, 2);
  EXPECT_EQ(Msgtool({"serve", board.list, "--areas", board.dir / "fidoconfig.list", "--foreground"}).exitCode, 2);
}

TEST(NntpServerLimits, AClientPastTheLimitOfClientsIsToldSoAndTheOthersGoOn) {
  NewsBoard board;
  // Two is the number of clients opened first, so the third is the first one past the limit.
  NewsServer server(board, {"--max-clients", "2"});
  ASSERT_NE(server.port(), 0) << server.Log();
  Client first(server.port()), second(server.port());
  // Both greetings are read before the third client connects. That way the server has surely taken
  // the first two, and the third can't slip in ahead of them.
  ASSERT_EQ(Code(first.Line()), "201") << "no users: no posting";
  ASSERT_EQ(Code(second.Line()), "201");
  Client third(server.port());
  // The 400 comes in place of a greeting, and then the connection is closed.
  EXPECT_EQ(Code(third.Line()), "400");
  EXPECT_TRUE(third.Closed());
  // The two clients already in are asked after the refusal, to show that it did not touch them.
  EXPECT_EQ(Code(first.Ask("DATE")), "111");
  EXPECT_EQ(Code(second.Ask("AUTHINFO USER ann")), "502") << "no login where nobody may post";
  EXPECT_EQ(Code(second.Ask("POST")), "440");
}

TEST(NntpServerLimits, ItListensOnTheLoopbackUnlessToldAndRefusesAnAddressThatIsNoNumber) {
  NewsBoard board;
  // Port 0 lets the system choose a free one, so the host name is the one thing wrong here, even
  // though it would lead to the loopback.
  const test_helpers::ProcessResult named = Msgtool({"serve", board.list, "--foreground", "--listen", "localhost:0"});
  EXPECT_EQ(named.exitCode, 1);
  EXPECT_NE(named.err.find("no numeric"), std::string::npos) << named.err;
  // An address without a colon and port is bad usage, hence 2 and not the 1 given for a name.
  const test_helpers::ProcessResult noPort = Msgtool({"serve", board.list, "--listen", "127.0.0.1"});
  EXPECT_EQ(noPort.exitCode, 2) << noPort.err;
  NewsServer server(board);
  // Matched up to the colon, since the port after it can differ from run to run.
  EXPECT_NE(server.Log().find("listening on 127.0.0.1:"), std::string::npos) << server.Log();
}

}  // namespace
