// Hand-built JAM bytes and small helpers shared by the JAM tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "helpers/message_reading.h"
#include "helpers/test_board.h"
#include "msgbase/jam/jam_base.h"

namespace jamtest {

using test_helpers::Bytes;

struct Subfield {
  std::uint16_t kind;
  std::string data;
  bool operator==(const Subfield&) const = default;
};

// The 1024-byte base header.
Bytes BaseHeader(std::uint32_t baseNumber, std::uint32_t active, std::uint32_t changes = 0);

struct HeaderSpec {
  std::uint32_t number = 0;
  std::uint32_t attributes = 0;
  std::uint32_t writtenTime = 0;
  std::uint32_t textOffset = 0;
  std::uint32_t textLength = 0;
  std::uint32_t repliesTo = 0, firstReply = 0, nextReply = 0;
  std::uint32_t charge = 0;
  std::vector<Subfield> subfields;
};

// A 76-byte message header followed by its subfields.
Bytes MessageHeader(const HeaderSpec& spec);
Bytes IndexRecord(std::uint32_t receiverCrc, std::int32_t headerOffset);
Bytes LastReadRecord(std::uint32_t crc, std::uint32_t key, std::uint32_t last, std::uint32_t highest);
void Append(Bytes& to, const Bytes& more);
// The subfields of the message header at `header` in ".JHR" bytes.
std::vector<Subfield> SubfieldsAt(const Bytes& jhr, std::size_t header);
Bytes BytesOf(std::string_view text);

// Writes the four files of a base at `stem` (+ ".jhr" etc. as given).
void WriteBase(const std::string& stem, const Bytes& jhr, const Bytes& jdt, const Bytes& jdx, const Bytes& jlr = {});

// A fresh object on the base name, opened; fails the test when it does not open.
std::unique_ptr<msgbase::JamBase> OpenJam(const std::string& stem);
// A new empty base, opened.
std::unique_ptr<msgbase::JamBase> CreateJam(const std::string& stem);

using test_helpers::LiveNumbers;
using test_helpers::ReadLines;
using test_helpers::SaveSimple;

}  // namespace jamtest
