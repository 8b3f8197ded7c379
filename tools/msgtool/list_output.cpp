#include "tools/msgtool/list_output.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <vector>

#include "platform/terminal/console.h"
#include "tools/msgtool/charset.h"

namespace msgtool {

namespace {

constexpr int kDefaultColumns = 80;
constexpr int kDateWidth = 8, kTimeWidth = 5, kFlagsWidth = 5;
constexpr int kMaxNameWidth = 20, kMinSubjectWidth = 10;

// Columns a text takes: one per character (a UTF-8 sequence is one).
int Width(const std::string& text, bool utf8) {
  int width = 0;
  for (char ch : text) {
    if (!utf8 || (static_cast<unsigned char>(ch) & 0xC0) != 0x80) ++width;
  }
  return width;
}

// A cell of `width` columns: control characters, which would move the
// cursor or start a terminal command, shown as '?'; a longer text cut,
// its last column a mark that it was.
std::string Cell(std::string text, int width, bool utf8, bool pad) {
  for (char& ch : text) {
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F) ch = '?';
  }
  if (Width(text, utf8) > width) {
    std::size_t at = 0;
    for (int kept = 0; at < text.size(); ++at) {
      if (utf8 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) continue;
      if (kept == width - 1) break;
      ++kept;
    }
    text.resize(at);
    text += utf8 ? "\u2026" : "~";
  }
  if (pad) text.append(static_cast<std::size_t>(std::max(0, width - Width(text, utf8))), ' ');
  return text;
}

}  // namespace

ListPrinter::ListPrinter(std::ostream& out, bool json, TextForm form, int columns, std::int32_t highest)
    : out_(out), json_(json), form_(form), table_(columns > 0 && !json) {
  if (!table_) return;
  numberWidth_ = std::max<int>(3, static_cast<int>(std::to_string(std::max(highest, 0)).size()));
  const int fixed = numberWidth_ + 1 + kDateWidth + 1 + kTimeWidth + 1 + kFlagsWidth + 1;
  const int left = std::max(0, columns - fixed);
  // Names share what the subject does not need, up to a name's usual length.
  nameWidth_ = std::clamp((left - kMinSubjectWidth - 2) / 2, 8, kMaxNameWidth);
  subjectWidth_ = std::max(kMinSubjectWidth, left - 2 * (nameWidth_ + 1));
}

void ListPrinter::PrintRow(const std::string& number, const std::string& date, const std::string& time,
                           const std::string& from, const std::string& to, const std::string& subject,
                           const std::string& flags) {
  const bool utf8 = form_ == TextForm::kUtf8;
  std::string row(static_cast<std::size_t>(std::max(0, numberWidth_ - Width(number, utf8))), ' ');
  row += number + ' ';
  row += Cell(date, kDateWidth, utf8, true) + ' ' + Cell(time, kTimeWidth, utf8, true) + ' ';
  row += Cell(from, nameWidth_, utf8, true) + ' ' + Cell(to, nameWidth_, utf8, true) + ' ';
  row += Cell(subject, subjectWidth_, utf8, true) + ' ';
  row += flags;
  out_ << row << '\n';
}

void ListPrinter::Print(const MessageView& view) {
  if (json_) {
    out_ << JsonDump(HeaderJson(view, form_)) << '\n';
    return;
  }
  if (!table_) {
    out_ << ListLine(view, form_) << '\n';
    return;
  }
  if (!headerDone_) {
    PrintRow("No.", "Date", "Time", "From", "To", "Subject", "Flags");
    headerDone_ = true;
  }
  // The flags column holds what the format can set, and is last: never cut.
  const std::string line = ListLine(view, form_);
  const std::string flags = line.substr(line.rfind('\t') + 1);
  PrintRow(std::to_string(view.number), ShowText(view.date, view, form_), ShowText(view.time, view, form_),
           ShowText(view.from, view, form_), ShowText(view.to, view, form_), ShowText(view.subject, view, form_),
           flags);
}

int TableColumns() {
  if (!platform::StandardOutputIsTerminal()) return 0;
  const int columns = platform::StandardOutputColumns();
  return columns > 0 ? columns : kDefaultColumns;
}

bool WriteBody(msgbase::MessageBase& base, const MessageView& view, TextForm form, bool plain, std::ostream& out) {
  base.BeginText();
  std::string piece;
  bool lineStart = true, control = false;
  while (!base.TextEnded()) {
    base.NextLine(kPieceWidth, piece);
    if (base.LastStatus() != 0) return false;
    if (lineStart) control = IsControlLine(piece);
    if (!(plain && control)) {
      // Only the ^A that starts a line is shown as '@'.
      if (lineStart) {
        out << ShowText(piece, view, form);
      } else {
        out << (form == TextForm::kUtf8 ? ToUtf8(piece, view.charset) : piece);
      }
    }
    lineStart = !base.LineWasWrapped();
    if (lineStart && !(plain && control)) out << '\n';
    if (OutputBroken()) return false;
  }
  if (!lineStart && !(plain && control)) out << '\n';
  // A text that could not be read at all ends at once, its status left.
  return base.LastStatus() == 0 && static_cast<bool>(out);
}

bool WriteMessageJson(msgbase::MessageBase& base, MessageView view, TextForm form, bool plain, std::ostream& out) {
  std::string line;
  bool open = false;
  std::vector<std::string> control;
  base.BeginText();
  while (NextWholeLine(base, line, open)) {
    if (IsControlLine(line)) control.push_back(line);
  }
  if (base.LastStatus() != 0) return false;
  view.charset = CharsetOfControlLines(control);
  TakePointsFromControlLines(view, control);
  nlohmann::ordered_json head = MessageJson(view, form, plain);
  head.erase("lines");
  head.erase("ends_with_line_end");
  head["control_lines"] = nlohmann::ordered_json::array();
  for (const std::string& each : control) head["control_lines"].push_back(JsonText(each.substr(1), view, form));
  control.clear();
  std::string text = JsonDump(head);
  text.pop_back();  // the closing brace: the lines follow
  out << text << ",\"lines\":[";
  bool first = true;
  base.BeginText();
  while (NextWholeLine(base, line, open)) {
    if (plain && IsControlLine(line)) continue;
    out << (first ? "" : ",") << JsonDump(JsonText(line, view, form));
    first = false;
    if (OutputBroken()) return false;
  }
  if (base.LastStatus() != 0) return false;
  out << "],\"ends_with_line_end\":" << (open ? "false" : "true") << "}\n";
  return static_cast<bool>(out);
}

namespace {
bool outputFailed = false;
std::string outputReason;
}  // namespace

bool OutputBroken() {
  if (std::cout) return false;
  if (!outputFailed) outputReason = errno != 0 ? std::strerror(errno) : "write error";
  outputFailed = true;
  return true;
}

bool FlushOutput() {
  // Written again from what the stream still holds, so the reason is this
  // write's and not some later call's.
  const bool failedBefore = !std::cout;
  std::cout.clear();
  errno = 0;
  std::cout.flush();
  if (std::cout && !failedBefore) return true;
  if (!outputFailed) outputReason = errno != 0 ? std::strerror(errno) : "write error";
  outputFailed = true;
  return false;
}

bool OutputFailed() { return outputFailed; }

std::string OutputProblem() { return "standard output: " + (outputReason.empty() ? "write error" : outputReason); }

}  // namespace msgtool
