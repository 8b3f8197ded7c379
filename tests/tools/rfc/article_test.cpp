// Whole articles: a message rendered byte for byte, read back into the
// same fields, and articles written by mail programs read as messages.
#include "tools/rfc/article.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Joined with + rather than written inside the literals, because a hex escape takes in the hex
// digits that follow it: "\x01CHRS" would start with the single byte 0x1C, the C having been read
// as a digit.
const std::string kA = "\x01";

// An echo message in CP866 with every kind of control line.
rfc::FtnMessage EchoMessage() {
  // The order of the lines matters to the tests below: 0 to 5 are the control lines that lead the
  // body, 6 to 10 the text down to its origin line, 11 to 14 the control lines that trail it. The
  // round-trip test cuts the text out by these indexes, so a line added here shifts them.
  rfc::FtnMessage message;
  message.number = 7;
  message.from = "Joe Sysop";
  message.to = "\x82\xa0\xe1\xef";                   // "Вася" in CP866
  message.subject = "Re: \x8f\xe0\xa8\xa2\xa5\xe2";  // "Привет"
  // Month, day and two-digit year: 01-03-27 is rendered as 03 Jan 2027. The zone comes from the
  // TZUTC line instead, whose 0300 turns into +0300.
  message.date = "01-03-27";
  message.time = "12:57:09";
  // Zone, net, node and point, that is 2:5020/1.5, which becomes the host p5.f1.n5020.z2. An
  // address without a point gets no p label, as the REPLY to 2:5020/2 shows.
  message.fromAddress = {2, 5020, 1, 5};
  message.flags = {"private", "sent"};
  message.lines = {kA + "MSGID: 2:5020/1.5 1a2b3c4d",
                   kA + "REPLY: 2:5020/2 0000beef",
                   kA + "PID: GoldED+ 1.1.5",
                   kA + "CHRS: CP866 2",
                   kA + "TZUTC: 0300",
                   kA + "TID: hpt 1.9",
                   "\x8f\xe0\xa8\xa2\xa5\xe2, \x82\xa0\xe1\xef!",
                   "",
                   "From the sysop",
                   "--- GoldED+",
                   " * Origin: Somewhere (2:5020/1.5)",
                   "SEEN-BY: 5020/1 2 3",
                   "SEEN-BY: 5030/4",
                   kA + "PATH: 5020/1",
                   kA + "Via 2:5020/1 @20270103.125709 hpt"};
  return message;
}

// One string is compared whole, so the order of the headers is pinned along with their values.
// Names and subject travel as UTF-8 encoded words, while the body keeps its CP866 bytes and
// Content-Type calls them IBM866.
TEST(Article, AnEchoMessageIsRenderedWithEveryFieldInItsHeader) {
  rfc::RenderOptions options;
  options.newsgroup = "SU.GENERAL";
  const std::string bytes = rfc::ArticleBytes(rfc::ArticleOfMessage(EchoMessage(), options), "\n");
  // No toAddress was set, so To falls back to nobody@. The serial of the MSGID becomes the local
  // part of Message-ID, and REPLY fills both In-Reply-To and References. TID and Via have no
  // header of their own and share X-FTN-Kludge, one before the SEEN-BY and PATH headers and one
  // after.
  EXPECT_EQ(bytes, "From: \"Joe Sysop\" <Joe_Sysop@p5.f1.n5020.z2.fidonet.org>\n"
                   "To: =?UTF-8?B?0JLQsNGB0Y8=?= <nobody@fidonet.org>\n"
                   "Newsgroups: SU.GENERAL\n"
                   "Subject: =?UTF-8?B?UmU6INCf0YDQuNCy0LXRgg==?=\n"
                   "Date: Sun, 03 Jan 2027 12:57:09 +0300\n"
                   "Message-ID: <1a2b3c4d@p5.f1.n5020.z2.fidonet.org>\n"
                   "In-Reply-To: <0000beef@f2.n5020.z2.fidonet.org>\n"
                   "References: <0000beef@f2.n5020.z2.fidonet.org>\n"
                   "MIME-Version: 1.0\n"
                   "Content-Type: text/plain; charset=IBM866\n"
                   "Content-Transfer-Encoding: 8bit\n"
                   "X-FTN-Flags: private sent\n"
                   "X-FTN-PID: GoldED+ 1.1.5\n"
                   "X-FTN-Kludge: TID: hpt 1.9\n"
                   "X-FTN-SEEN-BY: 5020/1 2 3\n"
                   "X-FTN-SEEN-BY: 5030/4\n"
                   "X-FTN-PATH: 5020/1\n"
                   "X-FTN-Kludge: Via 2:5020/1 @20270103.125709 hpt\n"
                   "\n"
                   "\x8f\xe0\xa8\xa2\xa5\xe2, \x82\xa0\xe1\xef!\n"
                   "\n"
                   "From the sysop\n"
                   "--- GoldED+\n"
                   " * Origin: Somewhere (2:5020/1.5)\n");
}

// Rendering and reading are checked against each other here, with default options on both sides.
// What does not survive the trip unchanged is spelled out as a literal instead of being compared
// with the message.
TEST(Article, ARenderedMessageReadsBackIntoTheSameFields) {
  const rfc::FtnMessage message = EchoMessage();
  // The reader is not told which line end was used, so both forms must give the same fields.
  for (const char* lineEnd : {"\n", "\r\n"}) {
    const std::string bytes = rfc::ArticleBytes(rfc::ArticleOfMessage(message, {}), lineEnd);
    rfc::ImportedMessage back;
    std::string problem;
    ASSERT_TRUE(rfc::ReadArticle(bytes, {}, back, problem)) << problem;
    EXPECT_EQ(back.from, message.from);
    EXPECT_EQ(back.to, message.to);
    EXPECT_EQ(back.subject, message.subject);
    EXPECT_EQ(back.date, "01-03-27");
    // The seconds are lost on the way back: 12:57:09 is read as 12:57.
    EXPECT_EQ(back.time, "12:57");
    EXPECT_EQ(back.fromAddress, message.fromAddress);
    // The nobody@ address written for a missing recipient address must read back as no address.
    EXPECT_TRUE(back.toAddress.IsEmpty());
    EXPECT_EQ(back.flags, message.flags);
    EXPECT_TRUE(back.fromHere);
    EXPECT_EQ(back.msgid, "2:5020/1.5 1a2b3c4d");
    // TID now stands before CHRS and TZUTC, unlike in the message. Those two have no header of
    // their own in the article; their data is carried by Content-Type and Date.
    EXPECT_EQ(back.leading, (std::vector<std::string>{kA + "MSGID: 2:5020/1.5 1a2b3c4d",
                                                      kA + "REPLY: 2:5020/2 0000beef", kA + "PID: GoldED+ 1.1.5",
                                                      kA + "TID: hpt 1.9", kA + "CHRS: CP866 2", kA + "TZUTC: 0300"}));
    EXPECT_EQ(back.text, (std::vector<std::string>(message.lines.begin() + 6, message.lines.begin() + 11)));
    EXPECT_EQ(back.trailing, (std::vector<std::string>{"SEEN-BY: 5020/1 2 3", "SEEN-BY: 5030/4", kA + "PATH: 5020/1",
                                                       kA + "Via 2:5020/1 @20270103.125709 hpt"}));
  }
}

// Covers the fallbacks: with no MSGID the Message-ID is built from the message itself, and with no
// TZUTC the date is written as it stands with the zone -0000, which in mail dates means that the
// local zone is unknown.
TEST(Article, AMessageWithoutMsgidOrZoneKeepsItsIdAndNamesNoZone) {
  rfc::FtnMessage message;
  message.number = 12;
  message.from = "A";
  message.to = "B";
  message.subject = "plain";
  message.date = "06-01-26";
  message.time = "08:00";
  message.fromAddress = {1, 2, 3, 0};
  message.toAddress = {1, 2, 4, 0};
  message.lines = {"text"};
  const rfc::Article article = rfc::ArticleOfMessage(message, {});
  EXPECT_EQ(article.Header("Date"), "Mon, 01 Jun 2026 08:00:00 -0000");
  // The name is given in lower case on purpose: Header finds a field whatever the case of its
  // letters.
  EXPECT_EQ(article.Header("content-type"), "text/plain; charset=US-ASCII");
  EXPECT_EQ(article.Header("To"), "\"B\" <B@f4.n2.z1.fidonet.org>");
  const std::string id = article.Header("Message-ID");
  EXPECT_EQ(id, rfc::ArticleOfMessage(message, {}).Header("Message-ID")) << "the same every time";
  // The message number, 12, is part of the made-up id.
  EXPECT_EQ(id.substr(0, 6), "<n.12.");
  // Default options must therefore use the domain fidonet.org, and MessageIdOf must agree with the
  // rendered header, or one message would go by two ids.
  EXPECT_EQ(rfc::MessageIdOf(message, "fidonet.org"), id);

  rfc::ImportedMessage back;
  std::string problem;
  rfc::ReadOptions options;
  options.origin = {2, 5020, 9, 0};
  ASSERT_TRUE(rfc::ReadArticle(rfc::ArticleBytes(article, "\n"), options, back, problem)) << problem;
  EXPECT_EQ(back.toAddress, message.toAddress);
  // The made-up id does not turn back into a MSGID, so the message counts as foreign and gets a
  // new MSGID under options.origin, 2:5020/9.
  EXPECT_FALSE(back.fromHere);
  EXPECT_EQ(back.msgid.substr(0, 9), "2:5020/9 ") << "a MSGID of the importing origin";
  for (const std::string& line : back.leading) {
    EXPECT_NE(line.find("TZUTC"), 4u) << "no zone was known";
    EXPECT_EQ(line.find("CHRS"), std::string::npos) << "ASCII needs no set";
  }
}

// With no CHRS line, byte 0x94 is read as CP437, where it is "ö". The header carries it as UTF-8,
// and reading converts it back to the set of the body, so the original byte returns. In the mail
// address it becomes an underscore, and the unset sender address gives zeros.
TEST(Article, HighBytesWithoutChrsAreTakenInTheDefaultSet) {
  rfc::FtnMessage message;
  message.from = "J\x94rg";  // "Jörg" in CP437
  message.lines = {"caf\x82"};
  const rfc::Article article = rfc::ArticleOfMessage(message, {});
  EXPECT_EQ(article.Header("Content-Type"), "text/plain; charset=IBM437");
  EXPECT_EQ(article.Header("From"), "=?UTF-8?B?SsO2cmc=?= <J_rg@f0.n0.z0.fidonet.org>");
  rfc::ImportedMessage back;
  std::string problem;
  ASSERT_TRUE(rfc::ReadArticle(rfc::ArticleBytes(article, "\n"), {}, back, problem)) << problem;
  EXPECT_EQ(back.from, message.from);
  EXPECT_EQ(back.text, message.lines);
}

// What OVER shows is read from the header and the control lines that lead
// the body: it must be what the whole article's headers say.
TEST(Article, TheOverviewOfTheLeadingControlLinesIsWhatTheArticleSays) {
  rfc::FtnMessage echo = EchoMessage();
  echo.references = {"<parent@f1.n5020.z2.fidonet.org>"};
  rfc::FtnMessage bare;
  bare.number = 3;
  bare.from = "J\x94rg";  // CP437, no CHRS line
  // Split in two because "\xe1e" would be taken as one hex escape.
  bare.subject = "Gr\x81\xe1"
                 "e";
  bare.date = "12-31-99";
  bare.time = "23:59:59";
  bare.fromAddress = {2, 5020, 1, 0};
  bare.lines = {kA + "TZUTC: -0130", "text"};
  // This sender has no address field, only an origin line below the text, which is why From is
  // left out of the comparison for it.
  rfc::FtnMessage originOnly;
  originOnly.from = "Far Away";
  originOnly.subject = "via origin";
  originOnly.lines = {kA + "MSGID: 1:2/3 0000abcd", kA + "REPLY: 1:2/4 00001234", "x", " * Origin: x (1:2/3)"};
  for (const rfc::FtnMessage& message : {echo, bare, originOnly}) {
    SCOPED_TRACE(message.subject);
    rfc::RenderOptions options;
    // Differs from the default domain, so a side that ignored the option would show up in the ids.
    options.domain = "example.net";
    const rfc::Article article = rfc::ArticleOfMessage(message, options);
    // Keeps just the unbroken run of control lines at the top: six for echo, one for bare, two for
    // originOnly. The first line that is empty or has no leading \x01 ends it.
    rfc::FtnMessage leading = message;
    leading.lines.clear();
    for (const std::string& line : message.lines) {
      if (line.empty() || line[0] != '\x01') break;
      leading.lines.push_back(line);
    }
    const rfc::Overview overview = rfc::OverviewOfMessage(leading, options);
    EXPECT_EQ(overview.subject, article.Header("Subject"));
    EXPECT_EQ(overview.date, article.Header("Date"));
    EXPECT_EQ(overview.messageId, article.Header("Message-ID"));
    EXPECT_EQ(overview.references, article.Header("References"));
    EXPECT_EQ(overview.writtenUtc, article.writtenUtc);
    // The sender of echo mail without its address is named by the origin
    // line, which the overview does not read.
    if (!message.fromAddress.IsEmpty()) {
      EXPECT_EQ(overview.from, article.Header("From"));
    }
  }
  // The loop only compares two renderings with each other, and both could be wrong alike; this
  // fixes one date outright. Year 99 is 1999, whereas 27 above is 2027.
  EXPECT_EQ(rfc::OverviewOfMessage(bare, {}).date, "Fri, 31 Dec 1999 23:59:59 -0130");
}

// An article as it arrives, followed by what reading it must give. The expected strings are bytes
// in the set that chrs names, so the Latin-1 case holds \xf6 where the UTF-8 cases hold two bytes
// for a letter.
struct Foreign {
  const char* name;
  std::string article;
  std::string from, subject;
  std::vector<std::string> text;
  const char* chrs;  // the CHRS line's data, "" for none
};

TEST(Article, ArticlesOfMailProgramsAreReadAsMessages) {
  // What each case turns on, in order: a soft line break joins "aus=" to the next line; the line
  // feed inside the base64 splits the text in two; the plain part wins over the HTML before it,
  // and preamble and epilogue are dropped; Greek is converted to UTF-8; a leading \x01 becomes "@"
  // and a NUL disappears. The last article is built with + '\0' because a plain literal would end
  // at the NUL.
  const std::vector<Foreign> cases{
      {"quoted-printable Latin-1",
       "From: =?ISO-8859-1?Q?J=F6rg?= <joerg@example.de>\nSubject: =?iso-8859-1?q?Gr=FC=DFe?=\n"
       "Message-ID: <a1@example.de>\nContent-Type: text/plain; charset=\"iso-8859-1\"\n"
       "Content-Transfer-Encoding: quoted-printable\n\nGr=FC=DFe aus=\n K=F6ln\n=3D\n",
       "J\xf6rg",
       "Gr\xfc\xdf"
       "e",
       {"Gr\xfc\xdf"
        "e aus K\xf6ln",
        "="},
       "LATIN-1 2"},
      {"base64 UTF-8",
       "From: Ann <ann@example.com>\nSubject: hi\nContent-Type: text/plain; charset=utf-8\n"
       "Content-Transfer-Encoding: base64\n\n0J/RgNC40LLQtdGCCtC80LjRgA==\n",
       "Ann",
       "hi",
       {"Привет", "мир"},
       "UTF-8 4"},
      {"multipart with html first",
       "From: b@example.com\nSubject: mp\nMIME-Version: 1.0\n"
       "Content-Type: multipart/alternative; boundary=\"XX\"\n\npreamble\n--XX\n"
       "Content-Type: text/html\n\n<p>no</p>\n--XX\nContent-Type: text/plain; charset=KOI8-R\n\n"
       "\xf0\xd2\xc9\xd7\xc5\xd4\n--XX--\nepilogue\n",
       "b",
       "mp",
       {"\xf0\xd2\xc9\xd7\xc5\xd4"},
       "KOI8-R 2"},
      {"a set FidoNet has no word for, into UTF-8",
       "From: c@example.com\nSubject: greek\nContent-Type: text/plain; charset=iso-8859-7\n\n\xe1\xe2\n",
       "c",
       "greek",
       {"αβ"},
       "UTF-8 4"},
      {"no MIME at all, and a line that would be a control line",
       std::string("From: d@example.com\nSubject: plain\n\n\x01MSGID: 1:1/1 forged\nok") + '\0' + "there\n",
       "d",
       "plain",
       {"@MSGID: 1:1/1 forged", "okthere"},
       ""},
  };
  for (const Foreign& c : cases) {
    SCOPED_TRACE(c.name);
    rfc::ImportedMessage message;
    std::string problem;
    rfc::ReadOptions options;
    options.origin = {2, 5020, 9, 0};
    ASSERT_TRUE(rfc::ReadArticle(c.article, options, message, problem)) << problem;
    EXPECT_EQ(message.from, c.from);
    EXPECT_EQ(message.subject, c.subject);
    EXPECT_EQ(message.text, c.text);
    std::string chrs;
    for (const std::string& line : message.leading) {
      // The prefix is seven characters, \x01 and "CHRS: ", so substr(7) leaves the data. Without
      // such a line chrs stays empty, as the last case expects.
      if (line.rfind(kA + "CHRS: ", 0) == 0) chrs = line.substr(7);
    }
    EXPECT_EQ(chrs, c.chrs);
    // Must be fatal, since the next check reads leading[0].
    ASSERT_FALSE(message.leading.empty());
    // Seventeen characters are \x01, "MSGID: " and "2:5020/9 "; the serial after them is not
    // pinned.
    EXPECT_EQ(message.leading[0].substr(0, 17), kA + "MSGID: 2:5020/9 ");
    // The same article gives the same MSGID: imported again it is known.
    rfc::ImportedMessage again;
    ASSERT_TRUE(rfc::ReadArticle(c.article, options, again, problem));
    // Only the first case has a Message-ID, so the MSGID must be repeatable for articles without
    // one too.
    EXPECT_EQ(again.msgid, message.msgid);
  }
}

// The parent is imported separately and the reply is given only its id, so both reads must turn
// <p1@x> into the same MSGID under the same origin. With another origin the REPLY line would not
// match.
TEST(Article, AReplyFromOutsideNamesItsParentByTheParentsMsgid) {
  rfc::ReadOptions options;
  options.origin = {2, 5020, 9, 0};
  rfc::ImportedMessage parent, reply, ours;
  std::string problem;
  ASSERT_TRUE(rfc::ReadArticle("From: a@x\nMessage-ID: <p1@x>\n\nq\n", options, parent, problem));
  // The last id in References is the direct parent: p1, not p0.
  ASSERT_TRUE(
      rfc::ReadArticle("From: b@x\nMessage-ID: <r1@x>\nReferences: <p0@x> <p1@x>\n\na\n", options, reply, problem));
  // An id in the form this code renders is turned back into the address and serial it came from,
  // and the importing origin plays no part. In-Reply-To is enough when there is no References.
  ASSERT_TRUE(
      rfc::ReadArticle("From: b@x\nIn-Reply-To: <1a2b3c4d@f1.n5020.z2.fidonet.org>\n\na\n", options, ours, problem));
  EXPECT_EQ(reply.leading.at(1), kA + "REPLY: " + parent.msgid);
  // Ids are kept oldest first and without their angle brackets.
  EXPECT_EQ(reply.references, (std::vector<std::string>{"p0@x", "p1@x"}));
  EXPECT_EQ(ours.leading.at(1), kA + "REPLY: 2:5020/1 1a2b3c4d");
}

// Encoded words can hide bytes that a raw header line could not hold, so the fields are checked
// after decoding.
TEST(Article, MailFromOutsideCannotMakeControlLinesOrLineEndsInFields) {
  rfc::ReadOptions options;
  options.origin = {2, 5020, 9, 0};
  rfc::ImportedMessage message;
  std::string problem;
  ASSERT_TRUE(rfc::ReadArticle(
      "From: =?UTF-8?B?QQ0KQg==?= <a@x>\n"  // "A\r\nB"
      "Subject: =?UTF-8?Q?one=0Atwo=00three?=\n"
      "Message-ID: <x.0d0a014d5347494420313a312f3120666f72676564@fidonet.org>\n"  // "\r\n\x01MSGID 1:1/1 forged"
      "X-FTN-Kludge: =?UTF-8?B?UElEOiB4AU1TR0lEOiAxOjEvMSBm?=\n"                  // "PID: x\x01MSGID: 1:1/1 f"
      "X-FTN-PID: a=?UTF-8?B?DQ==?=b\n"
      "Content-Type: text/plain; charset=\"../../../tmp/x\"\n\n"
      "first\r\x01MSGID: 1:1/1 forged\rthird\n",
      options, message, problem))
      << problem;
  // Each control character becomes one space, so CR LF leaves two. In body text, by contrast, a
  // NUL is dropped.
  EXPECT_EQ(message.from, "A  B");
  EXPECT_EQ(message.subject, "one two three");
  EXPECT_FALSE(message.fromHere) << "a MSGID with line ends in it is none of ours";
  EXPECT_EQ(message.msgid.substr(0, 9), "2:5020/9 ");
  // The exact list also shows what is absent: the X-FTN-Kludge with \x01 inside it is left out
  // whole, and the unknown charset name yields no CHRS line. The CR in X-FTN-PID only turns into a
  // space.
  EXPECT_EQ(message.leading, (std::vector<std::string>{kA + "MSGID: " + message.msgid, kA + "PID: a b"}));
  EXPECT_EQ(message.text, (std::vector<std::string>{"first", "@MSGID: 1:1/1 forged", "third"}))
      << "a CR alone ends a line, and the line after it is text";
}

// Refusal means both a false result and a reason in problem, whether the cause is the header, a
// limit, the MIME structure or the encoding.
TEST(Article, BytesThatAreNoArticleAreRefused) {
  rfc::ReadOptions small;
  // The subject of 200 characters exceeds this, and the four body lines exceed the limit of three
  // below.
  small.maxHeaderBytes = 100;
  small.maxLines = 3;
  struct Case {
    const char* name;
    std::string bytes;
    // A reference, so the options must be named objects that outlive the cases; small and plain
    // are.
    const rfc::ReadOptions& options;
  };
  const rfc::ReadOptions plain;
  // In the base64 case QUJD is a full group and decodes to ABC, but the R left over holds only six
  // bits, too few for a byte.
  for (const Case& c : std::vector<Case>{
           {"empty", "", plain},
           {"a first line that is no header", "hello world\n\ntext\n", plain},
           {"a folded line first", " folded\nA: b\n\n", plain},
           {"a header past the limit", "Subject: " + std::string(200, 'x') + "\n\n", small},
           {"more lines than allowed", "A: b\n\n1\n2\n3\n4\n", small},
           {"multipart without a boundary", "Content-Type: multipart/mixed\n\n--\n", plain},
           {"multipart without a text part",
            "Content-Type: multipart/mixed; boundary=b\n\n--b\nContent-Type: image/png\n\nx\n--b--\n", plain},
           {"not text", "Content-Type: application/octet-stream\n\nxx\n", plain},
           {"base64 cut in a character", "Content-Transfer-Encoding: base64\n\nQUJDR\n", plain},
       }) {
    rfc::ImportedMessage message;
    std::string problem;
    // Not fatal, so one case that fails does not hide the ones after it.
    EXPECT_FALSE(rfc::ReadArticle(c.bytes, c.options, message, problem)) << c.name;
    EXPECT_FALSE(problem.empty()) << c.name;
  }
}

}  // namespace
