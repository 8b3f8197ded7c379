// The stress checker of a Hudson base: the four record files read as bytes
// at their offsets, without the back-end's code, against MSGINFO.BBS. The
// three record files must hold the same records; every live index record
// must agree with its header and name entry, its text blocks must lie inside
// MSGTXT.BBS, numbers must ascend and stay at or below the highest, and the
// counts (all boards and each board) must equal the live records. Records
// past the shortest of the three files are what a save cut short wrote.
#include <algorithm>
#include <array>
#include <string>

#include "helpers/test_board.h"
#include "stress/stress_checker.h"

namespace stress {

namespace {

using test_helpers::Bytes;
using test_helpers::GetU16;

// A counted text of `capacity` characters at `at`; a length past it is cut.
std::string Counted(const Bytes& b, std::size_t at, std::size_t capacity) {
  const std::size_t length = std::min<std::size_t>(b[at], capacity);
  return std::string(b.begin() + static_cast<std::ptrdiff_t>(at + 1),
                     b.begin() + static_cast<std::ptrdiff_t>(at + 1 + length));
}

}  // namespace

// The base path is the board's three characters and the folder.
BaseContents CheckHudsonFiles(const std::string& basePath) {
  BaseContents c;
  std::string folder = basePath.substr(3);
  if (!folder.empty() && folder.back() != '/') folder += '/';
  const Bytes info = test_helpers::ReadBytes(folder + "MSGINFO.BBS");
  const Bytes idx = test_helpers::ReadBytes(folder + "MSGIDX.BBS");
  const Bytes toidx = test_helpers::ReadBytes(folder + "MSGTOIDX.BBS");
  const Bytes hdr = test_helpers::ReadBytes(folder + "MSGHDR.BBS");
  const Bytes txt = test_helpers::ReadBytes(folder + "MSGTXT.BBS");
  if (info.size() != 406) {
    c.problems.push_back("MSGINFO.BBS of " + std::to_string(info.size()) + " bytes");
    return c;
  }
  const std::size_t records = std::min({idx.size() / 3, toidx.size() / 36, hdr.size() / 187});
  if (idx.size() != records * 3 || toidx.size() != records * 36 || hdr.size() != records * 187) {
    ++c.leftovers;  // the records of a save cut short before its index record
  }
  const std::uint16_t highest = GetU16(info, 2);
  std::array<long, 201> live{};
  long liveAll = 0, removed = 0;
  std::uint32_t lastNumber = 0;
  std::size_t blocksUsed = 0;
  std::string counts;
  for (std::size_t k = 0; k < records; ++k) {
    const std::uint16_t number = GetU16(idx, k * 3);
    const std::uint8_t board = idx[k * 3 + 2];
    const std::size_t h = k * 187;
    const std::string where = "record " + std::to_string(k) + " (" + std::to_string(number) + ")";
    const bool deleted = (hdr[h + 24] & 0x01) != 0;
    const std::string name = Counted(toidx, k * 36, 35);
    const std::uint16_t firstBlock = GetU16(hdr, h + 8), blockCount = GetU16(hdr, h + 10);
    if (static_cast<std::size_t>(firstBlock) + blockCount > txt.size() / 256) {
      c.problems.push_back(where + ": text blocks past MSGTXT.BBS");
      continue;
    }
    blocksUsed = std::max<std::size_t>(blocksUsed, static_cast<std::size_t>(firstBlock) + blockCount);
    const std::uint16_t headerNumber = GetU16(hdr, h);
    // The last message one above the highest is a save cut short before the
    // information record: the counters lag it (below).
    const bool nextNumber = k + 1 == records && headerNumber == highest + 1;
    if (headerNumber <= lastNumber || (headerNumber > highest && !nextNumber)) {
      c.problems.push_back(where + ": number out of order or above the highest");
    }
    if (nextNumber) counts += " highest " + std::to_string(highest) + " below the last number;";
    lastNumber = headerNumber;
    if (number == 0xFFFF) {
      ++removed;
      // A removal cut short after its index record: readers no longer
      // reach the message, the counters still hold it (below).
      if (!deleted || name != "* Deleted *") ++c.leftovers;
      continue;
    }
    if (deleted && number == headerNumber) {
      // A header marked removed that the index still lists (as removals
      // written header first leave them): every reader passes it by.
      ++c.leftovers;
      continue;
    }
    if (number != headerNumber || hdr[h + 26] != board) c.problems.push_back(where + ": index and header disagree");
    StoredMessage m;
    m.number = number;
    m.toName = Counted(hdr, h + 42, 35);
    m.subject = Counted(hdr, h + 114, 72);
    m.sent = (hdr[h + 25] & 0x02) != 0;
    if ((hdr[h + 24] & 0x10) == 0 && name != m.toName) c.problems.push_back(where + ": name entry of another receiver");
    for (std::size_t b = firstBlock; b < static_cast<std::size_t>(firstBlock) + blockCount; ++b)
      m.text += Counted(txt, b * 256, 255);
    c.live.push_back(m);
    if (board >= 1 && board <= 200) ++live[board];
    ++liveAll;
  }
  // The counters as one problem: a save cut short after its records and
  // before MSGINFO.BBS leaves all of them one short at once.
  if (GetU16(info, 4) != liveAll) {
    counts += " messageCount " + std::to_string(GetU16(info, 4)) + " of " + std::to_string(liveAll) + " live records;";
  }
  for (std::size_t b = 1; b <= 200; ++b) {
    if (GetU16(info, 4 + 2 * b) != live[b]) {
      counts += " board " + std::to_string(b) + " counts " + std::to_string(GetU16(info, 4 + 2 * b)) + " of " +
                std::to_string(live[b]) + ";";
    }
  }
  if (!counts.empty()) c.problems.push_back("counters:" + counts);
  const long lag = liveAll - GetU16(info, 4);
  c.counterLag = lag;
  if (txt.size() / 256 > blocksUsed) ++c.leftovers;  // text blocks no header reaches
  c.figures = std::to_string(records) + " records (" + std::to_string(liveAll) + " live, " + std::to_string(removed) +
              " removed), " + std::to_string(txt.size() / 256) + " text blocks (" + std::to_string(blocksUsed) +
              " used), highest " + std::to_string(highest) + ", messageCount " + std::to_string(GetU16(info, 4));
  return c;
}

}  // namespace stress
