// Hand-built Hudson bytes and small helpers shared by the Hudson tests.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/message_reading.h"
#include "helpers/test_board.h"
#include "msgbase/hudson/hudson_base.h"

namespace hudsontest {

using test_helpers::Bytes;

// The 406-byte info record; `boards` maps a board to its active count.
Bytes InfoRecord(std::uint16_t lowest, std::uint16_t highest, std::uint16_t active,
                 const std::map<int, std::uint16_t>& boards = {});

struct HeaderSpec {
  std::uint16_t number = 0;
  std::uint16_t repliesTo = 0, firstReply = 0, readCount = 0;
  std::uint16_t firstBlock = 0, blockCount = 0;
  std::uint16_t toNet = 0, toNode = 0, fromNet = 0, fromNode = 0;
  std::uint8_t toZone = 0, fromZone = 0;
  std::uint16_t cost = 0;
  std::uint8_t messageFlags = 0, netFlags = 0, board = 0;
  std::string time = "00:00", date = "00-00-00";
  std::string to = "", from = "", subject = "";
};

// A 187-byte header record.
Bytes HeaderRecord(const HeaderSpec& spec);
Bytes IndexRecord(std::uint16_t number, std::uint8_t board);
Bytes NameEntry(std::string_view name);
// The blocks of a body as a writer stores them: 255 characters a block,
// the last one shorter.
Bytes TextBlocks(std::string_view body);
std::uint16_t BlockCountOf(std::string_view body);
void Append(Bytes& to, const Bytes& more);
Bytes BytesOf(std::string_view text);

// The five files in `folder`, under the names given (upper case unless
// `lowerCase`).
struct Files {
  Bytes info, index, names, headers, text;
};
void WriteBase(const std::string& folder, const Files& files, bool lowerCase = false);
Files ReadBase(const std::string& folder);

// A builder of bases message by message, as other software leaves them.
struct BaseBuilder {
  Files files;
  std::map<int, std::uint16_t> boardCounts;
  std::uint16_t highest = 0, active = 0;
  // Adds a message; a removed one keeps its header number and is marked.
  void Add(std::uint8_t board, std::string_view to, std::string_view subject, std::string_view body,
           bool removed = false, std::uint16_t number = 0);
  Files Done() const;
};

// The base path SetBasePath takes: three characters of board, the folder.
std::string PathOf(int board, const std::string& folder);

// A fresh object on the board of the base in `folder`, opened; fails the
// test when it does not open.
std::unique_ptr<msgbase::HudsonBase> OpenHudson(int board, const std::string& folder);

// Writes `files` into `folder`, opens the board and stands on its first
// message with the header read.
std::unique_ptr<msgbase::HudsonBase> OpenOnFirst(const std::string& folder, const Files& files, int board = 1);

// A board whose configuration names the Hudson folder and whose area list
// has its board 1; Run runs ptrreset there.
struct ResetBoard {
  test_helpers::TempDir board;
  explicit ResetBoard(const std::string& hudson);
  test_helpers::ProcessResult Run() const;
};

using test_helpers::LiveNumbers;
using test_helpers::ReadLines;
using test_helpers::SaveSimple;

}  // namespace hudsontest
