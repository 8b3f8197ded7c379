// How `list` and `search` print their messages: one JSON object per line,
// tab-separated fields for a pipe or file, or on a terminal a table under a
// header line whose columns stay aligned however long a name is.
#pragma once

#include <cstdint>
#include <ostream>

#include "msgbase/message_base.h"
#include "tools/msgtool/message_view.h"

namespace msgtool {

class ListPrinter {
 public:
  // `columns` 0: not a terminal (tab-separated); else the terminal's width.
  ListPrinter(std::ostream& out, bool json, TextForm form, int columns, std::int32_t highest);
  void Print(const MessageView& view);

 private:
  void PrintRow(const std::string& number, const std::string& date, const std::string& time, const std::string& from,
                const std::string& to, const std::string& subject, const std::string& flags);

  std::ostream& out_;
  bool json_;
  TextForm form_;
  bool table_;
  bool headerDone_ = false;
  int numberWidth_ = 0, nameWidth_ = 0, subjectWidth_ = 0;
};

// The width of a terminal table, or 0 where standard output is no terminal.
int TableColumns();

// The body of the current message as `read` prints it, read and written in
// pieces: each line ends with LF, control lines shown with '@' (or left out
// when `plain`). False when the output or the base failed on the way.
bool WriteBody(msgbase::MessageBase& base, const MessageView& view, TextForm form, bool plain, std::ostream& out);

// The message as `read --json` prints it, its text lines written as they
// are read: the header's fields, its set and control lines (read first),
// then the lines. False when the output or the base failed on the way.
bool WriteMessageJson(msgbase::MessageBase& base, MessageView view, TextForm form, bool plain, std::ostream& out);

// Whether a write to standard output has failed; the first time, the
// reason is kept (call it right after the write).
bool OutputBroken();
// Standard output flushed; false when this or an earlier write failed.
bool FlushOutput();
bool OutputFailed();
// "standard output: No space left on device" after a failed flush.
std::string OutputProblem();

}  // namespace msgtool
