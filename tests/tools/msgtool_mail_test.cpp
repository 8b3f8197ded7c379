// msgtool export and import as processes: bases the peers wrote, read by
// the mail programs people use (Python's mailbox module, mutt in a
// terminal); a base through an mbox into each format keeping what copy
// keeps; duplicates; and a target folder with links planted in it.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "helpers/msgtool_runner.h"
#include "helpers/peers.h"
#include "helpers/test_board.h"
#include "helpers/tmux_session.h"

namespace {

using nlohmann::json;
using test_helpers::JsonLines;
using test_helpers::Msgtool;
using test_helpers::ProcessResult;
using test_helpers::TempDir;

// Gives two lower-case hex digits for each byte, high half first, so byte 0x8f becomes "8f".
// PeerSpec() passes header and body bytes through it because the spec is read line by line, while
// those bytes include carriage returns, \x01 and CP866 letters.
std::string Hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  for (char ch : bytes) {
    hex += kDigits[static_cast<unsigned char>(ch) >> 4];
    // The cast must come before the shift: where char is signed, '\x8f' is negative and would
    // index in front of kDigits.
    hex += kDigits[static_cast<unsigned char>(ch) & 15];
  }
  return hex;
}

// "Привет всем" and "Текст" in CP866.
const std::string kSubject866 = "\x8f\xe0\xa8\xa2\xa5\xe2 \xa2\xe1\xa5\xac";
const std::string kText866 = "\x92\xa5\xaa\xe1\xe2";

// Three messages as the peers' post-spec takes them: an echo message in
// CP866 with a zone and seen-by and path lines, an answer to it, and one
// without a MSGID.
std::string PeerSpec() {
  // Each message is a block closed by "end", and "replyto 1" points at the first block by
  // position. The control line literals are split before CHRS because C++ takes as many hex digits
  // as follow \x, so "\x01CHRS" would swallow the C. The three times lie an hour apart, which
  // gives the reader's sort by date a fixed order.
  return "from Joe Sysop\nto All\nsubjhex " + Hex(kSubject866) + "\norig 2:5020/1\ntime 1798973820\nctrl " +
         Hex("\x01MSGID: 2:5020/1 1a2b3c4d\x01"
             "CHRS: CP866 2\x01TZUTC: 0300") +
         "\ntext " +
         Hex(kText866 + "\rFrom the start\r--- t\r * Origin: o (2:5020/1)\rSEEN-BY: 5020/1 2\r\x01PATH: 5020/1\r") +
         "\nend\n"
         "from Ann Other\nto Joe Sysop\nsubj Re: hello\norig 2:5020/2\ntime 1798977420\nreplyto 1\nctrl " +
         Hex("\x01MSGID: 2:5020/2 0000beef\x01REPLY: 2:5020/1 1a2b3c4d") + "\ntext " + Hex("Answer\r") +
         "\nend\n"
         "from Sam\nto All\nsubj no id\norig 2:5020/3\ntime 1798981020\ntext " +
         Hex("plain\r") + "\nend\n";
}

// One format as a peer program writes it. `write` is a plain function pointer, so the lambdas in
// kPeerBases cannot capture anything; the peer's path and the folder come in as arguments. It
// expects the file "spec" to be in the folder already.
struct PeerBase {
  const char* name;
  const char* peer;
  // The area text of the base in `dir` once the peer has written it.
  std::string (*write)(const std::string& peer, const std::string& dir);
};

// Checks the peer's run and hands the area text through, so that a writer can be one return
// statement. A failed run is recorded without stopping the test, and the area is still returned.
std::string Posted(const ProcessResult& r, std::string area) {
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return area;
}

// The order counts: the mutt test takes entry 0 and relies on its being the JAM one. The area text
// returned must name the same place the peer was told to write.
const std::vector<PeerBase> kPeerBases{
    {"jam", "mbpeer",
     [](const std::string& peer, const std::string& dir) {
       return Posted(test_helpers::RunPeer(peer, {"--echo", "post-spec", "jam", dir + "/area", dir + "/spec"}, dir),
                     "jam:" + dir + "/area");
     }},
    {"squish", "mbpeer",
     [](const std::string& peer, const std::string& dir) {
       return Posted(test_helpers::RunPeer(peer, {"--echo", "post-spec", "squish", dir + "/area", dir + "/spec"}, dir),
                     "squish:" + dir + "/area");
     }},
    {"sdm", "mbpeer",
     [](const std::string& peer, const std::string& dir) {
       // The peer is given a folder here, not a base name, so the folder is made before it runs.
       test_helpers::MakeDirs(dir + "/sdm");
       return Posted(test_helpers::RunPeer(peer, {"--echo", "post-spec", "sdm", dir + "/sdm", dir + "/spec"}, dir),
                     "fido:" + dir + "/sdm/");
     }},
    {"hudson", "hpeer",
     [](const std::string& peer, const std::string& dir) {
       // hpeer takes its subcommand before --echo, the other way round from mbpeer. The board
       // number 3 in the arguments has to match the one in the "hudson:3:" area below.
       test_helpers::MakeDirs(dir + "/hb");
       return Posted(test_helpers::RunPeer(peer, {"post-spec", "--echo", dir + "/hb", "3", dir + "/spec"}, dir),
                     "hudson:3:" + dir + "/hb/");
     }},
};

// What Python's email package reads in a mailbox: one JSON object per
// message, its header texts decoded and its text in Unicode.
constexpr const char* kMailboxReader = R"(
import datetime, email, email.policy, json, mailbox, os, sys
kind, path = sys.argv[1], sys.argv[2]
factory = lambda f: email.message_from_binary_file(f, policy=email.policy.default)
if kind == 'mbox':
    messages = list(mailbox.mbox(path, factory=factory, create=False))
elif kind == 'maildir':
    box = mailbox.Maildir(path, factory=factory, create=False)
    messages = [box[k] for k in box.keys()]
else:
    messages = []
    for name in sorted(os.listdir(path), key=lambda n: int(n.split('.')[0])):
        with open(os.path.join(path, name), 'rb') as f:
            messages.append(factory(f))
def moment(m):
    d = m['Date'].datetime
    return d.timestamp() if d.tzinfo else d.replace(tzinfo=datetime.timezone.utc).timestamp()
messages.sort(key=moment)
for m in messages:
    print(json.dumps({'from': m['From'].addresses[0].display_name, 'address': m['From'].addresses[0].addr_spec,
                      'subject': str(m['Subject']), 'date': m['Date'].datetime.isoformat(),
                      'id': str(m['Message-ID']), 'reply': str(m['In-Reply-To'] or ''),
                      'refs': str(m['References'] or ''), 'charset': m.get_content_charset(),
                      'text': m.get_content(), 'defects': len(m.defects),
                      'ftn': [k + ': ' + str(v) for k, v in m.items() if k.startswith('X-FTN')]},
                     ensure_ascii=False))
)";

// Writes the script into the test's folder, runs it over one mailbox and parses its output, one
// object per line. The script sorts by date, so callers can index the result even for a maildir,
// whose keys come in no useful order.
std::vector<json> ReadWithPython(const TempDir& dir, const std::string& kind, const std::string& path) {
  test_helpers::WriteText(dir / "reader.py", kMailboxReader);
  // The script prints letters outside ASCII as they are, so its output encoding is set to UTF-8
  // instead of being left to the locale.
  const ProcessResult r = test_helpers::RunProcess("/usr/bin/env", {"python3", dir / "reader.py", kind, path}, "/",
                                                   {{"PYTHONIOENCODING", "utf-8"}});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  return JsonLines(r.out);
}

bool PythonInstalled() { return std::system("command -v python3 >/dev/null 2>&1") == 0; }

class ExportOfPeerBases : public ::testing::TestWithParam<PeerBase> {};

// Exports one peer-written base in three forms and puts the same expectations to each, so the
// forms cannot drift apart. The expected values are those of PeerSpec(): a change there has to be
// followed here.
TEST_P(ExportOfPeerBases, PythonsMailboxReadsEveryMessageWithItsHeadersCharsetAndThread) {
  if (!PythonInstalled()) GTEST_SKIP() << "python3 is not installed";
  const std::string peerName = GetParam().peer;
  TALLIMO_REQUIRE_PEER(peer, peerName);
  TempDir dir;
  test_helpers::WriteText(dir / "spec", PeerSpec());
  const std::string area = GetParam().write(peer, dir.path());
  for (const char* kind : {"mbox", "maildir", "eml"}) {
    SCOPED_TRACE(kind);
    // Each form gets a target of its own (out.mbox, out.maildir, out.eml), so no export meets the
    // leavings of the one before.
    const std::string target = dir / (std::string("out.") + kind);
    const ProcessResult exported = Msgtool({"export", area, std::string("--") + kind, target});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    EXPECT_EQ(exported.out, "exported 3 messages\n");
    const std::vector<json> messages = ReadWithPython(dir, kind, target);
    ASSERT_EQ(messages.size(), 3u);
    const json& first = messages[0];
    EXPECT_EQ(first["from"], "Joe Sysop");
    // The address is turned into a host name from the smallest part up: 2:5020/1 becomes
    // f1.n5020.z2. The space in "Joe Sysop" becomes an underscore, as a bare space may not stand
    // in the part before the @.
    EXPECT_EQ(first["address"], "Joe_Sysop@f1.n5020.z2.fidonet.org");
    EXPECT_EQ(first["subject"], "Привет всем");
    EXPECT_EQ(first["charset"], "ibm866");
    // The stored time 1798973820 is 10:57 on that day when read as UTC. The export keeps this
    // clock reading and adds the +03:00 of the TZUTC line; it does not shift the hour.
    EXPECT_EQ(first["date"], "2027-01-03T10:57:00+03:00");
    // The MSGID "2:5020/1 1a2b3c4d" is turned round: the serial goes before the @ and the address
    // makes the host name.
    EXPECT_EQ(first["id"], "<1a2b3c4d@f1.n5020.z2.fidonet.org>");
    EXPECT_NE(first["text"].get<std::string>().find("Текст\n"), std::string::npos) << first["text"];
    EXPECT_NE(first["text"].get<std::string>().find(" * Origin: o (2:5020/1)\n"), std::string::npos);
    json lines = json::array();
    for (const json& header : first["ftn"]) {
      // Flag headers are left out of the comparison. The rest must match exactly, so MSGID, CHRS
      // and TZUTC, which already show in the ID, charset and date, may not turn up a second time
      // as X-FTN headers.
      if (header.get<std::string>().rfind("X-FTN-Flags", 0) != 0) lines.push_back(header);
    }
    EXPECT_EQ(lines, (json{"X-FTN-SEEN-BY: 5020/1 2", "X-FTN-PATH: 5020/1"}));
    const json& answer = messages[1];
    EXPECT_EQ(answer["from"], "Ann Other");
    EXPECT_EQ(answer["subject"], "Re: hello");
    EXPECT_EQ(answer["id"], "<0000beef@f2.n5020.z2.fidonet.org>");
    EXPECT_EQ(answer["reply"], first["id"]) << "the answer is threaded under the first";
    EXPECT_EQ(answer["refs"], first["id"]);
    EXPECT_EQ(answer["text"], "Answer\n");
    EXPECT_EQ(messages[2]["subject"], "no id");
    // Without a MSGID the export has to make an ID. Its prefix alone is checked, since the
    // remainder is not fixed by the spec.
    EXPECT_EQ(messages[2]["id"].get<std::string>().substr(0, 3), "<n.");
    // Python's parser notes malformed structure in `defects` instead of raising an error, so a
    // message could pass the checks above and still be damaged.
    for (const json& message : messages) EXPECT_EQ(message["defects"], 0) << message;
  }
}

INSTANTIATE_TEST_SUITE_P(PeerFormats, ExportOfPeerBases, ::testing::ValuesIn(kPeerBases),
                         [](const ::testing::TestParamInfo<PeerBase>& info) { return std::string(info.param.name); });

// Drives a real mutt in a terminal of 100 by 30 and reads its screen. This covers what a parser
// cannot show: that the thread is drawn as a tree and that CP866 text arrives readable on a UTF-8
// screen.
TEST(ExportReadByMutt, MuttShowsTheThreadAndTheTextInItsSet) {
  if (std::system("command -v mutt >/dev/null 2>&1") != 0) {
    GTEST_SKIP() << "mutt is not installed (scripts/ensure-packages installs it)";
  }
  if (!test_helpers::TmuxInstalled()) GTEST_SKIP() << "tmux is not installed";
  TALLIMO_REQUIRE_PEER(peer, "mbpeer");
  TempDir dir;
  test_helpers::WriteText(dir / "spec", PeerSpec());
  const std::string area = kPeerBases[0].write(peer, dir.path());
  ASSERT_EQ(Msgtool({"export", area, "--mbox", dir / "jam.mbox"}).exitCode, 0);
  // The index format has fixed widths, and the expected lines below depend on them: the number
  // takes 4 columns and the name 12. "Sam" is thus padded by 9 spaces, and with the separating one
  // 10 stand before "no id". Sorting by threads is what draws the arrow before the answer.
  test_helpers::WriteText(dir / "muttrc", "set sort=threads\nset charset=utf-8\nset index_format=\"%4C %-12.12n %s\"\n"
                                          "set mark_old=no\nset move=no\nset quit=yes\nset folder=" +
                                              dir.path() + "\n");
  // The -n option leaves out the system-wide muttrc, so the settings come from the file just
  // written, and -R opens the mailbox read-only.
  test_helpers::TmuxSession mutt(
      dir, 100, 30, "env LC_ALL=C.UTF-8 TERM=xterm mutt -n -F " + (dir / "muttrc") + " -R -f " + (dir / "jam.mbox"));
  ASSERT_TRUE(mutt.Started());
  // The status line shows this count once the mailbox is loaded; capturing the screen earlier
  // could catch it half drawn.
  ASSERT_TRUE(mutt.WaitFor("Msgs:3")) << mutt.Capture();
  const std::string index = mutt.Capture();
  EXPECT_NE(index.find("   1 Joe Sysop    Привет всем"), std::string::npos) << index;
  EXPECT_NE(index.find("   2 Ann Other    └─>Re: hello"), std::string::npos) << index;
  EXPECT_NE(index.find("   3 Sam          no id"), std::string::npos) << index;
  mutt.SendKeys("Enter");
  // This word stands in the body and not in the index, so seeing it proves that the pager is open.
  ASSERT_TRUE(mutt.WaitFor("Текст")) << mutt.Capture();
  const std::string pager = mutt.Capture();
  EXPECT_NE(pager.find("Subject: Привет всем"), std::string::npos) << pager;
  EXPECT_NE(pager.find(" * Origin: o (2:5020/1)"), std::string::npos) << pager;
  // The first q goes back from the pager to the index, the second ends mutt, without a question
  // because of quit=yes.
  mutt.SendKeys("q");
  mutt.SendKeys("q");
}

// A JAM base of our own with what every format can hold in some way:
// addresses with points, attributes, control lines, a set, a reply.
std::string SourceBase(const TempDir& dir, char kind) {
  // The base is made in the format `kind` stands for, which lets the round trip start from every
  // format in turn. Other tests rely on there being two messages, dated 3 and 4 January 2027, the
  // second answering the first.
  const std::string area = test_helpers::FormatOf(kind).area(dir.path(), "source");
  if (kind == 'F' || kind == 'H') test_helpers::MakeDirs(dir / "source");
  EXPECT_EQ(Msgtool({"create", area}).exitCode, 0);
  // Posts one message and returns the first line printed, which is the number it was given. Should
  // there be no newline, find() gives npos and the whole output is returned.
  auto post = [&](std::vector<std::string> args, const std::string& text) {
    args.insert(args.begin(), {"post", area});
    const ProcessResult r = Msgtool(args, text);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out.substr(0, r.out.find('\n'));
  };
  // Fido keeps 1.msg of an echo area for the high-water mark.
  const std::string first =
      post({"--from", "Joe Sysop", "--to",     "All",           "--subject", "first",       "--orig",   "2:5020/1.5",
            "--kind", "echo",      "--kludge", "PID: tester 1", "--kludge",  "TZUTC: 0100", "--kludge", "CHRS: CP866 2",
            "--raw",  "--date",    "01-03-27", "--time",        "10:57",     "--private"},
           kText866 + "\nFrom a line\n");
  // The parent's number is taken from the first post's output instead of being assumed to be 1,
  // since a format may begin higher.
  post({"--from", "Ann", "--to", "Joe Sysop", "--subject", "Re: first", "--orig", "2:5020/2", "--dest", "2:5020/1.5",
        "--kind", "net", "--reply-to", first, "--date", "01-04-27", "--time", "11:00", "--crash"},
       "answer\n");
  return area;
}

// The fields msgtool read --json shows, less the numbers a target gives.
json Comparable(const std::string& area, std::int32_t number) {
  // With --raw the "lines" array includes the control lines, which ControlLines() and the round
  // trip need.
  const ProcessResult r = Msgtool({"read", area, std::to_string(number), "--json", "--raw"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  json message = json::parse(r.out);
  // Erasing a key that is absent does nothing, so one list serves formats that do not show all of
  // these fields. "replies_to" stays in, and the round trip deals with it.
  for (const char* key : {"number", "first_reply", "next_reply", "board", "text_length"}) message.erase(key);
  return message;
}

// A set, so that two messages compare equal whatever order their control lines were stored in.
// Each entry keeps its leading \x01.
std::set<std::string> ControlLines(const json& message) {
  std::set<std::string> lines;
  for (const json& line : message["lines"]) {
    const std::string text = line.get<std::string>();
    if (!text.empty() && text[0] == '\x01') lines.insert(text);
  }
  return lines;
}

// Every format is paired with every format, itself included. The direct copy is the yardstick:
// what the target format cannot hold is lost on both ways, so no list of losses per format is
// needed here.
TEST(ExportImportRoundTrip, ABaseThroughAnMboxKeepsWhatACopyIntoTheSameFormatKeeps) {
  for (const test_helpers::Format& from : test_helpers::kFormats) {
    TempDir dir;
    const std::string source = SourceBase(dir, from.kind);
    const ProcessResult exported = Msgtool({"export", source, "--mbox", dir / "all.mbox"});
    ASSERT_EQ(exported.exitCode, 0) << exported.err;
    for (const test_helpers::Format& to : test_helpers::kFormats) {
      SCOPED_TRACE(std::string(from.name) + " to " + to.name);
      const std::string copied = to.area(dir.path(), "copied"), imported = to.area(dir.path(), "imported");
      ASSERT_EQ(Msgtool({"copy", source, copied}).exitCode, 0);
      const ProcessResult r = Msgtool({"import", imported, dir / "all.mbox"});
      ASSERT_EQ(r.exitCode, 0) << r.err;
      EXPECT_EQ(r.out, "imported 2 messages, skipped 0 already there\n");
      for (std::int32_t i = 0; i < 2; ++i) {
        // Messages are matched by their place in the listing and not by number, as the two targets
        // may number them differently. at() throws when one is missing, which fails the test.
        const json listed = JsonLines(Msgtool({"list", copied, "--json"}).out).at(static_cast<std::size_t>(i));
        const json listedImport = JsonLines(Msgtool({"list", imported, "--json"}).out).at(static_cast<std::size_t>(i));
        json copy = Comparable(copied, listed["number"]);
        json back = Comparable(imported, listedImport["number"]);
        // What import adds: a MSGID where there was none (made from the
        // Message-ID), and a REPLY for an answer known by its link only.
        // The order of control lines is no field.
        const std::set<std::string> copyLines = ControlLines(copy), backLines = ControlLines(back);
        for (const std::string& line : copyLines) EXPECT_EQ(backLines.count(line), 1u) << line;
        for (const std::string& line : backLines) {
          if (copyLines.count(line) != 0) continue;
          // The length given to substr takes in the colon: in "\x01MSGID: ..." the colon is at
          // index 6, and six characters from index 1 are "MSGID:".
          const std::string word = line.substr(1, line.find(':'));
          EXPECT_TRUE(word == "REPLY:" || word == "MSGID:") << line;
          // An added line is accepted where the copy has none of that word. A MSGID that came back
          // with another value would be found here, beside the one the copy has.
          for (const std::string& had : copyLines) EXPECT_NE(had.substr(1, word.size()), word) << line;
        }
        std::sort(copy["control_lines"].begin(), copy["control_lines"].end());
        std::sort(back["control_lines"].begin(), back["control_lines"].end());
        back["control_lines"] = copy["control_lines"];
        // A message that waits for export is taken for echo mail, where
        // copy asks which format said so: the mark may be kept where copy
        // drops it.
        if (copy["attributes"].size() + 1 == back["attributes"].size() && back["attributes"].back() == "echo-pending") {
          back["attributes"].erase(back["attributes"].size() - 1);
        }
        // Control lines were compared above, so they are taken out of the text. The parent's
        // number may differ between the two bases, so it is reduced to whether there is a parent
        // at all.
        for (json* message : {&copy, &back}) {
          json text = json::array();
          for (const json& line : (*message)["lines"]) {
            if (line.get<std::string>().rfind("\x01", 0) != 0) text.push_back(line);
          }
          (*message)["lines"] = text;
          (*message)["replies_to"] = (*message)["replies_to"] != 0;
        }
        // Whole objects are compared, so a field later added to the JSON output is covered without
        // a change here.
        EXPECT_EQ(back, copy);
      }
    }
  }
}

TEST(Import, DuplicatesAreSkippedByMsgidAndRepliesLinkedToTheirParents) {
  TempDir dir;
  const std::string source = SourceBase(dir, 'J');
  ASSERT_EQ(Msgtool({"export", source, "--mbox", dir / "a.mbox"}).exitCode, 0);
  // Importing a base's own export back into it must add nothing, the answer included.
  EXPECT_EQ(Msgtool({"import", source, dir / "a.mbox"}).out, "imported 0 messages, skipped 2 already there\n")
      << "the base it came from holds them all";
  const std::string target = "squish:" + (dir / "t");
  EXPECT_EQ(Msgtool({"import", target, dir / "a.mbox"}).out, "imported 2 messages, skipped 0 already there\n");
  EXPECT_EQ(Msgtool({"import", target, dir / "a.mbox"}).out, "imported 0 messages, skipped 2 already there\n");
  const std::vector<json> listed = JsonLines(Msgtool({"list", target, "--json"}).out);
  ASSERT_EQ(listed.size(), 2u);
  // The link is checked from both ends: the answer names its parent, and the parent names its
  // first answer.
  EXPECT_EQ(listed[1]["replies_to"], listed[0]["number"]);
  EXPECT_EQ(JsonLines(Msgtool({"list", target, "--json"}).out)[0]["first_reply"], listed[1]["number"]);

  // Articles from outside: the same one twice, in an .eml file and a maildir.
  const std::string article = "From: Someone <someone@example.com>\nSubject: outside\nMessage-ID: <o1@example.com>\n"
                              "Date: Mon, 04 Jan 2027 08:00:00 +0000\n\nhello from outside\n";
  test_helpers::WriteText(dir / "one.eml", article);
  test_helpers::MakeDirs(dir / "md/new");
  test_helpers::MakeDirs(dir / "md/cur");
  test_helpers::MakeDirs(dir / "md/tmp");
  // The same article as one.eml, under another file name: the match has to come from the
  // Message-ID.
  test_helpers::WriteText(dir / "md/cur/1.x:2,S", article);
  test_helpers::WriteText(dir / "md/new/2.x", "From: b@example.com\nSubject: second\n\nx\n");
  // A file in tmp/ is a delivery not yet finished. The counts expected below, one imported and one
  // skipped, leave no room for it.
  test_helpers::WriteText(dir / "md/tmp/3.x", "From: half@example.com\n");
  const ProcessResult single = Msgtool({"import", target, dir / "one.eml", "--orig", "2:5020/9"});
  EXPECT_EQ(single.out, "imported 1 messages, skipped 0 already there\n") << single.err;
  const ProcessResult folder = Msgtool({"import", target, dir / "md", "--orig", "2:5020/9"});
  EXPECT_EQ(folder.out, "imported 1 messages, skipped 1 already there\n") << folder.err;
  // Two messages came from the mbox and one.eml was the next to go in, hence number 3.
  const json outside = Comparable(target, 3);
  EXPECT_EQ(outside["from"], "Someone");
  // The 17 characters are \x01, the 7 of "MSGID: " and the 9 of "2:5020/9 ". They pin the address
  // given by --orig and leave the serial after it open.
  EXPECT_EQ(outside["lines"][0].get<std::string>().substr(0, 17), "\x01MSGID: 2:5020/9 ");
}

// Exit code 1 does not mean that nothing was done: the readable article goes in, and the broken
// one is counted and named by file and position.
TEST(Import, AnArticleThatCannotBeReadIsToldAndTheOthersGoIn) {
  TempDir dir;
  test_helpers::WriteText(dir / "m.mbox",
                          "From a Mon Jan  4 08:00:00 2027\nnot a header line\n\n"
                          "From b Mon Jan  4 08:00:00 2027\nFrom: b@example.com\nSubject: fine\n\nok\n");
  const ProcessResult r = Msgtool({"import", "jam:" + (dir / "j"), dir / "m.mbox"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_EQ(r.out, "imported 1 messages, skipped 0 already there, 1 could not be read\n");
  EXPECT_NE(r.err.find("m.mbox message 1 is passed: a header line is no 'Name: value'"), std::string::npos) << r.err;
  const ProcessResult missing = Msgtool({"import", "jam:" + (dir / "k"), dir / "none.mbox"});
  EXPECT_EQ(missing.exitCode, 1);
  EXPECT_NE(missing.err.find("none.mbox"), std::string::npos);
  EXPECT_FALSE(test_helpers::Exists(dir / "k.jhr")) << "no base is made for a source that is not there";
  // An unusable option gives 2, where a source that cannot be read gives 1.
  EXPECT_EQ(Msgtool({"import", "jam:" + (dir / "k"), dir / "m.mbox", "--domain", "bad domain"}).exitCode, 2);
}

TEST(Export, FromAndSinceChooseTheMessagesAndBadOptionsAreUsageErrors) {
  TempDir dir;
  const std::string source = SourceBase(dir, 'J');
  struct Case {
    std::vector<std::string> options;
    int code;
    const char* out;
  };
  int run = 0;
  // The messages are dated 3 and 4 January. --since counts its own day in, so 2027-01-04 still
  // takes the second, and 2027-01-05 takes none, which is a success with a count of 0. The usage
  // errors print nothing on standard output.
  for (const Case& c : std::vector<Case>{{{"--from", "2"}, 0, "exported 1 messages\n"},
                                         {{"--since", "2027-01-04"}, 0, "exported 1 messages\n"},
                                         {{"--since", "2027-01-05"}, 0, "exported 0 messages\n"},
                                         {{"--since", "2027-13-01"}, 2, ""},
                                         {{"--from", "0"}, 2, ""},
                                         {{}, 2, ""}}) {
    std::vector<std::string> args{"export", source};
    args.insert(args.end(), c.options.begin(), c.options.end());
    // The case without options gets no target either: it tests an export that names no place to
    // write to.
    if (!c.options.empty()) {
      args.push_back("--mbox");
      // A new file name for each case keeps an earlier export from affecting a later one.
      args.push_back(dir / ("x" + std::to_string(++run) + ".mbox"));
    }
    const ProcessResult r = Msgtool(args);
    EXPECT_EQ(r.exitCode, c.code) << r.err;
    EXPECT_EQ(r.out, c.out);
  }
  // Two targets in one command are a usage error, while an area that is not there, in the next
  // check, is a failure with code 1.
  EXPECT_EQ(Msgtool({"export", source, "--mbox", dir / "a", "--maildir", dir / "b"}).exitCode, 2);
  EXPECT_EQ(Msgtool({"export", "jam:" + (dir / "none"), "--mbox", dir / "c.mbox"}).exitCode, 1);
  EXPECT_FALSE(test_helpers::Exists(dir / "c.mbox")) << "no mailbox is made for an area that is not there";
}

// Three forms, two answers to a link: a maildir with a linked tmp/ and a linked mbox are refused
// with code 1, while an .eml export succeeds and puts its own files in place of the links. In each
// case the file or folder the link leads to must stay untouched.
TEST(Export, LinksPlantedInTheTargetAreNeverWrittenThrough) {
  TempDir dir;
  const std::string source = SourceBase(dir, 'J');
  test_helpers::WriteText(dir / "precious", "keep me\n");
  // A maildir whose tmp/ is a link to another folder.
  test_helpers::MakeDirs(dir / "elsewhere");
  test_helpers::MakeDirs(dir / "md");
  ASSERT_EQ(::symlink((dir / "elsewhere").c_str(), (dir / "md/tmp").c_str()), 0);
  ProcessResult r = Msgtool({"export", source, "--maildir", dir / "md"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("md/tmp is a link or no folder"), std::string::npos) << r.err;
  EXPECT_TRUE(test_helpers::ListDir(dir / "elsewhere").empty());
  // An .eml folder with a link where a message file goes: the link is
  // replaced, its target stays as it was.
  test_helpers::MakeDirs(dir / "eml");
  // One link sits on the first message's final name, the next on a hidden .tmp name for the second
  // message, so writing straight to either name would end up in "precious".
  ASSERT_EQ(::symlink((dir / "precious").c_str(), (dir / "eml/1.eml").c_str()), 0);
  ASSERT_EQ(::symlink((dir / "precious").c_str(), (dir / "eml/.2.eml.tmp").c_str()), 0);
  r = Msgtool({"export", source, "--eml", dir / "eml"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(test_helpers::ReadBytes(dir / "precious"), test_helpers::Bytes({'k', 'e', 'e', 'p', ' ', 'm', 'e', '\n'}));
  EXPECT_FALSE(std::filesystem::is_symlink(dir / "eml/1.eml"));
  EXPECT_EQ(test_helpers::ListDir(dir / "eml"), (std::vector<std::string>{"1.eml", "2.eml"}));
  // An mbox name that is a link.
  ASSERT_EQ(::symlink((dir / "precious").c_str(), (dir / "link.mbox").c_str()), 0);
  r = Msgtool({"export", source, "--mbox", dir / "link.mbox"});
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("is a link"), std::string::npos) << r.err;
  // "keep me\n" is 8 bytes long, so anything appended through the link would show in the size.
  EXPECT_EQ(test_helpers::ReadBytes(dir / "precious").size(), 8u);
}

TEST(Export, AMaildirGetsEachMessageUnderAUniqueNameInNew) {
  TempDir dir;
  const std::string source = SourceBase(dir, 'J');
  // Both runs go into the same maildir, so the names have to stay distinct between processes as
  // well as within one.
  for (int run = 0; run < 2; ++run) ASSERT_EQ(Msgtool({"export", source, "--maildir", dir / "md"}).exitCode, 0);
  EXPECT_TRUE(test_helpers::ListDir(dir / "md/tmp").empty());
  EXPECT_TRUE(test_helpers::ListDir(dir / "md/cur").empty());
  const std::vector<std::string> names = test_helpers::ListDir(dir / "md/new");
  ASSERT_EQ(names.size(), 4u) << "two runs, two messages each, no name taken twice";
  // SECONDS.M<microseconds>P<process>Q<count>.HOST
  auto unique = [](const std::string& name) {
    // Walks the name mark by mark, asking for at least one digit before each. In "17.M25P3Q1.host"
    // the digits end at index 2, ".M" matches and the next search starts at 4. After the last "."
    // something must remain, so an empty host fails.
    std::size_t at = 0;
    for (const char* mark : {".M", "P", "Q", "."}) {
      const std::size_t digits = name.find_first_not_of("0123456789", at);
      if (digits == at || digits == std::string::npos || name.compare(digits, std::strlen(mark), mark) != 0)
        return false;
      at = digits + std::strlen(mark);
    }
    return at < name.size();
  };
  std::set<std::string> counts;
  for (const std::string& name : names) {
    EXPECT_TRUE(unique(name)) << name;
    // Before the count a well-formed name has just digits, dots, M and P, so the first Q is its
    // mark. Two characters are enough for counts below 10.
    counts.insert(name.substr(name.find('Q'), 2));
  }
  // Four names but two counts: the count starts again at 1 in each run, so it is the time and
  // process parts that keep the runs apart.
  EXPECT_EQ(counts, (std::set<std::string>{"Q1", "Q2"}));
}

}  // namespace
