// The line reader on plain strings: one character at a time, in runs of
// any length, and held whole, it gives the same lines and wraps.
#include "msgbase/line_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using msgbase::LineReader;
using msgbase::TextSource;
using Lines = std::vector<std::pair<std::string, bool>>;  // line, wrapped

// A string read one character at a time, or in runs ending at multiples of
// runLength (0: no runs), as a back-end's read buffer would offer them.
class StringSource final : public TextSource {
 public:
  explicit StringSource(std::string text, std::size_t runLength = 0, bool keepNul = false)
      : text_(std::move(text)), runLength_(runLength), keepNul_(keepNul) {}
  bool FetchLineChar(char& ch) override {
    if (at_ >= text_.size()) return false;
    ch = text_[at_++];
    return true;
  }
  std::int64_t LineMark() override { return static_cast<std::int64_t>(at_); }
  void ReturnToMark(std::int64_t mark) override { at_ = static_cast<std::size_t>(mark); }
  bool LineKeepsNul() const override { return keepNul_; }
  std::size_t TextRun(const char*& run, std::int64_t& mark) override {
    if (runLength_ == 0 || at_ >= text_.size()) return 0;
    run = text_.data() + at_;
    mark = static_cast<std::int64_t>(at_);
    return std::min(text_.size(), (at_ / runLength_ + 1) * runLength_) - at_;
  }
  bool Ended() const { return at_ >= text_.size(); }
  const std::string& text() const { return text_; }

 private:
  std::string text_;
  std::size_t runLength_;
  bool keepNul_;
  std::size_t at_ = 0;
};

Lines ReadAll(StringSource& source, std::size_t width, std::size_t most = 100000) {
  LineReader reader(source);
  Lines lines;
  std::string line;
  while (!source.Ended() && lines.size() < most) {
    reader.Next(width, line);
    lines.emplace_back(line, reader.Open());
  }
  return lines;
}

Lines ReadHeld(const std::string& text, std::size_t width, std::size_t most = 100000) {
  StringSource unused("");
  LineReader reader(unused);
  reader.Hold(text.data(), text.size(), 0);
  Lines lines;
  std::string line;
  while (reader.At() < text.size() && lines.size() < most) {
    reader.Next(width, line);
    lines.emplace_back(line, reader.Open());
  }
  return lines;
}

TEST(LineReader, WrapsAfterTheLastBlankThatFitsAndDropsLineFeedsSoftEndsAndNuls) {
  const struct {
    const char* name;
    std::string text;
    std::size_t width;
    Lines lines;
  } cases[] = {
      {"three words", "abc defghij klm nop", 10, {{"abc ", true}, {"defghij ", true}, {"klm nop", true}}},
      {"no blank", "abcdefghijkl\r", 10, {{"abcdefghij", true}, {"kl", false}}},
      {"dropped bytes",
       std::string("a\nb\x8D"
                   "c\0d\r",
                   8),
       79,
       {{"abcd", false}}},
      {"one blank dropped", "abcdefghij  xy\r", 10, {{"abcdefghij", true}, {" xy", false}}},
      {"full at the end", "abcdefghij", 10, {{"abcdefghij", true}}},
      {"full before its CR", "abcdefghij\rk\r", 10, {{"abcdefghij", true}, {"", false}, {"k", false}}},
      {"a wrapped line's blank before its CR", "abcdefghij \r", 10, {{"abcdefghij", true}, {"", false}}},
      {"empty lines", "\r\rx\r", 79, {{"", false}, {"", false}, {"x", false}}},
  };
  for (const auto& c : cases) {
    StringSource single(c.text);
    EXPECT_EQ(ReadAll(single, c.width, 10), c.lines) << c.name;
    EXPECT_EQ(ReadHeld(c.text, c.width, 10), c.lines) << c.name << ", held";
  }
}

TEST(LineReader, ASourceThatKeepsNulsHasThemInItsLines) {
  StringSource source(std::string("a\0b\nc\r", 6), 0, true);
  EXPECT_EQ(ReadAll(source, 79), (Lines{{std::string("a\0bc", 4), false}}));
}

// Whole pieces at a time, and a held text, give every line, and every wrap,
// that one character at a time gives: texts of words, runs of blanks and
// every character the cutter stops at, at widths and run lengths around the
// cutter's groups; some texts longer than the held text's look for stops.
TEST(LineReader, RunsAndHeldTextAgreeWithOneCharacterAtATime) {
  std::mt19937 random(20261224);
  const std::string alphabet = std::string("abcdefghij     \r\n\0\x8D", 19);
  for (int round = 0; round < 300; ++round) {
    const std::size_t longest = round % 10 == 0 ? 6000 : 400;
    std::string text(std::uniform_int_distribution<std::size_t>(0, longest)(random), ' ');
    const std::size_t stops = round % 3 == 0 ? 15 : alphabet.size();  // some texts without stops
    if (round % 10 == 0) {  // long lines of words, at most one other stop, far on
      for (std::size_t i = 0; i < text.size(); ++i) text[i] = i % 61 == 60 ? '\r' : alphabet[i % 15];
      if (round % 20 == 0 && !text.empty()) text[text.size() * 3 / 4] = '\n';
    } else {
      for (char& c : text) c = alphabet[std::uniform_int_distribution<std::size_t>(0, stops - 1)(random)];
    }
    for (const std::size_t width : {1, 7, 16, 17, 79, 255}) {
      StringSource single(text);
      const Lines expected = ReadAll(single, width);
      for (const std::size_t runLength : {1, 9, 16, 33, 4096}) {
        StringSource runs(text, runLength);
        ASSERT_EQ(ReadAll(runs, width, expected.size() + 1), expected)
            << "round " << round << ", width " << width << ", runs of " << runLength;
      }
      ASSERT_EQ(ReadHeld(text, width, expected.size() + 1), expected) << "round " << round << ", width " << width;
    }
  }
}

}  // namespace
