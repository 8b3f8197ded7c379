// The SEEN-BY lines at the end of a body being built. JAM keeps them in
// subfields, not in the text: a line that begins with "SEEN-BY:" at the
// start of a line is held back from the body until a line that is not one
// follows (then the held bytes go to the body as they came), or the body
// ends (then they are the message's seen-by lines). A SEEN-BY line in the
// middle of a text, as in a quote, stays text.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace msgbase::jam {

class TrailingSeenBy {
 public:
  void Start();
  // Feeds `text`; `put(std::string_view)` takes the bytes that belong to
  // the body, in order.
  template <typename Put>
  void Feed(std::string_view text, Put put);
  // The body has ended: held bytes that are no complete seen-by lines go to
  // the body. May be called again; nothing more is put then.
  template <typename Put>
  void Finish(Put put);
  // After Finish: the data of each seen-by line held, in order.
  std::vector<std::string> Lines() const;
  // Bytes fed and not yet given to the body.
  std::size_t HeldBytes() const { return held_.size(); }

 private:
  template <typename Put>
  void Hold(char c, Put put);
  template <typename Put>
  void Flush(Put put);
  static bool Begins(std::string_view line);
  static bool IsSeenBy(std::string_view line);

  bool atLineStart_ = true;
  bool holding_ = false;
  std::string held_;                // every byte held, as it came
  std::string current_;             // the line being looked at, without line feeds
  std::vector<std::string> lines_;  // the seen-by lines complete so far
};

template <typename Put>
void TrailingSeenBy::Feed(std::string_view text, Put put) {
  std::size_t i = 0;
  while (i < text.size()) {
    if (holding_) {
      Hold(text[i++], put);
      continue;
    }
    if (atLineStart_) {
      if (text[i] == '\n') {
        put(text.substr(i++, 1));
        continue;
      }
      if (text[i] == 'S') {
        holding_ = true;
        continue;
      }
      atLineStart_ = false;
    }
    const std::size_t cr = text.find('\r', i);
    const std::size_t end = cr == std::string_view::npos ? text.size() : cr + 1;
    put(text.substr(i, end - i));
    atLineStart_ = cr != std::string_view::npos;
    i = end;
  }
}

template <typename Put>
void TrailingSeenBy::Hold(char c, Put put) {
  held_ += c;
  if (c == '\n') return;
  if (c == '\r') {
    if (IsSeenBy(current_)) {
      lines_.push_back(current_);
      current_.clear();
      return;
    }
    Flush(put);
    atLineStart_ = true;
    return;
  }
  current_ += c;
  if (!Begins(current_)) {
    Flush(put);
    atLineStart_ = false;
  }
}

template <typename Put>
void TrailingSeenBy::Flush(Put put) {
  put(std::string_view(held_));
  held_.clear();
  current_.clear();
  lines_.clear();
  holding_ = false;
}

template <typename Put>
void TrailingSeenBy::Finish(Put put) {
  if (holding_ && !current_.empty() && !IsSeenBy(current_)) {
    Flush(put);
    atLineStart_ = false;
  }
}

}  // namespace msgbase::jam
