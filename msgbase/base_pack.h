// Giving back the space of removed messages, and numbering what is left
// from 1 again. The new files are written beside the old ones and put in
// place through a journal (base_pack_files.h): a pack cut short anywhere
// leaves the old base, or a journal that the next OpenBase carries out, so
// that the base opens as the old one or the new one, never a mix.
//
// The caller holds the base's lock (both kinds for Hudson) through an open
// base object, and keeps holding it until PackBase has answered. A base
// whose files another process holds open is refused: that process would go
// on writing into the old files once they have been replaced.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace msgbase {

struct PackOptions {
  bool renumber = false;  // the messages left numbered from 1 (from 2 in a Fido echo area) in order
  // A Fido folder is an echo area (its 1.MSG stays) also when no message in
  // it carries SEEN-BY or PATH lines.
  bool echoArea = false;
};

struct PackResult {
  std::int32_t kept = 0;                         // live messages in the new base
  std::int32_t dropped = 0;                      // removed messages whose records went
  std::int64_t bytesBefore = 0, bytesAfter = 0;  // of the files the pack rewrote
  std::map<std::int32_t, std::int32_t> numbers;  // renumbered: old number -> new of every message kept
  bool nothingToDo = false;                      // no file needed writing
  std::string problem;                           // why the pack was refused or failed, in words
};

// Statuses beyond the DOS numbers: another process has a file of the base
// open (`problem` names it), and a pack cut short whose journal could not
// be carried out.
inline constexpr std::uint16_t kPackBaseInUse = 32;  // DOS "sharing violation"

// `kind` J, S, H or F and `basePath` as NewMessageBase and SetBasePath take them.
std::uint16_t PackBase(char kind, const std::string& basePath, const PackOptions& options, PackResult& result);

// The day each live message arrived (a Julian day number), by number, as
// the format stores it; a message whose format or header keeps no arrival
// is not listed (Hudson keeps none).
std::uint16_t ArrivalDays(char kind, const std::string& basePath, std::map<std::int32_t, std::int32_t>& days);

// The number a pointer or last-read record of `old` gets after a renumber
// by `numbers` (old -> new of every message kept): the new number of the
// highest kept message at or below `old`, or `floor` when none is.
std::int32_t RenumberedPointer(const std::map<std::int32_t, std::int32_t>& numbers, std::int32_t old,
                               std::int32_t floor = 0);

}  // namespace msgbase
