/*
 * Builds the raw bytes of a Squish base from plain specs, writes them out as files, and reads such
 * files back without the library under test. The header and record builders return byte blocks
 * that a test joins with Append and hands to WriteBase; OpenSquish then opens the result through
 * the library, while CreateSquish lets the library make its own. ReadLayout goes the other way: it
 * walks both frame chains with Chain and compares them with the header and the index. One fault
 * string runs through that whole check, and the first fault found is the one reported.
 */
#include "squish_test_base.h"

#include <gtest/gtest.h>

#include <set>

namespace squishtest {

using namespace test_helpers;

// Bytes no field covers stay zero. The spec's values go in unchecked, so a test can describe a
// header that contradicts its own frames.
Bytes BaseHeader(const BaseSpec& spec) {
  Bytes b(256, 0);
  PutU16(b, 0, spec.headerLength);
  PutU32(b, 4, spec.messageCount);
  PutU32(b, 8, spec.highMessage);
  PutU32(b, 12, spec.keepFirst);
  PutU32(b, 20, spec.nextId);
  PutCString(b, 24, "handmade");
  PutU32(b, 104, spec.firstFrame);
  PutU32(b, 108, spec.lastFrame);
  PutU32(b, 112, spec.firstFree);
  PutU32(b, 116, spec.lastFree);
  PutU32(b, 120, spec.endOfFrames);
  PutU32(b, 124, spec.maxMessages);
  PutU16(b, 130, spec.frameHeaderSize);
  return b;
}

Bytes FrameHeader(const FrameSpec& spec) {
  Bytes b(28, 0);
  // Read back as a little-endian number these bytes are 0xAFAE4453, the value Chain looks for.
  b[0] = 0x53, b[1] = 0x44, b[2] = 0xAE, b[3] = 0xAF;
  PutU32(b, 4, spec.next);
  PutU32(b, 8, spec.prev);
  PutU32(b, 12, spec.frameLength);
  PutU32(b, 16, spec.messageLength);
  PutU32(b, 20, spec.controlLength);
  PutU16(b, 24, spec.type);
  return b;
}

// PutCString is told no field width, and the names start at 4, 40 and 76, so `from` and `to` have
// 36 bytes each, ending zero included.
Bytes MessageHeader(const MessageSpec& spec) {
  Bytes b(238, 0);
  PutU32(b, 0, spec.attributes);
  PutCString(b, 4, spec.from);
  PutCString(b, 40, spec.to);
  PutCString(b, 76, spec.subject);
  PutU16(b, 164, spec.writtenDate);
  PutU16(b, 166, spec.writtenTime);
  PutU32(b, 174, spec.repliesTo);
  PutU32(b, 178, spec.firstReply);
  PutCString(b, 218, spec.ftsDate);
  return b;
}

Bytes IndexRecord(std::uint32_t frameOffset, std::uint32_t id, std::uint32_t hash) {
  Bytes b(12, 0);
  PutU32(b, 0, frameOffset);
  PutU32(b, 4, id);
  PutU32(b, 8, hash);
  return b;
}

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }
Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// Without `sql` a ".sql" already at the stem is left as it is.
void WriteBase(const std::string& stem, const Bytes& sqd, const Bytes& sqi, const Bytes* sql) {
  WriteBytes(stem + ".sqd", sqd);
  WriteBytes(stem + ".sqi", sqi);
  if (sql != nullptr) WriteBytes(stem + ".sql", *sql);
}

// EXPECT rather than ASSERT, since ASSERT can't be used in a function returning a value: after a
// failed open the caller still gets a non-null object.
std::unique_ptr<msgbase::SquishBase> OpenSquish(const std::string& stem) {
  auto base = std::make_unique<msgbase::SquishBase>();
  base->SetBasePath(stem);
  EXPECT_EQ(base->OpenBase(), 0) << stem;
  return base;
}

std::unique_ptr<msgbase::SquishBase> CreateSquish(const std::string& stem, std::uint16_t maxMessages) {
  auto base = std::make_unique<msgbase::SquishBase>();
  base->SetBasePath(stem);
  EXPECT_EQ(base->CreateBase(maxMessages, 0), 0) << stem;
  EXPECT_EQ(base->OpenBase(), 0) << stem;
  return base;
}

std::uint16_t SaveSimple(msgbase::SquishBase& base, const std::string& from, const std::string& to,
                         const std::string& subject, const std::string& body) {
  base.NewMessage();
  base.SetFromName(from);
  base.SetToName(to);
  base.SetSubject(subject);
  base.SetDateText("01-02-03");
  base.SetTimeText("04:05");
  base.PutString(body);
  return base.SaveMessage();
}

namespace {

// Follows a chain from `first`; every frame must carry the identifier and
// `type`, lie inside the file and point back at the one before it.
std::vector<std::uint32_t> Chain(const Bytes& sqd, std::uint32_t first, std::uint16_t type, std::string& fault) {
  std::vector<std::uint32_t> chain;
  std::set<std::uint32_t> seen;
  std::uint32_t previous = 0;
  for (std::uint32_t at = first; at != 0 && fault.empty();) {
    // The range test comes first because the reads below need all 28 header bytes: offset 256 in a
    // 283-byte file fails, as 284 > 283.
    if (at < 256 || at + 28 > sqd.size())
      fault = "frame offset " + std::to_string(at) + " outside the file";
    else if (!seen.insert(at).second)
      fault = "loop at " + std::to_string(at);
    else if (GetU32(sqd, at) != 0xAFAE4453 || GetU16(sqd, at + 24) != type)
      fault = "no frame of its type at " + std::to_string(at);
    else if (GetU32(sqd, at + 8) != previous)
      fault = "back link broken at " + std::to_string(at);
    // Frames accepted before the fault stay in the returned chain.
    if (!fault.empty()) break;
    chain.push_back(at);
    previous = at;
    at = GetU32(sqd, at + 4);
  }
  return chain;
}

}  // namespace

Layout ReadLayout(const std::string& stem) {
  Layout layout;
  const Bytes sqd = ReadBytes(stem + ".sqd");
  const Bytes sqi = ReadBytes(stem + ".sqi");
  if (sqd.size() < 256) {
    layout.fault = "no base header";
    return layout;
  }
  layout.messageCount = GetU32(sqd, 4);
  layout.firstFree = GetU32(sqd, 112);
  layout.endOfFrames = GetU32(sqd, 120);
  layout.messageChain = Chain(sqd, GetU32(sqd, 104), 0, layout.fault);
  // With a fault from the message chain already set, this walk ends before its first step and
  // freeChain stays empty.
  layout.freeChain = Chain(sqd, GetU32(sqd, 112), 1, layout.fault);
  // A cut-off last record is skipped here; the size check below reports it, as 30 bytes give two
  // records but 30 is not 12 * 2.
  for (std::size_t i = 0; i + 12 <= sqi.size(); i += 12) {
    layout.indexOffsets.push_back(GetU32(sqi, i));
    layout.indexIds.push_back(GetU32(sqi, i + 4));
  }
  if (!layout.fault.empty()) return layout;
  // An empty chain needs a zero tail offset, and asking for emptiness first keeps back() off an
  // empty vector.
  if (layout.messageChain.empty() ? GetU32(sqd, 108) != 0 : GetU32(sqd, 108) != layout.messageChain.back())
    layout.fault = "LastFrame";
  else if (layout.freeChain.empty() ? GetU32(sqd, 116) != 0 : GetU32(sqd, 116) != layout.freeChain.back())
    layout.fault = "LastFree";
  else if (sqi.size() != 12u * layout.messageCount)
    layout.fault = "index size and MessageCount disagree";
  else if (layout.indexOffsets != layout.messageChain)
    layout.fault = "index and message chain disagree";
  // Equal neighbours are a fault too, so ids 1, 2, 2 fail at the third.
  for (std::size_t i = 1; i < layout.indexIds.size() && layout.fault.empty(); ++i) {
    if (layout.indexIds[i] <= layout.indexIds[i - 1]) layout.fault = "numbers out of order";
  }
  return layout;
}

}  // namespace squishtest
