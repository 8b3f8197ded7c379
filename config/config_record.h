// TALLIMO.CFG: one 568-byte record, little-endian, counted texts.
//
// The record is kept as its bytes: bytes behind a text's length are part of
// the file and survive a shorter assignment, as they always did.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "common/day_number.h"
#include "platform/dos_file.h"

namespace config {

inline constexpr std::size_t kConfigRecordSize = 568;
inline constexpr std::string_view kConfigFileName = "TALLIMO.CFG";

// Offsets and capacities of the fields.
namespace cfg {
inline constexpr std::size_t kVersionText = 0, kVersionLabel = 26, kVersionDay = 52;
inline constexpr std::size_t kSysopName = 56, kBoardName = 82, kNetAddress = 108, kCityState = 134;
inline constexpr std::size_t kReportStartDay = 160;
inline constexpr std::size_t kHudsonPath = 164, kDataPath = 244, kAreasPath = 324;
inline constexpr std::size_t kAreaReportDir = 404, kSummaryDir = 484, kIdentityCrc = 564;
inline constexpr std::size_t kShortCapacity = 25;  // identity and version texts
inline constexpr std::size_t kPathCapacity = 79;   // directory texts
}  // namespace cfg

// The editor's own version block.
inline constexpr std::string_view kEditorVersionText = "1.15";
inline constexpr std::string_view kEditorVersionLabel = " Version ";
inline constexpr common::DayNumber kEditorVersionDay = 728578;  // 26 July 1994

struct ConfigRecord {
  std::array<std::uint8_t, kConfigRecordSize> bytes{};  // all zero, as a fresh record in memory

  // Counted text at `offset` with `capacity` characters.
  std::string Text(std::size_t offset, std::size_t capacity) const;
  // Stores at most `capacity` characters (the rest is cut, as a Pascal string assignment does).
  void SetText(std::size_t offset, std::size_t capacity, std::string_view text);
  std::int32_t Int32(std::size_t offset) const;
  void SetInt32(std::size_t offset, std::int32_t value);

  std::string SysopName() const { return Text(cfg::kSysopName, cfg::kShortCapacity); }
  std::string BoardName() const { return Text(cfg::kBoardName, cfg::kShortCapacity); }
  std::string NetAddress() const { return Text(cfg::kNetAddress, cfg::kShortCapacity); }
  std::string CityState() const { return Text(cfg::kCityState, cfg::kShortCapacity); }
  std::string HudsonPath() const { return Text(cfg::kHudsonPath, cfg::kPathCapacity); }
  std::string DataPath() const { return Text(cfg::kDataPath, cfg::kPathCapacity); }
  std::string AreasPath() const { return Text(cfg::kAreasPath, cfg::kPathCapacity); }
  std::string AreaReportDir() const { return Text(cfg::kAreaReportDir, cfg::kPathCapacity); }
  std::string SummaryDir() const { return Text(cfg::kSummaryDir, cfg::kPathCapacity); }
  common::DayNumber ReportStartDay() const { return Int32(cfg::kReportStartDay); }
  std::uint32_t IdentityCrc() const { return static_cast<std::uint32_t>(Int32(cfg::kIdentityCrc)); }
};

// Fills offsets 56 to the end with the defaults; the version block is untouched.
void LoadDefaults(ConfigRecord& record, common::DayNumber today);
// Writes the editor's version block.
void StampVersion(ConfigRecord& record);
// CRC-16/XMODEM.
std::uint16_t ComputeIdentityCrc(std::string_view text);
// Sysop, board, city, address, joined in that order.
std::string IdentityText(const ConfigRecord& record);
// Computes the checksum of the identity texts and stores it (high half zero).
void UpdateIdentityCrc(ConfigRecord& record);

// Whether the get-attribute service knows the name (a file or a directory).
bool FileExists(std::string_view name);

enum class ConfigRead { kOk, kOpenFailed, kShort };
// Opens the existing file read-write, reads the first record, closes.
// `error` holds the DOS error of a failed open or read.
ConfigRead ReadConfigFile(std::string_view name, ConfigRecord& record, platform::DosError& error);
// Creates or truncates the file and writes the record; any failure is a run-time error.
void WriteConfigFile(std::string_view name, const ConfigRecord& record);

}  // namespace config
