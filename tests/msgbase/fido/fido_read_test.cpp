// Message files built byte by byte read back exactly: header fields, the
// three date forms, control lines, and where the body ends.
#include <gtest/gtest.h>

#include "fido_test_base.h"

namespace {

using namespace fidotest;
using msgbase::FidoBase;
using msgbase::NodeAddress;
using test_helpers::TempDir;
using test_helpers::WriteBytes;

// Writes message files into a fresh temporary folder from chosen header values and body bytes,
// then checks what the library makes of them. A case fills a MessageSpec, MessageFile turns it
// into bytes, and a FidoBase opened on the folder reads them back. GoToNumber has to come before
// ReadHeader, and ReadHeader before the getters. This helper makes those calls for one message and
// fails the test if the status is not 0. Body offsets and lengths count from the start of the
// file, so the text begins at 190, behind the header.
std::unique_ptr<FidoBase> OpenOn(const TempDir& dir, std::int32_t number) {
  auto base = OpenFido(dir.path());
  base->GoToNumber(number);
  base->ReadHeader();
  EXPECT_EQ(base->LastStatus(), 0);
  return base;
}

// The header gives net and node, the control lines give zone and point. INTL names the destination
// first, so 1:2/3 goes to the receiver and 4:5/6 to the sender. TOPT 9 then completes 1:2/3.9, and
// FMPT 7 completes 4:5/6.7.
TEST(FidoRead, ReadsEveryHeaderFieldAndTheAddressesOfTheControlLines) {
  TempDir dir;
  MessageSpec m;
  m.from = "Alice Sender";
  m.to = "Bob Receiver";
  m.subject = "Greetings";
  m.date = "05 Mar 95  14:30:00";
  m.destNode = 3;
  m.origNode = 6;
  m.origNet = 5;
  m.destNet = 2;
  m.cost = 12;
  m.repliesTo = 4;
  // Above 32767 on purpose: a 16-bit field read as signed would give 40000 - 65536 = -25536.
  m.firstReply = 40000;
  m.attributes = 0x0001 | 0x0100 | 0x0800 | 0x2000;
  // The literal is split before FMPT because a hex escape takes as many hex digits as follow it:
  // \x01F would be the single byte 0x1F. INTL and TOPT start with letters that are no hex digits,
  // so they need no split. Keep the split when editing such bodies, or use \001, which stops after
  // three octal digits.
  m.body = "\x01INTL 1:2/3 4:5/6\r\x01"
           "FMPT 7\r\n\x01TOPT 9\rHello there\rINTL 9:9/9 9:9/9\r";
  WriteBytes(dir / "1.MSG", MessageFile(m));
  auto base = OpenOn(dir, 1);
  EXPECT_EQ(base->GetFromName(), "Alice Sender");
  EXPECT_EQ(base->GetToName(), "Bob Receiver");
  EXPECT_EQ(base->GetSubject(), "Greetings");
  EXPECT_EQ(base->GetDateText(), "03-05-95");
  EXPECT_EQ(base->GetTimeText(), "14:30");
  EXPECT_EQ(base->GetCharge(), 12);
  EXPECT_EQ(base->GetRepliesTo(), 4);
  EXPECT_EQ(base->GetFirstReply(), 40000) << "read back zero-extended";
  NodeAddress to, from;
  base->GetToAddress(to);
  base->GetFromAddress(from);
  EXPECT_EQ(to, (NodeAddress{1, 2, 3, 9}));
  EXPECT_EQ(from, (NodeAddress{4, 5, 6, 7})) << "a text line that starts with INTL is text";
  EXPECT_TRUE(base->HasPrivate());
  EXPECT_TRUE(base->HasLocal());
  EXPECT_TRUE(base->HasFileRequest());
  EXPECT_TRUE(base->HasReturnReceipt());
  EXPECT_FALSE(base->HasCrash());
  EXPECT_FALSE(base->HasReceived());
  EXPECT_FALSE(base->HasDeleted());
  EXPECT_TRUE(base->HasEchoPending());
  EXPECT_EQ(base->GetBoardNumber(), 0);
  // Control lines come back with their ^A, and the LF behind the CR of the FMPT line belongs to
  // neither line. The flag is false for these lines, which end in a CR; a later test expects true
  // for a last line that has none.
  EXPECT_EQ(ReadLines(*base), (std::vector<std::pair<std::string, bool>>{{"\x01INTL 1:2/3 4:5/6", false},
                                                                         {"\001FMPT 7", false},
                                                                         {"\x01TOPT 9", false},
                                                                         {"Hello there", false},
                                                                         {"INTL 9:9/9 9:9/9", false}}));
  // NextPlainLine passes over the three control lines, so the first line it returns is the fourth
  // one of the body.
  base->BeginText();
  EXPECT_EQ(base->NextPlainLine(79), "Hello there");
}

TEST(FidoRead, UnderstandsTheThreeDateFormsAndFallsBackOnAnyOther) {
  struct Case {
    const char* field;
    const char* date;
    const char* time;
  };
  // Results are month-day-year, so "05 Mar 95" becomes 03-05-95, and a four-digit year keeps its
  // last two digits. Month names match in any case. An unknown month only turns the month into 00,
  // while day, year and time are kept. A field that fits no form gets the fixed pair 09-06-89 and
  // 19:76, which is no possible time and so can't be mistaken for one that was read.
  const Case cases[] = {
      {"05 Mar 95  14:30:00", "03-05-95", "14:30"},
      {"5 Dec 03  09:07:00", "09-06-89", "19:76"},  // day without its blank: no form
      {"05 dec 03 09:07:00", "12-05-03", "09:07"},  // one blank before the time
      {"Sun  5 Mar 95 14:30", "03-05-95", "14:30"},
      {"Mon 12 Jan 98 01:02", "01-12-98", "01:02"},
      {"05-03-1995 14:30", "03-05-95", "14:30"},
      {"14 Xyz 23  22:14:21", "00-14-23", "22:14"},  // month not known
      {"", "09-06-89", "19:76"},
      {"yesterday", "09-06-89", "19:76"},
  };
  TempDir dir;
  std::int32_t number = 0;
  for (const Case& c : cases) {
    MessageSpec m;
    m.date = c.field;
    WriteBytes(dir / (std::to_string(++number) + ".MSG"), MessageFile(m));
  }
  // One base reads all the files in the order of the table, so a date left over from the message
  // before would show: the empty field comes right after "14 Xyz 23" and must give the fallback,
  // not 00-14-23.
  auto base = OpenFido(dir.path());
  number = 0;
  for (const Case& c : cases) {
    base->GoToNumber(++number);
    base->ReadHeader();
    EXPECT_EQ(base->GetDateText(), c.date) << c.field;
    EXPECT_EQ(base->GetTimeText(), c.time) << c.field;
  }
}

TEST(FidoRead, TheBodyEndsAtItsFirstNulOrWithTheFile) {
  TempDir dir;
  MessageSpec withNul;
  withNul.body = "one\rtwo\r";
  // A well-formed INTL line behind the NUL: if the search for control lines ran to the end of the
  // file, the receiver's zone would become 7 instead of 0.
  withNul.afterNul = "\x01INTL 7:7/7 8:8/8\rjunk\r";
  WriteBytes(dir / "1.MSG", MessageFile(withNul));
  MessageSpec without;
  without.body = "last line without CR";
  without.endWithNul = false;
  WriteBytes(dir / "2.MSG", MessageFile(without));
  MessageSpec empty;
  WriteBytes(dir / "3.MSG", MessageFile(empty));
  WriteBytes(dir / "4.MSG", Bytes(100, 0));  // shorter than a header

  auto base = OpenOn(dir, 1);
  // The length includes the 190 header bytes and stops before the NUL: "one\rtwo\r" adds 8.
  EXPECT_EQ(base->GetTextLength(), 190 + 8);
  EXPECT_EQ(ReadLines(*base), (std::vector<std::pair<std::string, bool>>{{"one", false}, {"two", false}}));
  NodeAddress to;
  base->GetToAddress(to);
  EXPECT_EQ(to.zone, 0) << "what follows the NUL is no part of the message";

  base->GoToNumber(2);
  base->ReadHeader();
  EXPECT_EQ(base->GetTextLength(), 190 + 20);
  EXPECT_EQ(ReadLines(*base), (std::vector<std::pair<std::string, bool>>{{"last line without CR", true}}));

  // An empty body and a cut header both leave no text to read, but only the cut one is an error.
  // The base has just read 2.MSG, so text kept from that message would show up here.
  for (std::int32_t number : {3, 4}) {
    base->GoToNumber(number);
    base->ReadHeader();
    EXPECT_EQ(base->LastStatus(), number == 4 ? FidoBase::kMessageCut : 0) << "no message is made of a cut header";
    EXPECT_TRUE(base->TextEnded()) << number;
    EXPECT_EQ(base->NextChar(), '\0');
    EXPECT_EQ(base->GetFromName(), "");
  }
}

// A body far longer than the reader's window: control lines are found
// wherever they fall, across the window's edge too, and only at a line's start.
TEST(FidoRead, ControlLinesAreFoundAnywhereInALongBody) {
  TempDir dir;
  const std::size_t window = FidoBase::kWindowSize;
  MessageSpec m;
  // The header takes 190 bytes, so the CR lands at file offset window - 6 and the ^A at window -
  // 5. The first window-sized stretch of the file thus ends right behind "INTL", and the addresses
  // lie in the next one.
  std::string body(window - 190 - 6, 'x');
  body += "\r\x01INTL 1:2/3 4:5/6\r";                 // starts just before the window's end
  body += std::string(window, 'y') + "\x01TOPT 8\r";  // no line start: text
  body += std::string(3 * window, 'z') + "\r\n\x01"
                                         "FMPT 7";  // the last line, without CR
  m.body = body;
  m.from = "Far Reader";
  WriteBytes(dir / "1.MSG", MessageFile(m));
  auto base = OpenOn(dir, 1);
  NodeAddress to, from;
  base->GetToAddress(to);
  base->GetFromAddress(from);
  EXPECT_EQ(to, (NodeAddress{1, 0, 0, 0}));
  EXPECT_EQ(from, (NodeAddress{4, 0, 0, 7}));
  EXPECT_EQ(base->GetTextLength(), static_cast<std::int32_t>(190 + body.size()));
  // The runs of x, y and z alone hold (window - 196) + window + 3 * window = 5 * window - 196
  // characters. The bound of 5 * window - 300 therefore fails if a whole run, or much of one, gets
  // lost between windows.
  std::size_t text = 0;
  for (const auto& line : ReadLines(*base)) text += line.first.size();
  EXPECT_GT(text, 5 * window - 300);
  EXPECT_EQ(base->GetFromName(), "Far Reader") << "read again once the window has moved on";
}

// Where a body's ^A starts a control line and where it is text, for a body
// the window holds whole and for the same body behind a line longer than
// the window, which is walked window by window.
TEST(FidoRead, OnlyAControlMarkAtALineStartTellsAddressesInOneWindowOrMany) {
  struct Case {
    const char* name;
    std::string body;
    NodeAddress to, from;
  };
  // With 400 characters behind the addresses this line is longer than the 254 that NextLine
  // returns at most, so the addresses must be found without relying on that limit.
  const std::string longIntl = "\x01INTL 2:2/3 4:5/6 " + std::string(400, 'q');
  // The header nets and nodes are left at 0, so only zones (from INTL) and points (from TOPT and
  // FMPT) can show in the results. A line starts at the body's start or after a CR, and one LF
  // straight after that CR is skipped. A second LF, or an LF without a CR, is ordinary text, which
  // makes a ^A behind it text as well. Of two marks on one line only the first counts: TOPT 8 is
  // taken and the INTL behind it ignored.
  const Case cases[] = {
      {"first line", "\x01INTL 2:2/3 4:5/6\rtext\r", {2, 0, 0, 0}, {4, 0, 0, 0}},
      {"after an LF at a line start",
       "text\r\n\x01"
       "FMPT 7\r",
       {0, 0, 0, 0},
       {0, 0, 0, 7}},
      {"inside a line", "text \x01INTL 2:2/3 4:5/6\r", {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"after an LF inside a line", "text\n\x01INTL 2:2/3 4:5/6\r", {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"after two LFs", "text\r\n\n\x01INTL 2:2/3 4:5/6\r", {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"two marks on one line", "\x01TOPT 8 \x01INTL 2:2/3 4:5/6\r", {0, 0, 0, 8}, {0, 0, 0, 0}},
      {"the last line, without CR", "text\r\x01TOPT 9", {0, 0, 0, 9}, {0, 0, 0, 0}},
      {"after the NUL", std::string("\x01TOPT 9\r", 9) + '\0' + "\x01INTL 2:2/3 4:5/6\r", {0, 0, 0, 9}, {0, 0, 0, 0}},
      {"a line of 400 more", longIntl + "\r", {2, 0, 0, 0}, {4, 0, 0, 0}},
      {"empty lines and a lone mark",
       "\r\r\x01\r\x01"
       "FMPT 3\r",
       {0, 0, 0, 0},
       {0, 0, 0, 3}},
      {"the words in any case",
       "\x01intl 2:2/3 4:5/6\r\x01tOpT 5\r\x01"
       "Fmpt 6\r",
       {2, 0, 0, 5},
       {4, 0, 0, 6}},
      {"other words of the same first letters",
       "\x01TZUTC 0100\r\x01"
       "FLAGS 7\r\x01INTO 3:3/3 5:5/5\r",
       {0, 0, 0, 0},
       {0, 0, 0, 0}},
  };
  const std::string pastTheWindow(FidoBase::kWindowSize, 'p');
  for (const Case& c : cases) {
    // The CR after the long run is essential: it puts the case's first byte at a line start again,
    // as it is when the body stands alone. Without it the marks that open a body would be in the
    // middle of a line, and the two rounds could not expect the same addresses.
    for (const std::string& before : {std::string(), pastTheWindow + "\r"}) {
      SCOPED_TRACE(std::string(c.name) + (before.empty() ? ", one window" : ", many windows"));
      TempDir dir;
      MessageSpec m;
      m.body = before + c.body;
      WriteBytes(dir / "1.MSG", MessageFile(m));
      auto base = OpenOn(dir, 1);
      NodeAddress to, from;
      base->GetToAddress(to);
      base->GetFromAddress(from);
      EXPECT_EQ(to, c.to);
      EXPECT_EQ(from, c.from);
    }
  }
}

// A limit above 254 is cut to 254, and a line without a blank is split right there: 300 x give 254
// and 46. With a limit of 10, "abc defghi" is cut after its last blank, which stays at the end of
// "abc ". The next ten, "defghij kl", give "defghij ", and "klm more" fits, so its CR ends it and
// it does not count as wrapped.
TEST(FidoRead, LinesWrapAtTheirLastBlankAndNeverPass254) {
  TempDir dir;
  MessageSpec m;
  m.body = std::string(300, 'x') + "\rabc defghij klm more\r";
  WriteBytes(dir / "1.MSG", MessageFile(m));
  auto base = OpenOn(dir, 1);
  base->BeginText();
  EXPECT_EQ(base->NextLine(300), std::string(254, 'x'));
  EXPECT_TRUE(base->LineWasWrapped());
  EXPECT_EQ(base->NextLine(300), std::string(46, 'x'));
  EXPECT_FALSE(base->LineWasWrapped());
  EXPECT_EQ(base->NextLine(10), "abc ");
  EXPECT_TRUE(base->LineWasWrapped());
  EXPECT_EQ(base->NextLine(10), "defghij ");
  EXPECT_EQ(base->NextLine(10), "klm more");
  EXPECT_FALSE(base->LineWasWrapped());
  EXPECT_TRUE(base->TextEnded());
}

// The read position holds through a header change, its write and a move
// of the offset, wherever the line reader keeps it meanwhile.
TEST(FidoRead, LinesGoOnWhereTheyStoppedAcrossAHeaderChangeAndAMovedOffset) {
  TempDir dir;
  WriteBytes(dir / "1.MSG", MessageFile({.body = "one\rtwo three\rfour\r"}));
  auto base = OpenOn(dir, 1);
  base->BeginText();
  EXPECT_EQ(base->NextLine(79), "one");
  base->MarkReceived(true);
  EXPECT_EQ(base->NextLine(79), "two three");
  // "one" and its CR take 4 bytes, "two three" and its CR take 10, so the next line starts 14
  // bytes into the body.
  EXPECT_EQ(base->GetTextOffset(), 190 + 14);
  base->SetTextOffset(190 + 4);
  // Goes back to the second line and stops inside it: five characters are "two t", cut after the
  // blank. The header write that follows must leave the position at "three".
  EXPECT_EQ(base->NextLine(5), "two ");
  base->UpdateHeader();
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(base->NextLine(79), "three");
  base->BeginText();
  EXPECT_EQ(base->NextLine(79), "one") << "begun again after the write";
  base->SetTextOffset(190 + 14);
  EXPECT_EQ(base->NextLine(79), "four");
  EXPECT_TRUE(base->TextEnded());
  EXPECT_TRUE(base->HasReceived());
  // A message removed in the middle of its text has no more lines.
  base->GoToNumber(1);
  // Reads one line first, so that two are still unread when the message is removed; they must not
  // be served from memory.
  base->ReadHeader();
  EXPECT_EQ(base->NextLine(79), "one");
  base->RemoveMessage();
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_EQ(base->NextLine(79), "");
  EXPECT_TRUE(base->TextEnded());
}

TEST(FidoRead, NameFieldsStopAtTheirNulOrTheirLength) {
  TempDir dir;
  Bytes b = MessageFile({});
  // Overwrites the start of the sender field with a name, a NUL and leftover bytes, as a program
  // that reuses its buffer would leave them. Only the part before the NUL is the name.
  const std::string junkAfterNul = std::string("Tester 1") + '\0' + "garbage";
  std::copy(junkAfterNul.begin(), junkAfterNul.end(), b.begin());
  for (std::size_t i = 36; i < 72; ++i) b[i] = 'T';   // no NUL in the field
  for (std::size_t i = 72; i < 144; ++i) b[i] = 'S';  // nor here
  WriteBytes(dir / "1.MSG", b);
  auto base = OpenOn(dir, 1);
  EXPECT_EQ(base->GetFromName(), "Tester 1");
  // A full field gives one character less than its size, its last byte being kept for the NUL: 36
  // bytes give 35, and 72 give 71.
  EXPECT_EQ(base->GetToName(), std::string(35, 'T'));
  EXPECT_EQ(base->GetSubject(), std::string(71, 'S'));
}

}  // namespace

namespace {

TEST(FidoRead, TheDefaultZoneFillsAddressesWithoutAnIntlLine) {
  TempDir dir;
  WriteBytes(dir / "1.MSG", MessageFile({.origNode = 6, .origNet = 5, .body = "\n\x01PID: x\rtext\r"}));
  auto base = OpenFido(dir.path());
  // The message has neither INTL nor MSGID, so zone 2 can only come from this setting, which is
  // made before the header is read. Net 5 and node 6 still come from the header.
  base->SetDefaultZone(2);
  base->GoToNumber(1);
  base->ReadHeader();
  NodeAddress from;
  base->GetFromAddress(from);
  EXPECT_EQ(from, (NodeAddress{2, 5, 6, 0}));
  base->BeginText();
  // The LF is at offset 190 and the ^A at 191, so the text goes on at 192 and the next line comes
  // without its mark.
  base->SkipLineStart();
  EXPECT_EQ(base->GetTextOffset(), 192) << "past the LF and the ^A";
  EXPECT_EQ(base->NextLine(79), "PID: x");
  // These reads take offsets from the start of the file, header included. 168 holds the origin
  // node, and 172 the low byte of the origin net, which is stored low byte first.
  EXPECT_EQ(base->ReadWordAt(168), 6);
  EXPECT_EQ(base->ReadByteAt(172), 5);
  EXPECT_EQ(base->ReadTextAt(192, 3), "PID");
}

}  // namespace

namespace {

// No zone is made up: INTL tells both, else the MSGID address tells the
// origin's when it is the origin, and the destination is in the origin's
// zone; nothing else tells one (0), and a header net and node of 0
// (echomail) is no address.
TEST(FidoRead, TheZoneComesFromIntlThenMsgidThenTheOtherAddressElseItIsUnknown) {
  struct Case {
    const char* name;
    std::uint16_t origNet, origNode, destNet, destNode;
    std::string body;
    NodeAddress from, to;
  };
  // INTL wins even when it stands behind a MSGID: zones 4 and 3, not 2. A MSGID counts only if its
  // net and node equal the header's origin: 2:280/2 matches 280/2, while 2:999/9 does not and
  // leaves both zones 0. Its point and domain do not hinder the match. The first MSGID decides,
  // and a destination of 0:0 gets no zone even when the origin has one.
  const Case cases[] = {
      {"INTL before a MSGID",
       280,
       2,
       280,
       1,
       "\x01MSGID: 2:280/2 1234abcd\r\x01INTL 3:280/1 4:280/2\rx\r",
       {4, 280, 2, 0},
       {3, 280, 1, 0}},
      {"MSGID of the origin", 280, 2, 280, 1, "\x01MSGID: 2:280/2 1234abcd\rx\r", {2, 280, 2, 0}, {2, 280, 1, 0}},
      {"MSGID of a point, with FMPT and TOPT",
       280,
       2,
       280,
       1,
       "\x01MSGID: 21:280/2.5@othernet 1234abcd\r\x01"
       "FMPT 5\r\x01TOPT 3\rx\r",
       {21, 280, 2, 5},
       {21, 280, 1, 3}},
      {"FMPT and TOPT alone", 280, 2, 280, 1, "\001FMPT 5\r\x01TOPT 3\rx\r", {0, 280, 2, 5}, {0, 280, 1, 3}},
      {"MSGID of another node", 280, 2, 280, 1, "\x01MSGID: 2:999/9 1234abcd\rx\r", {0, 280, 2, 0}, {0, 280, 1, 0}},
      {"MSGID of a gateway",
       280,
       2,
       280,
       1,
       "\x01MSGID: <abc@example.org> 1234abcd\rx\r",
       {0, 280, 2, 0},
       {0, 280, 1, 0}},
      {"MSGID in the text", 280, 2, 280, 1, "MSGID: 2:280/2 1234abcd\rx\r", {0, 280, 2, 0}, {0, 280, 1, 0}},
      {"the first MSGID",
       280,
       2,
       280,
       1,
       "\x01MSGID: 2:280/2 1\r\x01MSGID: 3:280/2 2\rx\r",
       {2, 280, 2, 0},
       {2, 280, 1, 0}},
      {"nothing", 280, 2, 280, 1, "\x01PID: x\rx\r", {0, 280, 2, 0}, {0, 280, 1, 0}},
      {"echomail, header 0:0", 0, 0, 0, 0, "\x01MSGID: 2:200/1 1234abcd\rx\r", {0, 0, 0, 0}, {0, 0, 0, 0}},
      {"echomail destination", 280, 2, 0, 0, "\x01MSGID: 2:280/2 1234abcd\rx\r", {2, 280, 2, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    // Designated initializers have to follow the order in which the members are declared, hence
    // destNode, origNode, origNet, destNet and not the order of the table's columns.
    WriteBytes(dir / "1.MSG", MessageFile({.destNode = c.destNode,
                                           .origNode = c.origNode,
                                           .origNet = c.origNet,
                                           .destNet = c.destNet,
                                           .body = c.body}));
    auto base = OpenOn(dir, 1);
    NodeAddress from, to;
    base->GetFromAddress(from);
    base->GetToAddress(to);
    EXPECT_EQ(from, c.from);
    EXPECT_EQ(to, c.to);
  }
}

}  // namespace
