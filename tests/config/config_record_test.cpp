/*
 * Checks the 568-byte configuration record at three levels: its bytes against a record built by
 * hand at fixed offsets, its accessors and checksum, and its trip to disk and back. The hand-built
 * record is made without the class, so a shifted offset or a changed filler shows up as a
 * difference. The file tests then compare whole files and go through the failures: a short file, a
 * missing one and a full disk.
 */
#include "config/config_record.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "helpers/test_board.h"
#include "platform/runtime_exit.h"

namespace {

using test_helpers::Bytes;

// The record a first start writes, built byte by byte at the stored offsets.
Bytes HandMadeDefaults(std::int32_t today) {
  // Texts take a length byte and their capacity, 26 or 80 bytes: 56 + 26 = 82 and 164 + 80 = 244.
  // The number at 564 takes the last four bytes up to 568, and bytes 0 to 55 stay zero as the
  // unset version block.
  Bytes b(568, 0);
  auto spaced = [&](std::size_t off, std::size_t cap, std::string_view text) {
    // Runs to cap inclusive to cover the length byte too, which PutPascal then overwrites; the
    // spaces left behind the text are part of what is compared.
    for (std::size_t i = 0; i <= cap; ++i) b[off + i] = ' ';
    test_helpers::PutPascal(b, off, text, cap);
  };
  spaced(56, 25, "");
  spaced(82, 25, "");
  spaced(108, 25, "()");
  spaced(134, 25, "");
  test_helpers::PutU32(b, 160, static_cast<std::uint32_t>(today));
  spaced(164, 79, "C:\\RA\\MSGBASE\\");
  spaced(244, 79, "C:\\FD\\TALMDAT\\");
  spaced(324, 79, "C:\\FD\\");
  spaced(404, 79, "C:\\FD\\STAT\\");
  spaced(484, 79, "C:\\FD\\STAT\\");
  test_helpers::PutU32(b, 564, 0);
  return b;
}

TEST(ConfigRecord, DefaultsMatchHandBuiltBytesAndLeaveVersionBlockZero) {
  config::ConfigRecord record;
  config::LoadDefaults(record, 740000);
  Bytes expected = HandMadeDefaults(740000);
  EXPECT_EQ(Bytes(record.bytes.begin(), record.bytes.end()), expected);
}

TEST(ConfigRecord, FieldsReadFromTheirOffsets) {
  // A filler other than zero or space makes an accessor that reads beyond the length byte return
  // wrong text.
  Bytes b(568, 0xEE);
  test_helpers::PutPascal(b, 56, "Sysop", 25);
  test_helpers::PutPascal(b, 164, "\\", 79);
  test_helpers::PutPascal(b, 244, "D:\\DATA\\", 79);
  test_helpers::PutPascal(b, 324, "/srv/bbs/", 79);
  test_helpers::PutU32(b, 160, 728578);
  test_helpers::PutU32(b, 564, 0x0001ABCD);
  config::ConfigRecord record;
  std::copy(b.begin(), b.end(), record.bytes.begin());
  EXPECT_EQ(record.SysopName(), "Sysop");
  EXPECT_EQ(record.HudsonPath(), "\\");
  EXPECT_EQ(record.DataPath(), "D:\\DATA\\");
  EXPECT_EQ(record.AreasPath(), "/srv/bbs/");
  EXPECT_EQ(record.ReportStartDay(), 728578);
  EXPECT_EQ(record.IdentityCrc(), 0x0001ABCDu);
}

TEST(ConfigRecord, ShorterTextKeepsOldBytesBehindItsLength) {
  config::ConfigRecord record;
  config::LoadDefaults(record, 1);
  record.SetText(config::cfg::kSysopName, 25, "Johnathan");
  // Jo overwrites the first two letters with the same letters and sets the length to 2, so bytes
  // 57 to 65 still spell the longer name.
  record.SetText(config::cfg::kSysopName, 25, "Jo");
  EXPECT_EQ(record.bytes[56], 2);
  EXPECT_EQ(std::string(record.bytes.begin() + 57, record.bytes.begin() + 66), "Johnathan");
  EXPECT_EQ(record.SysopName(), "Jo");
}

TEST(ConfigRecord, VersionStamp) {
  config::ConfigRecord record;
  config::StampVersion(record);
  Bytes b(record.bytes.begin(), record.bytes.end());
  EXPECT_EQ(test_helpers::GetPascal(b, 0), "1.15");
  EXPECT_EQ(test_helpers::GetPascal(b, 26), " Version ");
  EXPECT_EQ(test_helpers::GetU32(b, 52), 728578u);
}

TEST(IdentityCrc, PublishedCheckValueAndFieldOrder) {
  EXPECT_EQ(config::ComputeIdentityCrc("123456789"), 0x31C3);
  EXPECT_EQ(config::ComputeIdentityCrc(""), 0);

  config::ConfigRecord record;
  config::LoadDefaults(record, 0);
  record.SetText(config::cfg::kSysopName, 25, "A");
  record.SetText(config::cfg::kBoardName, 25, "B");
  record.SetText(config::cfg::kCityState, 25, "C");
  record.SetText(config::cfg::kNetAddress, 25, "D");
  EXPECT_EQ(config::IdentityText(record), "ABCD");
  config::UpdateIdentityCrc(record);
  EXPECT_EQ(record.IdentityCrc(), config::ComputeIdentityCrc("ABCD"));
  // ABDC is the order in which the fields lie in the record, address at 108 before city at 134;
  // the checksum takes the city first.
  EXPECT_NE(record.IdentityCrc(), config::ComputeIdentityCrc("ABDC"));
  EXPECT_EQ(record.bytes[566], 0);
  EXPECT_EQ(record.bytes[567], 0);
}

TEST(ConfigFile, WriteThenReadAndShortOrLongFiles) {
  test_helpers::TempDir dir;
  std::string name = dir / "TALLIMO.CFG";
  config::ConfigRecord record;
  config::LoadDefaults(record, 730563);
  config::WriteConfigFile(name, record);
  Bytes onDisk = test_helpers::ReadBytes(name);
  ASSERT_EQ(onDisk.size(), 568u);
  EXPECT_EQ(onDisk, HandMadeDefaults(730563));

  // Found whatever the case of the name on disk.
  config::ConfigRecord loaded;
  platform::DosError error = 0;
  EXPECT_EQ(config::ReadConfigFile(dir / "tallimo.cfg", loaded, error), config::ConfigRead::kOk);
  EXPECT_EQ(loaded.bytes, record.bytes);

  Bytes longer = onDisk;
  // The 32 bytes past the record are ignored on reading, and writing the record back cuts the file
  // to 568 again.
  longer.resize(600, 'x');
  test_helpers::WriteBytes(name, longer);
  EXPECT_EQ(config::ReadConfigFile(name, loaded, error), config::ConfigRead::kOk);
  EXPECT_EQ(loaded.bytes, record.bytes);
  config::WriteConfigFile(name, loaded);
  EXPECT_EQ(test_helpers::ReadBytes(name).size(), 568u);

  test_helpers::WriteBytes(name, Bytes(567, 0));
  EXPECT_EQ(config::ReadConfigFile(name, loaded, error), config::ConfigRead::kShort);
  EXPECT_EQ(config::ReadConfigFile(dir / "NONE.CFG", loaded, error), config::ConfigRead::kOpenFailed);
  EXPECT_EQ(error, 2);
}

// A save on a full disk is a disk write error and keeps the record that was there.
TEST(ConfigFile, SaveOnAFullDiskKeepsTheOldRecord) {
  test_helpers::SmallDisk disk(64 * 1024);
  if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
  const Bytes old = HandMadeDefaults(730563);
  test_helpers::WriteBytes(disk / "TALLIMO.CFG", old);
  // The old file must be in place before the disk is filled, or there would be no room for it.
  disk.FillUp();
  config::ConfigRecord record;
  config::LoadDefaults(record, 730564);
  auto save = [&] {
    // RunProgram turns a failed write into an exit code, so the failure can be checked here;
    // return 0 is reached only when the write went through.
    return platform::RunProgram([&] {
      config::WriteConfigFile(disk / "TALLIMO.CFG", record);
      return 0;
    });
  };
  EXPECT_EQ(save(), 101);
  EXPECT_EQ(test_helpers::ReadBytes(disk / "TALLIMO.CFG"), old);
  // Nothing but the two known files may remain, so a failed save leaves no partial copy behind.
  EXPECT_EQ(test_helpers::ListDir(disk.path()), (std::vector<std::string>{"TALLIMO.CFG", "filler"}));
  std::remove((disk / "filler").c_str());
  EXPECT_EQ(save(), 0);
  EXPECT_EQ(test_helpers::ReadBytes(disk / "TALLIMO.CFG"), Bytes(record.bytes.begin(), record.bytes.end()));
}

TEST(ConfigFile, FileExistsSeesFilesAndFolders) {
  test_helpers::TempDir dir;
  test_helpers::WriteText(dir / "areas.tlm", "x");
  EXPECT_TRUE(config::FileExists(dir / "AREAS.TLM"));
  EXPECT_TRUE(config::FileExists(dir.path()));
  EXPECT_FALSE(config::FileExists(dir / "MISSING"));
}

}  // namespace
