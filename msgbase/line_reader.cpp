#include "msgbase/line_reader.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace msgbase {

namespace {

constexpr std::uint8_t kSoftLineEnd = 0x8D;

// Characters a line takes into a piece: all but CR, LF, NUL and 0x8D
// (a blank too, which the piece then remembers).
constexpr std::array<bool, 256> kPieceChars = [] {
  std::array<bool, 256> table{};
  for (std::size_t c = 0; c < table.size(); ++c) {
    table[c] = c != static_cast<std::uint8_t>(kCarriageReturn) && c != static_cast<std::uint8_t>(kLineFeed) && c != 0 &&
               c != kSoftLineEnd;
  }
  return table;
}();

// The first character from `from` up to `to` that a piece does not take
// (`to` when there is none), sixteen or eight at a time: a byte equal to one
// of the four shows in the mask of its word, the lowest one first. `blank`
// gets the place of the last blank before that character, if there is one.
// The run holds `count` characters: a last group short of `to` is still
// read whole while the run has them, its end taken as a stop.
template <bool kBlanks = true>
std::size_t PieceEnd(const char* run, std::size_t from, std::size_t to, [[maybe_unused]] std::size_t count,
                     std::size_t& blank) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ull, kHighs = 0x8080808080808080ull;
  auto equalBytes = [](std::uint64_t word, std::uint8_t c) {
    const std::uint64_t x = word ^ (kOnes * c);
    return (x - kOnes) & ~x & kHighs;
  };
  std::size_t at = from;
#if defined(__SSE2__)
  const __m128i nul = _mm_setzero_si128(), cr = _mm_set1_epi8(kCarriageReturn), lf = _mm_set1_epi8(kLineFeed),
                soft = _mm_set1_epi8(static_cast<char>(kSoftLineEnd)), space = _mm_set1_epi8(' ');
  for (; at < to && at + 16 <= count; at += 16) {
    const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(run + at));
    const __m128i stops = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, nul), _mm_cmpeq_epi8(chunk, cr)),
                                       _mm_or_si128(_mm_cmpeq_epi8(chunk, lf), _mm_cmpeq_epi8(chunk, soft)));
    auto stopMask = static_cast<unsigned>(_mm_movemask_epi8(stops));
    if (to - at < 16) stopMask |= 1u << (to - at);
    if constexpr (kBlanks) {
      auto blanks = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, space)));
      if (stopMask != 0) blanks &= (stopMask & (0u - stopMask)) - 1;  // only those before the stop
      if (blanks != 0) blank = at + 31 - static_cast<std::size_t>(std::countl_zero(blanks));
    }
    if (stopMask != 0) return at + static_cast<std::size_t>(std::countr_zero(stopMask));
  }
#endif
  const std::size_t rest = at;
  for (; at + 8 <= to; at += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, run + at, sizeof word);
    const std::uint64_t stops = equalBytes(word, 0) | equalBytes(word, static_cast<std::uint8_t>(kCarriageReturn)) |
                                equalBytes(word, static_cast<std::uint8_t>(kLineFeed)) | equalBytes(word, kSoftLineEnd);
    if (stops != 0) {
      if constexpr (std::endian::native == std::endian::little) {
        at += static_cast<std::size_t>(std::countr_zero(stops)) / 8;
        to = at;
      }
      break;
    }
  }
  while (at < to && kPieceChars[static_cast<std::uint8_t>(run[at])]) ++at;
  if constexpr (!kBlanks) return at;
  for (std::size_t b = at; b > rest; --b) {
    if (run[b - 1] == ' ') {
      blank = b - 1;
      break;
    }
  }
  return at;
}

}  // namespace

// Every other line, and the plain stretch looked for where it is not known.
void LineReader::AnyLine(std::size_t limit, std::string& line) {
  bool wasOpen = open_;
  open_ = true;
  if (held_) {
    const std::size_t at = at_;
    if (at >= end_) return CutLine(limit, wasOpen, nullptr, 0, 0, line);
    const char* run = text_ + at;
    const std::size_t count = end_ - at;
    if (at < plainFrom_ || at > plainTo_ || (!plainStop_ && at + std::min(count, limit) > plainTo_)) {
      FindPlainFrom(at);
      if (PlainHeldLine(limit, wasOpen, line)) return;
    }
    return CutLine(limit, wasOpen, run, static_cast<std::int64_t>(at), count, line);
  }
  RunLine(limit, wasOpen, line);
}

// A line from the back-end's runs.
void LineReader::RunLine(std::size_t limit, bool wasOpen, std::string& line) {
  const char* run = nullptr;
  std::int64_t mark = 0;
  std::size_t count = source_.TextRun(run, mark);
  // Most lines lie whole in the run, shorter than the limit and ended by
  // CR: one scan for the end, no blank to remember, the string made once.
  if (count > 0 && !(wasOpen && run[0] == ' ')) {
    std::size_t unused = 0;
    const std::size_t end = PieceEnd<false>(run, 0, std::min(count, limit), count, unused);
    if (end < limit && end < count && run[end] == kCarriageReturn) {
      open_ = false;
      source_.ReturnToMark(mark + static_cast<std::int64_t>(end) + 1);
      line_detail::FillLine(line, run, end);
      return;
    }
  }
  CutLine(limit, wasOpen, run, mark, count, line);
}

// Any other line, piece by piece and character by character, from the run
// NextLine fetched.
void LineReader::CutLine(std::size_t limit, bool wasOpen, const char* run, std::int64_t mark, std::size_t count,
                         std::string& line) {
  // The caller's room is kept; none is set aside beyond it.
  line.clear();
  std::size_t lastBlank = 0;
  std::int64_t afterBlank = 0;
  std::int64_t fullAt = 0;
  enum class Took { kMore, kEnded, kFull };
  // One character fetched, with the marks before and after it. A full line
  // goes back to fullAt: c is read again, or the words after the last blank.
  auto take = [&](char c, std::int64_t before, std::int64_t after) {
    if (line.size() >= limit) {
      if (lastBlank > 0) line.resize(lastBlank);
      fullAt = lastBlank > 0 ? afterBlank : before;
      return Took::kFull;
    }
    const auto byte = static_cast<std::uint8_t>(c);
    if ((c == '\0' && !source_.LineKeepsNul()) || c == kLineFeed || byte == kSoftLineEnd) return Took::kMore;
    if (c == kCarriageReturn) {
      open_ = false;
      return Took::kEnded;
    }
    if (c == ' ' && line.empty() && wasOpen) {
      wasOpen = false;
      return Took::kMore;
    }
    line += c;
    if (c == ' ') {
      lastBlank = line.size();
      afterBlank = after;
    }
    return Took::kMore;
  };
  for (bool first = true;; first = false) {
    if (!first) count = Run(run, mark);
    if (count > 0) {
      for (std::size_t i = 0; i < count; ++i) {
        // Words and the blanks between them go in as one piece while the
        // line has room; a blank that a wrapped line drops does not.
        const std::size_t room = std::min(count, i + (limit > line.size() ? limit - line.size() : 0));
        std::size_t end = i;
        std::size_t blank = count;  // the last blank of the piece
        if (!(line.empty() && wasOpen && run[i] == ' ')) {
          end = PieceEnd(run, i, room, count, blank);
        }
        if (end > i) {
          if (blank != count) {
            lastBlank = line.size() + (blank - i) + 1;
            afterBlank = mark + static_cast<std::int64_t>(blank) + 1;
          }
          line.append(run + i, end - i);
          i = end;
          if (i == count) break;
        }
        const std::int64_t before = mark + static_cast<std::int64_t>(i);
        const Took took = take(run[i], before, before + 1);
        if (took == Took::kMore) continue;
        MoveTo(took == Took::kFull ? fullAt : before + 1);
        return;
      }
      MoveTo(mark + static_cast<std::int64_t>(count));
      continue;
    }
    const std::int64_t before = source_.LineMark();
    char c = 0;
    if (!source_.FetchLineChar(c)) return;
    // The mark after c matters for a blank alone.
    const Took took = take(c, before, c == ' ' ? source_.LineMark() : 0);
    if (took == Took::kFull) MoveTo(fullAt);
    if (took != Took::kMore) return;
  }
}

// The line's run: the held text, else the back-end's.
std::size_t LineReader::Run(const char*& run, std::int64_t& mark) {
  if (!held_) return source_.TextRun(run, mark);
  if (at_ >= end_) return 0;
  run = text_ + at_;
  mark = static_cast<std::int64_t>(at_);
  return end_ - at_;
}

void LineReader::MoveTo(std::int64_t mark) {
  if (held_) {
    at_ = static_cast<std::size_t>(mark);
  } else {
    source_.ReturnToMark(mark);
  }
}

void LineReader::Hold(const char* text, std::size_t end, std::size_t at, bool nulFree) {
  held_ = true;
  nulFree_ = nulFree;
  text_ = text;
  end_ = text != nullptr ? end : 0;
  at_ = at;
  plainFrom_ = 1;
  plainTo_ = 0;
}

void LineReader::Release() {
  held_ = false;
  plainFrom_ = 1;
  plainTo_ = 0;
}

// From `at` to the first NUL, LF or 0x8D of the held text, looked for in
// a stretch of kPlainLook characters at most: a body whose every line has
// one costs no more than its lines.
void LineReader::FindPlainFrom(std::size_t at) {
  constexpr std::size_t kPlainLook = 2048;
  const std::size_t end = std::min(end_, at + kPlainLook);
  plainFrom_ = at;
  plainTo_ = end;
  plainStop_ = end == end_;
  auto stopAt = [&](char c) {
    if (const void* found = std::memchr(text_ + at, c, plainTo_ - at)) {
      plainTo_ = static_cast<std::size_t>(static_cast<const char*>(found) - text_);
      plainStop_ = true;
    }
  };
  stopAt(kLineFeed);
  stopAt(static_cast<char>(kSoftLineEnd));
  if (!nulFree_) stopAt('\0');
}

}  // namespace msgbase
