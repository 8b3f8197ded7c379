/*
 * Keeps the configuration as one block of bytes and reads and writes its fields by offset. A new
 * record gets LoadDefaults for its settings and StampVersion for the version block, which
 * LoadDefaults leaves alone. UpdateIdentityCrc has to follow any change to the four identity
 * texts, since the setters do not touch the checksum. ReadConfigFile and WriteConfigFile move the
 * whole record at once.
 */
#include "config/config_record.h"

#include "support/byte_layout.h"
#include "support/whole_file.h"

namespace config {

std::string ConfigRecord::Text(std::size_t offset, std::size_t capacity) const {
  return support::GetCounted(bytes.data(), offset, capacity);
}

void ConfigRecord::SetText(std::size_t offset, std::size_t capacity, std::string_view text) {
  support::PutCounted(bytes.data(), offset, capacity, text);
}

std::int32_t ConfigRecord::Int32(std::size_t offset) const { return support::GetI32(bytes.data(), offset); }

void ConfigRecord::SetInt32(std::size_t offset, std::int32_t value) { support::PutI32(bytes.data(), offset, value); }

namespace {

void FillText(ConfigRecord& record, std::size_t offset, std::size_t capacity, std::string_view text) {
  // Runs to `capacity` inclusive because the length byte comes before the characters: 25
  // characters take 26 bytes, so the field at 56 ends at 81 and the next begins at 82. The blanks
  // stay behind the shorter text and reach the file.
  for (std::size_t i = 0; i <= capacity; ++i) record.bytes[offset + i] = ' ';
  record.SetText(offset, capacity, text);
}

}  // namespace

void LoadDefaults(ConfigRecord& record, common::DayNumber today) {
  FillText(record, cfg::kSysopName, cfg::kShortCapacity, "");
  FillText(record, cfg::kBoardName, cfg::kShortCapacity, "");
  FillText(record, cfg::kNetAddress, cfg::kShortCapacity, "()");
  FillText(record, cfg::kCityState, cfg::kShortCapacity, "");
  record.SetInt32(cfg::kReportStartDay, today);
  FillText(record, cfg::kHudsonPath, cfg::kPathCapacity, "C:\\RA\\MSGBASE\\");
  FillText(record, cfg::kDataPath, cfg::kPathCapacity, "C:\\FD\\TALMDAT\\");
  FillText(record, cfg::kAreasPath, cfg::kPathCapacity, "C:\\FD\\");
  FillText(record, cfg::kAreaReportDir, cfg::kPathCapacity, "C:\\FD\\STAT\\");
  FillText(record, cfg::kSummaryDir, cfg::kPathCapacity, "C:\\FD\\STAT\\");
  // Zero is a placeholder until UpdateIdentityCrc runs; it is not computed from the texts above.
  record.SetInt32(cfg::kIdentityCrc, 0);
}

void StampVersion(ConfigRecord& record) {
  record.SetText(cfg::kVersionText, cfg::kShortCapacity, kEditorVersionText);
  record.SetText(cfg::kVersionLabel, cfg::kShortCapacity, kEditorVersionLabel);
  record.SetInt32(cfg::kVersionDay, kEditorVersionDay);
}

// The high bit leaves first, starting from 0. For a single byte 1 the value is 0x0100, seven
// shifts make it 0x8000, and the eighth drops that bit and leaves 0x1021. An empty text gives 0.
std::uint16_t ComputeIdentityCrc(std::string_view text) {
  std::uint16_t crc = 0;
  // Unsigned, so that characters above 127 do not bring sign bits into the shift.
  for (unsigned char ch : text) {
    crc = static_cast<std::uint16_t>(crc ^ (ch << 8));
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 0x8000) ? static_cast<std::uint16_t>((crc << 1) ^ 0x1021) : static_cast<std::uint16_t>(crc << 1);
    }
  }
  return crc;
}

// The texts are joined without separators, and a change of their order would change the checksum
// of the same record.
std::string IdentityText(const ConfigRecord& record) {
  // The city comes before the address here, unlike in the record.
  return record.SysopName() + record.BoardName() + record.CityState() + record.NetAddress();
}

void UpdateIdentityCrc(ConfigRecord& record) {
  record.SetInt32(cfg::kIdentityCrc, ComputeIdentityCrc(IdentityText(record)));
}

bool FileExists(std::string_view name) {
  std::uint8_t attributes = 0;
  // Any error of the call gives false, not just a missing name.
  return platform::GetAttributes(name, attributes) == platform::dos_error::kOk;
}

ConfigRead ReadConfigFile(std::string_view name, ConfigRecord& record, platform::DosError& error) {
  platform::Handle handle = platform::kNoHandle;
  error = platform::OpenFile(name, platform::kOpenReadWriteCompat, handle);
  if (error != platform::dos_error::kOk) return ConfigRead::kOpenFailed;
  std::uint32_t done = 0;
  // Read into a copy first, so the caller's record is unchanged when the read fails or comes up
  // short.
  ConfigRecord loaded;
  error = platform::ReadFile(handle, loaded.bytes.data(), kConfigRecordSize, done);
  platform::CloseFile(handle);
  if (error != platform::dos_error::kOk || done < kConfigRecordSize) {
    // A file that is too short raises no DOS error by itself; this gives the caller a code other
    // than kOk.
    if (error == platform::dos_error::kOk) error = platform::dos_error::kDiskRead;
    return ConfigRead::kShort;
  }
  record = loaded;
  return ConfigRead::kOk;
}

void WriteConfigFile(std::string_view name, const ConfigRecord& record) {
  support::WriteWholeFile(name, record.bytes.data(), kConfigRecordSize);
}

}  // namespace config
