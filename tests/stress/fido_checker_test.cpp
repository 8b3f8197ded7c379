// The Fido checker of the stress runs finds what it is there to find, on
// folders built by hand: it must not take a damaged folder for a sound one.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "helpers/test_board.h"
#include "stress/stress_checker.h"

namespace stress {
namespace {

using test_helpers::Bytes;

void PutText(Bytes& b, std::size_t at, const std::string& text) { std::copy(text.begin(), text.end(), b.begin() + at); }

// A message file of `id` as a save leaves it: header, body, the NUL last.
Bytes MessageFile(MessageId id, std::uint16_t attributes = 0) {
  // Zero filling ends each header text: a field holds its NUL as long as the text put there is
  // shorter than the field, which FieldText requires.
  Bytes b(190, 0);
  PutText(b, 0, "Writer");
  PutText(b, 36, ToNameOf(id));
  PutText(b, 72, SubjectOf(id));
  PutText(b, 144, "24 Dec 26  12:00:00");
  test_helpers::PutU16(b, 186, attributes);
  const std::string text = TextOf(id);
  b.insert(b.end(), text.begin(), text.end());
  // CheckFidoFiles accepts a body only when its first NUL is the file's last byte, so nothing may
  // be appended after this.
  b.push_back(0);
  return b;
}

class FidoStressChecker : public ::testing::Test {
 protected:
  void SetUp() override {
    test_helpers::MakeDirs(folder_);
    test_helpers::WriteBytes(folder_ + "/1.MSG", MessageFile({0, 0}));
    // The mixed-case extension checks that names match in either case; 0x0008 is the bit the
    // checker reads at offset 186 as sent.
    test_helpers::WriteBytes(folder_ + "/2.Msg", MessageFile({0, 1}, 0x0008));
    test_helpers::WriteBytes(folder_ + "/LastRead", {1, 0});
    // Each entry pairs a message id with the number its writer was told, matching the two files
    // above.
    reports_.saved = {{{0, 0}, 1}, {{0, 1}, 2}};
  }
  test_helpers::TempDir dir_;
  // Built from dir_, so it must stay declared after it.
  std::string folder_ = dir_ / "fido";
  Reports reports_;
};

TEST_F(FidoStressChecker, ReadsASoundFolder) {
  // The trailing slash is stripped by the checker before it lists the folder.
  const BaseContents sound = CheckFidoFiles(folder_ + "/");
  EXPECT_TRUE(sound.problems.empty()) << sound.problems.front();
  EXPECT_EQ(sound.leftovers, 0);
  ASSERT_EQ(sound.live.size(), 2u);
  EXPECT_EQ(sound.live[1].number, 2);
  EXPECT_EQ(sound.live[1].subject, SubjectOf({0, 1}));
  EXPECT_EQ(sound.live[1].toName, ToNameOf({0, 1}));
  EXPECT_EQ(sound.live[1].text, TextOf({0, 1}));
  EXPECT_TRUE(sound.live[1].sent);
  EXPECT_FALSE(sound.live[0].sent);
  const Verdict verdict = Compare(sound, reports_);
  EXPECT_EQ(verdict.present, 2);
  EXPECT_EQ(verdict.missing + verdict.damaged + verdict.wrongNumber, 0);
}

TEST_F(FidoStressChecker, NamesEveryKindOfDamage) {
  const Bytes whole = MessageFile({0, 1});
  struct Damage {
    const char* what;
    std::string name;
    Bytes bytes;
  };
  // Dropping three bytes takes the final NUL and the last two bytes before it.
  Bytes cutShort(whole.begin(), whole.end() - 3), pastNul = whole, openSubject = whole;
  pastNul.push_back('x');
  // Fills all 72 bytes of the subject, 72 to 143; the search for a NUL stops at the field's end
  // and does not run on into the date.
  std::fill(openSubject.begin() + 72, openSubject.begin() + 144, 'S');
  const Damage damages[] = {
      {"a body cut short", "2.Msg", cutShort},
      {"bytes after the NUL", "2.Msg", pastNul},
      {"shorter than a header", "2.Msg", Bytes(100, 'x')},
      {"a subject without its NUL", "2.Msg", openSubject},
      {"a second name for 1", "0001.MSG", MessageFile({0, 2})},
      {"a file of another name", "README.MSG", whole},
      {"a number past the range", "65536.MSG", whole},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    test_helpers::WriteBytes(folder_ + "/" + d.name, d.bytes);
    // Exactly one problem: the checker moves on to the next file after the first fault it finds in
    // one.
    EXPECT_EQ(CheckFidoFiles(folder_).problems.size(), 1u);
    std::filesystem::remove(folder_ + "/" + d.name);
    // Restores the sound file, since some cases overwrite 2.Msg and the removal above then deletes
    // it.
    test_helpers::WriteBytes(folder_ + "/2.Msg", MessageFile({0, 1}, 0x0008));
  }

  // Digits without a dot count as a leftover before the content is read, so 150 bytes, less than a
  // header, raise no problem.
  test_helpers::WriteBytes(folder_ + "/48213907", Bytes(150, 0));
  const BaseContents left = CheckFidoFiles(folder_);
  EXPECT_EQ(left.leftovers, 1) << "the temporary file of a save cut short";
  EXPECT_TRUE(left.problems.empty());

  // Also clears the way for 2.MSG below, which would otherwise be a second name for number 2.
  std::filesystem::remove(folder_ + "/2.Msg");
  EXPECT_EQ(Compare(CheckFidoFiles(folder_), reports_).missing, 1);

  Bytes torn = MessageFile({0, 1});
  // Byte 200 is offset 10 of the body, so the header stays intact and the damage shows only when
  // Compare checks the text.
  torn[200] ^= 1;
  test_helpers::WriteBytes(folder_ + "/2.MSG", torn);
  EXPECT_EQ(Compare(CheckFidoFiles(folder_), reports_).damaged, 1);

  test_helpers::WriteBytes(folder_ + "/7.MSG", MessageFile({0, 1}));
  test_helpers::WriteBytes(folder_ + "/2.MSG", MessageFile({0, 1}));
  const Verdict verdict = Compare(CheckFidoFiles(folder_), reports_);
  EXPECT_EQ(verdict.duplicated, 1);
  EXPECT_EQ(verdict.wrongNumber, 1) << "the copy at 7 is not where the writer was told";
}

}  // namespace
}  // namespace stress
