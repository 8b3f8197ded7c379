// Damaged and half-made JAM bases laid down by hand: what each yields to the
// walks, the reads and the saves, and that reading changes no byte.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "jam_test_base.h"
#include "msgbase/jam/jam_records.h"
#include "platform/dos_file.h"

namespace {

using namespace jamtest;
using msgbase::JamBase;
using msgbase::jam::JamNameCrc;
using test_helpers::GetU32;
using test_helpers::ReadBytes;
using test_helpers::TempDir;

// The first size a 32-bit offset cannot express. The sparse files below are sized a few bytes
// under or over it.
constexpr std::uint64_t k4GiB = 0x100000000ull;

// The four files of a base as bytes, to show that nothing changed.
std::map<std::string, Bytes> Snapshot(const std::string& stem) {
  std::map<std::string, Bytes> files;
  for (const char* ext : {".jhr", ".jdt", ".jdx", ".jlr"}) {
    // A file that does not exist gets no key, so a comparison of two snapshots also fails when a
    // file was created or deleted in between, not only when bytes changed.
    if (test_helpers::Exists(stem + ext)) files[ext] = ReadBytes(stem + ext);
  }
  return files;
}

// Five messages to "Sysop", each with the text "Text k\r"; headers at 1024 +
// 100 * (k - 1), each 76 bytes and a 24-byte receiver subfield. Record 3 of
// the index is `third` (receiver CRC, header offset).
void BuildFive(const std::string& stem, std::uint32_t thirdCrc, std::uint32_t thirdOffset, std::size_t jhrTail = 0) {
  Bytes jhr = BaseHeader(1, 5), jdt, jdx;
  for (std::uint32_t k = 1; k <= 5; ++k) {
    const std::string text = "Text " + std::to_string(k) + "\r";
    HeaderSpec spec;
    spec.number = k;
    spec.textOffset = static_cast<std::uint32_t>(jdt.size());
    spec.textLength = static_cast<std::uint32_t>(text.size());
    // Five letters and eleven spaces are 16 bytes of data. With the 8 bytes in front of a
    // subfield's data they make the 24 that keep the headers exactly 100 apart, which the index
    // offsets below depend on.
    spec.subfields = {{3, "Sysop" + std::string(11, ' ')}};
    Append(jhr, MessageHeader(spec));
    Append(jdt, BytesOf(text));
    // Only the index record of message 3 is replaced. Its header stays whole at 1224 and its text
    // at 14 in the .jdt, so whatever a test sees for message 3 comes from the index alone.
    Append(jdx, k == 3 ? IndexRecord(thirdCrc, static_cast<std::int32_t>(thirdOffset))
                       : IndexRecord(JamNameCrc("Sysop" + std::string(11, ' ')),
                                     static_cast<std::int32_t>(1024 + 100 * (k - 1))));
  }
  // The five headers end at 1524. A tail of 200 makes the file 1724 bytes long, so offset 1524
  // then lies inside the file but names zeros instead of a header.
  jhr.resize(jhr.size() + jhrTail, 0);
  WriteBase(stem, jhr, jdt, jdx);
}

// Every stop of a walk from the first message: the number walked to and the
// status of its ReadHeader.
std::vector<std::pair<std::int32_t, std::uint16_t>> Walk(JamBase& base) {
  std::vector<std::pair<std::int32_t, std::uint16_t>> stops;
  for (base.GoToNumber(1); base.OnMessage(); base.GoNext()) {
    base.ReadHeader();
    // A header that failed is noted as -1, so that expectations rest on the status and not on what
    // GetNumber answers after a failure.
    stops.emplace_back(base.LastStatus() == 0 ? base.GetNumber() : -1, base.LastStatus());
  }
  return stops;
}

struct DamagedRecord {
  const char* what;
  std::uint32_t crc, offset;
  std::size_t jhrTail;  // zero bytes behind the last header
  bool walkedOn;        // the walk stops on message 3 and its header fails (100)
};

// The line runs at 1024, the length of the base header. An offset below it (0, 100, 1023) cannot
// name a message and is passed by, and so is 0xFFFFFFFF with either checksum. Other offsets from
// 1024 up are stopped on and fail when loaded. 0x80000000 is negative as a signed 32-bit value,
// yet must count as an offset past the file and not as one below 1024.
const DamagedRecord kDamagedRecords[] = {
    {"a record of zeros", 0, 0, 0, false},
    {"an offset into the base header", 0x12345678, 100, 0, false},
    {"the last byte of the base header", 0x12345678, 1023, 0, false},
    {"the removal mark", 0xFFFFFFFF, 0xFFFFFFFF, 0, false},
    {"the removal mark with a name's checksum", 0x12345678, 0xFFFFFFFF, 0, false},
    {"zeros behind the headers", 0x12345678, 1524, 200, true},
    {"an offset past the headers", 0x12345678, 5000, 0, true},
    {"an offset past 2 GiB", 0x12345678, 0x80000000, 0, true},
};

// Each row is walked forwards and backwards, then changes are tried on the record, and at the end
// the files must equal the snapshot taken before the base was opened.
TEST(JamDamagedIndex, ARecordNamingNoHeaderIsPassedByOrFailsAloneAndTheWalkGoesOn) {
  for (const DamagedRecord& c : kDamagedRecords) {
    TempDir dir;
    const std::string stem = dir / "area";
    BuildFive(stem, c.crc, c.offset, c.jhrTail);
    const auto before = Snapshot(stem);
    auto base = OpenJam(stem);
    std::vector<std::pair<std::int32_t, std::uint16_t>> expected = {{1, 0}, {2, 0}, {4, 0}, {5, 0}};
    // Position 2 is between messages 2 and 4, so the expected stops become 1, 2, the failure with
    // 100, 4, 5.
    if (c.walkedOn) expected.insert(expected.begin() + 2, {-1, 100});
    EXPECT_EQ(Walk(*base), expected) << c.what;
    EXPECT_EQ(base->GetHighestNumber(), 5) << c.what;
    EXPECT_EQ(base->GetHighestLiveNumber(), 5) << c.what;
    // Backwards alike.
    base->GoToNumber(4);
    // From 4 the step back lands on 3 where the record is stopped on, and the read fails. Where it
    // is passed by, the same single step must reach 2.
    base->GoPrevious();
    base->ReadHeader();
    if (c.walkedOn) {
      EXPECT_EQ(base->LastStatus(), 100) << c.what;
    } else {
      EXPECT_EQ(base->LastStatus(), 0) << c.what;
      EXPECT_EQ(base->GetNumber(), 2) << c.what;
    }
    // A change on it writes nothing.
    base->GoToNumber(3);
    base->ReadHeader();
    // The changes are tried only when reading message 3 failed. UpdateHeader and RemoveMessage
    // must then each answer 100 again rather than write a header that was not loaded.
    if (base->LastStatus() != 0) {
      base->MarkReceived(true);
      base->UpdateHeader();
      EXPECT_EQ(base->LastStatus(), 100) << c.what;
      base->RemoveMessage();
      EXPECT_EQ(base->LastStatus(), 100) << c.what;
    }
    // Closed before the comparison, so that anything written on closing would show as well.
    base->CloseBase();
    EXPECT_EQ(Snapshot(stem), before) << c.what;
  }
}

TEST(JamDamagedIndex, ASearchStopsOnAMatchItCannotLoadWithItsStatusAndGoesOnFromIt) {
  TempDir dir;
  const std::string stem = dir / "area";
  // Record 3 carries the right checksum for the name, but its offset 9000 is past the 1524 bytes
  // of headers. The index alone makes it a match, and the trouble shows only when the header is
  // loaded.
  BuildFive(stem, JamNameCrc("Sysop" + std::string(11, ' ')), 9000);
  auto base = OpenJam(stem);
  std::vector<std::pair<std::int32_t, std::uint16_t>> found;
  // The search loads each match itself, so the status is read without a ReadHeader. The name is
  // given in capitals while the headers hold "Sysop", and both must match.
  for (base->FirstAddressedTo("SYSOP" + std::string(11, ' '), ""); base->AddressedToFound(); base->NextAddressedTo()) {
    const std::uint16_t status = base->LastStatus();
    found.emplace_back(status == 0 ? base->GetNumber() : -1, status);
  }
  const std::vector<std::pair<std::int32_t, std::uint16_t>> expected = {{1, 0}, {2, 0}, {-1, 100}, {4, 0}, {5, 0}};
  EXPECT_EQ(found, expected);
}

// An index of zeros, as a file grown and never written leaves: no message,
// and the highest number keeps the format's rule (the index length), so the
// pointer stored is below the number every writer gives the next message.
TEST(JamDamagedIndex, AnIndexOfZerosHoldsNoMessageAndItsHighestNumberIsItsLength) {
  TempDir dir;
  const std::string stem = dir / "zeros";
  // An index record takes 8 bytes, so this is an index of 20000 records, while the base header
  // counts no active message.
  WriteBase(stem, BaseHeader(1, 0), {}, Bytes(8 * 20000, 0));
  const auto before = Snapshot(stem);
  auto base = OpenJam(stem);
  EXPECT_TRUE(Walk(*base).empty());
  EXPECT_EQ(base->GetHighestNumber(), 20000);
  EXPECT_EQ(base->GetHighestLiveNumber(), 0);
  EXPECT_EQ(base->CountActive(), 0);
  // A search for empty names must not take the zero records for matches.
  base->FirstAddressedTo("", "");
  EXPECT_FALSE(base->AddressedToFound());
  base->CloseBase();
  EXPECT_EQ(Snapshot(stem), before);

  // The highest number is 20000, so the new message must get 20001 and not reuse the number of a
  // zero record. The base is opened again afterwards to check what the files hold.
  ASSERT_EQ(SaveSimple(*OpenJam(stem), "A", "B", "S", "after the zeros\r"), 0);
  auto again = OpenJam(stem);
  EXPECT_EQ(LiveNumbers(*again), std::vector<std::int32_t>{20001});
}

TEST(JamDamagedIndex, MsgtoolListsAndCopiesThePassedByRecordsAsNoMessage) {
  const std::string msgtool = test_helpers::BinaryDir() + "/tools/msgtool";
  if (access(msgtool.c_str(), X_OK) != 0) GTEST_SKIP() << "msgtool not built at " << msgtool;
  TempDir dir;
  const std::string stem = dir / "area";
  BuildFive(stem, 0, 0);
  const auto before = Snapshot(stem);
  const auto list = test_helpers::RunProcess(msgtool, {"list", "jam:" + stem}, "/", {{"LC_ALL", "C"}}, 60);
  EXPECT_EQ(list.exitCode, 0) << list.err;
  std::vector<std::string> numbers;
  // The message number is the text of a line up to its first tab, and the next line begins one
  // byte behind the newline.
  for (std::size_t at = 0; at < list.out.size(); at = list.out.find('\n', at) + 1) {
    numbers.push_back(list.out.substr(at, list.out.find('\t', at) - at));
  }
  EXPECT_EQ(numbers, (std::vector<std::string>{"1", "2", "4", "5"})) << list.out;
  EXPECT_EQ(Snapshot(stem), before);
  const auto copy =
      test_helpers::RunProcess(msgtool, {"copy", "jam:" + stem, "jam:" + (dir / "copy")}, "/", {{"LC_ALL", "C"}}, 60);
  EXPECT_EQ(copy.exitCode, 0) << copy.err;
  // The copy numbers its messages afresh: 1, 2, 4 and 5 of the source become 1 to 4, with no gap
  // for the record passed by.
  EXPECT_EQ(LiveNumbers(*OpenJam(dir / "copy")), (std::vector<std::int32_t>{1, 2, 3, 4}));
  EXPECT_EQ(Snapshot(stem), before);
}

// ---- offsets near 4 GiB, in sparse files ---------------------------------

// Grows the file to `size` without storing it; false where the file system
// would have to store the zeros.
bool MakeSparse(const std::string& path, std::uint64_t size) {
  std::error_code error;
  std::filesystem::resize_file(path, size, error);
  struct stat info {};
  // The size set says nothing about the space used, so the blocks are counted, in units of 512
  // bytes. Less than 1 MiB in use means the file system left the zeros as holes.
  return !error && stat(path.c_str(), &info) == 0 && static_cast<std::uint64_t>(info.st_blocks) * 512 < (1u << 20);
}

// A macro and not a function, because GTEST_SKIP returns from the function it stands in, and that
// has to be the test itself. Used in a loop over cases, it also ends the cases still to come.
#define REQUIRE_SPARSE(path, size) \
  if (!MakeSparse(path, size)) GTEST_SKIP() << "the file system here keeps no sparse file of 4 GiB at " << path

// The first bytes of a file that may be too large to read whole.
Bytes Head(const std::string& path, std::size_t count) {
  Bytes bytes(count, 0);
  std::ifstream in(path, std::ios::binary);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count));
  // Cut to what was really read: a shorter file gives fewer bytes, and one that cannot be opened
  // gives none, instead of a buffer filled up with zeros.
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

std::map<std::string, std::uintmax_t> Sizes(const std::string& stem) {
  std::map<std::string, std::uintmax_t> sizes;
  // All three files have to exist, because file_size throws on a missing one.
  for (const char* ext : {".jhr", ".jdt", ".jdx"}) sizes[ext] = std::filesystem::file_size(stem + ext);
  return sizes;
}

TEST(JamFourGiB, ASaveWhoseTextOrHeaderWouldPass32BitOffsetsIsRefusedAndChangesNothing) {
  struct Case {
    const char* what;
    const char* file;
    std::uint64_t size;
  };
  // "hello\r" is 6 bytes, so at 4 GiB - 4 it would end 2 bytes past the limit. The fixed part of a
  // header is 76 bytes, so at 4 GiB - 60 it would pass the limit by 16 even before its subfields.
  for (const Case& c :
       {Case{"a text past 4 GiB", ".jdt", k4GiB - 4}, Case{"a header past 4 GiB", ".jhr", k4GiB - 60}}) {
    TempDir dir;
    const std::string stem = dir / "big";
    CreateJam(stem);
    REQUIRE_SPARSE(stem + c.file, c.size);
    const auto sizes = Sizes(stem);
    // These bytes reach through the base message number at offset 20, so a counter changed by the
    // refused save would show although the file size stays the same.
    const Bytes counters = Head(stem + ".jhr", 24);
    auto base = OpenJam(stem);
    EXPECT_EQ(SaveSimple(*base, "A", "B", "S", "hello\r"), 13) << c.what;
    EXPECT_EQ(base->GetHighestNumber(), 0) << c.what;
    base->CloseBase();
    // The sizes of all three files are compared: a text stored before its header was refused would
    // leave the .jdt longer.
    EXPECT_EQ(Sizes(stem), sizes) << c.what;
    EXPECT_EQ(Head(stem + ".jhr", 24), counters) << c.what;
  }
}

TEST(JamFourGiB, ATextEndingJustBelow4GiBIsSavedAndReadBack) {
  TempDir dir;
  const std::string stem = dir / "big";
  CreateJam(stem);
  REQUIRE_SPARSE(stem + ".jdt", k4GiB - 100);
  auto base = OpenJam(stem);
  ASSERT_EQ(SaveSimple(*base, "A", "B", "S", "near the top\r"), 0);
  auto reader = OpenJam(stem);
  reader->GoToNumber(1);
  reader->ReadHeader();
  ASSERT_EQ(reader->LastStatus(), 0);
  // The text begins at 4 GiB - 100, which is 0xFFFFFF9C, and its 13 bytes end 87 bytes below the
  // limit. Read as a signed number that offset would be -100, so reading the line back shows it is
  // taken as unsigned.
  EXPECT_EQ(GetU32(Head(stem + ".jhr", 1024 + 76), 1024 + 60), 0xFFFFFF9Cu);
  EXPECT_EQ(ReadLines(*reader), (std::vector<std::pair<std::string, bool>>{{"near the top", false}}));
}

// What a save that wrapped its offsets left: a record pointing at 0 and one
// into the zeros of a sparse header file past 4 GiB.
TEST(JamFourGiB, AHeaderFilePast4GiBShowsNoPhantomMessage) {
  TempDir dir;
  const std::string stem = dir / "wrapped";
  Bytes jdx = IndexRecord(0x12345678, 0);
  // This offset is 4 GiB - 4096 and the file is grown to 4 GiB + 4096, so the record points well
  // inside the file, at zeros where a header should be.
  Append(jdx, IndexRecord(0x12345678, static_cast<std::int32_t>(0xFFFFF000u)));
  WriteBase(stem, BaseHeader(1, 2), {}, jdx);
  REQUIRE_SPARSE(stem + ".jhr", k4GiB + 4096);
  const auto sizes = Sizes(stem);
  auto base = OpenJam(stem);
  // Record 1, with offset 0, is passed by. The one stop is on record 2, whose header fails with
  // 100.
  EXPECT_EQ(Walk(*base), (std::vector<std::pair<std::int32_t, std::uint16_t>>{{-1, 100}}));
  base->CloseBase();
  EXPECT_EQ(Sizes(stem), sizes);
}

// ---- text lengths the file does not hold ---------------------------------

TEST(JamHostileLength, ATextLengthPastTheFileReadsWhatTheFileHoldsAtOnce) {
  struct Case {
    const char* what;
    std::uint32_t length;
    std::uint64_t jdtSize;  // 0: the 12 bytes only
  };
  // In the first two cases the length goes far past the end of the file. In the third the file is
  // exactly 0xFFFFFFFF bytes long, so the length is true, but behind the twelve bytes there are
  // only zeros, and those must not appear in the text.
  for (const Case& c : {Case{"512 MB over 12 bytes", 512u << 20, 0}, Case{"0xFFFFFFFF over 12 bytes", 0xFFFFFFFF, 0},
                        Case{"0xFFFFFFFF over a sparse 4 GiB", 0xFFFFFFFF, k4GiB - 1}}) {
    TempDir dir;
    const std::string stem = dir / "long";
    HeaderSpec spec;
    spec.number = 1;
    spec.textLength = c.length;
    Bytes jhr = BaseHeader(1, 1);
    Append(jhr, MessageHeader(spec));
    WriteBase(stem, jhr, BytesOf("twelve bytes"), IndexRecord(0xFFFFFFFF, 1024));
    if (c.jdtSize != 0) REQUIRE_SPARSE(stem + ".jdt", c.jdtSize);
    auto base = OpenJam(stem);
    base->GoToNumber(1);
    base->ReadHeader();
    ASSERT_EQ(base->LastStatus(), 0) << c.what;
    // A read window at a time over the holes would be some 100,000 calls.
    const unsigned callsBefore = platform::FileOperationCount();
    EXPECT_EQ(ReadLines(*base), (std::vector<std::pair<std::string, bool>>{{"twelve bytes", true}})) << c.what;
    EXPECT_LT(platform::FileOperationCount() - callsBefore, 100u) << c.what;
  }
}

TEST(JamHostileLength, MsgtoolReadsAOneGigabyteLengthInLittleMemoryAndTime) {
  const std::string msgtool = test_helpers::BinaryDir() + "/tools/msgtool";
  if (access(msgtool.c_str(), X_OK) != 0) GTEST_SKIP() << "msgtool not built at " << msgtool;
  TempDir dir;
  const std::string stem = dir / "long";
  HeaderSpec spec;
  spec.number = 1;
  spec.textLength = 0xFFFFFFFF;
  Bytes jhr = BaseHeader(1, 1);
  Append(jhr, MessageHeader(spec));
  WriteBase(stem, jhr, BytesOf("twelve bytes"), IndexRecord(0xFFFFFFFF, 1024));
  // The .jdt grows to 1 GiB, still a quarter of the length the header claims.
  REQUIRE_SPARSE(stem + ".jdt", 1ull << 30);
  const auto sizes = Sizes(stem);
  for (const char* command : {"list", "read"}) {
    std::vector<std::string> args = {command, "jam:" + stem};
    if (std::string(command) == "read") args.push_back("1");
    const auto r = test_helpers::RunProcess(msgtool, args, "/", {{"LC_ALL", "C"}}, 20);
    EXPECT_EQ(r.exitCode, 0) << command << ": " << r.err;
    EXPECT_FALSE(r.timedOut) << command;
    // The peak is counted in kilobytes, so the limit is 64 MiB. A program that held the whole 1
    // GiB text in memory would go over it.
    EXPECT_LT(r.peakKilobytes, 64 * 1024) << command;
    if (std::string(command) == "read") {
      EXPECT_NE(r.out.find("twelve bytes"), std::string::npos) << r.out;
    }
  }
  EXPECT_EQ(Sizes(stem), sizes);
}

// ---- half-made bases -------------------------------------------------------

struct HalfMadeLayout {
  const char* what;
  std::vector<std::pair<const char*, std::size_t>> files;  // extension and size (zeros; .jhr 1024: a base header)
};

// No row has both a .jhr and a .jdx, and no index here lists a message. That is what separates
// these layouts from damage, where a message could be lost by finishing the base.
// MsgtoolCreateAndCopyFinishIt picks rows by position, so a new order changes what it tests.
const HalfMadeLayout kHalfMade[] = {
    {"only an empty .JHR", {{".jhr", 0}}},
    {"a .JHR cut short", {{".jhr", 600}, {".jlr", 0}}},
    {"a .JHR without .JDX", {{".jhr", 1024}, {".jlr", 0}, {".jdt", 0}}},
    {"a .JHR and nothing else", {{".jhr", 1024}}},
    {"only .JDX and .JLR", {{".jdx", 0}, {".jlr", 0}}},
};

void LayDown(const std::string& stem, const HalfMadeLayout& layout) {
  for (const auto& [ext, size] : layout.files) {
    // Only the size 1024 gives a real base header. The .JHR of 600 bytes is all zeros, without
    // even the signature at its start.
    test_helpers::WriteBytes(stem + ext, size == 1024 ? BaseHeader(1, 0) : Bytes(size, 0));
  }
}

TEST(JamHalfMadeBase, IsNoBaseToAReaderAndChangesNoByte) {
  for (const HalfMadeLayout& layout : kHalfMade) {
    TempDir dir;
    const std::string stem = dir / "half";
    LayDown(stem, layout);
    const auto before = Snapshot(stem);
    JamBase base;
    base.SetBasePath(stem);
    EXPECT_FALSE(base.BaseExists()) << layout.what;
    // Opening answers 2, as for a base that is not there, and not the 100 that a damaged one
    // gives.
    EXPECT_EQ(base.OpenBase(), 2) << layout.what;
    base.CloseBase();
    EXPECT_EQ(Snapshot(stem), before) << layout.what;
  }
}

TEST(JamHalfMadeBase, CreateBaseFinishesItIntoAnEmptyBaseThatTakesSaves) {
  for (const HalfMadeLayout& layout : kHalfMade) {
    TempDir dir;
    const std::string stem = dir / "half";
    LayDown(stem, layout);
    JamBase base;
    base.SetBasePath(stem);
    ASSERT_EQ(base.CreateBase(0, 0), 0) << layout.what;
    EXPECT_TRUE(base.BaseExists()) << layout.what;
    const Bytes jhr = ReadBytes(stem + ".jhr");
    // Exactly 1024, so a header file cut short is replaced or filled up and not appended to: 600
    // bytes with a header behind them would make 1624.
    ASSERT_EQ(jhr.size(), 1024u) << layout.what;
    // The length is passed along because the fourth byte of the signature is a zero, at which a
    // plain C string would end.
    EXPECT_EQ(Bytes(jhr.begin(), jhr.begin() + 4), BytesOf(std::string("JAM\0", 4))) << layout.what;
    EXPECT_EQ(GetU32(jhr, 20), 1u) << layout.what;
    for (const char* ext : {".jdt", ".jdx", ".jlr"}) EXPECT_EQ(ReadBytes(stem + ext).size(), 0u) << layout.what << ext;
    ASSERT_EQ(base.OpenBase(), 0) << layout.what;
    EXPECT_EQ(SaveSimple(base, "A", "B", "S", "first\r"), 0) << layout.what;
    EXPECT_EQ(LiveNumbers(base), std::vector<std::int32_t>{1}) << layout.what;
    base.CloseBase();
  }
}

TEST(JamHalfMadeBase, MsgtoolCreateAndCopyFinishIt) {
  const std::string msgtool = test_helpers::BinaryDir() + "/tools/msgtool";
  if (access(msgtool.c_str(), X_OK) != 0) GTEST_SKIP() << "msgtool not built at " << msgtool;
  TempDir dir;
  LayDown(dir / "made", kHalfMade[0]);
  const auto create =
      test_helpers::RunProcess(msgtool, {"create", "jam:" + (dir / "made")}, "/", {{"LC_ALL", "C"}}, 60);
  EXPECT_EQ(create.exitCode, 0) << create.err;
  EXPECT_EQ(ReadBytes(dir / "made.jhr").size(), 1024u);

  BuildFive(dir / "source", 0xFFFFFFFF, 0xFFFFFFFF);
  // This target has a .JHR but no .JDX, so the copy has to finish the base before it can store the
  // first message.
  LayDown(dir / "copy", kHalfMade[2]);
  const auto copy = test_helpers::RunProcess(msgtool, {"copy", "jam:" + (dir / "source"), "jam:" + (dir / "copy")}, "/",
                                             {{"LC_ALL", "C"}}, 60);
  EXPECT_EQ(copy.exitCode, 0) << copy.err;
  EXPECT_EQ(LiveNumbers(*OpenJam(dir / "copy")), (std::vector<std::int32_t>{1, 2, 3, 4}));
}

// A header file cut short beside an index that lists a message is damage,
// not a base half made: it stays as it is.
TEST(JamHalfMadeBase, AShortHeaderFileBesideMessagesIsDamageThatCreateBaseRefuses) {
  TempDir dir;
  const std::string stem = dir / "damaged";
  // The index holds one record, for a header at 1024, while the header file ends at 600. That one
  // record makes the difference from the cut .JHR in kHalfMade: the base counts as existing, opens
  // with 100, and CreateBase refuses it with 80.
  WriteBase(stem, Bytes(600, 0), {}, IndexRecord(0, 1024));
  const auto before = Snapshot(stem);
  JamBase base;
  base.SetBasePath(stem);
  EXPECT_TRUE(base.BaseExists());
  EXPECT_EQ(base.OpenBase(), 100);
  base.CloseBase();
  EXPECT_EQ(base.CreateBase(0, 0), 80);
  EXPECT_EQ(Snapshot(stem), before);
}

// ---- last-read records of bases without a .JLR ---------------------------

TEST(JamLastReadFile, AMissingFileHoldsNoRecordAndTheFirstStoreMakesIt) {
  TempDir dir;
  const std::string stem = dir / "nolr";
  WriteBase(stem, BaseHeader(1, 0), {}, {});
  std::remove((stem + ".jlr").c_str());
  auto base = OpenJam(stem);
  // A missing file is no error: the answer is 0 with status 0, and asking does not create the
  // file.
  EXPECT_EQ(base->LoadLastRead(3), 0);
  EXPECT_EQ(base->LastStatus(), 0);
  EXPECT_FALSE(test_helpers::Exists(stem + ".jlr"));
  base->StoreLastRead(3, 42);
  EXPECT_EQ(base->LastStatus(), 0);
  // The file has to equal this one record, so nothing is laid down for the users 0 to 2 in front
  // of it.
  EXPECT_EQ(ReadBytes(stem + ".jlr"), LastReadRecord(3, 3, 42, 42));
  EXPECT_EQ(base->LoadLastRead(3), 42);

  const std::string msgtool = test_helpers::BinaryDir() + "/tools/msgtool";
  // A plain return and no skip: the checks above have already run, and a skip would report the
  // whole test as skipped.
  if (access(msgtool.c_str(), X_OK) != 0) return;
  std::remove((stem + ".jlr").c_str());
  const auto shown = test_helpers::RunProcess(msgtool, {"lastread", "jam:" + stem, "3"}, "/", {{"LC_ALL", "C"}}, 60);
  EXPECT_EQ(shown.exitCode, 0) << shown.err;
  EXPECT_EQ(shown.out, "0\n");
  // Showing the pointer through msgtool must not create the file either.
  EXPECT_FALSE(test_helpers::Exists(stem + ".jlr"));
}

}  // namespace
