// A Squish base shared with the independent peer (mbpeer, on another
// message-base library) and with our own programs as processes: the blank
// index records the peer leaves are slack, not damage; control lines go
// where the peer reads them; several writers at once lose nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <set>
#include <thread>

#include "helpers/child_process.h"
#include "helpers/peers.h"
#include "squish_test_base.h"

namespace {

using namespace squishtest;
using test_helpers::GetU32;
using test_helpers::ProcessResult;
using test_helpers::ReadBytes;
using test_helpers::RunPeer;
using test_helpers::TempDir;

std::string Msgtool() { return test_helpers::BinaryDir() + "/tools/msgtool"; }

// Each call is a process of its own, which opens the base from the files and shares no memory with
// the SquishBase objects of the test. The text of a message goes in through standard input.
ProcessResult Tool(const std::vector<std::string>& args, const std::string& input = "") {
  return test_helpers::RunProcessWithInput(Msgtool(), args, "/", input, {}, 60);
}

ProcessResult Post(const std::string& stem, const std::string& subject, const std::string& text = "ours\n") {
  return Tool({"post", "squish:" + stem, "--from", "Local", "--to", "All", "--subject", subject}, text);
}

// The peer's dump: the area line, then one line per message.
std::vector<std::string> Dump(const std::string& peer, const std::string& stem) {
  // A function that returns a value cannot use ASSERT, so a failed run is recorded here and the
  // callers check the number of lines before they index into them.
  const ProcessResult r = RunPeer(peer, {"dump", "squish", stem}, "/");
  EXPECT_EQ(r.exitCode, 0) << r.err;
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < r.out.size()) {
    const std::size_t end = r.out.find('\n', at);
    lines.push_back(r.out.substr(at, end == std::string::npos ? std::string::npos : end - at));
    // A last line without a newline is kept. Going on from here would make `at` npos + 1, which
    // wraps to 0 and starts the output over.
    if (end == std::string::npos) break;
    at = end + 1;
  }
  return lines;
}

// A number field of a dump line ("uid", "attr", "num_msg").
long Field(const std::string& line, const std::string& name) {
  // The quotes and the colon are part of the search, so "uid" does not match inside a longer name.
  // They are also the 3 added to the length: in "uid":5 the number starts 6 characters after the
  // match. A field that is not there gives -1.
  const std::size_t at = line.find("\"" + name + "\":");
  return at == std::string::npos ? -1 : std::stol(line.substr(at + name.size() + 3));
}

std::vector<long> Uids(const std::vector<std::string>& dump) {
  std::vector<long> uids;
  for (std::size_t i = 1; i < dump.size(); ++i) uids.push_back(Field(dump[i], "uid"));
  return uids;
}

std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string hex;
  // Taking each byte as unsigned keeps values above 127 from becoming negative indexes. A CR gives
  // "0d", with the leading zero kept.
  for (unsigned char c : bytes) {
    hex += digits[c >> 4];
    hex += digits[c & 15];
  }
  return hex;
}

// Three messages by the peer, the second removed by it: its index keeps a
// blank record past the count.
std::string PeerBaseWithSlack(const std::string& peer, const TempDir& dir) {
  const std::string stem = dir / "area";
  EXPECT_EQ(RunPeer(peer, {"post", "squish", stem, "3"}, "/").exitCode, 0);
  // Removal does not renumber: messages 1 and 3 stay, and the next post gets 4.
  EXPECT_EQ(RunPeer(peer, {"remove", "squish", stem, "2"}, "/").exitCode, 0);
  return stem;
}

TEST(SquishBesideThePeer, ItsBlankIndexRecordsAreSlackThatOurReadersLeaveAndOurWritersCut) {
  TALLIMO_REQUIRE_PEER(peer, "mbpeer");
  TempDir dir;
  const std::string stem = PeerBaseWithSlack(peer, dir);
  const Bytes sqi = ReadBytes(stem + ".sqi");
  ASSERT_EQ(sqi.size(), 36u) << "two records and a blank one";
  ASSERT_EQ(GetU32(ReadBytes(stem + ".sqd"), 4), 2u) << "MessageCount";
  // The third record starts at 24: a frame offset of 0, then a message id and a name hash with all
  // bits set.
  EXPECT_EQ(GetU32(sqi, 24), 0u);
  EXPECT_EQ(GetU32(sqi, 28), 0xFFFFFFFFu);
  EXPECT_EQ(GetU32(sqi, 32), 0xFFFFFFFFu);

  // Opening and reading write nothing, slack included.
  const Bytes sqd = ReadBytes(stem + ".sqd");
  ProcessResult r = Tool({"list", "squish:" + stem});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(Tool({"read", "squish:" + stem, "3"}).exitCode, 0);
  {
    // The block closes the base before the files are compared, so a write made on closing would
    // show too.
    auto base = OpenSquish(stem);
    EXPECT_EQ(LiveNumbers(*base), (std::vector<std::int32_t>{1, 3}));
    base->FirstAddressedTo("All", "");
    EXPECT_TRUE(base->AddressedToFound());
  }
  EXPECT_EQ(ReadBytes(stem + ".sqd"), sqd);
  EXPECT_EQ(ReadBytes(stem + ".sqi"), sqi);

  r = Post(stem, "after the removal");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  Bytes index = ReadBytes(stem + ".sqi");
  ASSERT_EQ(index.size(), 36u) << "the blank record gave way to ours";
  // Our record takes the blank one's place, so the file keeps its 36 bytes. It points at the frame
  // the base header names as last, and its id is 4 because 1 to 3 were given out before.
  EXPECT_EQ(GetU32(index, 24), GetU32(ReadBytes(stem + ".sqd"), 108)) << "our frame, the last";
  EXPECT_EQ(GetU32(index, 28), 4u);
  EXPECT_EQ(Bytes(index.begin(), index.begin() + 24), Bytes(sqi.begin(), sqi.begin() + 24));

  r = Tool({"mark", "squish:" + stem, "1", "--set", "sent"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  // The peer closes the gap and blanks the end: records 1 and 4, then a blank one, still 36 bytes.
  ASSERT_EQ(RunPeer(peer, {"remove", "squish", stem, "3"}, "/").exitCode, 0) << "a blank record again";
  ASSERT_EQ(ReadBytes(stem + ".sqi").size(), 36u);
  r = Tool({"remove", "squish:" + stem, "4"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  index = ReadBytes(stem + ".sqi");
  // Our removal of 4 leaves a count of 1, so one record of 12 bytes stays and both the removed
  // record and the peer's blank one go.
  ASSERT_EQ(index.size(), 12u) << "cut at the count, as the format cuts it";
  EXPECT_EQ(GetU32(index, 4), 1u);
  EXPECT_EQ(ReadLayout(stem).fault, "");

  ASSERT_EQ(RunPeer(peer, {"post", "squish", stem, "1"}, "/").exitCode, 0);
  const std::vector<std::string> dump = Dump(peer, stem);
  ASSERT_EQ(dump.size(), 3u);
  EXPECT_EQ(Field(dump[0], "num_msg"), 2);
  // The peer's new message is 5, although 4 is gone: a number once given out is not used again.
  EXPECT_EQ(Uids(dump), (std::vector<long>{1, 5}));
  EXPECT_NE(Field(dump[1], "attr") & 0x8, 0) << "our mark, as the peer reads it";
  auto base = OpenSquish(stem);
  EXPECT_EQ(LiveNumbers(*base), (std::vector<std::int32_t>{1, 5}));
}

// While the peer posts under its lock it pads the index with blank records
// until it closes the area: our reader lists what the count holds, our
// writers wait for the lock and then land after its messages.
TEST(SquishBesideThePeer, OurReadsAndChangesDuringThePeersPostSeeItsCountAndLandAfterIt) {
  TALLIMO_REQUIRE_PEER(peer, "mbpeer");
  TempDir dir;
  const std::string stem = PeerBaseWithSlack(peer, dir);
  constexpr int kPeerPosts = 16, kOurs = 3;
  ProcessResult peerRun;
  // The delay stretches the peer's run so that our calls can fall into it. The result is written
  // by the thread and may be read here after the join.
  std::thread peerThread([&] {
    peerRun = RunPeer(peer, {"--delay-us=30000", "post", "squish", stem, std::to_string(kPeerPosts)}, "/");
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(150));
  ProcessResult list = Tool({"list", "squish:" + stem});
  EXPECT_EQ(list.exitCode, 0) << list.err;
  const long listed = std::count(list.out.begin(), list.out.end(), '\n');
  // The listing may come before, during or after the peer's posts, so any count from the 2
  // messages at the start to all 18 is right.
  EXPECT_GE(listed, 2);
  EXPECT_LE(listed, 2 + kPeerPosts);
  // Failures are counted, and nothing before the join may be an ASSERT: returning from the test
  // with the thread still joinable would end the whole program.
  int failed = 0;
  for (int i = 0; i < kOurs; ++i) {
    if (Post(stem, "ours " + std::to_string(i)).exitCode != 0) ++failed;
  }
  if (Tool({"mark", "squish:" + stem, "1", "--set", "sent"}).exitCode != 0) ++failed;
  peerThread.join();
  EXPECT_EQ(peerRun.exitCode, 0) << peerRun.err;
  EXPECT_EQ(failed, 0);
  // The peer can leave blank records past the count, and this removal cuts them. Of 2 + 16 + 3
  // messages 20 are left, so the index must be 240 bytes.
  ASSERT_EQ(Tool({"remove", "squish:" + stem, "3"}).exitCode, 0);
  EXPECT_EQ(ReadBytes(stem + ".sqi").size(), (1 + kPeerPosts + kOurs) * 12u) << "cut at the count";
  EXPECT_EQ(ReadLayout(stem).fault, "");

  const std::vector<std::string> dump = Dump(peer, stem);
  ASSERT_EQ(dump.size(), 2u + kPeerPosts + kOurs);
  // Message 2 was removed at the start and 3 just now, so 1 is followed by 4 to 22: sixteen from
  // the peer, then our three.
  std::vector<long> uids{1};
  for (long n = 4; n < 4 + kPeerPosts + kOurs; ++n) uids.push_back(n);
  EXPECT_EQ(Uids(dump), uids) << "the peer's messages, then ours";
  EXPECT_NE(Field(dump[1], "attr") & 0x8, 0);
  EXPECT_NE(dump.back().find("\"subj\":\"ours 2\""), std::string::npos) << dump.back();
}

TEST(SquishBesideThePeer, OurControlLinesAreThePeersCtrlAndTrailingLinesEndItsText) {
  TALLIMO_REQUIRE_PEER(peer, "mbpeer");
  TempDir dir;
  const std::string stem = dir / "area";
  ASSERT_EQ(Tool({"create", "squish:" + stem}).exitCode, 0);
  // 35 characters is the longest name that leaves room for a zero byte in the field of 36.
  const std::string name(35, 'n');
  // The control lines are passed without ^A. The PATH line is part of the input, after the first
  // line of text.
  const ProcessResult r = Tool({"post", "squish:" + stem, "--from", name, "--to", "All", "--subject", "s", "--kludge",
                                "MSGID: 1:2/3 abcd", "--kludge", "REPLY: 1:2/3 1234", "--kludge", "TZUTC: 0100"},
                               "Hello\n\x01PATH: 2/3\n");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  const std::vector<std::string> dump = Dump(peer, stem);
  ASSERT_EQ(dump.size(), 2u);
  EXPECT_NE(dump[1].find("\"ctrl\":[\"MSGID: 1:2/3 abcd\",\"REPLY: 1:2/3 1234\",\"TZUTC: 0100\"]"), std::string::npos)
      << dump[1];
  // The LF that ends each input line is stored as CR. The PATH line follows text, so it stays in
  // the text with its ^A and does not join the control lines above.
  EXPECT_NE(dump[1].find("\"text\":\"Hello\\u000d\\u0001PATH: 2/3\\u000d\""), std::string::npos) << dump[1];
  EXPECT_NE(dump[1].find("\"from\":\"" + name + "\""), std::string::npos) << "the whole name";
}

// The peer writes control lines in the control area, or (as some writers
// do) at the top of the text; both read as ^A lines ahead of the text.
TEST(SquishBesideThePeer, ControlLinesInTheControlAreaOrAtTheTopOfTheTextReadAlike) {
  TALLIMO_REQUIRE_PEER(peer, "mbpeer");
  TempDir dir;
  const std::string stem = dir / "area";
  const std::string spec = dir / "spec";
  // The spec is read by lines, so values that hold ^A or CR go in as hex. Message 1 has its
  // control lines joined by ^A in the control area; message 2 has the same lines at the top of its
  // text, each ended by CR.
  test_helpers::WriteBytes(spec, BytesOf("from A\nto B\nsubj area\nctrl " + Hex("\x01MSGID: 1:2/3 1\x01PID: p") +
                                         "\ntext " + Hex("Body\r") + "\nend\n" + "from A\nto B\nsubj top\ntext " +
                                         Hex("\x01MSGID: 1:2/3 1\r\x01PID: p\rBody\r") + "\nend\n"));
  const ProcessResult r = RunPeer(peer, {"post-spec", "squish", stem, spec}, "/");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  // The first frame starts at 256, and offset 20 of a frame header is the length of its control
  // area.
  EXPECT_GT(GetU32(ReadBytes(stem + ".sqd"), 256 + 20), 0u) << "the first message has a control area";
  auto base = OpenSquish(stem);
  const std::vector<std::pair<std::string, bool>> lines{
      {"\x01MSGID: 1:2/3 1", false}, {"\x01PID: p", false}, {"Body", false}};
  for (std::int32_t number : {1, 2}) {
    SCOPED_TRACE(number);
    base->GoToNumber(number);
    base->ReadHeader();
    EXPECT_EQ(ReadLines(*base), lines);
    // ReadLines ran to the end, so the text must be begun again. NextPlainLine then passes over
    // both control lines.
    base->BeginText();
    EXPECT_EQ(base->NextPlainLine(79), "Body");
  }
}

// Memory follows the count, not the size of the index file.
TEST(SquishSparseIndex, AThreeMessageBaseBehindA300MegabyteIndexIsListedAndPostedToInLittleMemory) {
  TempDir dir;
  const std::string stem = dir / "area";
  {
    // The base is closed at the end of this block, so the index read next is complete: three
    // records, 36 bytes.
    auto base = CreateSquish(stem);
    for (int i = 1; i <= 3; ++i) ASSERT_EQ(SaveSimple(*base, "A", "B", "m" + std::to_string(i), "text\r"), 0);
  }
  const Bytes records = ReadBytes(stem + ".sqi");
  // What the program takes over the same base with its index as written
  // (a sanitizer build takes much more): the big index may add little.
  const ProcessResult plain = Tool({"list", "squish:" + stem});
  ASSERT_EQ(plain.exitCode, 0) << plain.err;
  // The margin is 16 MB, while the index grows to 300 MB. A reader that loaded the whole file
  // would go far over the limit.
  const long kSmall = plain.peakKilobytes + 16 * 1024;       // kilobytes
  std::filesystem::resize_file(stem + ".sqi", 300'000'000);  // sparse: zeros past the count
  ProcessResult r = Tool({"list", "squish:" + stem});
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 3);
  EXPECT_LT(r.peakKilobytes, kSmall);
  r = Tool({"read", "squish:" + stem, "3"});
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_LT(r.peakKilobytes, kSmall);
  EXPECT_EQ(std::filesystem::file_size(stem + ".sqi"), 300'000'000u) << "reading cuts nothing";

  r = Post(stem, "fourth");
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_LT(r.peakKilobytes, kSmall);
  const Bytes index = ReadBytes(stem + ".sqi");
  // Four records of 12 bytes are left. The fourth starts at 36, so its id is at 40.
  ASSERT_EQ(index.size(), 48u) << "the zeros past the count are cut";
  EXPECT_EQ(Bytes(index.begin(), index.begin() + 36), records);
  EXPECT_EQ(GetU32(index, 40), 4u);
}

TEST(SquishSharing, EightMsgtoolPostsAtOnceAllLand) {
  TempDir dir;
  const std::string stem = dir / "area";
  ASSERT_EQ(Tool({"create", "squish:" + stem}).exitCode, 0);
  constexpr int kWriters = 8, kEach = 4;
  std::vector<pid_t> writers;
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(test_helpers::Spawn([&, w] {
      // A failed expectation in a child process would not reach the parent's result, so the child
      // returns its number of failures as its exit code and the parent adds them up.
      int failed = 0;
      for (int i = 0; i < kEach; ++i) {
        if (Post(stem, std::to_string(w) + "/" + std::to_string(i)).exitCode != 0) ++failed;
      }
      return failed;
    }));
  }
  int failed = 0;
  for (pid_t pid : writers) failed += test_helpers::ExitCodeOf(pid);
  EXPECT_EQ(failed, 0);
  auto base = OpenSquish(stem);
  std::vector<std::int32_t> all;
  // 8 writers with 4 posts each must give 1 to 32 without a gap.
  for (int i = 1; i <= kWriters * kEach; ++i) all.push_back(i);
  EXPECT_EQ(LiveNumbers(*base), all);
  // Each subject is unique ("3/2" is the third post of the fourth writer), so a post overwritten
  // by another would leave fewer than 32 subjects even with the numbers in order.
  std::set<std::string> subjects;
  for (base->GoToNumber(1); base->OnMessage(); base->GoNext()) {
    base->ReadHeader();
    subjects.insert(base->GetSubject());
  }
  EXPECT_EQ(subjects.size(), static_cast<std::size_t>(kWriters * kEach)) << "every post once";
  EXPECT_EQ(ReadLayout(stem).fault, "");
}

}  // namespace
