/*
 * Builds the bytes of JAM files field by field at fixed offsets and opens the result through
 * JamBase, so a test can set down a base that JamBase did not write. A test joins BaseHeader and
 * MessageHeader with Append, adds IndexRecord entries whose offsets point at the headers, and
 * hands the parts to WriteBase before it calls OpenJam. CreateJam goes the other way and lets
 * JamBase make the files itself. SubfieldsAt reads back the layout that MessageHeader writes.
 */
#include "jam_test_base.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <new>

#include "helpers/child_process.h"

namespace jamtest {

using namespace test_helpers;

namespace {

// Several of these tests check that the current folder stays clean (a body
// spills beside its base, never there): each run of this program gets a
// folder of its own, so test programs run side by side do not meet.
[[maybe_unused]] ::testing::Environment* const kOwnCurrentFolder =
    ::testing::AddGlobalTestEnvironment(new OwnCurrentFolder);

}  // namespace

Bytes BaseHeader(std::uint32_t baseNumber, std::uint32_t active, std::uint32_t changes) {
  Bytes b(1024, 0);
  b[0] = 'J', b[1] = 'A', b[2] = 'M', b[3] = 0;
  PutU32(b, 4, 0x12345678);
  PutU32(b, 8, changes);
  PutU32(b, 12, active);
  PutU32(b, 16, 0xFFFFFFFF);
  PutU32(b, 20, baseNumber);
  return b;
}

Bytes MessageHeader(const HeaderSpec& spec) {
  Bytes sub;
  // A subfield is an 8-byte head, kind at 0 and data length at 4, then the data without padding.
  // They are built before the fixed part because its length field at 8 needs their total: one
  // subfield of 5 bytes gives 13.
  for (const Subfield& field : spec.subfields) {
    Bytes head(8, 0);
    PutU16(head, 0, field.kind);
    PutU32(head, 4, static_cast<std::uint32_t>(field.data.size()));
    Append(sub, head);
    Append(sub, BytesOf(field.data));
  }
  Bytes b(76, 0);
  b[0] = 'J', b[1] = 'A', b[2] = 'M', b[3] = 0;
  PutU16(b, 4, 1);
  PutU32(b, 8, static_cast<std::uint32_t>(sub.size()));
  PutU32(b, 16, 0xFFFFFFFF);
  PutU32(b, 20, 0xFFFFFFFF);
  PutU32(b, 24, spec.repliesTo);
  PutU32(b, 28, spec.firstReply);
  PutU32(b, 32, spec.nextReply);
  PutU32(b, 36, spec.writtenTime);
  PutU32(b, 44, spec.writtenTime + 60);
  PutU32(b, 48, spec.number);
  PutU32(b, 52, spec.attributes);
  PutU32(b, 60, spec.textOffset);
  PutU32(b, 64, spec.textLength);
  PutU32(b, 68, 0xFFFFFFFF);
  PutU32(b, 72, spec.charge);
  Append(b, sub);
  return b;
}

Bytes IndexRecord(std::uint32_t receiverCrc, std::int32_t headerOffset) {
  Bytes b(8, 0);
  PutU32(b, 0, receiverCrc);
  // The cast keeps the bit pattern, so an offset of -1 is stored as 0xFFFFFFFF.
  PutU32(b, 4, static_cast<std::uint32_t>(headerOffset));
  return b;
}

Bytes LastReadRecord(std::uint32_t crc, std::uint32_t key, std::uint32_t last, std::uint32_t highest) {
  Bytes b(16, 0);
  PutU32(b, 0, crc);
  PutU32(b, 4, key);
  PutU32(b, 8, last);
  PutU32(b, 12, highest);
  return b;
}

std::vector<Subfield> SubfieldsAt(const Bytes& jhr, std::size_t header) {
  std::vector<Subfield> found;
  // With the header at 1024 and one 5-byte subfield the length field holds 13, so the walk starts
  // at 1100 and stops at 1113, where no further 8-byte head fits. The header and its subfields
  // must lie whole inside the bytes.
  std::size_t end = header + 76 + GetU32(jhr, header + 8);
  for (std::size_t p = header + 76; p + 8 <= end;) {
    std::uint32_t length = GetU32(jhr, p + 4);
    found.push_back({GetU16(jhr, p), std::string(jhr.begin() + static_cast<long>(p + 8),
                                                 jhr.begin() + static_cast<long>(p + 8 + length))});
    p += 8 + length;
  }
  return found;
}

void Append(Bytes& to, const Bytes& more) { to.insert(to.end(), more.begin(), more.end()); }

Bytes BytesOf(std::string_view text) { return Bytes(text.begin(), text.end()); }

void WriteBase(const std::string& stem, const Bytes& jhr, const Bytes& jdt, const Bytes& jdx, const Bytes& jlr) {
  WriteBytes(stem + ".jhr", jhr);
  WriteBytes(stem + ".jdt", jdt);
  WriteBytes(stem + ".jdx", jdx);
  WriteBytes(stem + ".jlr", jlr);
}

std::unique_ptr<msgbase::JamBase> OpenJam(const std::string& stem) {
  auto base = std::make_unique<msgbase::JamBase>();
  base->SetBasePath(stem);
  EXPECT_EQ(base->OpenBase(), 0) << stem;
  return base;
}

std::unique_ptr<msgbase::JamBase> CreateJam(const std::string& stem) {
  auto base = std::make_unique<msgbase::JamBase>();
  base->SetBasePath(stem);
  EXPECT_EQ(base->CreateBase(0, 0), 0) << stem;
  EXPECT_EQ(base->OpenBase(), 0) << stem;
  return base;
}

}  // namespace jamtest
