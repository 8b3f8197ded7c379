// Body lines, wrapped at a length, read from a text the reader holds or from
// a source that hands out characters. The rules every back-end shares: LF
// and 0x8D are never part of a line, NUL only where the source keeps it; a
// CR ends a line; a longer line is cut after its last blank that fits (or at
// the limit), and the line after a cut drops one blank at its very start.
//
// Words used here:
// - held text: a body held whole in memory, read by position without a call
//   to the source. The position is the reader's (At/SetAt), and a back-end
//   that holds a text keeps it as its own read position too.
// - run: the characters the source would give next, lying in memory at hand,
//   read without a call each.
// - mark: a read position of the source, to return to.
// - plain stretch: a part of the held text in which no character stops a
//   line but CR (no NUL, LF or 0x8D); most lines are found in one with one
//   memchr.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace msgbase {

inline constexpr char kCarriageReturn = 13;
inline constexpr char kLineFeed = 10;

// Where the reader takes characters from when no text is held.
class TextSource {
 public:
  // The next character, false when the text has ended.
  virtual bool FetchLineChar(char& ch) = 0;
  // The read position before the next character, and a return to one.
  virtual std::int64_t LineMark() = 0;
  virtual void ReturnToMark(std::int64_t mark) = 0;
  // Whether a NUL of the text is part of a line.
  virtual bool LineKeepsNul() const = 0;
  // The next run, its first character at mark `mark` and each next one mark
  // higher; 0 when there is none at hand. The reader puts the read position
  // with ReturnToMark after taking from it.
  virtual std::size_t TextRun(const char*& run, std::int64_t& mark) = 0;

 protected:
  ~TextSource() = default;
};

class LineReader {
 public:
  explicit LineReader(TextSource& source) : source_(source) {}
  LineReader(const LineReader&) = delete;
  LineReader& operator=(const LineReader&) = delete;

  // The next line of at most `limit` characters into `line`, whose room is kept.
  void Next(std::size_t limit, std::string& line);

  // The last line did not end with CR (it was cut, or the text ended). A
  // builder may use it too, for "text put since the last CR".
  bool Open() const { return open_; }
  void SetOpen(bool open) { open_ = open; }

  // Holds a text: lines take the characters before `end`, from `at` on;
  // `nulFree`: no NUL lies between them. A null text holds nothing.
  void Hold(const char* text, std::size_t end, std::size_t at, bool nulFree = false);
  // Lines come from the source again.
  void Release();
  // The read position in the held text.
  std::size_t At() const { return at_; }
  void SetAt(std::size_t at) { at_ = at; }

 private:
  bool PlainHeldLine(std::size_t limit, bool wasOpen, std::string& line);
  void AnyLine(std::size_t limit, std::string& line);
  void RunLine(std::size_t limit, bool wasOpen, std::string& line);
  void CutLine(std::size_t limit, bool wasOpen, const char* run, std::int64_t mark, std::size_t count,
               std::string& line);
  std::size_t Run(const char*& run, std::int64_t& mark);
  void MoveTo(std::int64_t mark);
  void FindPlainFrom(std::size_t at);

  TextSource& source_;
  bool open_ = false;
  bool held_ = false;
  const char* text_ = nullptr;
  std::size_t end_ = 0;
  std::size_t at_ = 0;
  bool nulFree_ = false;
  // The plain stretch from plainFrom_ up to plainTo_: plainTo_ is a stop, or
  // end_ (plainStop_), or where the look ended. Empty: not looked yet.
  std::size_t plainFrom_ = 1, plainTo_ = 0;
  bool plainStop_ = false;
};

namespace line_detail {

// A length the compiler cannot bound: knowing a line is at most 255 bytes,
// it copies with an inline "rep movs", which costs a short line more than
// the library's memcpy.
inline std::size_t OpaqueLength(std::size_t length) {
#if defined(__GNUC__)
  asm("" : "+r"(length));
#endif
  return length;
}

// `line` becomes the `length` characters at `text`: clear and append, which
// inline, cost a line about half of what the general assign does.
inline void FillLine(std::string& line, const char* text, std::size_t length) {
  line.clear();
  line.append(text, OpaqueLength(length));
}

}  // namespace line_detail

// Most lines of a held text: the line's CR inside the plain stretch already
// looked at (empty unless a text is held), within the limit; one memchr and
// one copy. False, with nothing changed, for any other line. Inline, here
// in the header: as a call of its own it cost a full read 8 % more
// instructions.
[[gnu::always_inline]] inline bool LineReader::PlainHeldLine(std::size_t limit, bool wasOpen, std::string& line) {
  const std::size_t at = at_;
  if (limit == 0 || at < plainFrom_ || at >= plainTo_ || (wasOpen && text_[at] == ' ')) return false;
  const char* run = text_ + at;
  const void* cr = std::memchr(run, kCarriageReturn, std::min(plainTo_ - at, limit));
  if (cr == nullptr) return false;
  const auto end = static_cast<std::size_t>(static_cast<const char*>(cr) - run);
  open_ = false;
  at_ = at + end + 1;
  line_detail::FillLine(line, run, end);
  return true;
}

// A line that continues a wrapped one drops one blank at its very start. A
// full line whose next character is the end of the text is delivered whole.
inline void LineReader::Next(std::size_t limit, std::string& line) {
  if (!PlainHeldLine(limit, open_, line)) AnyLine(limit, line);
}

}  // namespace msgbase
