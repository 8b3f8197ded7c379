/*
 * Checks control lines in both directions: ParseKludge and KludgeWordOf recognise the word of a
 * stored line, ParseKludge also yields its data, and KludgeLine puts a line together from word and
 * data. A table drives the first direction and single calls the second.
 */
#include "msgbase/kludge.h"

#include <gtest/gtest.h>

namespace {

using msgbase::KludgeLine;
using msgbase::KludgeWord;
using msgbase::ParseKludge;

TEST(Kludge, AControlLineIsKnownByItsWholeFirstWordWithItsCase) {
  // The escape is written \001 where an F follows, because a hex escape would take the F as one
  // more digit.
  const struct {
    const char* line;
    KludgeWord word;
    const char* data;
  } cases[] = {
      {"\x01MSGID: 2:5020/100 1a2b3c4d", KludgeWord::kMsgId, "2:5020/100 1a2b3c4d"},
      {"MSGID:2:5020/100 1", KludgeWord::kMsgId, "2:5020/100 1"},  // the ^A is optional
      {"\x01REPLY: 1:2/3 abc  ", KludgeWord::kReply, "1:2/3 abc"},
      {"\x01PID: Demo 1.0", KludgeWord::kPid, "Demo 1.0"},
      {"\x01INTL 1:2/3 2:5020/100", KludgeWord::kIntl, "1:2/3 2:5020/100"},
      {"\x01TOPT 5", KludgeWord::kTopt, "5"},
      {"\001FMPT 7", KludgeWord::kFmpt, "7"},
      {"\x01PATH: 5020/100", KludgeWord::kPath, "5020/100"},
      {"\001FLAGS DIR", KludgeWord::kFlags, "DIR"},
      {"\x01SEEN-BY: 5020/100", KludgeWord::kSeenBy, "5020/100"},
      {"SEEN-BY: 5020/100 200", KludgeWord::kSeenBy, "5020/100 200"},
      {"\x01TZUTC: -0500", KludgeWord::kTzutc, "-0500"},
      {"\x01Via 2:5020/100 @20261224", KludgeWord::kVia, "2:5020/100 @20261224"},
      {"\x01REPLYADDR someone@example.org", KludgeWord::kOther, "REPLYADDR someone@example.org"},
      {"\x01REPLYTO 2:5020/100", KludgeWord::kOther, "REPLYTO 2:5020/100"},
      {"\x01PIDX 1", KludgeWord::kOther, "PIDX 1"},
      {"\x01msgid: lower case", KludgeWord::kOther, "msgid: lower case"},
      {"\x01  CHRS: CP437 2 ", KludgeWord::kOther, "CHRS: CP437 2"},
      {"", KludgeWord::kOther, ""},
  };
  // For kOther the data keeps the unknown word, as in "PIDX 1", since the enum value alone could
  // not tell which word it was.
  for (const auto& c : cases) {
    const msgbase::Kludge kludge = ParseKludge(c.line);
    EXPECT_EQ(kludge.word, c.word) << c.line;
    EXPECT_EQ(msgbase::KludgeWordOf(c.line), c.word) << c.line;
    EXPECT_EQ(kludge.data, c.data) << c.line;
  }
  // The whole text loses the ^A and the blank at its end but keeps the word.
  EXPECT_EQ(ParseKludge("\x01MSGID: x ").whole, "MSGID: x");
}

TEST(Kludge, LinesAreBuiltAgainWithTheirWordAndSeparator) {
  EXPECT_EQ(KludgeLine(KludgeWord::kMsgId, "1:2/3 4"), "\x01MSGID: 1:2/3 4");
  EXPECT_EQ(KludgeLine(KludgeWord::kVia, "1:2/3"), "\x01Via 1:2/3");
  EXPECT_EQ(KludgeLine(KludgeWord::kSeenBy, "2/3"), "\x01SEEN-BY: 2/3");
  EXPECT_EQ(KludgeLine(KludgeWord::kTzutc, "0100"), "\x01TZUTC: 0100");
  EXPECT_EQ(KludgeLine(KludgeWord::kIntl, "1:2/3 2:3/4"), "\x01INTL 1:2/3 2:3/4");
  // The data of kOther already starts with its word, so only the ^A goes in front.
  EXPECT_EQ(KludgeLine(KludgeWord::kOther, "CHRS: CP437 2"), "\001CHRS: CP437 2");
}

}  // namespace
