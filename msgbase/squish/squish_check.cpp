// The check of a Squish base: ".SQD" and ".SQI" read as bytes. Both frame
// chains are walked from the base header, each link checked both ways and
// each walk bounded by the file; every index record must name a message
// frame whose lengths fit it, once, with numbers ascending below NextId;
// the message chain must hold the index's frames in its order; MessageCount
// must be the index's records, and no frame may end past EndOfFrames. The
// index's blank records past MessageCount are the format's slack.
//
// The repair trusts the index where every record names a message frame:
// the message chain is relinked in its order, the counters are set from
// it, a damaged free chain is emptied (its frames' space stays unused
// until a pack: never a message lost), a part record is cut off.
#include <algorithm>
#include <map>
#include <unordered_set>

#include "msgbase/base_check_parts.h"
#include "msgbase/squish/squish_records.h"
#include "msgbase/status.h"
#include "platform/dos_file.h"
#include "support/byte_layout.h"

namespace msgbase::check {

namespace {

using namespace msgbase::squish;
using support::GetU16;
using support::GetU32;

struct Frame {
  FrameHeader header;
  // Kept in 64 bits, since a 32-bit offset plus a 32-bit length read from a damaged file can pass
  // what 32 bits hold.
  std::uint64_t end = 0;  // past its last byte
};

// What one analysis works from and finds out. It starts empty and AnalyseSquish appends to it, so
// each analysis needs a new one.
struct SquishFiles {
  // A check reads of ".SQD" the base header and each frame header it
  // reaches, through `data`; a repair reads it whole (its backup).
  WholeFile sqd, sqi;
  // Opened for a check alone. A repair leaves it closed, and FrameAt then takes its bytes from
  // sqd.bytes.
  support::BaseFile data;
  Bytes head;
  // The sizes used when the base header's own fields are 0.
  std::size_t headerLength = kBaseHeaderSize, frameHeader = kFrameHeaderSize;
  std::uint32_t messageCount = 0, nextId = 0, endOfFrames = 0;
  std::vector<IndexRecord> index;  // up to the last record that is not slack
  // The offsets of the message chain in walking order, with chainFrames running parallel: entry i
  // of both is the same frame.
  std::vector<std::uint32_t> chain;
  std::vector<Frame> chainFrames;  // the message chain's, read once
  // indexSound decides what a repair may rebuild: it stays true while the records name message
  // frames, each a different one. Wrong numbers or lengths do not clear it, because relinking
  // needs the offsets alone.
  bool partRecord = false, indexSound = true, chainSound = true, freeSound = true;
  std::uint32_t highestId = 0;
  std::uint64_t framesEnd = 0;
};

std::string At(std::uint32_t offset) { return std::to_string(offset); }

// Reads the frame header at `at`, from memory in a repair and from the file in a check. False
// means that no frame can be there: the offset lies in the base header or too near the file's end,
// the read failed, or the frame's mark is missing. The kind of frame and its end are left for the
// caller to judge.
bool FrameAt(SquishFiles& f, std::uint32_t at, Frame& frame) {
  // AnalyseSquish has refused frame header sizes below kFrameHeaderSize, so an offset that passes
  // here has enough bytes behind it for the decoding.
  if (at < f.headerLength || static_cast<std::int64_t>(at + f.frameHeader) > f.sqd.size) return false;
  std::uint8_t bytes[kFrameHeaderSize];
  const std::uint8_t* header = bytes;
  if (!f.sqd.bytes.empty()) {
    header = f.sqd.bytes.data() + at;
  } else if (support::ReadExactAt(f.data, at, bytes, sizeof bytes) != 0) {
    return false;
  }
  if (GetU32(header, kFhFrameId) != kFrameId) return false;
  frame.header = DecodeFrameHeader(header);
  // The stored length leaves out the frame's own header: a frame at 256 with a header of 28 and a
  // length of 400 ends at 684.
  frame.end = std::uint64_t{at} + f.frameHeader + frame.header.frameLength;
  return true;
}

// The chain from `first`: its frames in order, the damage told. `inChains`
// holds the frames of the chains walked so far.
std::vector<std::uint32_t> WalkChain(SquishFiles& f, std::size_t firstField, std::size_t lastField, std::uint16_t type,
                                     const char* name, std::unordered_set<std::uint32_t>& inChains, bool& sound,
                                     std::vector<Frame>* frames, CheckResult& r) {
  const std::uint32_t first = GetU32(f.head.data(), firstField), last = GetU32(f.head.data(), lastField);
  // A fault in the free chain can be mended by emptying it, whatever the index says.
  const bool mendable = type == kFreeFrame;  // the message chain is relinked only where the index is sound: told below
  auto bad = [&](std::int64_t offset, const std::string& what) {
    sound = false;
    Add(r, Damage::kChain, f.sqd.name, offset, std::string("the ") + name + " chain: " + what, mendable);
  };
  std::vector<std::uint32_t> chain;
  std::uint32_t previous = 0;
  // Offset 0 ends a chain. A wrong kind, back link or end is told and the walk goes on, so one
  // pass reports several faults; it stops early just where the next link cannot be trusted.
  for (std::uint32_t at = first; at != 0;) {
    Frame frame;
    if (!FrameAt(f, at, frame)) {
      // The place reported is that of the bad link: the base header's field for the first frame,
      // else the frame that pointed here.
      bad(previous == 0 ? static_cast<std::int64_t>(firstField) : previous, "no frame at " + At(at));
      return chain;
    }
    // This also ends a chain that runs in a circle. The set is shared by both walks and the
    // message chain goes first, so a frame lying in both is told as a fault of the free chain.
    if (!inChains.insert(at).second) {
      bad(at, "the frame at " + At(at) + " comes round again or lies in both chains");
      return chain;
    }
    if (frame.header.frameType != type) bad(at, "the frame at " + At(at) + " is of the other kind");
    if (frame.header.prevFrame != previous)
      bad(at, "the frame at " + At(at) + " does not point back at " + At(previous));
    if (frame.end > static_cast<std::uint64_t>(f.sqd.size)) {
      // Not told through bad(), which would call it mendable in the free chain: no relinking
      // brings back bytes the file does not have.
      sound = false;
      Add(r, Damage::kPastEnd, f.sqd.name, at, "the frame at " + At(at) + " runs past the end of the file", false);
    }
    // Raised even by a frame past the end of the file; the EndOfFrames finding is then marked as
    // not mendable.
    f.framesEnd = std::max(f.framesEnd, frame.end);
    chain.push_back(at);
    if (frames != nullptr) frames->push_back(frame);
    previous = at;
    at = frame.header.nextFrame;
  }
  // An empty chain leaves `previous` at 0, so the last field must be 0 too.
  if (previous != last) {
    bad(static_cast<std::int64_t>(lastField), "ends at " + At(previous) + ", the base header says " + At(last));
  }
  return chain;
}

// Needs the message chain walked before it, for the frames already read. Blank records are dropped
// from the end only down to MessageCount: with a count of 10 and 12 records, the last one blank,
// 11 stay, and the count is reported as wrong.
void CheckIndex(SquishFiles& f, CheckResult& r) {
  const Bytes& x = f.sqi.bytes;
  std::size_t records = x.size() / kIndexRecordSize;
  if (x.size() % kIndexRecordSize != 0) {
    f.partRecord = true;
    Add(r, Damage::kRecord, f.sqi.name, static_cast<std::int64_t>(records * kIndexRecordSize),
        "the index ends in a part of a record", true);
  }
  while (records > f.messageCount && IsSlack(DecodeIndexRecord(x.data() + (records - 1) * kIndexRecordSize))) --records;
  // Frame offsets named so far. A second record for the same frame would make the relinked chain
  // point back into itself.
  std::unordered_set<std::uint32_t> named;
  named.reserve(records);
  std::uint32_t lastId = 0;
  for (std::size_t i = 0; i < records; ++i) {
    const IndexRecord record = DecodeIndexRecord(x.data() + i * kIndexRecordSize);
    f.index.push_back(record);
    const auto at = static_cast<std::int64_t>(i * kIndexRecordSize);
    const std::string of = "the index record of " + std::to_string(record.messageId);
    if (!NumberFits(record.messageId)) {
      Add(r, Damage::kRecord, f.sqi.name, at, "an index record numbered " + std::to_string(record.messageId), false);
    } else if (record.messageId == lastId) {
      Add(r, Damage::kTwice, f.sqi.name, at, "the number " + std::to_string(lastId) + " twice", false);
    } else if (record.messageId < lastId) {
      Add(r, Damage::kOrder, f.sqi.name, at, of + " follows that of " + std::to_string(lastId), false);
    }
    // The highest number so far, not the one just before: in 5, 9, 7, 8 both 7 and 8 are told as
    // following 9.
    lastId = std::max(lastId, record.messageId);
    f.highestId = std::max(f.highestId, record.messageId);
    Frame frame;
    // Where index and chain agree at this place, the frame read by the walk serves again, which
    // saves a second read of the file for each such record.
    const bool walked = i < f.chain.size() && f.chain[i] == record.frameOffset;
    if (walked) frame = f.chainFrames[i];
    if ((!walked && !FrameAt(f, record.frameOffset, frame)) || frame.header.frameType != kMessageFrame) {
      f.indexSound = false;
      Add(r, Damage::kNoHeader, f.sqi.name, at, of + " names no message frame (offset " + At(record.frameOffset) + ")",
          false);
      // The record stays in f.index and is counted, but has no frame whose lengths could be
      // checked.
      continue;
    }
    if (!named.insert(record.frameOffset).second) {
      f.indexSound = false;
      Add(r, Damage::kTwice, f.sqi.name, at, of + " names the frame at " + At(record.frameOffset) + " a second time",
          false);
      continue;
    }
    const FrameHeader& h = frame.header;
    // The first test must come first: with a message shorter than its header, the subtraction in
    // the last one would wrap round to a huge number.
    if (h.messageLength < kMessageHeaderSize || h.messageLength > h.frameLength ||
        h.controlLength > h.messageLength - kMessageHeaderSize) {
      Add(r, Damage::kNoText, f.sqd.name, record.frameOffset,
          "the frame of " + std::to_string(record.messageId) + " holds no whole message (lengths " +
              std::to_string(h.messageLength) + " and " + std::to_string(h.controlLength) + " in a frame of " +
              std::to_string(h.frameLength) + ")",
          false);
    }
  }
  // A NextId of 0 is not compared. With 41 as the highest number a NextId of 41 is a fault, and
  // the repair makes it 42.
  if (f.highestId >= f.nextId && f.nextId != 0) {
    Add(r, Damage::kCount, f.sqd.name, kBhNextId,
        "NextId " + std::to_string(f.nextId) + " is not above the number " + std::to_string(f.highestId), true);
  }
  // Mendable just where the index is sound, as the repair sets the count from the index in that
  // case alone.
  if (f.messageCount != f.index.size()) {
    Add(r, Damage::kCount, f.sqd.name, kBhMessageCount,
        "MessageCount " + std::to_string(f.messageCount) + ", the index holds " + std::to_string(f.index.size()) +
            " records",
        f.indexSound);
  }
}

// The steps build on each other: header sizes before any frame is read, the chains before the
// index, and the comparison of the two last. A header that cannot be used ends the analysis with a
// finding that is not mendable, so a repair leaves the data file as it is.
void AnalyseSquish(SquishFiles& f, CheckResult& r) {
  const Bytes& b = f.head;
  if (b.size() < kBaseHeaderSize) {
    Add(r, Damage::kRecord, f.sqd.name, 0, "no whole base header", false);
    return;
  }
  const std::uint16_t length = GetU16(b.data(), kBhHeaderLength), frameHeader = GetU16(b.data(), kBhFrameHeaderSize);
  if (length != 0) f.headerLength = length;
  if (frameHeader != 0) f.frameHeader = frameHeader;
  // These bounds guard the later reads: frame headers are decoded at kFrameHeaderSize bytes, and
  // the repair copies headerLength bytes as the base header.
  if (f.headerLength < kBaseHeaderSize || f.headerLength > kMaxBaseHeaderSize || f.frameHeader < kFrameHeaderSize ||
      f.headerLength > b.size()) {
    Add(r, Damage::kRecord, f.sqd.name, 0, "a header length or frame header size no writer uses", false);
    return;
  }
  f.messageCount = GetU32(b.data(), kBhMessageCount);
  f.nextId = GetU32(b.data(), kBhNextId);
  f.endOfFrames = GetU32(b.data(), kBhEndOfFrames);
  std::unordered_set<std::uint32_t> inChains;
  inChains.reserve(f.sqi.bytes.size() / kIndexRecordSize + 16);
  f.chain =
      WalkChain(f, kBhFirstFrame, kBhLastFrame, kMessageFrame, "message", inChains, f.chainSound, &f.chainFrames, r);
  WalkChain(f, kBhFirstFree, kBhLastFree, kFreeFrame, "free", inChains, f.freeSound, nullptr, r);
  CheckIndex(f, r);
  std::vector<std::uint32_t> offsets;
  for (const IndexRecord& record : f.index) offsets.push_back(record.frameOffset);
  // Compared only for a sound index, since otherwise neither side can serve as the measure.
  if (f.indexSound && offsets != f.chain) {
    f.chainSound = false;
    // The first record that differs: offsets 256, 600, 900 against a chain of 256, 900 give 1.
    // When the chain merely goes on longer, it is the number of records, one past the last.
    const std::size_t at = static_cast<std::size_t>(
        std::mismatch(offsets.begin(), offsets.end(), f.chain.begin(), f.chain.end()).first - offsets.begin());
    Add(r, Damage::kChain, f.sqi.name, static_cast<std::int64_t>(at * kIndexRecordSize),
        "the message chain does not hold the index's frames in its order from record " + std::to_string(at),
        f.indexSound);
  }
  // The message chain's own faults go when it is relinked from the index.
  for (Finding& finding : r.findings) {
    // Found by the text WalkChain's bad() builds, so the two wordings must change together. Only
    // now is indexSound known; the walk ran before the index was read.
    if (finding.what.rfind("the message chain:", 0) == 0) finding.mendable = f.indexSound;
  }
  if (f.framesEnd > f.endOfFrames) {
    Add(r, Damage::kPastEnd, f.sqd.name, kBhEndOfFrames,
        "EndOfFrames " + std::to_string(f.endOfFrames) + ", frames end at " + std::to_string(f.framesEnd),
        f.framesEnd <= static_cast<std::uint64_t>(f.sqd.size));
  }
}

// Fills f for either use. With `whole` the data file is in memory and f.data stays closed; without
// it, the base header is read here and the frames later, one by one.
bool ReadSquish(const std::string& basePath, SquishFiles& f, CheckResult& r, bool whole) {
  if (ReadWhole(basePath + ".SQD", true, f.sqd, r, whole) != 0 || ReadWhole(basePath + ".SQI", true, f.sqi, r) != 0) {
    return false;
  }
  if (whole) {
    // A file shorter than the largest header gives a shorter head, which AnalyseSquish measures
    // before it reads a field.
    f.head.assign(f.sqd.bytes.begin(), f.sqd.bytes.begin() + std::min<std::ptrdiff_t>(kMaxBaseHeaderSize, f.sqd.size));
    return true;
  }
  // Deny-none sharing lets other programs keep the base open and write to it during the check.
  std::uint16_t status = support::OpenShared(f.data, f.sqd.name, platform::kOpenReadDenyNone);
  f.head.resize(static_cast<std::size_t>(std::min<std::int64_t>(kMaxBaseHeaderSize, f.sqd.size)));
  if (status == 0) status = support::ReadExactAt(f.data, 0, f.head.data(), static_cast<std::uint32_t>(f.head.size()));
  if (status != 0) {
    r.status = status;
    r.failedFile = f.sqd.name;
  }
  return status == 0;
}

}  // namespace

CheckResult CheckSquish(const std::string& basePath) {
  CheckResult r;
  SquishFiles f;
  if (!ReadSquish(basePath, f, r, false)) return r;
  AnalyseSquish(f, r);
  // FrameAt reads through this file, so it can be closed only after the analysis.
  support::CloseIfOpen(f.data);
  AddLockFinding(r, f.sqd.name, 0, 1, false);
  return r;
}

// The plan works out the new bytes and hands them over as changes; it writes nothing to the files
// itself. f lives outside it because the changes point at f.sqd and f.sqi and are still needed
// when the plan has returned.
RepairResult RepairSquish(const std::string& basePath) {
  SquishFiles f;
  auto plan = [&](WriterLock& lock, CheckResult& read, RepairResult& result, std::vector<FileChange>& changes) {
    if (!ReadSquish(basePath, f, read, true)) return false;
    AnalyseSquish(f, read);
    FileChange data{&f.sqd, &lock.file(), {}, {}};
    // Without a mendable finding the data file gets no patch at all, even if some field differs
    // from what would be set here.
    if (f.sqd.bytes.size() >= f.headerLength && !read.findings.empty() &&
        std::any_of(read.findings.begin(), read.findings.end(), [](const Finding& x) { return x.mendable; })) {
      Bytes header(f.sqd.bytes.begin(), f.sqd.bytes.begin() + static_cast<std::ptrdiff_t>(f.headerLength));
      // Changes the copy of the base header and notes it for the result; a field already right
      // leaves no note.
      auto set = [&](std::size_t field, std::uint32_t value, const char* name) {
        const std::uint32_t old = GetU32(header.data(), field);
        if (old == value) return;
        support::PutU32(header.data(), field, value);
        result.changes.push_back(f.sqd.name + ": " + name + " " + std::to_string(old) + " made " +
                                 std::to_string(value));
      };
      // Everything in this block comes from the index alone. An empty index counts as sound and
      // gives 0 for the ends and the counts.
      if (f.indexSound) {
        std::size_t relinked = 0;
        // With offsets 256, 900, 600 in the index, the frame at 900 gets 600 as next and 256 as
        // previous; the first has no previous and the last no next, both written as 0. A message
        // frame that the index does not name is no longer linked to from this chain.
        for (std::size_t i = 0; i < f.index.size(); ++i) {
          const std::uint32_t at = f.index[i].frameOffset;
          const std::uint32_t next = i + 1 < f.index.size() ? f.index[i + 1].frameOffset : 0;
          const std::uint32_t prev = i > 0 ? f.index[i - 1].frameOffset : 0;
          if (GetU32(f.sqd.bytes.data(), at + kFhNextFrame) == next &&
              GetU32(f.sqd.bytes.data(), at + kFhPrevFrame) == prev)
            continue;
          // One patch covers both links, so it relies on the previous link lying in the four bytes
          // right after the next link.
          Bytes links(8);
          support::PutU32(links.data(), 0, next);
          support::PutU32(links.data(), 4, prev);
          data.patches.emplace_back(at + kFhNextFrame, links);
          ++relinked;
        }
        if (relinked > 0)
          result.changes.push_back(f.sqd.name + ": the message chain relinked in the index's order (" +
                                   std::to_string(relinked) + " frames)");
        set(kBhFirstFrame, f.index.empty() ? 0 : f.index.front().frameOffset, "FirstFrame");
        set(kBhLastFrame, f.index.empty() ? 0 : f.index.back().frameOffset, "LastFrame");
        set(kBhMessageCount, static_cast<std::uint32_t>(f.index.size()), "MessageCount");
        set(kBhHighMessage, static_cast<std::uint32_t>(f.index.size()), "HighMessage");
      }
      // Outside the block above, because the numbers can be read even where a record names no
      // usable frame.
      if (f.highestId >= f.nextId && f.nextId != 0) set(kBhNextId, f.highestId + 1, "NextId");
      if (!f.freeSound) {
        set(kBhFirstFree, 0, "FirstFree");
        set(kBhLastFree, 0, "LastFree");
        result.changes.push_back(f.sqd.name + ": the free chain emptied (its space stays unused until a pack)");
      }
      // EndOfFrames is only ever raised, and not past the file's end: beyond that there are no
      // bytes for it to cover.
      if (f.framesEnd > f.endOfFrames && f.framesEnd <= f.sqd.bytes.size()) {
        set(kBhEndOfFrames, static_cast<std::uint32_t>(f.framesEnd), "EndOfFrames");
      }
      // The header goes in as one patch at offset 0. It cannot overlap the link patches, as
      // FrameAt accepts no frame below headerLength.
      if (!std::equal(header.begin(), header.end(), f.sqd.bytes.begin())) data.patches.emplace_back(0, header);
    }
    if (!data.patches.empty()) changes.push_back(std::move(data));
    if (f.partRecord) {
      FileChange index{&f.sqi, nullptr, {}, f.sqi.bytes};
      // The division rounds down, so three records and a part become three. The cut does not
      // depend on the state of the data file.
      index.replacement.resize(f.sqi.bytes.size() / kIndexRecordSize * kIndexRecordSize);
      changes.push_back(std::move(index));
      result.changes.push_back(f.sqi.name + ": the part of a record at its end cut off");
    }
    return true;
  };
  // The last argument reads the files anew into its own state, so its result does not rest on what
  // the plan held in memory.
  return RunRepair({basePath + ".SQD", 0, 1, false}, plan, [&] { return CheckSquish(basePath); });
}

}  // namespace msgbase::check
