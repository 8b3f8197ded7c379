// Small whole bases of each format built byte by byte at literal offsets:
// three messages to "Bob", numbers 1 to 3 (Fido: 2 to 4), each text
// "Hello N" and a CR. A test damages a file's bytes, then writes them.
#pragma once

#include <map>
#include <string>

#include "helpers/test_board.h"

namespace hand_bases {

using test_helpers::Bytes;
using test_helpers::PutPascal;
using test_helpers::PutU16;
using test_helpers::PutU32;
using test_helpers::PutU8;

// File names (inside the test's folder) and their bytes.
using Files = std::map<std::string, Bytes>;

inline void Write(const std::string& dir, const Files& files) {
  for (const auto& [name, bytes] : files) {
    const std::size_t slash = name.rfind('/');
    if (slash != std::string::npos) test_helpers::MakeDirs(dir + "/" + name.substr(0, slash));
    test_helpers::WriteBytes(dir + "/" + name, bytes);
  }
}

inline std::string Text(int n) { return "Hello " + std::to_string(n) + "\r"; }

// base.jhr: base header 1024, then headers of 76 + 11 (one receiver
// subfield "Bob") at 1024, 1111, 1198; base.jdt: texts of 8 at 0, 8, 16.
inline Files Jam() {
  Bytes jhr, jdt, jdx;
  jhr.assign({'J', 'A', 'M', 0});
  PutU32(jhr, 4, 1700000000);
  PutU32(jhr, 12, 3);           // ActiveCount
  PutU32(jhr, 16, 0xFFFFFFFF);  // no password
  PutU32(jhr, 20, 1);           // BaseMsgNum
  jhr.resize(1024);
  for (int n = 1; n <= 3; ++n) {
    const std::size_t h = 1024 + 87 * static_cast<std::size_t>(n - 1);
    jhr.insert(jhr.end(), {'J', 'A', 'M', 0});
    PutU16(jhr, h + 4, 1);
    PutU32(jhr, h + 8, 11);  // subfield bytes
    PutU32(jhr, h + 16, 0xFFFFFFFF);
    PutU32(jhr, h + 20, 0xFFFFFFFF);
    PutU32(jhr, h + 36, 1700000000);
    PutU32(jhr, h + 48, static_cast<std::uint32_t>(n));
    PutU32(jhr, h + 52, 0x00800001);  // local, local mail
    PutU32(jhr, h + 60, static_cast<std::uint32_t>(8 * (n - 1)));
    PutU32(jhr, h + 64, 8);
    PutU32(jhr, h + 68, 0xFFFFFFFF);
    PutU16(jhr, h + 76, 3);  // receiver
    PutU32(jhr, h + 80, 3);
    jhr.insert(jhr.end(), {'B', 'o', 'b'});
    const std::string text = Text(n);
    jdt.insert(jdt.end(), text.begin(), text.end());
    PutU32(jdx, 8 * static_cast<std::size_t>(n - 1), 0x12345678);
    PutU32(jdx, 8 * static_cast<std::size_t>(n - 1) + 4, static_cast<std::uint32_t>(h));
  }
  return {{"base.jhr", jhr}, {"base.jdt", jdt}, {"base.jdx", jdx}};
}

// base.sqd: base header 256, frames of 28 + 244 (a 238-byte message
// header and the text, no control lines) at 256, 528, 800, ending at 1072.
inline Files Squish() {
  Bytes sqd, sqi;
  PutU16(sqd, 0, 256);
  PutU32(sqd, 4, 3);       // MessageCount
  PutU32(sqd, 8, 3);       // HighMessage
  PutU32(sqd, 20, 4);      // NextId
  PutU32(sqd, 104, 256);   // FirstFrame
  PutU32(sqd, 108, 800);   // LastFrame
  PutU32(sqd, 120, 1072);  // EndOfFrames
  PutU16(sqd, 130, 28);
  sqd.resize(256);
  for (int n = 1; n <= 3; ++n) {
    const std::size_t at = 256 + 272 * static_cast<std::size_t>(n - 1);
    PutU32(sqd, at, 0xAFAE4453);
    PutU32(sqd, at + 4, n < 3 ? static_cast<std::uint32_t>(at + 272) : 0);
    PutU32(sqd, at + 8, n > 1 ? static_cast<std::uint32_t>(at - 272) : 0);
    PutU32(sqd, at + 12, 244);
    PutU32(sqd, at + 16, 244);
    PutU32(sqd, at + 20, 0);
    PutU16(sqd, at + 24, 0);
    const std::size_t m = at + 28;
    PutU32(sqd, m, 0x0100);  // local
    test_helpers::PutCString(sqd, m + 4, "Ann");
    test_helpers::PutCString(sqd, m + 40, "Bob");
    test_helpers::PutCString(sqd, m + 76, "S");
    PutU8(sqd, m + 237, 0);
    const std::string text = Text(n);
    sqd.insert(sqd.end(), text.begin(), text.end());
    PutU32(sqi, 12 * static_cast<std::size_t>(n - 1), static_cast<std::uint32_t>(at));
    PutU32(sqi, 12 * static_cast<std::size_t>(n - 1) + 4, static_cast<std::uint32_t>(n));
    PutU32(sqi, 12 * static_cast<std::size_t>(n - 1) + 8, 0x00001234);
  }
  return {{"base.sqd", sqd}, {"base.sqi", sqi}};
}

// Board 7 in folder hudson/: msginfo.bbs of 406 (board 7's count at 18),
// three records of 3, 36 and 187 bytes, one text block of 256 each.
inline Files Hudson() {
  Bytes info(406), idx, toidx, hdr, txt;
  PutU16(info, 0, 1);
  PutU16(info, 2, 3);   // highest
  PutU16(info, 4, 3);   // all boards
  PutU16(info, 18, 3);  // board 7
  for (int n = 1; n <= 3; ++n) {
    const std::size_t k = static_cast<std::size_t>(n - 1);
    PutU16(idx, 3 * k, static_cast<std::uint16_t>(n));
    PutU8(idx, 3 * k + 2, 7);
    PutPascal(toidx, 36 * k, "Bob", 35);
    const std::size_t h = 187 * k;
    PutU16(hdr, h, static_cast<std::uint16_t>(n));
    PutU16(hdr, h + 8, static_cast<std::uint16_t>(k));  // first block
    PutU16(hdr, h + 10, 1);                             // blocks
    PutU8(hdr, h + 24, 0x40);                           // local
    PutU8(hdr, h + 26, 7);
    PutPascal(hdr, h + 27, "12:57", 5);
    PutPascal(hdr, h + 33, "01-03-27", 8);
    PutPascal(hdr, h + 42, "Bob", 35);
    PutPascal(hdr, h + 78, "Ann", 35);
    PutPascal(hdr, h + 114, "S", 72);
    const std::string text = Text(n);
    PutPascal(txt, 256 * k, text, 255);
  }
  PutU8(hdr, 187 * 3 - 1, 0);
  PutU8(txt, 256 * 3 - 1, 0);
  return {{"hudson/msginfo.bbs", info},
          {"hudson/msgidx.bbs", idx},
          {"hudson/msgtoidx.bbs", toidx},
          {"hudson/msghdr.bbs", hdr},
          {"hudson/msgtxt.bbs", txt}};
}

// fido/2.msg to fido/4.msg: a 190-byte header, the text, its NUL.
inline Files Fido() {
  Files files;
  for (int n = 2; n <= 4; ++n) {
    Bytes msg;
    test_helpers::PutCString(msg, 0, "Ann");
    test_helpers::PutCString(msg, 36, "Bob");
    test_helpers::PutCString(msg, 72, "S");
    test_helpers::PutCString(msg, 144, "03 Jan 27  12:57:00");
    PutU16(msg, 186, 0x0100);
    msg.resize(190);
    const std::string text = Text(n);
    msg.insert(msg.end(), text.begin(), text.end());
    msg.push_back(0);
    files["fido/" + std::to_string(n) + ".msg"] = msg;
  }
  return files;
}

// The area text of the hand-made base of `kind` in `dir`, and the base.
inline std::string AreaOf(char kind, const std::string& dir) {
  switch (kind) {
    case 'J':
      return "jam:" + dir + "/base";
    case 'S':
      return "squish:" + dir + "/base";
    case 'H':
      return "hudson:7:" + dir + "/hudson/";
    default:
      return "fido:" + dir + "/fido/";
  }
}

inline Files Of(char kind) {
  switch (kind) {
    case 'J':
      return Jam();
    case 'S':
      return Squish();
    case 'H':
      return Hudson();
    default:
      return Fido();
  }
}

}  // namespace hand_bases
