// A Fido message file: a 190-byte stored-message header at named offsets,
// then the body, lines ended by CR and the body ended by a NUL. The header's
// date text comes in three forms that other writers use, and three control
// lines carry what the header has no room for: zones (INTL) and points
// (TOPT, FMPT).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "support/address.h"
#include "support/dates.h"

namespace msgbase::fido {

inline constexpr std::size_t kHeaderSize = 190;
inline constexpr std::size_t kFromName = 0;      // 36: up to 35 characters and a NUL
inline constexpr std::size_t kToName = 36;       // 36
inline constexpr std::size_t kSubject = 72;      // 72: up to 71 characters and a NUL
inline constexpr std::size_t kDateText = 144;    // 20: "05 Mar 95  14:30:00" and a NUL
inline constexpr std::size_t kTimeInDate = 155;  // where the time of our own date text starts
inline constexpr std::size_t kTimesRead = 164;
inline constexpr std::size_t kDestNode = 166;
inline constexpr std::size_t kOrigNode = 168;
inline constexpr std::size_t kCost = 170;
inline constexpr std::size_t kOrigNet = 172;
inline constexpr std::size_t kDestNet = 174;
inline constexpr std::size_t kWrittenTime = 176;  // DOS packed: time word, then date word
inline constexpr std::size_t kStoredTime = 180;
inline constexpr std::size_t kRepliesTo = 184;
inline constexpr std::size_t kAttributes = 186;
inline constexpr std::size_t kFirstReply = 188;

inline constexpr std::size_t kNameLength = 35;
inline constexpr std::size_t kSubjectLength = 71;
inline constexpr std::size_t kDateFieldSize = 20;

// Attribute word bits.
inline constexpr std::uint16_t kPrivate = 0x0001;
inline constexpr std::uint16_t kCrash = 0x0002;
inline constexpr std::uint16_t kReceived = 0x0004;
inline constexpr std::uint16_t kSent = 0x0008;
inline constexpr std::uint16_t kFileAttached = 0x0010;
inline constexpr std::uint16_t kKillSent = 0x0080;
inline constexpr std::uint16_t kLocal = 0x0100;
inline constexpr std::uint16_t kFileRequest = 0x0800;
inline constexpr std::uint16_t kReceiptRequest = 0x1000;
inline constexpr std::uint16_t kReturnReceipt = 0x2000;
inline constexpr std::uint16_t kConfirmRequest = 0x4000;

// Message numbers: the 16-bit range of reply links and last-read words.
inline constexpr std::int32_t kHighestNumber = 65535;
// Echomail tossers keep 1.MSG of an echo area as their high-water mark.
inline constexpr std::int32_t kFirstEchoNumber = 2;

// The kinds of SetMailKind.
inline constexpr std::uint8_t kLocalMail = 0;
inline constexpr std::uint8_t kEchoMail = 1;
inline constexpr std::uint8_t kNetMail = 2;

// The number a directory entry stands for: all digits before its first
// ".", 1 to 65,535; 0 for any other name (README.MSG, 0.MSG, 65536.MSG).
std::int32_t NumberOfName(std::string_view name);

// 1 to 12 for "JAN" to "DEC" in any case; 0 otherwise.
std::uint16_t MonthNumber(std::string_view text);

// The first 11 characters of our date text for "MM-DD-YY": "05 Mar 95  ".
inline constexpr std::size_t kDateWords = 11;
static_assert(kTimeInDate == kDateText + kDateWords, "our time text follows the date words");
std::string DateFieldText(std::string_view dateText);
// The whole date field (kDateFieldSize bytes, NUL last) of a message made
// at `t`, with the "MM-DD-YY" and "HH:MM" texts it stands for: what
// DateFieldText and the time text of the same moment give, the seconds
// left at 00.
void NewDateField(const support::CalendarTime& t, char* field, std::string& dateText, std::string& timeText);

// The header's date text in any of its three forms, as "MM-DD-YY" and
// "HH:MM"; false (the texts untouched) when it is none of them.
//   05 Mar 95  14:30:00    Sun  5 Mar 95 14:30    05-03-1995 14:30
bool ParseDateField(std::string_view field, std::string& dateText, std::string& timeText);

// What the control lines of a message told of its zones, for SettleZones.
struct ZoneClues {
  bool intl = false;   // an INTL line gave both zones
  bool msgid = false;  // a MSGID line gave a whole address with its zone
  support::NodeAddress msgidAddress{};
};

// What a control line (without CR, with or without its LF and ^A) tells:
// INTL gives both zones, TOPT the destination point, FMPT the origin point,
// and the first MSGID the address the message was made at.
void ParseControlLine(std::string_view line, support::NodeAddress& to, support::NodeAddress& from, ZoneClues& clues);
void ParseIntlLine(std::string_view line, support::NodeAddress& to, support::NodeAddress& from, ZoneClues& clues);
void ParsePointLine(std::string_view line, support::NodeAddress& to, support::NodeAddress& from);
void ParseMsgIdLine(std::string_view line, ZoneClues& clues);

// The zones once the body was read; no zone is made up. INTL gives both.
// Else the origin's comes from the MSGID address when that is the origin's
// (the same net and node), and the destination's is the origin's: a message
// without INTL stays in its zone. A header net and node of 0 (echomail) is
// no address and gets zone 0. `defaultZone` stands in where nothing tells
// (0: unknown).
void SettleZones(support::NodeAddress& to, support::NodeAddress& from, const ZoneClues& clues,
                 std::uint16_t defaultZone);

}  // namespace msgbase::fido
