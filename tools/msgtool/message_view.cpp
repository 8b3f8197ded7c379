/*
 * Turns the current message of a base into a MessageView and a view into text or JSON. ViewHeader
 * comes first and fills the header fields; ReadBody then adds the lines, the character set and any
 * points the header lacks. The printing functions work on the view alone and do not touch the
 * base, so what they show depends on which of these steps were done. Reading the body or its
 * leading control lines starts the text from the beginning each time.
 */
#include "tools/msgtool/message_view.h"

#include <cstdio>

#include "msgbase/kludge.h"
#include "support/address.h"
#include "tools/msgtool/charset.h"

namespace msgtool {

namespace {

using msgbase::MessageBase;

// No zone is 0: a zone a base does not know is shown as "?", not as if real.
std::string AddressText(const msgbase::NodeAddress& address) {
  if (address.IsEmpty()) return {};
  std::string text = support::FormatAddress(address);
  // rfind at position 0 tests only the start of the text: "0:5020/1" becomes "?:5020/1", while a
  // text without a zone in front is left alone.
  if (address.zone == 0 && text.rfind("0:", 0) == 0) text[0] = '?';
  return text;
}

// The letters come in the order of kFlags, whatever the order of the attributes.
std::string Letters(const MessageView& view) {
  std::string letters;
  for (const Flag& flag : kFlags) {
    for (const std::string& name : view.attributes) {
      if (name == flag.name) letters += flag.letter;
    }
  }
  return letters;
}

// Some formats pad an hour or a month with a blank; shown and copied with
// the two digits the texts stand for.
std::string TwoDigitFields(std::string text) {
  // A blank counts as padding only at the start or after ':' or '-': " 9:05" becomes "09:05" and
  // "12- 3-27" becomes "12-03-27".
  for (std::size_t i = 0; i < text.size(); ++i) {
    const bool fieldStart = i == 0 || text[i - 1] == ':' || text[i - 1] == '-';
    if (fieldStart && text[i] == ' ') text[i] = '0';
  }
  return text;
}

}  // namespace

// The name must match exactly, case included. The pointer is into the static table and stays
// valid.
const Flag* FindFlag(std::string_view name) {
  for (const Flag& flag : kFlags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

std::string JsonText(std::string_view text, const MessageView& view, TextForm form) {
  // The raw and the byte form give the same JSON, each byte turned into a code point.
  return form == TextForm::kUtf8 ? ToUtf8(text, view.charset) : BytesAsUtf8(text);
}

// An empty line still returns true; false means that the text had ended before the call, and then
// `line` and `open` are left untouched. `open` stays true when the text ends right after a wrapped
// piece.
bool NextWholeLine(MessageBase& base, std::string& line, bool& open) {
  if (base.TextEnded()) return false;
  base.NextLine(kPieceWidth, line);
  open = base.LineWasWrapped();
  while (open && !base.TextEnded()) {
    line += base.NextLine(kPieceWidth);
    open = base.LineWasWrapped();
  }
  return true;
}

std::string JsonDump(const nlohmann::ordered_json& json) {
  // An indent of -1 keeps the output on one line and `false` leaves characters beyond ASCII
  // unescaped. Without the replace handler, dump throws on bytes that are not UTF-8.
  return json.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool IsControlLine(std::string_view line) { return !line.empty() && line[0] == msgbase::kKludgeMark; }

bool StoresEchoPending(char kind) { return kind == 'H' || kind == 'S'; }

// Reads header fields only: `lines` stays empty and `bodyRead` false until ReadBody is called.
MessageView ViewHeader(MessageBase& base, char kind) {
  MessageView view;
  view.number = base.GetNumber();
  view.date = TwoDigitFields(base.GetDateText());
  view.time = TwoDigitFields(base.GetTimeText());
  view.from = base.GetFromName();
  view.to = base.GetToName();
  view.subject = base.GetSubject();
  base.GetFromAddress(view.fromAddress);
  base.GetToAddress(view.toAddress);
  for (const Flag& flag : kFlags) {
    if (flag.name == "echo-pending" && !StoresEchoPending(kind)) continue;
    if ((base.*flag.has)()) view.attributes.emplace_back(flag.name);
  }
  view.repliesTo = base.GetRepliesTo();
  view.firstReply = base.GetFirstReply();
  view.nextReply = base.GetNextReply();
  view.charge = base.GetCharge();
  view.board = base.GetBoardNumber();
  view.textLength = base.GetTextLength();
  // Stands until ReadBody finds the set in the control lines; header texts converted before that
  // are read as the default set.
  view.charset = std::string(kDefaultCharset);
  return view;
}

void TakePointsFromControlLines(MessageView& view, const std::vector<std::string>& control) {
  for (const std::string& line : control) {
    // Only FMPT and TOPT lines matter: the others are not parsed.
    const std::string_view bare = std::string_view(line).substr(IsControlLine(line) ? 1 : 0, 4);
    if (bare != "FMPT" && bare != "TOPT") continue;
    const msgbase::Kludge kludge = msgbase::ParseKludge(line);
    msgbase::NodeAddress* address = kludge.word == msgbase::KludgeWord::kFmpt   ? &view.fromAddress
                                    : kludge.word == msgbase::KludgeWord::kTopt ? &view.toAddress
                                                                                : nullptr;
    // A point already set is kept, be it from the header or from an earlier line.
    if (address == nullptr || address->point != 0) continue;
    std::uint32_t point = 0;
    std::size_t digits = 0;
    for (char ch : kludge.data) {
      // Stopping once the value is past 65535 keeps the multiplication within 32 bits, however
      // many digits follow.
      if (ch < '0' || ch > '9' || point > 65535) break;
      point = point * 10 + static_cast<std::uint32_t>(ch - '0');
      ++digits;
    }
    // The data must be digits throughout: "12a" stops after two of three characters and is
    // refused. "70000" is read to its end but is too large for a point.
    if (digits == kludge.data.size() && digits > 0 && point <= 65535)
      address->point = static_cast<std::uint16_t>(point);
  }
}

// Returns nothing about failure: a caller that must know whether the body could be read asks the
// base's LastStatus afterwards.
void ReadBody(MessageBase& base, MessageView& view) {
  base.BeginText();
  // Each line is read into its place: strings already in view.lines are
  // room that a reader of many messages keeps.
  std::size_t count = 0;
  bool open = false;
  while (count < kMaxBodyLines) {
    // Grows only when the strings kept from an earlier message are used up. At the end of the text
    // one string too many is in place, and the resize below removes it together with leftovers of
    // a longer message.
    if (count == view.lines.size()) view.lines.emplace_back();
    if (!NextWholeLine(base, view.lines[count], open)) break;
    // Set only after a line was read, so it ends up telling about the last line.
    view.endsOpen = open;
    ++count;
  }
  view.lines.resize(count);
  view.bodyRead = true;
  std::vector<std::string> control;
  for (const std::string& each : view.lines) {
    if (IsControlLine(each)) control.push_back(each);
  }
  // Control lines from anywhere in the body count here, not just the leading ones.
  view.charset = CharsetOfControlLines(control);
  TakePointsFromControlLines(view, control);
}

std::vector<std::string> LeadingControlLines(MessageBase& base) {
  base.BeginText();
  std::vector<std::string> control;
  std::string piece;
  std::size_t read = 0;
  bool inControl = false;
  while (read < kLeadingControlBytes && !base.TextEnded()) {
    base.NextLine(kPieceWidth, piece);
    // The extra one stands for the line end and makes the count grow even on an empty piece. The
    // limit is tested before each read, so the last piece may go past it, and a line still open
    // there is returned cut short.
    read += piece.size() + 1;
    if (!inControl) {
      // The piece that shows the control lines are over has been read by now; whoever wants the
      // body next must call BeginText again.
      if (!IsControlLine(piece)) break;
      control.push_back(piece);
    } else {
      control.back() += piece;
    }
    // While a control line is wrapped, the next piece is joined to it without a test for the mark.
    inControl = base.LineWasWrapped();
  }
  return control;
}

std::string IsoDateTime(std::string_view date, std::string_view time) {
  // Two digits at `at` as a number, or -1 when the text is too short or has something else there,
  // which the range checks below then refuse.
  auto number = [](std::string_view text, std::size_t at) {
    return at + 2 <= text.size() && text[at] >= '0' && text[at] <= '9' && text[at + 1] >= '0' && text[at + 1] <= '9'
               ? (text[at] - '0') * 10 + (text[at + 1] - '0')
               : -1;
  };
  const int month = number(date, 0), day = number(date, 3), year = number(date, 6);
  const int hour = number(time, 0), minute = number(time, 3);
  // A time without seconds counts as second 0; with eight characters the seconds must be digits.
  const int second = time.size() >= 8 ? number(time, 6) : 0;
  // The lengths are tested ahead of the separators, so that no index goes past the end of a short
  // text.
  if (date.size() != 8 || date[2] != '-' || date[5] != '-' || (time.size() != 5 && time.size() != 8) ||
      time[2] != ':' || (time.size() == 8 && time[5] != ':')) {
    return {};
  }
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0 || hour < 0 || hour > 23 || minute < 0 ||
      minute > 59 || second < 0 || second > 59) {
    return {};
  }
  char text[32];
  // Two-digit years turn at 70: 70 gives 1970, 69 gives 2069.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d", year >= 70 ? 1900 + year : 2000 + year, month, day,
                hour, minute, second);
  return text;
}

std::string ShowText(std::string_view text, const MessageView& view, TextForm form) {
  if (form == TextForm::kRaw) return std::string(text);
  std::string shown(text);
  // Replaced before the conversion, and only in first place; a ^A further inside the text is left.
  if (!shown.empty() && shown[0] == msgbase::kKludgeMark) shown[0] = '@';
  return form == TextForm::kUtf8 ? ToUtf8(shown, view.charset) : shown;
}

// ordered_json keeps the order in which keys are added, so the order of these lines is the order
// in the output.
nlohmann::ordered_json HeaderJson(const MessageView& view, TextForm form) {
  nlohmann::ordered_json json;
  json["number"] = view.number;
  const std::string iso = IsoDateTime(view.date, view.time);
  // A default-made json value is null, which is what a date that cannot be read becomes; the
  // stored texts follow in any case.
  json["date"] = iso.empty() ? nlohmann::ordered_json() : nlohmann::ordered_json(iso);
  json["date_text"] = JsonText(view.date, view, form);
  json["time_text"] = JsonText(view.time, view, form);
  json["from"] = JsonText(view.from, view, form);
  json["to"] = JsonText(view.to, view, form);
  json["subject"] = JsonText(view.subject, view, form);
  json["from_address"] = AddressText(view.fromAddress);
  json["to_address"] = AddressText(view.toAddress);
  json["attributes"] = view.attributes;
  json["replies_to"] = view.repliesTo;
  json["first_reply"] = view.firstReply;
  json["next_reply"] = view.nextReply;
  json["charge"] = view.charge;
  json["board"] = view.board;
  json["text_length"] = view.textLength;
  return json;
}

// Wants ReadBody done first; on a bare header view both lists come out empty and
// "ends_with_line_end" true.
nlohmann::ordered_json MessageJson(const MessageView& view, TextForm form, bool plain) {
  nlohmann::ordered_json json = HeaderJson(view, form);
  json["charset"] = view.charset;
  nlohmann::ordered_json control = nlohmann::ordered_json::array();
  nlohmann::ordered_json lines = nlohmann::ordered_json::array();
  for (const std::string& line : view.lines) {
    const bool isControl = IsControlLine(line);
    // Listed here without the mark. Unless `plain` is set the same line also goes into "lines",
    // with its ^A, so that the body stays complete and in order.
    if (isControl) control.push_back(JsonText(line.substr(1), view, form));
    if (!plain || !isControl) lines.push_back(JsonText(line, view, form));
  }
  json["control_lines"] = control;
  json["lines"] = lines;
  json["ends_with_line_end"] = !view.endsOpen;
  return json;
}

// Seven fields parted by tabs: the number, the five texts and the flag letters, the last empty
// when no flag is set. The caller adds the line end.
std::string ListLine(const MessageView& view, TextForm form) {
  std::string line = std::to_string(view.number);
  for (const std::string* text : {&view.date, &view.time, &view.from, &view.to, &view.subject}) {
    line += '\t';
    line += ShowText(*text, view, form);
  }
  line += '\t';
  line += Letters(view);
  return line;
}

std::string ReadText(const MessageView& view, TextForm form, bool plain) {
  auto named = [&](std::string_view name, const msgbase::NodeAddress& address) {
    std::string text = ShowText(name, view, form);
    // An empty address is left out together with its brackets.
    if (!address.IsEmpty()) text += " (" + AddressText(address) + ")";
    return text;
  };
  std::string out;
  out += "Number:  " + std::to_string(view.number) + "\n";
  out += "From:    " + named(view.from, view.fromAddress) + "\n";
  out += "To:      " + named(view.to, view.toAddress) + "\n";
  out += "Subject: " + ShowText(view.subject, view, form) + "\n";
  out += "Date:    " + ShowText(view.date, view, form) + " " + ShowText(view.time, view, form) + "\n";
  out += "Flags:   " + Letters(view) + "\n";
  // The line appears as soon as one of the three links is set; the others then show as 0.
  if (view.repliesTo != 0 || view.firstReply != 0 || view.nextReply != 0) {
    out += "Replies: to " + std::to_string(view.repliesTo) + ", first " + std::to_string(view.firstReply) + ", next " +
           std::to_string(view.nextReply) + "\n";
  }
  out += "\n";
  for (const std::string& line : view.lines) {
    // `plain` hides just the lines that start with ^A; a SEEN-BY line stored without the mark is
    // still shown.
    if (plain && IsControlLine(line)) continue;
    out += ShowText(line, view, form) + "\n";
  }
  return out;
}

}  // namespace msgtool
