// The check of a JAM base: ".JHR", ".JDT" and ".JDX" read as bytes. Every
// index record must name a live header of its own number, once; a header's
// subfields must end inside ".JHR" and its text inside ".JDT"; ActiveCount
// must be the live records. The repair rebuilds the index from the headers
// (a record the index removed stays removed; a number two live headers
// claim is left as it is) and recounts.
#include <map>
#include <set>

#include "msgbase/base_check_parts.h"
#include "msgbase/jam/jam_records.h"
#include "support/byte_layout.h"

namespace msgbase::check {

namespace {

using namespace msgbase::jam;
using support::GetU16;
using support::GetU32;

// What the check keeps of one message header. The receiver name is kept only because Rebuild needs
// it to make an index record's CRC; it stays empty when no receiver subfield could be read.
struct Header {
  std::uint32_t number = 0, attributes = 0;
  std::string receiver;
  bool Live() const { return (attributes & kAttrDeleted) == 0; }
};

// The state one analysis fills and RepairJam then writes from. The position in index is the
// message number: record i belongs to baseNumber + i, so with base 1 record 4 is message 5.
// AnalyseJam appends to index and adds to live, so each object takes one analysis only.
struct JamFiles {
  WholeFile jhr, jdt, jdx;
  std::uint32_t baseNumber = 0, activeCount = 0;
  std::vector<IndexRecord> index;
  // Every header found walking ".JHR" from the base header, by offset.
  std::map<std::uint32_t, Header> headers;
  std::vector<IndexRecord> rebuilt;
  bool rebuild = false;
  // live counts the index as found, wrong records included; rebuiltLive counts it after Rebuild.
  std::uint32_t live = 0, rebuiltLive = 0;
};

// Asks for room for the whole fixed header, not just the four signature bytes, so the callers may
// read its fixed fields without another bounds check.
bool HasSignature(const Bytes& b, std::size_t at) {
  return at + kMessageHeaderSize <= b.size() && b[at] == 'J' && b[at + 1] == 'A' && b[at + 2] == 'M' && b[at + 3] == 0;
}

// The header at `at`; false when ".JHR" holds none there.
bool HeaderAt(JamFiles& f, std::uint32_t at, Header& header, CheckResult& r, bool tell) {
  const Bytes& b = f.jhr.bytes;
  // An offset below kBaseHeaderSize would point into the base header, where no message can start.
  if (at < kBaseHeaderSize || !HasSignature(b, at)) return false;
  header.number = GetU32(b.data(), at + kMsgNumber);
  header.attributes = GetU32(b.data(), at + kMsgAttributes);
  // Summed in 64 bits: a damaged length such as 0xFFFFFFFF would wrap in 32 bits and seem to end
  // inside the file.
  const std::uint64_t end = std::uint64_t{at} + kMessageHeaderSize + GetU32(b.data(), at + kMsgSubfieldBytes);
  const std::uint64_t textEnd =
      std::uint64_t{GetU32(b.data(), at + kMsgTextOffset)} + GetU32(b.data(), at + kMsgTextLength);
  if (end > b.size()) {
    if (tell) {
      Add(r, Damage::kPastEnd, f.jhr.name, at,
          "the subfields of " + std::to_string(header.number) + " run past the end of the file", false);
    }
    // Still true, because the header itself is there and its number and attributes are usable. Its
    // subfields are not read and its text is not checked.
    return true;
  }
  for (std::size_t p = at + kMessageHeaderSize; p + kSubfieldHeadSize <= end;) {
    const std::uint64_t next = p + kSubfieldHeadSize + std::uint64_t{GetU32(b.data(), p + kSubDataLength)};
    if (next > end) {
      if (tell) {
        Add(r, Damage::kPastEnd, f.jhr.name, static_cast<std::int64_t>(p),
            "a subfield of " + std::to_string(header.number) + " runs past its header", false);
      }
      // The length can't be trusted to find the next subfield, so the walk stops here. A receiver
      // found earlier stays, and the text is still checked below.
      break;
    }
    if (GetU16(b.data(), p + kSubKind) == kSubReceiverName) {
      header.receiver.assign(b.begin() + static_cast<std::ptrdiff_t>(p + kSubfieldHeadSize),
                             b.begin() + static_cast<std::ptrdiff_t>(next));
    }
    p = static_cast<std::size_t>(next);
  }
  // Only a live header needs its text. Offset 900 with length 200 ends at 1100, which is reported
  // if the text file has 1000 bytes.
  if (tell && header.Live() && textEnd > static_cast<std::uint64_t>(f.jdt.size)) {
    Add(r, Damage::kNoText, f.jhr.name, at,
        "the text of " + std::to_string(header.number) + " lies past the end of " + f.jdt.name + " (" +
            std::to_string(f.jdt.size) + " bytes)",
        false);
  }
  return true;
}

bool ReadJam(const std::string& basePath, JamFiles& f, CheckResult& r) {
  return ReadWhole(basePath + ".JHR", true, f.jhr, r) == 0 &&
         ReadWhole(basePath + ".JDT", true, f.jdt, r, false) == 0 && ReadWhole(basePath + ".JDX", true, f.jdx, r) == 0;
}

// Each header's length leads to the next, so there is no way to find the place again after bytes
// that are no header: the walk ends there, and Rebuild can't use headers behind that point. It
// passes tell as false because AnalyseJam reports subfield and text damage when it follows the
// index records.
void WalkHeaders(JamFiles& f, CheckResult& r) {
  const Bytes& b = f.jhr.bytes;
  for (std::size_t p = kBaseHeaderSize; p < b.size();) {
    Header header;
    if (!HeaderAt(f, static_cast<std::uint32_t>(p), header, r, false)) {
      Add(r, Damage::kRecord, f.jhr.name, static_cast<std::int64_t>(p), "bytes that are no message header", false);
      return;
    }
    f.headers[static_cast<std::uint32_t>(p)] = header;
    p += kMessageHeaderSize + GetU32(b.data(), p + kMsgSubfieldBytes);
  }
}

// The index as the headers tell it.
void Rebuild(JamFiles& f, const std::set<std::size_t>& wrong) {
  std::map<std::uint32_t, std::vector<std::uint32_t>> byNumber;  // live headers by number
  for (const auto& [at, header] : f.headers) {
    if (header.Live()) byNumber[header.number].push_back(at);
  }
  // Offsets that good records already name. Rebuild adds each one it hands out, so no header ends
  // up in two records.
  std::set<std::uint32_t> kept;
  for (std::size_t i = 0; i < f.index.size(); ++i) {
    if (wrong.count(i) == 0 && f.index[i].IsLive()) kept.insert(f.index[i].headerOffset);
  }
  // Starting from a copy leaves good records and removed ones untouched; only the positions in
  // wrong are made anew.
  f.rebuilt = f.index;
  for (std::size_t i : wrong) {
    IndexRecord& record = f.rebuilt[i];
    record = IndexRecord{};
    const auto found = byNumber.find(f.baseNumber + static_cast<std::uint32_t>(i));
    // A header is taken only if it is the one live header with this number and no record names it
    // yet. Otherwise the record keeps the default value set above.
    if (found == byNumber.end() || found->second.size() != 1 || kept.count(found->second[0]) != 0) continue;
    record.headerOffset = found->second[0];
    record.receiverCrc = JamNameCrc(f.headers[record.headerOffset].receiver);
    kept.insert(record.headerOffset);
  }
  f.rebuiltLive = 0;
  for (const IndexRecord& record : f.rebuilt) f.rebuiltLive += record.IsLive() ? 1 : 0;
}

void AnalyseJam(JamFiles& f, CheckResult& r) {
  const Bytes& b = f.jhr.bytes;
  // The size is tested first, since the comparison and the field reads below need a whole base
  // header. On this return both counts are still 0 and rebuild is false, so RepairJam queues no
  // change.
  if (b.size() < kBaseHeaderSize || !std::equal(kSignature.begin(), kSignature.end(), b.begin())) {
    Add(r, Damage::kRecord, f.jhr.name, 0, "no JAM base header", false);
    return;
  }
  f.baseNumber = GetU32(b.data(), kBaseBaseNumber);
  f.activeCount = GetU32(b.data(), kBaseActiveCount);
  WalkHeaders(f, r);
  // Division drops a cut last record: with records of 8 bytes, 20 bytes give 2 whole ones and 4
  // bytes over.
  const std::size_t whole = f.jdx.bytes.size() / kIndexRecordSize;
  // A number past the signed range is one no walk or query reaches.
  if (std::uint64_t{f.baseNumber} + whole > 0x80000000u) {
    // The highest number is base + whole - 1. Base 2147483647 with one record still passes; with
    // two it is reported.
    Add(r, Damage::kRecord, f.jhr.name, kBaseBaseNumber,
        "BaseMsgNum " + std::to_string(f.baseNumber) + " puts the numbers of " + std::to_string(whole) +
            " records past 2147483647",
        false);
  }
  for (std::size_t i = 0; i < whole; ++i)
    f.index.push_back(DecodeIndexRecord(f.jdx.bytes.data() + i * kIndexRecordSize));
  if (f.jdx.bytes.size() % kIndexRecordSize != 0) {
    // Set even if every whole record is good, because writing back just the whole records is what
    // removes the partial one.
    f.rebuild = true;
    Add(r, Damage::kRecord, f.jdx.name, static_cast<std::int64_t>(whole * kIndexRecordSize),
        "the index ends in a part of a record", true);
  }
  std::set<std::size_t> wrong;
  std::map<std::uint32_t, std::uint32_t> named;  // header offset, the number whose record named it first
  for (std::size_t i = 0; i < f.index.size(); ++i) {
    const IndexRecord& record = f.index[i];
    // Removed records are never put in wrong, so Rebuild can't bring them back to life.
    if (!record.IsLive()) continue;
    ++f.live;
    const std::uint32_t number = f.baseNumber + static_cast<std::uint32_t>(i);
    const auto at = static_cast<std::int64_t>(i * kIndexRecordSize);
    const std::string of = "the index record of " + std::to_string(number);
    Header header;
    if (!HeaderAt(f, record.headerOffset, header, r, true)) {
      wrong.insert(i);
      Add(r, Damage::kNoHeader, f.jdx.name, at,
          of + " names no header (offset " + std::to_string(record.headerOffset) + ")", true);
    } else if (const auto [first, fresh] = named.emplace(record.headerOffset, number); !fresh) {
      // The first record to name a header claims it here, even if that record is wrong itself.
      // With base 1, if record 2 (message 3) names the header of 5 and record 4 (message 5) names
      // it too, both land in wrong: the first for its number, the second as a repeat. Rebuild then
      // gives the header back to message 5 if it is the only live one with that number.
      wrong.insert(i);
      Add(r, Damage::kTwice, f.jdx.name, at,
          of + " names the header at " + std::to_string(record.headerOffset) + " that " +
              std::to_string(first->second) + " names",
          true);
    } else if (header.number != number) {
      wrong.insert(i);
      Add(r, Damage::kOrder, f.jdx.name, at,
          of + " names the header of " + std::to_string(header.number) + " at " + std::to_string(record.headerOffset),
          true);
    } else if (!header.Live()) {
      wrong.insert(i);
      Add(r, Damage::kNoHeader, f.jdx.name, at,
          of + " names a removed header at " + std::to_string(record.headerOffset), true);
    }
  }
  f.rebuild = f.rebuild || !wrong.empty();
  // Runs with an empty wrong as well, so that rebuilt is filled when only a partial record has to
  // go.
  Rebuild(f, wrong);
  if (f.activeCount != f.live) {
    Add(r, Damage::kCount, f.jhr.name, kBaseActiveCount,
        "ActiveCount " + std::to_string(f.activeCount) + ", the index holds " + std::to_string(f.live) +
            " live records",
        true);
  }
}

}  // namespace

CheckResult CheckJam(const std::string& basePath) {
  CheckResult r;
  JamFiles f;
  if (!ReadJam(basePath, f, r)) return r;
  AnalyseJam(f, r);
  AddLockFinding(r, f.jhr.name, 0, 1, false);
  return r;
}

RepairResult RepairJam(const std::string& basePath) {
  // Declared outside the plan because the queued changes hold pointers to its files and must not
  // outlive them.
  JamFiles f;
  auto plan = [&](WriterLock& lock, CheckResult& read, RepairResult& result, std::vector<FileChange>& changes) {
    // The plan reads the base itself instead of relying on an earlier check, so the changes are
    // worked out from the bytes present when it runs.
    if (!ReadJam(basePath, f, read)) return false;
    AnalyseJam(f, read);
    if (f.rebuild) {
      FileChange change{&f.jdx, nullptr, {}, Bytes(f.rebuilt.size() * kIndexRecordSize)};
      for (std::size_t i = 0; i < f.rebuilt.size(); ++i) {
        EncodeIndexRecord(f.rebuilt[i], change.replacement.data() + i * kIndexRecordSize);
      }
      changes.push_back(std::move(change));
      result.changes.push_back(
          f.jdx.name + ": the index rebuilt from the headers: " + std::to_string(f.rebuilt.size()) + " records, " +
          std::to_string(f.rebuiltLive) + " live (" + std::to_string(f.live) + " before)");
    } else {
      f.rebuiltLive = f.live;
    }
    // Compared with the count after the rebuild, not the one before: an ActiveCount that matched
    // the damaged index may need changing, and one that didn't may now be right.
    if (f.jhr.bytes.size() >= kBaseHeaderSize && f.activeCount != f.rebuiltLive) {
      // One patch covers two neighbouring fields, so ActiveCount must directly follow the change
      // counter. Counter 41 and 10 active with 9 live records become 42 and 9.
      Bytes counters(8);
      support::PutU32(counters.data(), 0, GetU32(f.jhr.bytes.data(), kBaseChangeCounter) + 1);
      support::PutU32(counters.data(), 4, f.rebuiltLive);
      changes.push_back(FileChange{&f.jhr, &lock.file(), {{kBaseChangeCounter, counters}}, {}});
      result.changes.push_back(f.jhr.name + ": ActiveCount " + std::to_string(f.activeCount) + " made " +
                               std::to_string(f.rebuiltLive));
    }
    return true;
  };
  // The closing check calls CheckJam, which reads the files into a fresh JamFiles, so it judges
  // what is on disk and not the state held in f.
  return RunRepair({basePath + ".JHR", 0, 1, false}, plan, [&] { return CheckJam(basePath); });
}

}  // namespace msgbase::check
