// Bases written by other FidoNet software read back as their writers say.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "helpers/foreign_fixtures.h"
#include "jam_test_base.h"

namespace {

using namespace jamtest;
using msgbase::JamBase;
using test_helpers::Crc32;
using test_helpers::FixturesDir;
using test_helpers::JsonText;
using test_helpers::Latin1;
using test_helpers::ReadExpected;
using test_helpers::TempDir;

// Copies whichever of the four files the fixture has into the temporary folder, so a test may
// write to the base without changing the fixture. The result is the path without an extension, as
// OpenJam takes it.
std::string CopyBase(const TempDir& dir, const std::string& folder, const std::string& stem) {
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    const std::string from = FixturesDir() + "/" + folder + "/" + stem + ext;
    if (test_helpers::Exists(from)) test_helpers::WriteBytes(dir / (stem + ext), test_helpers::ReadBytes(from));
  }
  return dir / stem;
}

// The kludge lines and the body of the current message, apart.
void SplitText(JamBase& base, std::vector<std::string>& kludges, std::string& body) {
  // Characters come from the kludge lines first, and the text offset stays negative until they are
  // used up. The first loop therefore stops at the body, and the second must follow it without
  // another BeginText.
  base.BeginText();
  std::string kludgeText;
  while (base.GetTextOffset() < 0) kludgeText += base.NextChar();
  std::istringstream lines(kludgeText);
  // Splitting at CR drops the CR, and substr(1) drops the leading \x01, so "\x01PID: x\r" becomes
  // "PID: x". An empty line here would make substr throw.
  for (std::string line; std::getline(lines, line, '\r');) kludges.push_back(line.substr(1));
  while (!base.TextEnded()) body += base.NextChar();
}

TEST(JamForeignBases, CrashmailBaseHoldsWhatTheTosserWasGiven) {
  TempDir dir;
  auto base = OpenJam(CopyBase(dir, "crashmail", "testjam"));  // lower-case names, found as ".JHR" etc.
  EXPECT_EQ(base->GetHighestNumber(), 30);
  EXPECT_EQ(base->GetHighestLiveNumber(), 30);
  std::ifstream manifest(FixturesDir() + "/crashmail/manifest.jsonl");
  int seen = 0;
  for (std::string line; std::getline(manifest, line);) {
    if (JsonText(line, "area") != "TEST.JAM") continue;
    // The key with its quotes, colon and one blank is 14 characters long, so stoi starts at the
    // first digit and stops after the last. A manifest line without exactly this spelling would be
    // read from the wrong place.
    const int number = std::stoi(line.substr(line.find("\"jam_msgnum\": ") + 14));
    base->GoToNumber(number);
    ASSERT_TRUE(base->OnMessage()) << number;
    base->ReadHeader();
    ASSERT_EQ(base->LastStatus(), 0);
    // GoToNumber settles for the next higher message when the wanted one is gone, so OnMessage
    // alone does not prove that this is the right one.
    EXPECT_EQ(base->GetNumber(), number);
    EXPECT_EQ(base->GetFromName(), JsonText(line, "from")) << number;
    EXPECT_EQ(base->GetToName(), JsonText(line, "to")) << number;
    EXPECT_EQ(base->GetSubject(), JsonText(line, "subject")) << number;
    std::vector<std::string> kludges;
    std::string body;
    SplitText(*base, kludges, body);
    // Control lines went into subfields; the rest arrives with CR line ends, a tear and origin line added.
    std::string given = Latin1(JsonText(line, "body_given")), expectedBody;
    std::istringstream givenLines(given);
    for (std::string l; std::getline(givenLines, l);) {
      if (!l.empty() && l[0] == '\x01') {
        // SplitText has already taken off the \x01, so it comes off here too. Only presence is
        // checked, not order.
        EXPECT_NE(std::find(kludges.begin(), kludges.end(), l.substr(1)), kludges.end()) << number << " " << l;
      } else {
        // getline removed the LF and the stored text ends lines with CR: "a\nb" is expected as
        // "a\rb\r".
        expectedBody += l + "\r";
      }
    }
    EXPECT_EQ(body.substr(0, expectedBody.size()), expectedBody) << number;
    EXPECT_NE(body.find("\r--- "), std::string::npos) << number;
    ++seen;
  }
  // Without this count, a manifest that is absent or has no matching area would let the test pass
  // with nothing compared.
  EXPECT_EQ(seen, 30);
}

TEST(JamForeignBases, SmapiBaseReadsAsItsWriterReadsIt) {
  TempDir dir;
  auto base = OpenJam(CopyBase(dir, "smapi", "jam"));  // no ".jlr": opening does not need one
  const auto expected = ReadExpected(FixturesDir() + "/smapi/jam.expected.txt");
  ASSERT_EQ(expected.size(), 20u);
  EXPECT_EQ(base->GetHighestNumber(), 20);
  EXPECT_EQ(base->CountActive(), 20);
  EXPECT_EQ(base->LoadLastRead(1), 0);
  for (const auto& [number, want] : expected) {
    base->GoToNumber(number);
    base->ReadHeader();
    ASSERT_EQ(base->LastStatus(), 0) << number;
    EXPECT_EQ(base->GetNumber(), number);
    EXPECT_EQ(base->GetFromName(), want.from) << number;
    EXPECT_EQ(base->GetToName(), want.to) << number;
    EXPECT_EQ(base->GetSubject(), want.subject) << number;
    // "YYYY-MM-DD HH:MM:SS" as "MM-DD-YY" and "HH:II"
    EXPECT_EQ(base->GetDateText(),
              want.date.substr(5, 2) + "-" + want.date.substr(8, 2) + "-" + want.date.substr(2, 2));
    // GetTimeText puts a blank before a one-digit hour, so this comparison needs fixture times
    // from 10:00 on.
    EXPECT_EQ(base->GetTimeText(), want.date.substr(11, 5));
    // Comparing with == checks the flag both ways: set when the writer lists it, clear when it
    // does not.
    EXPECT_EQ(base->HasLocal(), want.attr.find("LOC") != std::string::npos) << number;
    EXPECT_EQ(base->HasPrivate(), want.attr.find("PVT") != std::string::npos) << number;
    EXPECT_EQ(base->HasSent(), want.attr.find("SNT") != std::string::npos) << number;
    EXPECT_EQ(base->GetTextLength(), want.textLength) << number;
    std::vector<std::string> kludges;
    std::string body;
    SplitText(*base, kludges, body);
    // The time-zone line too, from the subfield kind this writer gives it.
    EXPECT_EQ(kludges, want.kludges) << number;
    EXPECT_EQ(Crc32(body), want.crc) << number;
  }
}

TEST(JamForeignBases, SavingIntoAForeignBaseAppendsAfterItsMessages) {
  TempDir dir;
  const std::string stem = CopyBase(dir, "crashmail", "testjam");
  auto base = OpenJam(stem);
  ASSERT_EQ(SaveSimple(*base, "Local", "Tester 1", "ours", "added\r"), 0);
  EXPECT_EQ(base->GetHighestNumber(), 31);
  // A second object has to load the base from its files, so what it finds was really written and
  // is not just the first object's memory.
  auto again = OpenJam(stem);
  again->GoToNumber(31);
  again->ReadHeader();
  EXPECT_EQ(again->GetSubject(), "ours");
  // The last foreign message must still be found through its old index record after the append.
  again->GoToNumber(30);
  again->ReadHeader();
  EXPECT_EQ(again->GetSubject(), "TEST.JAM message 30");
}

}  // namespace
