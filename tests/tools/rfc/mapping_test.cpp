// The pieces of the mail mapping one by one: addresses and Message-IDs in
// both directions, dates, character set names, encoded words, mboxrd.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tools/rfc/article.h"
#include "tools/rfc/charsets.h"
#include "tools/rfc/header_text.h"
#include "tools/rfc/mail_date.h"
#include "tools/rfc/mailbox.h"

namespace {

using rfc::NodeAddress;

// The four numbers of an address are zone, net, node and point, written into the host in reverse
// order. Point 0 gets no p label, so {2, 5020, 1, 0} is f1.n5020.z2 and a host without a p label
// must read back as point 0. Zeros elsewhere are written out, and 65535 is the largest number
// tried in every place.
TEST(MailMapping, AddressesBecomeHostsUnderTheDomainAndComeBack) {
  struct Case {
    NodeAddress address;
    const char* host;
  };
  for (const Case& c : std::vector<Case>{{{2, 5020, 1, 0}, "f1.n5020.z2.fidonet.org"},
                                         {{2, 5020, 1, 5}, "p5.f1.n5020.z2.fidonet.org"},
                                         {{0, 0, 0, 0}, "f0.n0.z0.fidonet.org"},
                                         {{65535, 65535, 65535, 65535}, "p65535.f65535.n65535.z65535.fidonet.org"}}) {
    EXPECT_EQ(rfc::HostOfAddress(c.address, "fidonet.org"), c.host);
    NodeAddress back;
    ASSERT_TRUE(rfc::AddressOfHost(c.host, "fidonet.org", back)) << c.host;
    EXPECT_EQ(back, c.address) << c.host;
  }
  NodeAddress anyCase;
  // Letter case means nothing in a host name, neither in the labels nor in the domain.
  EXPECT_TRUE(rfc::AddressOfHost("P5.F1.N5020.Z2.FidoNet.Org", "fidonet.org", anyCase));
  EXPECT_EQ(anyCase, (NodeAddress{2, 5020, 1, 5}));
}

// Each host breaks one rule: another domain, no dot before the domain, a missing, unknown,
// repeated, empty or misplaced label, a label without its number, a number above 65535. The
// leading zero in f01 is refused too, since f1 is the one spelling that HostOfAddress writes.
TEST(MailMapping, HostsThatNameNoAddressAreRefused) {
  for (const char* host : {"f1.n5020.z2.example.org", "f1.n5020.z2fidonet.org", "n5020.z2.fidonet.org",
                           "x1.n5020.z2.fidonet.org", "f01.n5020.z2.fidonet.org", "f70000.n5020.z2.fidonet.org",
                           "p1.p2.f1.n1.z1.fidonet.org", "f.n5020.z2.fidonet.org", "fidonet.org", ".fidonet.org",
                           "z2.n5020.f1.fidonet.org", "f1..n5020.z2.fidonet.org"}) {
    NodeAddress address;
    EXPECT_FALSE(rfc::AddressOfHost(host, "fidonet.org", address)) << host;
  }
}

// A plain address with a serial of up to eight hex digits becomes serial@host, keeping the
// serial's length and case. Any other text goes as x. and its bytes in hex under the bare domain.
// "2:5020/1.0 12345678" needs the hex form because its host would read back as 2:5020/1 and lose
// the .0; 123456789 is one digit too long for a serial.
TEST(MailMapping, EveryMsgidComesBackFromItsMessageId) {
  struct Case {
    const char* msgid;
    const char* messageId;  // empty: only the round trip is checked
  };
  for (const Case& c : std::vector<Case>{
           {"2:5020/1 1a2b3c4d", "<1a2b3c4d@f1.n5020.z2.fidonet.org>"},
           {"2:5020/1.5 0000ABCD", "<0000ABCD@p5.f1.n5020.z2.fidonet.org>"},
           {"1:2/3 7", "<7@f3.n2.z1.fidonet.org>"},
           // Not a plain address and serial: carried whole in hex.
           {"2:5020/1@fidonet 12345678", "<x.323a353032302f31406669646f6e6574203132333435363738@fidonet.org>"},
           {"2:5020/1.0 12345678", ""},
           {"2:5020/1 123456789", ""},
           {"<abc@example.com> 1a2b3c4d", ""},
           {"some text with blanks  and \xff", ""},
       }) {
    const std::string id = rfc::MessageIdOfMsgid(c.msgid, "fidonet.org");
    if (*c.messageId != '\0') {
      EXPECT_EQ(id, c.messageId);
    }
    EXPECT_EQ(rfc::MsgidOfMessageId(id, "fidonet.org"), c.msgid) << id;
    // A blank, line break or control byte would break the header line, so even the case made of
    // free text has to come out without them.
    EXPECT_EQ(id.find_first_of(" \t\r\n\x01"), std::string::npos) << id;
  }
}

// An empty text means that the id holds no MSGID of ours. Besides foreign domains this covers x.
// with bad or missing hex, and a nine-digit serial, which would have been written in hex. Hex that
// decodes to control bytes is refused as well: 410d0a42 is A, CR, LF, B, and 4101 is A followed by
// byte 1.
TEST(MailMapping, MessageIdsFromElsewhereGiveNoMsgid) {
  for (const char* id : {"<abc@example.com>", "<1a2b3c4d@f1.n5020.z2.other.org>", "<x.zz@fidonet.org>",
                         "<x.@fidonet.org>", "<n.5.1a2b3c4d@f1.n5020.z2.fidonet.org>", "<@fidonet.org>", "", "<>",
                         "<123456789@f1.n5020.z2.fidonet.org>", "<x.410d0a42@fidonet.org>", "<x.4101@fidonet.org>"}) {
    EXPECT_EQ(rfc::MsgidOfMessageId(id, "fidonet.org"), "") << id;
  }
}

// Dates are month-day-year with a two-digit year: 99 and 70 fall in the 1900s, 00 and 27 in the
// 2000s. An empty TZUTC is written as -0000, which differs from the +0000 of a known zone "0000",
// so that both come back as they were.
TEST(MailMapping, DatesCarryTheZoneOfTzutcOrSayNoneIsKnown) {
  struct Case {
    const char* date;
    const char* time;
    const char* tzutc;
    const char* header;
  };
  for (const Case& c : std::vector<Case>{{"01-03-27", "12:57", "0200", "Sun, 03 Jan 2027 12:57:00 +0200"},
                                         {"01-03-27", "12:57:09", "", "Sun, 03 Jan 2027 12:57:09 -0000"},
                                         {"12-31-99", "23:59", "-0500", "Fri, 31 Dec 1999 23:59:00 -0500"},
                                         {"02-29-00", "00:00", "+0100", "Tue, 29 Feb 2000 00:00:00 +0100"},
                                         {"01-01-70", "00:00", "0000", "Thu, 01 Jan 1970 00:00:00 +0000"}}) {
    const auto at = rfc::WrittenAtOfTexts(c.date, c.time, c.tzutc);
    ASSERT_TRUE(at) << c.date;
    EXPECT_EQ(rfc::DateHeader(*at), c.header);
    const auto back = rfc::ParseDateHeader(c.header);
    ASSERT_TRUE(back) << c.header;
    EXPECT_EQ(rfc::DateText(*back), c.date);
    // The header carries seconds but TimeText gives only hours and minutes, so 12:57:09 comes back
    // as 12:57.
    EXPECT_EQ(rfc::TimeText(*back), std::string(c.time).substr(0, 5));
    // A plus sign is accepted on reading but not written again: +0100 returns as 0100, while a
    // minus sign stays.
    EXPECT_EQ(rfc::TzutcText(*back), std::string(c.tzutc) == "+0100" ? "0100" : c.tzutc);
  }
  // Refused are a day the month lacks, a month above 12, numbers without their leading zero, and
  // anything after the year.
  for (const char* bad : {"02-30-27", "13-01-27", "1-3-27", "01-03-27x"}) {
    EXPECT_FALSE(rfc::WrittenAtOfTexts(bad, "12:00", "")) << bad;
  }
  EXPECT_FALSE(rfc::WrittenAtOfTexts("01-03-27", "24:00", ""));
}

TEST(MailMapping, DateHeadersOfOtherWritersAreRead) {
  struct Case {
    const char* header;
    std::int64_t unix;
  };
  // All four name one moment, 10:57 UTC: 12:57 less two hours, or 05:57 EST plus five. Between
  // them they leave out the weekday or the seconds, shorten the year, add a comment or double a
  // blank.
  for (const Case& c : std::vector<Case>{{"Sun, 3 Jan 2027 12:57:00 +0200 (EET)", 1798973820},
                                         {"3 Jan 2027 10:57 GMT", 1798973820},
                                         {"Sun, 03 Jan 27 05:57:00 EST", 1798973820},
                                         {"Sun,  3 Jan 2027 10:57:00 Z", 1798973820}}) {
    const auto at = rfc::ParseDateHeader(c.header);
    ASSERT_TRUE(at) << c.header;
    EXPECT_EQ(rfc::UnixSeconds(*at), c.unix) << c.header;
  }
  for (const char* bad : {"", "yesterday", "Sun, 32 Jan 2027 10:57:00 +0000", "3 Foo 2027 10:57 GMT", "3 Jan 2027"}) {
    EXPECT_FALSE(rfc::ParseDateHeader(bad)) << bad;
  }
  EXPECT_EQ(rfc::AsctimeText(1798973820), "Sun Jan  3 10:57:00 2027");
  // The day starts at midnight UTC: 1798973820 less 39420 seconds (10:57) is 1798934400.
  EXPECT_EQ(rfc::ParseDayStart("2027-01-03"), 1798934400);
  EXPECT_FALSE(rfc::ParseDayStart("2027-02-30"));
}

TEST(MailMapping, CharsetsHaveTheirThreeNames) {
  struct Case {
    const char* chrs;
    const char* usual;
    const char* iconv;
    const char* mime;
  };
  // Aliases such as IBMPC and ALT, and other letter case, lead to the usual name. The way back
  // from the MIME name therefore gives that usual name, not the alias that was put in.
  for (const Case& c : std::vector<Case>{{"CP437 2", "CP437 2", "CP437", "IBM437"},
                                         {"IBMPC 2", "CP437 2", "CP437", "IBM437"},
                                         {"CP866 2", "CP866 2", "CP866", "IBM866"},
                                         {"ALT 2", "CP866 2", "CP866", "IBM866"},
                                         {"LATIN-1 2", "LATIN-1 2", "ISO-8859-1", "ISO-8859-1"},
                                         {"UTF-8 4", "UTF-8 4", "UTF-8", "UTF-8"},
                                         {"koi8-r 2", "KOI8-R 2", "KOI8-R", "KOI8-R"}}) {
    const rfc::CharsetNames names = rfc::CharsetOfChrs(c.chrs);
    EXPECT_EQ(names.chrs, c.usual);
    EXPECT_EQ(names.iconv, c.iconv);
    EXPECT_EQ(names.mime, c.mime);
    EXPECT_EQ(rfc::CharsetOfMime(c.mime).chrs, c.usual);
  }
  EXPECT_EQ(rfc::CharsetOfMime("ibm866").chrs, "CP866 2");
  EXPECT_EQ(rfc::CharsetOfMime("us-ascii").chrs, "");
  // An empty iconv name is the answer for an unknown set, from either kind of name.
  EXPECT_EQ(rfc::CharsetOfMime("no-such-set").iconv, "");
  EXPECT_EQ(rfc::CharsetOfChrs("NOSUCHSET 2").iconv, "");
}

TEST(MailMapping, EncodedWordsCarryAnyTextAndComeBack) {
  EXPECT_EQ(rfc::EncodeWords("plain words"), "plain words");
  EXPECT_EQ(rfc::EncodeWords("Тест"), "=?UTF-8?B?0KLQtdGB0YI=?=");
  // Long texts: words of at most 75 characters, no character split.
  const std::string longText = "Проверка длинной темы, которая не помещается в одно слово и ещё дальше";
  const std::string encoded = rfc::EncodeWords(longText);
  std::size_t start = 0;
  // Words are parted by single blanks. The last one has no blank after it, so its end is the end
  // of the text, and start then moves past the size and ends the loop.
  while (start < encoded.size()) {
    std::size_t end = encoded.find(' ', start);
    if (end == std::string::npos) end = encoded.size();
    EXPECT_LE(end - start, 75u);
    start = end + 1;
  }
  EXPECT_EQ(rfc::DecodeWords(encoded), longText);
  EXPECT_EQ(rfc::EncodeWords("a =?x?= b").substr(0, 10), "=?UTF-8?B?") << "a text that looks encoded is encoded";
  EXPECT_EQ(rfc::DecodeWords(rfc::EncodeWords("a =?x?= b")), "a =?x?= b");
  // Q, underscores, another set, and the blank between two words dropped.
  EXPECT_EQ(rfc::DecodeWords("=?ISO-8859-1?Q?J=F6rg_M?= =?iso-8859-1?q?=FCller?= (x)"), "Jörg Müller (x)");
  // The bytes are converted from the named set: six KOI8-R bytes become twelve in UTF-8.
  EXPECT_EQ(rfc::DecodeWords("=?KOI8-R?B?8NLJ18XU?="), "Привет");
  EXPECT_EQ(rfc::DecodeWords("not =?encoded"), "not =?encoded");
}

TEST(MailMapping, MailboxesAreWrittenAndReadInTheirUsualForms) {
  EXPECT_EQ(rfc::Mailbox("Joe \"J\" Sysop", "a@b"), "\"Joe \\\"J\\\" Sysop\" <a@b>");
  struct Case {
    const char* text;
    const char* name;
    const char* address;
  };
  // A name may stand before the address or in a comment after it, and may be missing. The comma
  // inside the quotes belongs to the name; the one after <j@x> ends the first mailbox, the only
  // one taken.
  for (const Case& c :
       std::vector<Case>{{"\"Joe Sysop\" <joe@f1.n2.z3.fidonet.org>", "Joe Sysop", "joe@f1.n2.z3.fidonet.org"},
                         {"joe@example.com (Joe Sysop)", "Joe Sysop", "joe@example.com"},
                         {"joe@example.com", "", "joe@example.com"},
                         {"=?UTF-8?B?0KLQtdGB0YI=?= <t@x>", "Тест", "t@x"},
                         {"\"Doe, John\" <j@x>, other <o@x>", "Doe, John", "j@x"}}) {
    std::string name, address;
    rfc::ParseMailbox(c.text, name, address);
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(address, c.address) << c.text;
  }
}

TEST(MailMapping, MboxrdQuotesFromLinesAndTakesThemBack) {
  // Lines of any number of > before "From " get one more when written and lose one when read.
  // Fromage has no blank after From and stays. The second message ends in a blank line of its own,
  // which must survive.
  const std::vector<std::string> messages{"Subject: a\n\nFrom me\n>From you\n>>From them\nFromage\n",
                                          "Subject: b\r\n\r\nline\r\n\r\n", "Subject: c\n\n"};
  std::string mbox;
  for (const std::string& message : messages) rfc::AppendMboxEntry(mbox, message, "a@b", 1798973820);
  EXPECT_EQ(
      mbox.substr(0, 97),
      "From a@b Sun Jan  3 10:57:00 2027\nSubject: a\n\n>From me\n>>From you\n>>>From them\nFromage\n\nFrom a@b ");
  ASSERT_TRUE(rfc::LooksLikeMbox(mbox));
  // The blank line that AppendMboxEntry puts after an entry is not part of the message, so exactly
  // one is taken off.
  EXPECT_EQ(rfc::SplitMbox(mbox), messages);
  // A file of other writers: a From line in the text with no blank line
  // before it is text.
  EXPECT_EQ(rfc::SplitMbox("From x\nA: b\n\nFrom y\nno blank\nFrom z\n"),
            (std::vector<std::string>{"A: b\n", "no blank\nFrom z\n"}));
}

}  // namespace
