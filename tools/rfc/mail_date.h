// The date a message was written, between the FidoNet texts (MM-DD-YY,
// HH:MM[:SS], the TZUTC offset) and the RFC 5322 Date form.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rfc {

struct WrittenAt {
  int year = 1970, month = 1, day = 1, hour = 0, minute = 0, second = 0;
  // Minutes east of UTC; nothing when the message names no zone.
  std::optional<int> offset;
};

// From the stored texts (years 70 to 99 are 19xx) and the data of a TZUTC
// line ("0200", "-0500"; empty: none). Nothing for texts that are no date.
std::optional<WrittenAt> WrittenAtOfTexts(std::string_view date, std::string_view time, std::string_view tzutc);

// "Sun, 03 Jan 2027 12:57:00 +0200"; "-0000" for no zone.
std::string DateHeader(const WrittenAt& at);
// The RFC 5322 date (obsolete zone names and comments taken too).
std::optional<WrittenAt> ParseDateHeader(std::string_view text);

// Seconds since 1970 in UTC (a message without a zone is taken as UTC).
std::int64_t UnixSeconds(const WrittenAt& at);
// The UTC moment as an mbox From line writes it: "Sun Jan  3 10:57:00 2027".
std::string AsctimeText(std::int64_t unixSeconds);

// The FidoNet texts again: "MM-DD-YY", "HH:MM", and a TZUTC line's data
// (empty for no zone).
std::string DateText(const WrittenAt& at);
std::string TimeText(const WrittenAt& at);
std::string TzutcText(const WrittenAt& at);

// "YYYY-MM-DD" as --since takes it: its first moment in UTC.
std::optional<std::int64_t> ParseDayStart(std::string_view text);

}  // namespace rfc
