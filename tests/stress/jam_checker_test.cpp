// The JAM checker of the stress runs finds what it is there to find, on
// bases built by hand: it must not take a damaged base for a sound one.
#include <gtest/gtest.h>

#include <string>

#include "helpers/test_board.h"
#include "stress/stress_checker.h"

namespace stress {
namespace {

using test_helpers::Bytes;

// The smallest base header the checker accepts: 1024 bytes with the signature at 0. With the base
// number 1 at offset 20, index record i stands for message i + 1.
Bytes BaseHeader(std::uint32_t active) {
  Bytes b(1024, 0);
  b[0] = 'J', b[1] = 'A', b[2] = 'M';
  test_helpers::PutU32(b, 12, active);
  test_helpers::PutU32(b, 20, 1);
  return b;
}

// A header of `number` with subject and receiver of `id`, its text at `textOffset`.
void AddMessage(Bytes& jhr, Bytes& jdx, Bytes& jdt, std::uint32_t number, MessageId id, std::uint32_t attributes = 0) {
  const std::string subject = SubjectOf(id), to = ToNameOf(id), text = TextOf(id);
  Bytes header(76, 0);
  header[0] = 'J', header[1] = 'A', header[2] = 'M';
  // Length of all subfields: 16 is two heads of 8 bytes, the rest their data. The checker walks
  // the subfields up to exactly this end.
  test_helpers::PutU32(header, 8, static_cast<std::uint32_t>(16 + subject.size() + to.size()));
  test_helpers::PutU32(header, 48, number);
  test_helpers::PutU32(header, 52, attributes);
  // Taken before the text is appended, so it is where the text will begin; the header's offset in
  // the index record below depends on the same order.
  test_helpers::PutU32(header, 60, static_cast<std::uint32_t>(jdt.size()));
  test_helpers::PutU32(header, 64, static_cast<std::uint32_t>(text.size()));
  for (auto [kind, data] : {std::pair<std::uint16_t, std::string>{3, to}, {6, subject}}) {
    Bytes head(8, 0);
    test_helpers::PutU16(head, 0, kind);
    test_helpers::PutU32(head, 4, static_cast<std::uint32_t>(data.size()));
    header.insert(header.end(), head.begin(), head.end());
    header.insert(header.end(), data.begin(), data.end());
  }
  // The checksum stays 0, since the checker looks at it only in removed records. The record's
  // place gives the number, so messages must be added in order from 1 without gaps.
  Bytes record(8, 0);
  test_helpers::PutU32(record, 4, static_cast<std::uint32_t>(jhr.size()));
  jdx.insert(jdx.end(), record.begin(), record.end());
  jhr.insert(jhr.end(), header.begin(), header.end());
  jdt.insert(jdt.end(), text.begin(), text.end());
}

TEST(JamStressChecker, ReadsASoundBaseAndNamesEveryKindOfDamage) {
  test_helpers::TempDir dir;
  const std::string stem = dir / "base";
  // The count is fixed here and AddMessage does not raise it: it must equal the number of messages
  // added.
  Bytes jhr = BaseHeader(2), jdx, jdt;
  AddMessage(jhr, jdx, jdt, 1, {0, 0});
  AddMessage(jhr, jdx, jdt, 2, {0, 1});
  // Every case writes all three files anew from its own damaged copy, so no damage carries over
  // into the next.
  auto write = [&](const Bytes& h, const Bytes& x, const Bytes& t) {
    test_helpers::WriteBytes(stem + ".jhr", h);
    test_helpers::WriteBytes(stem + ".jdx", x);
    test_helpers::WriteBytes(stem + ".jdt", t);
    return CheckJamFiles(stem);
  };
  BaseContents sound = write(jhr, jdx, jdt);
  EXPECT_TRUE(sound.problems.empty());
  ASSERT_EQ(sound.live.size(), 2u);
  EXPECT_EQ(sound.live[1].subject, SubjectOf({0, 1}));
  EXPECT_EQ(sound.live[1].text, TextOf({0, 1}));
  Reports reports;
  reports.saved = {{{0, 0}, 1}, {{0, 1}, 2}};
  EXPECT_EQ(Compare(sound, reports).present, 2);

  // Two live records against a count of 1: the lag is 2 - 1 = 1.
  Bytes lagging = jhr;
  test_helpers::PutU32(lagging, 12, 1);
  EXPECT_EQ(write(lagging, jdx, jdt).counterLag, 1);

  // 1024 is where the first header starts. Its message still counts as live, so ActiveCount agrees
  // and the number is the only problem.
  Bytes wrongNumber = jhr;
  test_helpers::PutU32(wrongNumber, 1024 + 48, 7);
  EXPECT_EQ(write(wrongNumber, jdx, jdt).problems.size(), 1u);

  Bytes halfRemoved = jhr;
  test_helpers::PutU32(halfRemoved, 1024 + 52, 0x80000000);
  EXPECT_EQ(write(halfRemoved, jdx, jdt).problems.size(), 1u);

  // Offset 12 is the header offset in the second index record: 8 for the first record, 4 for the
  // checksum.
  Bytes pastHeaders = jdx;
  test_helpers::PutU32(pastHeaders, 12, static_cast<std::uint32_t>(jhr.size()));
  const BaseContents lost = write(jhr, pastHeaders, jdt);
  EXPECT_EQ(lost.problems.size(), 2u) << "no header there, and ActiveCount above the live records";
  EXPECT_EQ(lost.leftovers, 1) << "the header the index no longer reaches";
  EXPECT_EQ(Compare(lost, reports).missing, 1);

  // The last byte belongs to the second message, which the checker then leaves out of the live
  // ones: 1 against a count of 2.
  Bytes shortText = jdt;
  shortText.resize(jdt.size() - 1);
  EXPECT_EQ(write(jhr, jdx, shortText).problems.size(), 2u) << "a text cut short, and the count";

  // A flipped bit in the first text changes no length or offset, so only the comparison with the
  // reported saves can show it.
  Bytes torn = jdt;
  torn[3] ^= 1;
  EXPECT_EQ(Compare(write(jhr, jdx, torn), reports).damaged, 1);
}

}  // namespace
}  // namespace stress
