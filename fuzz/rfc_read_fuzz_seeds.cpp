// Seeds of the mail mapping's reader: articles our own writer renders from
// messages with every kind of control line, and articles as mail programs
// write them (encoded words, quoted-printable, base64, multipart), alone
// and in a mailbox file.
#include <string>

#include "fuzz/fuzz_support.h"
#include "tools/rfc/article.h"
#include "tools/rfc/mailbox.h"

namespace {

// The iterator pair copies by the string's length, so bytes above 0x7F and any NUL inside go
// through unchanged.
fuzzing::Bytes Text(const std::string& text) { return {text.begin(), text.end()}; }

// Its line ends are bare "\n", while the quoted-printable seed below uses "\r\n", so the corpus
// starts with both.
std::string Rendered() {
  rfc::FtnMessage message;
  message.number = 3;
  message.from = "Joe Sysop";
  // Raw eight-bit text, here and in the subject; the CHRS line below names its charset, CP866.
  message.to = "\x82\xa0\xe1\xef";
  message.subject = "Re: \x8f\xe0\xa8\xa2\xa5\xe2";
  message.date = "01-03-27";
  message.time = "12:57:09";
  message.fromAddress = {2, 5020, 1, 5};
  message.toAddress = {2, 5020, 2, 0};
  message.flags = {"private", "crash"};
  // CHRS and FMPT take the octal \001 because a hex escape swallows every hex digit after it:
  // "\x01C" would be the one character 0x1C, not 0x01 and a "C". The addresses agree with each
  // other: point 5 of 2:5020/1 stands in fromAddress, MSGID, FMPT and the Origin line. "From here"
  // begins like a mailbox separator, which matters once this article goes into the mbox seed.
  message.lines = {"\x01MSGID: 2:5020/1.5 1a2b3c4d",
                   "\x01REPLY: 2:5020/2 0000beef",
                   "\x01PID: x 1",
                   "\001CHRS: CP866 2",
                   "\x01TZUTC: -0300",
                   "\x01INTL 2:5020/2 2:5020/1",
                   "\001FMPT 5",
                   "text \x8f",
                   "From here",
                   "--- t",
                   " * Origin: o (2:5020/1.5)",
                   "SEEN-BY: 5020/1 2",
                   "\x01PATH: 5020/1",
                   "\x01Via 2:5020/1 @20270103 x"};
  rfc::RenderOptions options;
  options.newsgroup = "AREA.TAG";
  return rfc::ArticleBytes(rfc::ArticleOfMessage(message, options), "\n");
}

void MakeSeeds(const std::string& folder) {
  const std::string rendered = Rendered();
  fuzzing::WriteSeed(folder, "rendered", Text(rendered));
  // The "=" before a line end is a soft break, so the first two body lines decode to one, and
  // "=3D" decodes to a lone "=".
  const std::string foreign =
      "From: =?ISO-8859-1?Q?J=F6rg?= <joerg@example.de>\r\nTo: a@b, c@d\r\nSubject: =?UTF-8?B?0KLQtdGB0YI=?=\r\n"
      "Date: Sun, 3 Jan 2027 12:57:00 +0200 (EET)\r\nMessage-ID: <a1@example.de>\r\n"
      "References: <p0@x> <p1@x>\r\nIn-Reply-To: <p1@x>\r\n"
      "Content-Type: text/plain; charset=\"iso-8859-1\"; format=flowed\r\n"
      "Content-Transfer-Encoding: quoted-printable\r\n\r\nGr=FC=DFe aus=\r\n K=F6ln\r\n=3D\r\n";
  fuzzing::WriteSeed(folder, "quoted_printable", Text(foreign));
  fuzzing::WriteSeed(folder, "base64",
                     Text("From: a@x\nContent-Type: text/plain; charset=utf-8\n"
                          "Content-Transfer-Encoding: base64\n\n0J/RgNC40LLQtdGCCtC80LjRgA==\n"));
  // The plain text lies two levels down and after an HTML part. One boundary is quoted and the
  // other bare, and B closes before A.
  fuzzing::WriteSeed(folder, "multipart",
                     Text("From: b@x\nContent-Type: multipart/mixed; boundary=\"A\"\n\n--A\n"
                          "Content-Type: multipart/alternative; boundary=B\n\n--B\nContent-Type: text/html\n\n<p>\n"
                          "--B\nContent-Type: text/plain; charset=KOI8-R\n\n\xf0\xd2\n--B--\n--A--\n"));
  std::string mbox;
  rfc::AppendMboxEntry(mbox, rendered, "Joe_Sysop@p5.f1.n5020.z2.fidonet.org", 1798973820);
  // One body line begins with "From " and one with ">From ": the two cases that mailbox quoting
  // has to keep apart.
  rfc::AppendMboxEntry(mbox, "From: c@x\nSubject: x\n\nFrom the start\n>From quoted\n", "c@x", 0);
  fuzzing::WriteSeed(folder, "mbox", Text(mbox));
}

}  // namespace

int main(int argc, char** argv) { return fuzzing::SeedMain(argc, argv, MakeSeeds); }
