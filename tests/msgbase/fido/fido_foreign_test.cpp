// Message directories written by other FidoNet software read back as their
// writers say, and a save into them takes the next number and nothing else.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "fido_test_base.h"
#include "helpers/foreign_fixtures.h"
#include "support/address.h"

namespace {

using namespace fidotest;
using msgbase::FidoBase;
using msgbase::NodeAddress;
using test_helpers::FixturesDir;
using test_helpers::TempDir;
namespace fs = std::filesystem;

std::string CopyFolder(const TempDir& dir, const std::string& folder) {
  // Tests work on a copy, because some of them save into the folder and the fixture must stay as
  // its writer left it.
  test_helpers::CopyTree(FixturesDir() + "/" + folder, dir / "area");
  return dir / "area";
}

std::map<std::string, Bytes> FolderBytes(const std::string& folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : fs::directory_iterator(folder))
    files[entry.path().filename().string()] = test_helpers::ReadBytes(entry.path());
  return files;
}

// The whole body as stored, and its lines apart: control lines and text.
std::string WholeBody(FidoBase& base) {
  std::string body;
  // BeginText goes back to the start of the body, so the whole of it is returned even after the
  // address calls have looked through the text.
  base.BeginText();
  while (!base.TextEnded()) body += base.NextChar();
  return body;
}

// Control lines are those that start with byte 1 and are collected without it; the other lines go
// to the text, each with its CR.
void SplitBody(const std::string& body, std::vector<std::string>& kludges, std::string& text) {
  std::istringstream lines(body);
  for (std::string line; std::getline(lines, line, '\r');) {
    if (!line.empty() && line[0] == '\x01') {
      kludges.push_back(line.substr(1));
    } else {
      text += line + "\r";
    }
  }
  // getline does not tell whether the last line had its CR, so the loop adds one regardless and it
  // is taken off here: "Hi\rBye" becomes "Hi\rBye\r" and then "Hi\rBye" again. The test for an
  // empty text covers a body of control lines only, where there is nothing to take off.
  if (!body.empty() && body.back() != '\r' && !text.empty()) text.pop_back();
}

TEST(FidoForeignFolders, CrashmailFolderHoldsWhatTheTosserWasGiven) {
  TempDir dir;
  auto base = OpenFido(CopyFolder(dir, "crashmail/testmsg"));  // 2.msg to 31.msg, lower case
  EXPECT_EQ(base->GetHighestNumber(), 31);
  EXPECT_EQ(base->CountActive(), 30);
  base->GoToNumber(1);
  EXPECT_EQ(base->GetNumber(), 2) << "the tosser keeps 1.msg for itself";
  std::ifstream manifest(FixturesDir() + "/crashmail/manifest.jsonl");
  int seen = 0;
  for (std::string line; std::getline(manifest, line);) {
    // The manifest is read line by line, and lines for other areas are passed over.
    if (test_helpers::JsonText(line, "area") != "TEST.MSG") continue;
    const std::string file = test_helpers::JsonText(line, "msg_file");
    // stoi stops at the dot, so "2.msg" gives 2.
    const int number = std::stoi(file);
    base->GoToNumber(number);
    // If the file were missing from the table, GoToNumber would land on a later message and the
    // fields of the wrong one would be compared.
    ASSERT_EQ(base->GetNumber(), number) << file;
    base->ReadHeader();
    ASSERT_EQ(base->LastStatus(), 0) << file;
    // The name fields hold bytes of the writer's memory behind their NUL.
    EXPECT_EQ(base->GetFromName(), test_helpers::JsonText(line, "from")) << file;
    EXPECT_EQ(base->GetToName(), test_helpers::JsonText(line, "to")) << file;
    EXPECT_EQ(base->GetSubject(), test_helpers::JsonText(line, "subject")) << file;
    EXPECT_NE(base->GetDateText(), "09-06-89") << file;
    // Echomail: the header holds no address, so no zone is told.
    NodeAddress from, to;
    base->GetFromAddress(from);
    base->GetToAddress(to);
    EXPECT_EQ(from, NodeAddress{}) << file;
    EXPECT_EQ(to, NodeAddress{}) << file;
    // The control lines stay at the top of the text, the rest with CR line ends.
    std::string given = test_helpers::Latin1(test_helpers::JsonText(line, "body_given"));
    // The manifest ends lines with LF and the stored body with CR, so they are made alike before
    // the comparison.
    std::replace(given.begin(), given.end(), '\n', '\r');
    const std::string body = WholeBody(*base);
    // Only the start is compared, since the stored body goes on after the given text, among others
    // with the line that begins with "--- ".
    EXPECT_EQ(body.substr(0, given.size()), given) << file;
    EXPECT_NE(body.find("\r--- "), std::string::npos) << file;
    EXPECT_EQ(base->GetTextLength(), static_cast<std::int32_t>(190 + body.size())) << file;
    ++seen;
  }
  // Without this count a manifest that could not be opened would let the test pass with nothing
  // compared.
  EXPECT_EQ(seen, 30);
}

TEST(FidoForeignFolders, SmapiFolderReadsAsItsWriterReadsIt) {
  TempDir dir;
  auto base = OpenFido(CopyFolder(dir, "smapi/sdm"));
  const auto expected = test_helpers::ReadExpected(FixturesDir() + "/smapi/sdm.expected.txt");
  // The count is checked first, as an empty list of expectations would make the loop below prove
  // nothing.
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
    // "14 Nov 23  22:14:21" as "11-14-23" and "22:14"
    std::string date, time;
    ASSERT_TRUE(msgbase::fido::ParseDateField(want.ftscDate, date, time)) << want.ftscDate;
    EXPECT_EQ(base->GetDateText(), date) << number;
    EXPECT_EQ(base->GetTimeText(), time) << number;
    // In "11-14-23" the day is at characters 3 and 4. Comparing it with the day in the writer's
    // other date field catches a swap of day and month that ParseDateField and the base would
    // share.
    EXPECT_EQ(date.substr(3, 2), want.date.substr(8, 2)) << number;
    // The files hold no INTL line: the zone is the MSGID's, the
    // destination's the origin's, as the writer reads them.
    NodeAddress from, to, wantFrom, wantTo;
    base->GetFromAddress(from);
    base->GetToAddress(to);
    ASSERT_TRUE(support::ParseAddress(want.fromAddress, {}, wantFrom)) << want.fromAddress;
    ASSERT_TRUE(support::ParseAddress(want.toAddress, {}, wantTo)) << want.toAddress;
    EXPECT_EQ(from, wantFrom) << number;
    EXPECT_EQ(to, wantTo) << number;
    // The writer lists attributes as short words in one string, so each flag of the base must be
    // set exactly when its word occurs there.
    EXPECT_EQ(base->HasLocal(), want.attr.find("LOC") != std::string::npos) << number;
    EXPECT_EQ(base->HasPrivate(), want.attr.find("PVT") != std::string::npos) << number;
    EXPECT_EQ(base->HasSent(), want.attr.find("SNT") != std::string::npos) << number;
    std::vector<std::string> kludges;
    std::string text;
    SplitBody(WholeBody(*base), kludges, text);
    EXPECT_EQ(kludges, want.kludges) << number;
    // The length and the checksum cover the text without control lines but with its CRs, so a CR
    // too many or too few from SplitBody would show in both.
    EXPECT_EQ(static_cast<std::int32_t>(text.size()), want.textLength) << number;
    EXPECT_EQ(test_helpers::Crc32(text), want.crc) << number;
  }
}

TEST(FidoForeignFolders, ASaveTakesTheNextNumberAndTouchesNoOtherFile) {
  // The numbers are one above the highest in each folder, 31 and 20. The first folder begins at 2,
  // and its free number 1 is not used.
  for (const auto& [folder, next] : {std::pair<std::string, int>{"crashmail/testmsg", 32}, {"smapi/sdm", 21}}) {
    TempDir dir;
    const std::string path = CopyFolder(dir, folder);
    // The snapshot is taken before the open, so a change made by opening would be found as well as
    // one made by saving.
    const auto before = FolderBytes(path);
    auto base = OpenFido(path);
    ASSERT_EQ(SaveSimple(*base, "Local", "All", "ours", "added\r"), 0) << folder;
    EXPECT_EQ(base->GetNumber(), next) << folder;
    auto after = FolderBytes(path);
    ASSERT_EQ(after.size(), before.size() + 1) << folder;
    // The erase does two things: it proves that the new file has the expected name, in lower case,
    // and takes it out so that the rest can be compared byte for byte with the folder as it was.
    EXPECT_TRUE(after.erase(std::to_string(next) + ".msg")) << folder;
    EXPECT_EQ(after, before) << folder;
  }
}

}  // namespace
