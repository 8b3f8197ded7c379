// The stress checker of a Squish base: ".SQD" and ".SQI" read as bytes at
// their offsets, without the back-end's code. Both chains are walked from the
// base header, each link checked both ways and each walk bounded by the file;
// the index must reach every message frame once, in the chain's order, with
// ascending numbers below NextId, and MessageCount must equal both. What a
// save cut short leaves before it writes the base header (bytes past
// EndOfFrames, the last frame linked to them, an index record of the next
// number) counts as leftovers.
#include <functional>
#include <map>
#include <set>
#include <string>

#include "helpers/test_board.h"
#include "stress/stress_checker.h"

namespace stress {

namespace {

using test_helpers::Bytes;
using test_helpers::GetU16;
using test_helpers::GetU32;

constexpr std::uint32_t kFrameId = 0xAFAE4453;

// A zero-ended text of at most `size` bytes at `at`.
std::string Field(const Bytes& b, std::size_t at, std::size_t size) {
  std::string text;
  for (std::size_t i = at; i < at + size && i < b.size() && b[i] != 0; ++i) text += static_cast<char>(b[i]);
  return text;
}

struct Frame {
  std::uint32_t next = 0, prev = 0, length = 0, used = 0, control = 0;
  std::uint16_t type = 0;
};

// The chain from `first`, every frame of `type`, each pointing back at the
// one before; the frames in order, or a problem. `torn` tells the frame a
// save cut short took (a message frame no index record names, pointing back
// at the last message frame): in the free chain it and the links the save
// was changing around it are pieces of that save, not damage.
std::vector<std::uint32_t> WalkChain(const Bytes& sqd, std::uint32_t first, std::uint32_t last, std::uint16_t type,
                                     std::size_t headerLength, std::size_t frameHeader,
                                     std::map<std::uint32_t, Frame>& frames, const std::string& name,
                                     std::vector<std::string>& problems, long& pieces,
                                     const std::function<bool(std::uint32_t)>& torn) {
  auto frameAt = [&](std::uint32_t at, Frame& f) {
    if (at < headerLength || at + frameHeader > sqd.size() || GetU32(sqd, at) != kFrameId) return false;
    f = {GetU32(sqd, at + 4),  GetU32(sqd, at + 8),  GetU32(sqd, at + 12),
         GetU32(sqd, at + 16), GetU32(sqd, at + 20), GetU16(sqd, at + 24)};
    return true;
  };
  // A free frame taken out between `before` and `after`, its own links left.
  auto skipped = [&](std::uint32_t at, std::uint32_t before, std::uint32_t after) {
    Frame f;
    return type == 1 && frameAt(at, f) && f.type == 1 && f.prev == before && f.next == after;
  };
  std::vector<std::uint32_t> chain;
  std::uint32_t previous = 0;
  bool cut = false;
  for (std::uint32_t at = first; at != 0;) {
    if (chain.size() > sqd.size() / frameHeader) {
      problems.push_back(name + " chain loops");
      break;
    }
    Frame f;
    if (!frameAt(at, f)) {
      problems.push_back(name + " chain: no frame at " + std::to_string(at));
      break;
    }
    if (f.type != type && type == 1 && torn(at)) {
      ++pieces;
      cut = true;
      break;
    }
    if (f.type != type) problems.push_back(name + " chain: frame at " + std::to_string(at) + " of another type");
    if (f.prev != previous) {
      const bool piece =
          type == 1 && (torn(f.prev) || skipped(f.prev, previous, at) || (f.prev == 0 && previous == first));
      if (piece) {
        ++pieces;
      } else {
        problems.push_back(name + " chain: frame at " + std::to_string(at) + " does not point back");
      }
    }
    if (frames.count(at) != 0) {
      problems.push_back(name + " chain: frame at " + std::to_string(at) + " in two chains");
      break;
    }
    if (static_cast<std::uint64_t>(at) + frameHeader + f.length > sqd.size()) {
      problems.push_back(name + " chain: frame at " + std::to_string(at) + " past the end of .sqd");
    }
    frames[at] = f;
    chain.push_back(at);
    previous = at;
    // A frame written by a save cut short points back at the last one.
    if (at == last && f.next != 0 && f.next + 12 <= sqd.size() && GetU32(sqd, f.next + 8) == last) {
      ++pieces;  // linked to the frame of a save cut short; the next writer unlinks it
      break;
    }
    at = f.next;
  }
  if (previous != last && !cut) {
    if (type == 1 && (torn(last) || skipped(last, previous, 0))) {
      ++pieces;
    } else {
      problems.push_back(name + " chain ends elsewhere than the header says");
    }
  }
  return chain;
}

}  // namespace

BaseContents CheckSquishFiles(const std::string& basePath) {
  BaseContents c;
  const Bytes sqd = test_helpers::ReadBytes(basePath + ".sqd");
  const Bytes sqi = test_helpers::ReadBytes(basePath + ".sqi");
  if (sqd.size() < 256) {
    c.problems.push_back("no base header");
    return c;
  }
  const std::size_t headerLength = GetU16(sqd, 0) == 0 ? 256 : GetU16(sqd, 0);
  const std::size_t frameHeader = GetU16(sqd, 130) == 0 ? 28 : GetU16(sqd, 130);
  const std::uint32_t messageCount = GetU32(sqd, 4), nextId = GetU32(sqd, 20), endOfFrames = GetU32(sqd, 120);
  if (headerLength < 256 || headerLength > 356 || frameHeader < 28) {
    c.problems.push_back("a header length no writer uses");
    return c;
  }
  std::map<std::uint32_t, Frame> frames;
  std::set<std::uint32_t> named;
  for (std::size_t i = 0; i < messageCount && i + 1 <= sqi.size() / 12; ++i) named.insert(GetU32(sqi, i * 12));
  const std::uint32_t lastFrame = GetU32(sqd, 108);
  auto torn = [&](std::uint32_t at) {
    return at >= headerLength && at + frameHeader <= sqd.size() && GetU32(sqd, at) == kFrameId &&
           GetU16(sqd, at + 24) == 0 && GetU32(sqd, at + 8) == lastFrame && named.count(at) == 0;
  };
  const std::vector<std::uint32_t> messages = WalkChain(sqd, GetU32(sqd, 104), lastFrame, 0, headerLength, frameHeader,
                                                        frames, "message", c.problems, c.leftovers, torn);
  const std::vector<std::uint32_t> free = WalkChain(sqd, GetU32(sqd, 112), GetU32(sqd, 116), 1, headerLength,
                                                    frameHeader, frames, "free", c.problems, c.leftovers, torn);
  for (const auto& [at, f] : frames) {
    if (at + frameHeader + f.length > endOfFrames)
      c.problems.push_back("frame at " + std::to_string(at) + " past EndOfFrames");
  }

  if (sqi.size() % 12 != 0) c.problems.push_back("the index ends in a part of a record");
  // Records past MessageCount are a save cut short between the index and the
  // base header when they carry numbers not given out yet; readers never
  // reach them, and the next writer cuts them off.
  std::size_t records = sqi.size() / 12;
  while (records > messageCount && GetU32(sqi, (records - 1) * 12 + 4) >= nextId) {
    --records;
    ++c.leftovers;
  }
  std::uint32_t lastId = 0;
  for (std::size_t i = 0; i < records; ++i) {
    const std::uint32_t offset = GetU32(sqi, i * 12), id = GetU32(sqi, i * 12 + 4);
    const std::string where = "record of " + std::to_string(id);
    if (id <= lastId || id >= nextId) c.problems.push_back(where + ": out of order or not below NextId");
    lastId = id;
    if (i >= messages.size() || messages[i] != offset) {
      c.problems.push_back(where + ": not the frame at its place in the message chain");
      continue;
    }
    const Frame& f = frames[offset];
    const std::size_t header = offset + frameHeader;
    if (f.used < 238 || f.used > f.length || f.control > f.used - 238) {
      c.problems.push_back(where + ": lengths that do not fit its frame");
      continue;
    }
    StoredMessage m;
    m.number = static_cast<std::int32_t>(id);
    m.sent = (GetU32(sqd, header) & 0x0008) != 0;
    m.toName = Field(sqd, header + 40, 36);
    m.subject = Field(sqd, header + 76, 72);
    m.text = Field(sqd, header + 238 + f.control, f.used - 238 - f.control);
    c.live.push_back(m);
  }
  if (messages.size() != records)
    c.problems.push_back("the message chain holds " + std::to_string(messages.size()) + " frames");
  const long live = static_cast<long>(c.live.size());
  if (messageCount != records) {
    c.counterLag = static_cast<long>(records) - static_cast<long>(messageCount);
    c.problems.push_back("MessageCount " + std::to_string(messageCount) + ", index holds " + std::to_string(records) +
                         " records");
  }
  if (sqd.size() > endOfFrames) ++c.leftovers;  // a frame a cut-short save wrote at the end
  // The pieces of one save: the next writer puts them right, so there is
  // never more than one at a time.
  const long pieces = c.leftovers;
  c.leftovers = pieces > 0 ? 1 : 0;
  c.figures = "index " + std::to_string(records) + " records (" + std::to_string(live) + " read), message chain " +
              std::to_string(messages.size()) + " frames, free chain " + std::to_string(free.size()) + " frames, " +
              std::to_string(sqd.size() - std::min<std::size_t>(sqd.size(), endOfFrames)) +
              " bytes past EndOfFrames, " + std::to_string(pieces) + " pieces of a cut-short save, MessageCount " +
              std::to_string(messageCount) + ", NextId " + std::to_string(nextId);
  return c;
}

}  // namespace stress
