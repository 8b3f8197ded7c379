/*
 * Builds the five files of a Hudson base byte by byte, without HudsonBase, so that tests can hold
 * the class against bytes they laid out themselves. The record functions return one fixed-size
 * record each; BaseBuilder strings them together message by message, Done adds the info record
 * that sums them up, and WriteBase puts the set into a folder. OpenHudson then opens a board
 * there, and ReadBase takes the files back for comparison.
 */
#include "hudson_test_base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <new>

#include "helpers/child_process.h"
#include "helpers/reset_config.h"

namespace hudsontest {

using namespace test_helpers;

namespace {

// Each run of this program gets a current folder of its own, so that the
// tests that check nothing lands there do not meet other programs.
[[maybe_unused]] ::testing::Environment* const kOwnCurrentFolder =
    ::testing::AddGlobalTestEnvironment(new OwnCurrentFolder);

std::string Lower(std::string text) {
  for (char& ch : text) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return text;
}

}  // namespace

Bytes InfoRecord(std::uint16_t lowest, std::uint16_t highest, std::uint16_t active,
                 const std::map<int, std::uint16_t>& boards) {
  Bytes b(406, 0);
  PutU16(b, 0, lowest);
  PutU16(b, 2, highest);
  PutU16(b, 4, active);
  for (const auto& [board, count] : boards) {
    // The counts follow three leading words: board 1 sits at byte 6, board 200 at 404, the last
    // two of the 406. Other boards are left out, since board 0 would overwrite the active count
    // and 201 would run past the end.
    if (board >= 1 && board <= 200) PutU16(b, static_cast<std::size_t>(4 + 2 * board), count);
  }
  return b;
}

Bytes HeaderRecord(const HeaderSpec& s) {
  Bytes b(187, 0);
  PutU16(b, 0, s.number);
  PutU16(b, 2, s.repliesTo);
  PutU16(b, 4, s.firstReply);
  PutU16(b, 6, s.readCount);
  PutU16(b, 8, s.firstBlock);
  PutU16(b, 10, s.blockCount);
  PutU16(b, 12, s.toNet);
  PutU16(b, 14, s.toNode);
  PutU16(b, 16, s.fromNet);
  PutU16(b, 18, s.fromNode);
  PutU8(b, 20, s.toZone);
  PutU8(b, 21, s.fromZone);
  PutU16(b, 22, s.cost);
  PutU8(b, 24, s.messageFlags);
  PutU8(b, 25, s.netFlags);
  PutU8(b, 26, s.board);
  // Each string field is a length byte and its full width, whatever the text: the time's 27 + 1 +
  // 5 ends at 33, where the date starts, and the subject's 114 + 1 + 72 ends the record at 187.
  PutPascal(b, 27, s.time, 5);
  PutPascal(b, 33, s.date, 8);
  PutPascal(b, 42, s.to, 35);
  PutPascal(b, 78, s.from, 35);
  PutPascal(b, 114, s.subject, 72);
  return b;
}

Bytes IndexRecord(std::uint16_t number, std::uint8_t board) {
  Bytes b(3, 0);
  PutU16(b, 0, number);
  PutU8(b, 2, board);
  return b;
}

Bytes NameEntry(std::string_view name) {
  Bytes b(36, 0);
  PutPascal(b, 0, name, 35);
  return b;
}

Bytes TextBlocks(std::string_view body) {
  Bytes b;
  std::size_t at = 0;
  // The body runs before the test, so an empty text still gets one block, in step with
  // BlockCountOf. 300 characters give blocks of 255 and 45; exactly 255 give one.
  do {
    const std::string_view piece = body.substr(at, 255);
    Bytes block(256, 0);
    PutPascal(block, 0, piece, 255);
    Append(b, block);
    at += 255;
  } while (at < body.size());
  return b;
}

std::uint16_t BlockCountOf(std::string_view body) {
  return static_cast<std::uint16_t>(body.empty() ? 1 : (body.size() + 254) / 255);
}

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }
Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

void WriteBase(const std::string& folder, const Files& f, bool lowerCase) {
  auto name = [&](std::string n) { return folder + "/" + (lowerCase ? Lower(n) : n); };
  WriteBytes(name("MSGINFO.BBS"), f.info);
  WriteBytes(name("MSGIDX.BBS"), f.index);
  WriteBytes(name("MSGTOIDX.BBS"), f.names);
  WriteBytes(name("MSGHDR.BBS"), f.headers);
  WriteBytes(name("MSGTXT.BBS"), f.text);
}

Files ReadBase(const std::string& folder) {
  return {ReadBytes(folder + "/MSGINFO.BBS"), ReadBytes(folder + "/MSGIDX.BBS"), ReadBytes(folder + "/MSGTOIDX.BBS"),
          ReadBytes(folder + "/MSGHDR.BBS"), ReadBytes(folder + "/MSGTXT.BBS")};
}

void BaseBuilder::Add(std::uint8_t board, std::string_view to, std::string_view subject, std::string_view body,
                      bool removed, std::uint16_t number) {
  // Zero takes the next number. A given number becomes the highest even when it is lower than the
  // last, and later messages count on from it.
  highest = number != 0 ? number : static_cast<std::uint16_t>(highest + 1);
  HeaderSpec spec;
  spec.number = highest;
  spec.board = board;
  spec.to = std::string(to);
  spec.from = "Writer";
  spec.subject = std::string(subject);
  // Must be taken before the body is appended below: after a first message of 300 characters the
  // text holds 512 bytes, so the next one starts at block 2.
  spec.firstBlock = static_cast<std::uint16_t>(files.text.size() / 256);
  spec.blockCount = BlockCountOf(body);
  spec.messageFlags = static_cast<std::uint8_t>(removed ? 0x41 : 0x40);
  Append(files.headers, HeaderRecord(spec));
  // A removed message loses its number here only; its header keeps it, and it still raises the
  // highest number but not the active counts.
  Append(files.index, IndexRecord(removed ? 0xFFFF : highest, board));
  Append(files.names, NameEntry(removed ? "* Deleted *" : to));
  Append(files.text, TextBlocks(body));
  if (!removed) {
    ++active;
    ++boardCounts[board];
  }
}

Files BaseBuilder::Done() const {
  Files f = files;
  f.info = InfoRecord(1, highest, active, boardCounts);
  return f;
}

std::string PathOf(int board, const std::string& folder) {
  std::string digits = std::to_string(board);
  // Board 7 in /tmp gives 007/tmp/. The min keeps the unsigned subtraction from wrapping when the
  // board has more than three digits.
  return std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits + folder + "/";
}

std::unique_ptr<msgbase::HudsonBase> OpenHudson(int board, const std::string& folder) {
  auto base = std::make_unique<msgbase::HudsonBase>();
  base->SetBasePath(PathOf(board, folder));
  EXPECT_EQ(base->OpenBase(), 0) << folder;
  return base;
}

std::unique_ptr<msgbase::HudsonBase> OpenOnFirst(const std::string& folder, const Files& files, int board) {
  WriteBase(folder, files);
  auto base = OpenHudson(board, folder);
  base->GoToNumber(1);
  base->ReadHeader();
  return base;
}

ResetBoard::ResetBoard(const std::string& hudson) {
  MakeDirs(board / "data");
  MakeDirs(board / "areas");
  WriteBytes(board / "TALLIMO.CFG", test_helpers::ResetConfigBytes(board / "data/", board / "areas/", hudson + "/"));
  WriteText(board / "areas/AREAS.TLM", "Title\r\n;\r\n001 GENERAL\r\n");
}

ProcessResult ResetBoard::Run() const { return RunProcess(BinaryDir() + "/tools/ptrreset", {}, board.path(), {}, 60); }

}  // namespace hudsontest
