// msgtool link and check beside the peers and crashmail: bases they wrote
// are clean; link writes into a base the chains a peer's own fields hold
// for the same mail linked, and a second run changes no byte; over our own
// bases of every format, chains by MSGID, by subject, a loop cut, a hand
// link kept.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "helpers/msgtool_runner.h"
#include "helpers/peers.h"
#include "helpers/test_board.h"
#include "tools/peer_dump.h"

namespace {

using nlohmann::json;
using test_helpers::Format;
using test_helpers::Msgtool;
using test_helpers::ProcessResult;
using test_helpers::TempDir;

// Gives two lowercase hex digits for each byte, high half first, so "\x01M" becomes 014d. The loop
// variable is unsigned so that a byte of 0x80 or more does not turn negative and index before the
// digits.
std::string Hex(const std::string& text) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (unsigned char c : text) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Five messages: 2 answers 1, 3 answers 2, 5 answers 4. `numbers` are
// those the writer gives them; `linked` puts in the links a linker makes.
std::string MessageList(const std::vector<int>& numbers, bool linked) {
  // Indexed by message, so entry 0 is only a filler; a value of 0 means the message answers none.
  // Entry 3 is 2: message 3 answers message 2.
  const int replyOf[] = {0, 0, 1, 2, 0, 4};
  std::string messages;
  for (int i = 1; i <= 5; ++i) {
    // The hex escape ends at the M because M is no hex digit; a tag starting with A to F right
    // after \x01 would be swallowed into the escape.
    std::string control = "\x01MSGID: 2:5020/9999 0000000" + std::to_string(i);
    if (replyOf[i] != 0) control += "\x01REPLY: 2:5020/9999 0000000" + std::to_string(replyOf[i]);
    messages += "from Peer " + std::to_string(i) + "\nto All\nsubj Thread " + std::to_string(i) +
                "\norig 2:5020/9999.0\ndest 0:0/0.0\nattr 100\ntime " + std::to_string(1700000000 + 60 * i) + "\n";
    // Links must name the number the writer will give, not the position in this list. With the
    // numbers 1, 3, 4, 5, 6, message 3 answers message 2 and so gets "replyto 3".
    if (linked && replyOf[i] != 0) messages += "replyto " + std::to_string(numbers[replyOf[i] - 1]) + "\n";
    if (linked) {
      // Only the first later answer is named. An answer always follows its parent in this list, so
      // the search can start at i + 1.
      for (int j = i + 1; j <= 5; ++j) {
        if (replyOf[j] == i) {
          messages += "reply1st " + std::to_string(numbers[j - 1]) + "\n";
          break;
        }
      }
    }
    // Control lines and text go in as hex because they hold \x01 and \r bytes, while the list
    // itself is built of plain lines.
    messages += "ctrl " + Hex(control) + "\ntext " + Hex("Text " + std::to_string(i) + ".\r") + "\nend\n";
  }
  return messages;
}

// The reply fields as the peer reads them: parent and first reply.
std::vector<std::pair<int, int>> PeerLinks(const std::string& peer, char kind, const std::string& base) {
  // One pair for each message, in the order of the peer's dump, so the pair at index i belongs to
  // message i + 1 of the list, whatever number it carries. Hudson has two flat fields; the other
  // dumps hold an array of replies, of which the first is taken. 0 stands for no link.
  std::vector<std::pair<int, int>> links;
  for (const json& m : peer_dump::Messages(peer, kind, base)) {
    if (kind == 'H') {
      links.emplace_back(m["prev_reply"].get<int>(), m["next_reply"].get<int>());
    } else {
      links.emplace_back(m["replyto"].get<int>(), m["replies"][0].get<int>());
    }
  }
  return links;
}

// The kind picks the peer, its arguments and the area; the name serves only as the test's suffix.
struct PeerFormat {
  char kind;
  const char* name;
};

// Every base a test makes lies under the one temporary folder, told apart by its stem, so a
// snapshot of that folder covers all of them together with the message lists.
class MsgtoolPeerLinkTest : public ::testing::TestWithParam<PeerFormat> {
 protected:
  // Posts the messages (the peer's message-list lines) into base `stem`,
  // through the peer: the peer's base path.
  std::string PeerPost(const std::string& peer, const std::string& stem, const std::string& messages) {
    const std::string messagesFile = dir_ / (stem + ".messages");
    test_helpers::WriteText(messagesFile, messages);
    const char kind = GetParam().kind;
    const std::string base = dir_ / stem;
    // JAM and Squish take the path as the stem of their files; for the other two it is a folder,
    // made here before the peer runs.
    if (kind != 'J' && kind != 'S') test_helpers::MakeDirs(base);
    // The Hudson peer wants the command before --echo and a board number after the base; the other
    // takes --echo first and then the type of base.
    const ProcessResult r = kind == 'H'
                                ? test_helpers::RunPeer(peer, {"post-spec", "--echo", base, "7", messagesFile}, "/")
                                : test_helpers::RunPeer(peer,
                                                        {"--echo", "post-spec",
                                                         kind == 'J'   ? "jam"
                                                         : kind == 'S' ? "squish"
                                                                       : "sdm",
                                                         base, messagesFile},
                                                        "/");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return base;
  }
  // Turns a base path into msgtool's area name. Board 7 must stay the board PeerPost writes to, or
  // msgtool would look at a board without these messages.
  std::string Area(const std::string& base) const {
    switch (GetParam().kind) {
      case 'J':
        return "jam:" + base;
      case 'S':
        return "squish:" + base;
      case 'H':
        return "hudson:7:" + base + "/";
      default:
        return "fido:" + base + "/";
    }
  }
  TempDir dir_;
};

// The same five messages are written twice, once with the peer's own link fields and once without.
// Linking the plain base must bring it to what the peer reads from the linked one.
TEST_P(MsgtoolPeerLinkTest, LinkWritesTheChainsThePeersFieldsHoldAndASecondRunChangesNoByte) {
  const char kind = GetParam().kind;
  TALLIMO_REQUIRE_PEER(peer, peer_dump::PeerOf(kind));
  // The *.MSG writer skips 2.msg; the others number from 1.
  const std::vector<int> numbers = kind == 'F' ? std::vector<int>{1, 3, 4, 5, 6} : std::vector<int>{1, 2, 3, 4, 5};
  const std::string linked = PeerPost(peer, "linked", MessageList(numbers, true));
  const std::string plain = PeerPost(peer, "plain", MessageList(numbers, false));
  // Proves that the plain base starts without links, so that those found later can only come from
  // msgtool.
  ASSERT_EQ(PeerLinks(peer, kind, plain), (std::vector<std::pair<int, int>>(5, {0, 0})));
  const std::vector<std::pair<int, int>> wanted = PeerLinks(peer, kind, linked);
  // Message 2 is the one with both a parent and an answer: the pair is 1 and 3, or 1 and 4 where
  // the numbering skips 2.
  ASSERT_EQ(wanted[1], std::make_pair(numbers[0], numbers[2])) << "the peer wrote no links";
  for (const std::string& base : {linked, plain}) {
    EXPECT_EQ(Msgtool({"check", Area(base)}).exitCode, 0) << base;
  }

  ProcessResult r = Msgtool({"link", Area(plain), "--json"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // Messages 2, 3 and 5 are the replies. All five headers change, since 1 and 4 gain a first
  // reply, 3 and 5 a parent, and 2 both.
  EXPECT_EQ(json::parse(r.out), (json{{"messages", 5}, {"replies", 3}, {"changed", 5}}));
  EXPECT_EQ(PeerLinks(peer, kind, plain), wanted);
  EXPECT_EQ(Msgtool({"check", Area(plain)}).exitCode, 0);

  // What the peer linked is what link makes: nothing to change there, and
  // a second run over our own links writes nothing either.
  for (const std::string& base : {linked, plain}) {
    // Taken anew for each base, as the link run before it is meant to be compared on its own.
    const auto before = test_helpers::Snapshot(dir_.path());
    r = Msgtool({"link", Area(base)});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // The replies counted are the links that stand, not those just made, so the count stays 3 when
    // no header changes.
    EXPECT_EQ(r.out, "linked 3 replies among 5 messages; 0 headers changed\n");
    EXPECT_EQ(test_helpers::Snapshot(dir_.path()), before) << base;
  }
}

// Bases the peers wrote with their own posts, removals and marks.
TEST_P(MsgtoolPeerLinkTest, BasesThePeersWroteAreCleanAndStayCleanUnderRepair) {
  const char kind = GetParam().kind;
  TALLIMO_REQUIRE_PEER(peer, peer_dump::PeerOf(kind));
  const std::string base = dir_ / "area";
  std::vector<std::vector<std::string>> runs;
  // Hudson keeps its boards in one set of files, so board 9 is written as well, though Area names
  // only board 7.
  if (kind == 'H') {
    test_helpers::MakeDirs(base);
    runs = {{"post", base, "7", "20"},
            {"post", "--echo", base, "9", "12"},
            {"remove", base, "7", "3"},
            {"mark", base, "9", "25", "10", "0"}};
  } else {
    const std::string type = kind == 'J' ? "jam" : kind == 'S' ? "squish" : "sdm";
    if (kind == 'F') test_helpers::MakeDirs(base);
    // The last post comes after the removals, so the check also meets messages added to a base
    // that has lost some.
    runs = {{"--echo", "post", type, base, "30"},
            {"remove", type, base, "4"},
            {"remove", type, base, "17"},
            {"mark", type, base, "9", "4", "0"},
            {"--tag=Late", "post", type, base, "3"}};
  }
  for (const auto& args : runs) ASSERT_EQ(test_helpers::RunPeer(peer, args, "/").exitCode, 0) << args[0];
  // The peer reads here, before the snapshot, and again only after the snapshots are compared, so
  // a byte changed in between is msgtool's doing.
  const std::size_t messages = peer_dump::Messages(peer, kind, base).size();
  EXPECT_EQ(Msgtool({"check", Area(base)}).exitCode, 0) << Msgtool({"check", Area(base)}).out;
  const auto before = test_helpers::Snapshot(dir_.path());
  const ProcessResult r = Msgtool({"check", "--repair", Area(base)});
  EXPECT_EQ(r.exitCode, 0) << r.out << r.err;
  EXPECT_EQ(test_helpers::Snapshot(dir_.path()), before);
  EXPECT_EQ(peer_dump::Messages(peer, kind, base).size(), messages);
}

INSTANTIATE_TEST_SUITE_P(Peers, MsgtoolPeerLinkTest,
                         ::testing::Values(PeerFormat{'J', "jam"}, PeerFormat{'S', "squish"}, PeerFormat{'H', "hudson"},
                                           PeerFormat{'F', "fido"}),
                         [](const ::testing::TestParamInfo<PeerFormat>& info) { return std::string(info.param.name); });

TEST(MsgtoolForeignBases, TheCrashmailAndLibraryFixturesAreClean) {
  TempDir dir;
  // The checks run over a copy, which leaves the fixtures themselves untouched for other tests.
  test_helpers::CopyTree(test_helpers::FixturesDir(), dir.path());
  for (const std::string& area : {"jam:" + dir.path() + "/crashmail/testjam",
                                  "fido:" + dir.path() + "/crashmail/testmsg/", "jam:" + dir.path() + "/smapi/jam",
                                  "squish:" + dir.path() + "/smapi/squish", "fido:" + dir.path() + "/smapi/sdm/"}) {
    const ProcessResult r = Msgtool({"check", area});
    EXPECT_EQ(r.exitCode, 0) << area << "\n" << r.out << r.err;
  }
}

// crashmail tosses the MSGID and REPLY lines but links nothing itself.
TEST(MsgtoolForeignBases, LinkChainsTheCrashmailTossAndThePeerReadsTheLinks) {
  TempDir dir;
  test_helpers::CopyTree(test_helpers::FixturesDir() + "/crashmail", dir.path());
  const std::string jam = "jam:" + dir.path() + "/testjam";
  ProcessResult r = Msgtool({"link", jam});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // 20 is the most that 10 replies can change: 10 answers gain a parent and 10 other messages gain
  // a first reply. A message being both, or two answers sharing a parent, would make it fewer.
  EXPECT_EQ(r.out, "linked 10 replies among 30 messages; 20 headers changed\n");
  EXPECT_EQ(Msgtool({"check", jam}).exitCode, 0);
  TALLIMO_REQUIRE_PEER(peer, "mbpeer");
  const std::vector<json> messages = peer_dump::Messages(peer, 'J', dir / "testjam");
  // The lines below take messages[n - 1] as message n, and a shorter dump would put the index out
  // of range.
  ASSERT_EQ(messages.size(), 30u);
  // Message 3 answers 2 (its REPLY names 2's MSGID).
  EXPECT_EQ(messages[2]["replyto"], 2);
  EXPECT_EQ(messages[1]["replies"][0], 3);
}

// Runs over msgtool's own bases, with posting, linking and reading back all done through its
// commands, so no peer is needed.
class MsgtoolLinkTest : public ::testing::TestWithParam<Format> {
 protected:
  void SetUp() override {
    if (!test_helpers::BackEndBuilt(GetParam().kind)) GTEST_SKIP() << GetParam().name << " back-end not built";
    area_ = GetParam().area(dir_.path(), "area");
    ASSERT_EQ(Msgtool({"create", area_}).exitCode, 0);
  }
  // Answers the number that post prints at the start of its output. Output without a number gives
  // 0, which the test's comparison of the numbers then catches.
  int Post(const std::string& subject, std::vector<std::string> kludges, std::vector<std::string> more = {}) {
    std::vector<std::string> args{"post",      area_,   "--from", "Ann",      "--to",   "Bob",
                                  "--subject", subject, "--date", "01-03-27", "--time", "12:57"};
    for (const std::string& kludge : kludges) {
      args.push_back("--kludge");
      args.push_back(kludge);
    }
    args.insert(args.end(), more.begin(), more.end());
    const ProcessResult r = Msgtool(args, "Text.\n");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return std::atoi(r.out.c_str());
  }
  // Parent, first reply and next reply of every message.
  std::vector<std::vector<int>> Links() {
    std::vector<std::vector<int>> links;
    for (const json& m : test_helpers::JsonLines(Msgtool({"list", area_, "--json"}).out)) {
      links.push_back({m["replies_to"].get<int>(), m["first_reply"].get<int>(), m["next_reply"].get<int>()});
    }
    return links;
  }
  TempDir dir_;
  std::string area_;
};

TEST_P(MsgtoolLinkTest, ChainsByMsgidAndBySubjectCutALoopKeepAHandLinkAndASecondRunChangesNoByte) {
  const char kind = GetParam().kind;
  const int a = Post("Plans", {"MSGID: 2:1/1 aa"});
  // This REPLY writes AA where the MSGID of a has aa, and b must still end up as an answer to a.
  const int b = Post("Re: Plans", {"MSGID: 2:1/1 bb", "REPLY: 2:1/1 AA"});
  const int c = Post("Re: Plans", {"MSGID: 2:1/1 cc", "REPLY: 2:1/1 aa"});
  const int d = Post("Loop one", {"MSGID: 2:1/1 dd", "REPLY: 2:1/1 ee"});
  const int e = Post("Loop two", {"MSGID: 2:1/1 ee", "REPLY: 2:1/1 dd"});
  const int f = Post("Weather", {});
  // Neither f nor g has a MSGID or REPLY, so only the subject can join them, with the RE: prefix
  // and the case of the letters set aside.
  const int g = Post("RE: weather", {});
  // The subject matches no other message and there is no REPLY, so the link to f comes from
  // --reply-to alone and the link run has to leave it standing.
  const int h = Post("By hand", {}, {"--reply-to", std::to_string(f)});
  // The expected table uses these values both as message numbers and as positions, which holds
  // only when they run from 1 to 8.
  ASSERT_EQ(std::vector<int>({a, b, c, d, e, f, g, h}), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
  ProcessResult r = Msgtool({"link", area_, "--by-subject"});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The replies are b, c, d, g and h. Every header changes except that of h, whose parent was set
  // when it was posted.
  EXPECT_EQ(r.out, "linked 5 replies among 8 messages; 7 headers changed\n");
  // Only JAM chains the answers after the first.
  const int afterB = kind == 'J' ? c : 0, afterG = kind == 'J' ? h : 0;
  // d answers e and e would answer d: the link that closes the loop goes.
  EXPECT_EQ(Links(),
            (std::vector<std::vector<int>>{
                {0, b, 0}, {a, 0, afterB}, {a, 0, 0}, {e, 0, 0}, {0, d, 0}, {0, g, 0}, {f, 0, afterG}, {f, 0, 0}}));
  EXPECT_EQ(Msgtool({"check", area_}).exitCode, 0);
  const auto before = test_helpers::Snapshot(dir_.path());
  r = Msgtool({"link", area_, "--by-subject"});
  EXPECT_EQ(r.out, "linked 5 replies among 8 messages; 0 headers changed\n");
  EXPECT_EQ(test_helpers::Snapshot(dir_.path()), before);
}

INSTANTIATE_TEST_SUITE_P(Formats, MsgtoolLinkTest, ::testing::ValuesIn(test_helpers::kFormats),
                         test_helpers::FormatName);

}  // namespace
