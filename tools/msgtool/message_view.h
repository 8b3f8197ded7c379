// A message as msgtool shows it: its header through the getters and its body
// as whole lines, and the JSON and text forms of both.
#pragma once

#include <array>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/message_base.h"

namespace msgtool {

// Numbers start at 1 in every format: GoToNumber(kFirstNumber) lands on the
// first message, whatever lowest number a base keeps (some writers leave 0).
inline constexpr std::int32_t kFirstNumber = 1;

// One attribute: its name on the command line and in JSON, its letter in
// `list`, and its operations. Deleted has no marking operation of its own.
struct Flag {
  std::string_view name;
  char letter;
  void (msgbase::MessageBase::*mark)(bool);
  bool (msgbase::MessageBase::*has)();
};

inline constexpr std::array<Flag, 13> kFlags{{
    {"local", 'L', &msgbase::MessageBase::MarkLocal, &msgbase::MessageBase::HasLocal},
    {"private", 'P', &msgbase::MessageBase::MarkPrivate, &msgbase::MessageBase::HasPrivate},
    {"crash", 'C', &msgbase::MessageBase::MarkCrash, &msgbase::MessageBase::HasCrash},
    {"received", 'R', &msgbase::MessageBase::MarkReceived, &msgbase::MessageBase::HasReceived},
    {"sent", 'S', &msgbase::MessageBase::MarkSent, &msgbase::MessageBase::HasSent},
    {"kill-sent", 'K', &msgbase::MessageBase::MarkKillSent, &msgbase::MessageBase::HasKillSent},
    {"file-attached", 'A', &msgbase::MessageBase::MarkFileAttached, &msgbase::MessageBase::HasFileAttached},
    {"file-request", 'F', &msgbase::MessageBase::MarkFileRequest, &msgbase::MessageBase::HasFileRequest},
    {"receipt-request", 'Q', &msgbase::MessageBase::MarkReceiptRequest, &msgbase::MessageBase::HasReceiptRequest},
    {"confirm-request", 'N', &msgbase::MessageBase::MarkConfirmRequest, &msgbase::MessageBase::HasConfirmRequest},
    {"return-receipt", 'T', &msgbase::MessageBase::MarkReturnReceipt, &msgbase::MessageBase::HasReturnReceipt},
    {"echo-pending", 'E', &msgbase::MessageBase::MarkEchoPending, &msgbase::MessageBase::HasEchoPending},
    {"deleted", 'D', nullptr, &msgbase::MessageBase::HasDeleted},
}};

// The flag of that name, or nullptr.
const Flag* FindFlag(std::string_view name);

struct MessageView {
  std::int32_t number = 0;
  std::string date, time, from, to, subject;
  msgbase::NodeAddress fromAddress, toAddress;
  std::vector<std::string> attributes;  // names of the flags set, in table order
  std::int32_t repliesTo = 0, firstReply = 0, nextReply = 0;
  std::uint16_t charge = 0, board = 0;
  std::int32_t textLength = 0;
  // Body lines, control lines (^A first) included, without their CR; a
  // line longer than one NextLine piece is joined again.
  std::vector<std::string> lines;
  // The text ended without a CR after its last line.
  bool endsOpen = false;
  bool bodyRead = false;
  std::string charset;  // the set the texts are written in
};

// Only Hudson and Squish store whether a message waits for export; the
// others answer yes for every message, which is no mark of theirs.
bool StoresEchoPending(char kind);

// The header of the current message of a base of format `kind`, ReadHeader
// already done; the flags are those the format stores.
MessageView ViewHeader(msgbase::MessageBase& base, char kind);
// The whole body from its start.
void ReadBody(msgbase::MessageBase& base, MessageView& view);

// Formats without point fields carry points in FMPT and TOPT control lines:
// a point the header lacks is taken from them.
void TakePointsFromControlLines(MessageView& view, const std::vector<std::string>& control);
// Only the control lines that lead the body: enough to know its set. At
// most kLeadingControlBytes of them are read, and of a body that starts
// with text no more than its first piece.
inline constexpr std::size_t kLeadingControlBytes = 64 * 1024;
std::vector<std::string> LeadingControlLines(msgbase::MessageBase& base);

bool IsControlLine(std::string_view line);

// How texts are written out: the bytes as stored (--raw), the bytes as stored
// with ^A shown as '@' (a terminal that is not UTF-8), or converted to UTF-8.
// JSON is UTF-8 always: there --raw maps each byte to the code point of the
// same value.
enum class TextForm { kRaw, kBytes, kUtf8 };

// "2027-01-03T12:57:00" of the stored "01-03-27" and "12:57" (years 70 to
// 99 are 19xx); empty when the texts are no date.
std::string IsoDateTime(std::string_view date, std::string_view time);

// NextLine's widest piece; longer lines come in pieces.
inline constexpr std::int16_t kPieceWidth = 255;
// A guard against a text that never ends: the lines a body read takes.
inline constexpr std::size_t kMaxBodyLines = 1u << 22;

// JSON as msgtool writes it, on one line. Texts are UTF-8 by then; a byte
// that is not would be shown as U+FFFD rather than end the program.
std::string JsonDump(const nlohmann::ordered_json& json);

// A text in JSON: UTF-8 of the message's set, or each byte as a code point.
std::string JsonText(std::string_view text, const MessageView& view, TextForm form);
// One body line, the pieces of a wrapped line joined; false at the end.
bool NextWholeLine(msgbase::MessageBase& base, std::string& line, bool& open);

// Text and JSON as msgtool prints them.
std::string ShowText(std::string_view text, const MessageView& view, TextForm form);
nlohmann::ordered_json HeaderJson(const MessageView& view, TextForm form);
nlohmann::ordered_json MessageJson(const MessageView& view, TextForm form, bool plain);
std::string ListLine(const MessageView& view, TextForm form);
std::string ReadText(const MessageView& view, TextForm form, bool plain);

}  // namespace msgtool
