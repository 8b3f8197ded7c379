// The protocol's bytes: command lines split and checked, lines cut out of
// what arrives within their limit, wildmats, ranges and names.
#include "tools/nntp/command.h"

#include <gtest/gtest.h>

#include <string>

#include "tools/nntp/users.h"

namespace {

using nntp::Command;
using nntp::LineBuffer;
using nntp::LineFault;

// Each row gives a line with the fault, verb and argument count expected of it. The verb comes
// back in capitals, and a refused line must leave the verb empty and no arguments.
TEST(NntpCommandLine, SplitsAtRunsOfBlanksAndRefusesWhatNoCommandMayHold) {
  struct Case {
    std::string line;
    LineFault fault;
    std::string verb;
    std::size_t args;
  };
  // The limit is pinned from both sides: 510 bytes pass, 511 do not. The line with a zero byte is
  // built with its length, 9, since a plain literal would end at that byte. Control bytes and 0x7F
  // are refused, while bytes above 0x7F, as in the last row, are accepted.
  const Case cases[] = {
      {"group  alt.test", LineFault::kNone, "GROUP", 1},
      {"\tOVER 1-5\t", LineFault::kNone, "OVER", 1},
      {"authinfo user joe", LineFault::kNone, "AUTHINFO", 2},
      {"", LineFault::kEmpty, "", 0},
      {"   \t ", LineFault::kEmpty, "", 0},
      {std::string(510, 'A'), LineFault::kNone, std::string(510, 'A'), 0},
      {std::string(511, 'A'), LineFault::kTooLong, "", 0},
      {std::string("GROUP a\0b", 9), LineFault::kBadByte, "", 0},
      {"GROUP \x1b[2J", LineFault::kBadByte, "", 0},
      {"LIST \x7f", LineFault::kBadByte, "", 0},
      {"X 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17", LineFault::kTooManyArguments, "", 0},
      {"GROUP caf\xc3\xa9", LineFault::kNone, "GROUP", 1},
  };
  for (const Case& c : cases) {
    // A fresh Command for each row, so no verb or argument left from the row before can hide a
    // mistake.
    Command command;
    EXPECT_EQ(nntp::ParseCommand(c.line, command), c.fault) << c.line;
    EXPECT_EQ(command.verb, c.verb) << c.line;
    EXPECT_EQ(command.args.size(), c.args) << c.line;
  }
}

TEST(NntpLineBuffer, CutsLinesAtLfDropsTheCrAndTellsALinePastTheLimitBeforeItEnds) {
  LineBuffer buffer(10);
  std::string line;
  // "CD" has no line end yet, so it must wait in the buffer and join the "E" added later to give
  // "CDE".
  buffer.Add("AB\r\nCD");
  ASSERT_EQ(buffer.Take(line), LineBuffer::Next::kLine);
  EXPECT_EQ(line, "AB");
  EXPECT_EQ(buffer.Take(line), LineBuffer::Next::kNeedMore);
  // A bare LF ends a line as well, and the second one makes an empty line. The return value is
  // what tells that from having no line at all.
  buffer.Add("E\n\n");
  ASSERT_EQ(buffer.Take(line), LineBuffer::Next::kLine);
  EXPECT_EQ(line, "CDE");
  ASSERT_EQ(buffer.Take(line), LineBuffer::Next::kLine);
  EXPECT_EQ(line, "");
  EXPECT_EQ(buffer.Take(line), LineBuffer::Next::kNeedMore);
  // Eleven bytes against a limit of 10, with no LF among them.
  buffer.Add(std::string(11, 'x'));
  EXPECT_EQ(buffer.Take(line), LineBuffer::Next::kTooLong) << "told without waiting for the line's end";
  LineBuffer ended(10);
  // The same length with its end already there must be refused too; a second buffer keeps the
  // first one's overlong line out of it.
  ended.Add(std::string(11, 'y') + "\n");
  EXPECT_EQ(ended.Take(line), LineBuffer::Next::kTooLong);
}

// Both patterns of "JAM*,!*AREA" match JAMAREA and the negated one stands last, so the answer is
// no; with the order swapped it is yes. An unclosed bracket matches nothing, not even its own
// letter, and neither does an empty list.
TEST(NntpWildmat, TheLastPatternThatMatchesDecides) {
  EXPECT_TRUE(nntp::WildmatMatches("*", "JAMAREA"));
  EXPECT_TRUE(nntp::WildmatMatches("JAM*", "JAMAREA"));
  EXPECT_FALSE(nntp::WildmatMatches("JAM*,!*AREA", "JAMAREA"));
  EXPECT_TRUE(nntp::WildmatMatches("!*AREA,JAM*", "JAMAREA"));
  EXPECT_TRUE(nntp::WildmatMatches("?AMAREA", "JAMAREA"));
  EXPECT_TRUE(nntp::WildmatMatches("[A-J]AM*", "JAMAREA"));
  EXPECT_FALSE(nntp::WildmatMatches("[^J]AM*", "JAMAREA"));
  EXPECT_FALSE(nntp::WildmatMatches("[J", "J"));
  EXPECT_FALSE(nntp::WildmatMatches("", "JAMAREA"));
}

TEST(NntpArguments, NamesIdsNumbersAndRangesAreTakenOnlyInTheirOwnForm) {
  EXPECT_TRUE(nntp::IsGroupName("fido.general"));
  for (const char* name : {"../etc", "a/b", "C:\\x", "*", "a,b", ""}) EXPECT_FALSE(nntp::IsGroupName(name)) << name;
  EXPECT_TRUE(nntp::IsMessageId("<1a2b@f1.n5020.z2.fidonet.org>"));
  for (const char* id : {"<>", "1a2b@x", "<a b>", "<a<b>", "<../../etc/passwd"})
    EXPECT_FALSE(nntp::IsMessageId(id)) << id;
  long long low = 0, high = 0;
  // An open end is reported as -1, so callers must not take `high` for a number before testing for
  // it.
  ASSERT_TRUE(nntp::ParseRange("3-", low, high));
  EXPECT_EQ(low, 3);
  EXPECT_EQ(high, -1);
  ASSERT_TRUE(nntp::ParseRange("2-9", low, high));
  EXPECT_EQ(high, 9);
  // The last one has 17 digits and would still fit a long long, so its refusal is a rule of the
  // parser and not an overflow.
  for (const char* range : {"-", "a-b", "1-2-3", "+1", "99999999999999999"}) {
    EXPECT_FALSE(nntp::ParseRange(range, low, high)) << range;
  }
}

TEST(NntpUsers, APasswordIsStoredHashedUnderItsOwnSaltAndOnlyItMatches) {
  const std::string first = nntp::HashPassword("secret");
  const std::string second = nntp::HashPassword("secret");
  // Stops here on an empty hash, for which the search below would pass without proving anything.
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.find("secret"), std::string::npos);
  EXPECT_NE(first, second) << "a salt of its own each time";
  // rfind from position 0 is a starts-with test; either of the two crypt prefixes will do.
  EXPECT_TRUE(first.rfind("$y$", 0) == 0 || first.rfind("$6$", 0) == 0) << first;
  EXPECT_TRUE(nntp::PasswordMatches("secret", first));
  // Both hashes differ yet take the same password, so the salt has to be read from the stored
  // text.
  EXPECT_TRUE(nntp::PasswordMatches("secret", second));
  EXPECT_FALSE(nntp::PasswordMatches("Secret", first));
  EXPECT_FALSE(nntp::PasswordMatches("", first));
  EXPECT_FALSE(nntp::PasswordMatches("secret", "secret")) << "a clear text is no hash";
}

}  // namespace
