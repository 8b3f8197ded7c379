// The Hudson checker of the stress runs finds what it is there to find, on
// bases built by hand: it must not take a damaged base for a sound one.
#include <gtest/gtest.h>

#include <string>

#include "helpers/test_board.h"
#include "stress/stress_checker.h"

namespace stress {
namespace {

using test_helpers::Bytes;
using test_helpers::PutU16;

struct HandBase {
  Bytes info = Bytes(406, 0), idx, toidx, hdr, txt;

  HandBase() { PutU16(info, 0, 1); }
  static void PutCounted(Bytes& b, std::size_t at, const std::string& text) {
    b[at] = static_cast<std::uint8_t>(text.size());
    std::copy(text.begin(), text.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 1));
  }
  void Add(std::uint16_t number, std::uint8_t board, MessageId of) {
    const std::string text = TextOf(of);
    const auto first = static_cast<std::uint16_t>(txt.size() / 256);
    std::uint16_t blocks = 0;
    for (std::size_t at = 0; at < text.size(); at += 255, ++blocks) {
      Bytes block(256, 0);
      PutCounted(block, 0, text.substr(at, 255));
      txt.insert(txt.end(), block.begin(), block.end());
    }
    Bytes h(187, 0);
    PutU16(h, 0, number);
    PutU16(h, 8, first);
    PutU16(h, 10, blocks);
    h[26] = board;
    PutCounted(h, 42, ToNameOf(of));
    PutCounted(h, 114, SubjectOf(of));
    hdr.insert(hdr.end(), h.begin(), h.end());
    Bytes n(36, 0);
    PutCounted(n, 0, ToNameOf(of));
    toidx.insert(toidx.end(), n.begin(), n.end());
    idx.push_back(static_cast<std::uint8_t>(number));
    idx.push_back(static_cast<std::uint8_t>(number >> 8));
    idx.push_back(board);
    PutU16(info, 2, number);
    PutU16(info, 4, static_cast<std::uint16_t>(test_helpers::GetU16(info, 4) + 1));
    PutU16(info, 4 + 2 * board, static_cast<std::uint16_t>(test_helpers::GetU16(info, 4 + 2 * board) + 1));
  }
};

class HudsonStressChecker : public ::testing::Test {
 protected:
  BaseContents Check(const HandBase& b) {
    test_helpers::WriteBytes(dir_ / "MSGINFO.BBS", b.info);
    test_helpers::WriteBytes(dir_ / "MSGIDX.BBS", b.idx);
    test_helpers::WriteBytes(dir_ / "MSGTOIDX.BBS", b.toidx);
    test_helpers::WriteBytes(dir_ / "MSGHDR.BBS", b.hdr);
    test_helpers::WriteBytes(dir_ / "MSGTXT.BBS", b.txt);
    return CheckHudsonFiles("001" + dir_.path() + "/");
  }
  test_helpers::TempDir dir_;
};

HandBase ThreeMessages() {
  HandBase b;
  b.Add(1, 1, {0, 0});
  b.Add(2, 2, {0, 24});  // a text of several blocks
  b.Add(4, 1, {0, 2});
  return b;
}

TEST_F(HudsonStressChecker, ReadsASoundBaseAcrossBoards) {
  const BaseContents sound = Check(ThreeMessages());
  EXPECT_TRUE(sound.problems.empty()) << sound.problems.front();
  EXPECT_EQ(sound.leftovers, 0);
  ASSERT_EQ(sound.live.size(), 3u);
  EXPECT_EQ(sound.live[1].number, 2);
  EXPECT_EQ(sound.live[1].text, TextOf({0, 24}));
  EXPECT_EQ(sound.live[2].subject, SubjectOf({0, 2}));
  Reports reports;
  reports.saved = {{{0, 0}, 1}, {{0, 24}, 2}, {{0, 2}, 4}};
  EXPECT_EQ(Compare(sound, reports).present, 3);
}

TEST_F(HudsonStressChecker, NamesEveryKindOfDamage) {
  struct Damage {
    const char* what;
    void (*apply)(HandBase&);
  };
  const Damage damages[] = {
      {"messageCount above the live records", [](HandBase& b) { PutU16(b.info, 4, 4); }},
      {"a board count short", [](HandBase& b) { PutU16(b.info, 4 + 2 * 1, 1); }},
      {"a number above the highest", [](HandBase& b) { PutU16(b.info, 2, 3); }},
      {"numbers out of order", [](HandBase& b) { PutU16(b.hdr, 187, 7), PutU16(b.idx, 3, 7); }},
      {"index and header of other numbers", [](HandBase& b) { PutU16(b.idx, 3, 3); }},
      {"a board in the index only", [](HandBase& b) { b.idx[5] = 1; }},
      {"text blocks past MSGTXT.BBS", [](HandBase& b) { PutU16(b.hdr, 187 + 10, 200); }},
      {"removed in the index only", [](HandBase& b) { PutU16(b.idx, 3, 0xFFFF); }},
      {"a name entry of another receiver", [](HandBase& b) { b.toidx[36 + 1] = '#'; }},
      {"an information record of another size", [](HandBase& b) { b.info.push_back(0); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    HandBase b = ThreeMessages();
    d.apply(b);
    EXPECT_FALSE(Check(b).problems.empty());
  }

  HandBase lagging = ThreeMessages();
  PutU16(lagging.info, 4, 2);
  PutU16(lagging.info, 4 + 2 * 1, 1);
  const BaseContents lag = Check(lagging);
  EXPECT_EQ(lag.counterLag, 1);
  EXPECT_EQ(lag.problems.size(), 1u) << "the counters together";

  // A save cut short before its information record: the message is whole,
  // one above the highest, and every counter lags it, as one problem.
  HandBase beforeInfo = ThreeMessages();
  beforeInfo.info = lagging.info;
  PutU16(beforeInfo.info, 2, 3);
  const BaseContents notCounted = Check(beforeInfo);
  EXPECT_EQ(notCounted.counterLag, 1);
  ASSERT_EQ(notCounted.problems.size(), 1u);
  EXPECT_NE(notCounted.problems[0].find("highest 3"), std::string::npos) << notCounted.problems[0];

  // A removal cut short after its index record: readers no longer reach
  // the message, the header and the counters still hold it.
  HandBase halfRemoved = ThreeMessages();
  PutU16(halfRemoved.idx, 3, 0xFFFF);
  const BaseContents removal = Check(halfRemoved);
  EXPECT_EQ(removal.leftovers, 1);
  EXPECT_EQ(removal.live.size(), 2u);
  EXPECT_EQ(removal.counterLag, -1);
  EXPECT_EQ(removal.problems.size(), 1u) << "the counters";

  // A header marked removed that the index still lists: passed by, counted.
  HandBase headerFirst = ThreeMessages();
  headerFirst.hdr[187 + 24] |= 0x01;
  const BaseContents marked = Check(headerFirst);
  EXPECT_EQ(marked.leftovers, 1);
  EXPECT_EQ(marked.live.size(), 2u);
  EXPECT_EQ(marked.problems.size(), 1u) << "the counters";

  HandBase torn = ThreeMessages();
  torn.txt[3] ^= 1;
  Reports reports;
  reports.saved = {{{0, 0}, 1}, {{0, 24}, 2}, {{0, 2}, 4}};
  EXPECT_EQ(Compare(Check(torn), reports).damaged, 1);

  // A save cut short before its index record: a header, a name entry and
  // text blocks that no index record reaches.
  HandBase cutShort = ThreeMessages();
  cutShort.hdr.resize(cutShort.hdr.size() + 187, 0);
  cutShort.toidx.resize(cutShort.toidx.size() + 36, 0);
  cutShort.txt.resize(cutShort.txt.size() + 256, 0);
  const BaseContents leftover = Check(cutShort);
  EXPECT_TRUE(leftover.problems.empty()) << leftover.problems.front();
  EXPECT_EQ(leftover.leftovers, 2);
  EXPECT_EQ(Compare(leftover, reports).present, 3);
}

}  // namespace
}  // namespace stress
