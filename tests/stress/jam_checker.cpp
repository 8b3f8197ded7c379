// The stress checker of a JAM base: ".JHR", ".JDX" and ".JDT" read as bytes
// at their offsets, without the back-end's code. The index must point at
// headers of its own numbers, ActiveCount must equal the live records, and
// every header in ".JHR" must be reached by the index unless a torn save
// left it.
#include <set>
#include <string>

#include "helpers/test_board.h"
#include "stress/stress_checker.h"

namespace stress {

namespace {

using test_helpers::Bytes;
using test_helpers::GetU16;
using test_helpers::GetU32;

bool HasSignature(const Bytes& b, std::size_t at) {
  return at + 4 <= b.size() && b[at] == 'J' && b[at + 1] == 'A' && b[at + 2] == 'M' && b[at + 3] == 0;
}

}  // namespace

BaseContents CheckJamFiles(const std::string& basePath) {
  BaseContents c;
  const Bytes jhr = test_helpers::ReadBytes(basePath + ".jhr");
  const Bytes jdx = test_helpers::ReadBytes(basePath + ".jdx");
  const Bytes jdt = test_helpers::ReadBytes(basePath + ".jdt");
  if (jhr.size() < 1024 || !HasSignature(jhr, 0)) {
    c.problems.push_back("no base header");
    return c;
  }
  const std::uint32_t activeCount = GetU32(jhr, 12);
  const std::uint32_t baseNumber = GetU32(jhr, 20);
  if (jdx.size() % 8 != 0) c.problems.push_back("the index ends in a part of a record");
  std::set<std::uint32_t> reached;
  long removed = 0;
  for (std::size_t i = 0; i + 8 <= jdx.size(); i += 8) {
    const std::uint32_t crc = GetU32(jdx, i), offset = GetU32(jdx, i + 4);
    const auto number = static_cast<std::int32_t>(baseNumber + i / 8);
    const std::string where = "record of " + std::to_string(number);
    if (offset == 0xFFFFFFFF) {
      ++removed;
      if (crc != 0xFFFFFFFF) c.problems.push_back(where + ": removed with a checksum left");
      continue;
    }
    if (offset < 1024 || offset + 76 > jhr.size() || !HasSignature(jhr, offset)) {
      c.problems.push_back(where + ": points at no header");
      continue;
    }
    reached.insert(offset);
    if (GetU32(jhr, offset + 48) != static_cast<std::uint32_t>(number))
      c.problems.push_back(where + ": header of another number");
    const std::uint32_t attributes = GetU32(jhr, offset + 52);
    if (attributes & 0x80000000u) c.problems.push_back(where + ": live in the index, removed in its header");
    const std::uint32_t textOffset = GetU32(jhr, offset + 60), textLength = GetU32(jhr, offset + 64);
    if (static_cast<std::uint64_t>(textOffset) + textLength > jdt.size()) {
      c.problems.push_back(where + ": text past the end of .jdt");
      continue;
    }
    StoredMessage m;
    m.number = number;
    m.sent = (attributes & 0x10) != 0;
    m.text.assign(jdt.begin() + textOffset, jdt.begin() + textOffset + textLength);
    const std::size_t subfieldsEnd = offset + 76 + GetU32(jhr, offset + 8);
    if (subfieldsEnd > jhr.size()) {
      c.problems.push_back(where + ": subfields past the end of .jhr");
      continue;
    }
    for (std::size_t p = offset + 76; p + 8 <= subfieldsEnd;) {
      const std::uint16_t kind = GetU16(jhr, p);
      const std::size_t length = GetU32(jhr, p + 4);
      if (p + 8 + length > subfieldsEnd) {
        c.problems.push_back(where + ": a subfield past its header");
        break;
      }
      const std::string data(jhr.begin() + p + 8, jhr.begin() + p + 8 + length);
      if (kind == 3) m.toName = data;
      if (kind == 6) m.subject = data;
      p += 8 + length;
    }
    c.live.push_back(m);
  }
  // Every header in file order: one the index does not reach is left by a
  // save cut short (or a failed one that could not cut it back).
  long headers = 0;
  for (std::size_t p = 1024; p < jhr.size();) {
    if (p + 76 > jhr.size() || !HasSignature(jhr, p)) {
      ++c.leftovers;  // the part of a header a cut-short save wrote last
      break;
    }
    ++headers;
    const bool removedHeader = (GetU32(jhr, p + 52) & 0x80000000u) != 0;
    if (reached.count(static_cast<std::uint32_t>(p)) == 0 && !removedHeader) ++c.leftovers;
    p += 76 + GetU32(jhr, p + 8);
  }
  const long live = static_cast<long>(c.live.size());
  if (activeCount != static_cast<std::uint32_t>(live)) {
    c.counterLag = live - static_cast<long>(activeCount);
    c.problems.push_back("ActiveCount " + std::to_string(activeCount) + ", index holds " + std::to_string(live) +
                         " live records");
  }
  c.figures = "index " + std::to_string(jdx.size() / 8) + " records (" + std::to_string(live) + " live, " +
              std::to_string(removed) + " removed), " + std::to_string(headers) + " headers, " +
              std::to_string(c.leftovers) + " left by cut-short saves, ActiveCount " + std::to_string(activeCount);
  return c;
}

}  // namespace stress
