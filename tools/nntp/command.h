// The client's side of the protocol as bytes: command lines taken out of
// what arrives, split into a verb and its arguments, and checked against
// the limits a line has. Nothing here knows a group or a message.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace nntp {

// A command line is at most 512 octets with its CR LF.
inline constexpr std::size_t kMaxCommandLine = 512;
inline constexpr std::size_t kMaxArguments = 16;

struct Command {
  std::string verb;  // upper case
  std::vector<std::string> args;
};

enum class LineFault {
  kNone,
  kEmpty,             // nothing but blanks
  kTooLong,           // past kMaxCommandLine
  kBadByte,           // NUL, or a control character other than TAB
  kTooManyArguments,  // past kMaxArguments
};

// Splits a line (without its line end) at runs of blanks and TABs.
LineFault ParseCommand(std::string_view line, Command& command);

// Bytes as they arrive, cut into lines at LF (a CR before it dropped). A
// line longer than the limit is told once it passes it, before its end
// has come: what a client sends never grows the buffer past the limit.
class LineBuffer {
 public:
  explicit LineBuffer(std::size_t limit) : limit_(limit) {}
  void Add(std::string_view bytes) { pending_.append(bytes); }
  enum class Next { kLine, kNeedMore, kTooLong };
  Next Take(std::string& line);
  void SetLimit(std::size_t limit) { limit_ = limit; }
  // Whether a whole line waits to be taken.
  bool HasLine() const { return pending_.find('\n', start_) != std::string::npos; }
  // Bytes that came after the last line taken.
  std::size_t Pending() const { return pending_.size() - start_; }

 private:
  std::string pending_;
  std::size_t start_ = 0;
  std::size_t limit_;
};

// RFC 3977 wildmat: patterns separated by commas, '!' negating one; the
// last that matches decides. '*', '?' and [...] as in the RFC; '\' is plain.
bool WildmatMatches(std::string_view wildmat, std::string_view text);

// Whether an argument may name a group: printable ASCII without the
// characters a path or a pattern is built of.
bool IsGroupName(std::string_view name);

// "<...>" with printable ASCII between, at most 250 octets.
bool IsMessageId(std::string_view text);

// A decimal article number of up to 16 digits (numbers are 1 to 2^31-1 here).
bool ParseArticleNumber(std::string_view text, long long& number);

// "N", "N-" or "N-M"; `high` is unbounded (-1) for "N-".
bool ParseRange(std::string_view text, long long& low, long long& high);

}  // namespace nntp
