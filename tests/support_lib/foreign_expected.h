// What a foreign base's writer reads back from it, from the
// "*.expected.txt" beside the fixture bases, and zlib's CRC-32 that those
// texts give for every body.
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace testing_board {

// Works bit by bit without a table. The register starts with all bits set and is inverted at the
// end, so empty input gives 0.
inline std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char ch : bytes) {
    crc ^= ch;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

struct ExpectedMessage {
  std::string from, to, subject, date, attr;
  std::string fromAddress, toAddress;  // "2:5020/9999.0"
  std::uint32_t attrBits = 0;
  std::int32_t textLength = 0;
  std::uint32_t crc = 0;
  std::vector<std::string> kludges;
};

// Takes what lies between the first and the last quote, so quotes inside the text are kept.
// Without any quote the positions wrap around and the whole line comes back.
inline std::string Quoted(const std::string& line) {
  std::size_t first = line.find('"'), last = line.rfind('"');
  return line.substr(first + 1, last - first - 1);
}

// Searches from the end, so brackets earlier in the line, as in a name, are passed over.
inline std::string Parenthesised(std::string_view line) {
  std::size_t open = line.rfind('('), close = line.rfind(')');
  return open == std::string_view::npos ? std::string() : std::string(line.substr(open + 1, close - open - 1));
}

inline std::map<int, ExpectedMessage> ReadExpected(const std::string& path) {
  std::map<int, ExpectedMessage> all;
  std::ifstream in(path);
  // Points at the message being filled; a std::map does not move its entries when others are
  // added. Lines before the first "msg " line are skipped.
  ExpectedMessage* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("msg ", 0) == 0) current = &all[std::stoi(line.substr(4))];
    if (!current) continue;
    std::size_t text = line.find_first_not_of(' ');
    std::string_view l = text == std::string::npos ? std::string_view() : std::string_view(line).substr(text);
    if (l.starts_with("from:")) {
      current->from = Quoted(std::string(l.substr(0, l.find(" ("))));
      current->fromAddress = Parenthesised(l);
    }
    if (l.starts_with("to:")) {
      current->to = Quoted(std::string(l.substr(0, l.find(" ("))));
      current->toAddress = Parenthesised(l);
    }
    if (l.starts_with("subj:")) current->subject = Quoted(line);
    // The label has 13 characters and a blank follows, so the value starts at 14; 19 characters
    // are taken.
    if (l.starts_with("date_written:")) current->date = std::string(l.substr(14, 19));
    if (l.starts_with("attr:")) {
      current->attr = std::string(l.substr(l.find('[')));
      // Ten characters from offset 6 are read as hexadecimal; stoul accepts a leading 0x in base
      // 16.
      current->attrBits = static_cast<std::uint32_t>(std::stoul(std::string(l.substr(6, 10)), nullptr, 16));
    }
    if (l.starts_with("kludge:")) current->kludges.push_back(Quoted(line));
    if (l.starts_with("textlen(api)=")) {
      // stoi stops at the first character after the digits, so the rest of the line does no harm;
      // the checksum is then found by its own label.
      current->textLength = std::stoi(std::string(l.substr(13)));
      current->crc = static_cast<std::uint32_t>(std::stoul(line.substr(line.find("body_crc32=") + 11), nullptr, 16));
    }
  }
  return all;
}

}  // namespace testing_board
