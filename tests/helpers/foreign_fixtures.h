// Reading what the foreign fixture bases are said to hold: the crashmail
// manifest (one flat JSON object a line) and the expected texts of the
// smapi library (per message its fields, control lines and text CRC).
#pragma once

#include <cstdint>
#include <fstream>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace test_helpers {

// zlib's CRC-32, as the expected texts give it.
inline std::uint32_t Crc32(std::string_view bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (unsigned char ch : bytes) {
    crc ^= ch;
    for (int bit = 0; bit < 8; ++bit) crc = (crc & 1) ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return ~crc;
}

// The manifest holds the texts as Unicode; the tosser was given them in Latin-1.
inline std::string Latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    const auto ch = static_cast<unsigned char>(utf8[i]);
    if ((ch == 0xC2 || ch == 0xC3) && i + 1 < utf8.size()) {
      out += static_cast<char>(((ch & 0x03) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3F));
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out;
}

// A string value of a flat JSON object, with the escapes the manifest uses.
inline std::string JsonText(const std::string& line, const std::string& key) {
  std::size_t at = line.find("\"" + key + "\": \"");
  if (at == std::string::npos) return {};
  std::string out;
  for (std::size_t i = at + key.size() + 5; i < line.size() && line[i] != '"'; ++i) {
    if (line[i] != '\\') {
      out += line[i];
      continue;
    }
    char e = line[++i];
    if (e == 'n')
      out += '\n';
    else if (e == 'u')
      out += static_cast<char>(std::stoi(line.substr(i + 1, 4), nullptr, 16)), i += 4;
    else
      out += e;
  }
  return out;
}

struct Expected {
  std::string from, to, subject, date, attr;
  std::string fromAddress, toAddress;  // "2:5020/9999.0"
  std::string ftscDate;                // the header's date text
  std::uint32_t attrBits = 0;
  std::int32_t textLength = 0;
  std::uint32_t crc = 0;
  std::vector<std::string> kludges;
};

inline std::string Quoted(const std::string& line) {
  std::size_t first = line.find('"'), last = line.rfind('"');
  return line.substr(first + 1, last - first - 1);
}

inline std::string InParentheses(std::string_view line) {
  const std::size_t open = line.rfind('('), close = line.rfind(')');
  return open == std::string_view::npos || close < open ? std::string()
                                                        : std::string(line.substr(open + 1, close - open - 1));
}

inline std::map<int, Expected> ReadExpected(const std::string& path) {
  std::map<int, Expected> all;
  std::ifstream in(path);
  Expected* current = nullptr;
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("msg ", 0) == 0) current = &all[std::stoi(line.substr(4))];
    if (!current) continue;
    std::size_t text = line.find_first_not_of(' ');
    std::string_view l = text == std::string::npos ? std::string_view() : std::string_view(line).substr(text);
    if (l.starts_with("from:")) {
      current->from = Quoted(std::string(l.substr(0, l.find(" ("))));
      current->fromAddress = InParentheses(l);
    }
    if (l.starts_with("to:")) {
      current->to = Quoted(std::string(l.substr(0, l.find(" ("))));
      current->toAddress = InParentheses(l);
    }
    if (l.starts_with("subj:")) current->subject = Quoted(line);
    if (l.starts_with("date_written:")) {
      current->date = std::string(l.substr(14, 19));
      const std::size_t ftsc = line.find("ftsc_date: \"");
      if (ftsc != std::string::npos) current->ftscDate = line.substr(ftsc + 12, line.find('"', ftsc + 12) - ftsc - 12);
    }
    if (l.starts_with("attr:")) {
      current->attr = std::string(l.substr(l.find('[')));
      current->attrBits = static_cast<std::uint32_t>(std::stoul(std::string(l.substr(6, 10)), nullptr, 16));
    }
    if (l.starts_with("kludge:")) current->kludges.push_back(Quoted(line));
    if (l.starts_with("textlen(api)=")) {
      current->textLength = std::stoi(std::string(l.substr(13)));
      current->crc = static_cast<std::uint32_t>(std::stoul(line.substr(line.find("body_crc32=") + 11), nullptr, 16));
    }
  }
  return all;
}

}  // namespace test_helpers
