#include "support/shared_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <set>

#include "helpers/fault_sweep.h"
#include "helpers/file_test_base.h"
#include "helpers/test_board.h"

namespace support {
namespace {

using test_helpers::FileTest;
using test_helpers::Sequence;

using test_helpers::Bytes;
namespace fs = std::filesystem;

// Reading /proc/self/fd opens a descriptor that is itself listed, so the number is too high by the
// same amount each time. Only compare two counts; the value alone means nothing.
std::size_t OpenDescriptorCount() {
  std::size_t n = 0;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
}

class SharedFileTest : public FileTest {};

// ---- named-file helpers ----

TEST_F(SharedFileTest, ReadFromFileOfAMissingFileIs8888AndOpensNothing) {
  std::size_t before = OpenDescriptorCount();
  std::uint8_t buffer[4] = {9, 9, 9, 9};
  EXPECT_EQ(ReadFromFile(Path("MISSING.DAT"), buffer, 4), kReadFromFileMissing);
  EXPECT_EQ(OpenDescriptorCount(), before);
  EXPECT_FALSE(test_helpers::Exists(Path("MISSING.DAT")));
  EXPECT_EQ(buffer[0], 9);
}

TEST_F(SharedFileTest, ReadFromFileReadsTheBlockAtTheOffsetReadOnly) {
  test_helpers::WriteBytes(Path("lastread.sql"), Sequence(16));
  fs::permissions(Path("lastread.sql"), fs::perms::owner_read);
  std::uint8_t buffer[4] = {};
  EXPECT_EQ(ReadFromFile(Path("LASTREAD.SQL"), buffer, 4, 8), 0);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{9, 10, 11, 12})) << "opened read-only";
  EXPECT_EQ(ReadFromFile(Path("lastread.sql"), buffer, 4), 0);
  EXPECT_EQ(Bytes(buffer, buffer + 4), (Bytes{1, 2, 3, 4}));
}

TEST_F(SharedFileTest, ReadFromFilePastTheEndIsAReadErrorAndClosesTheFile) {
  test_helpers::WriteBytes(Path("MSGINFO.BBS"), Sequence(10));
  std::size_t before = OpenDescriptorCount();
  std::uint8_t buffer[406] = {};
  EXPECT_EQ(ReadFromFile(Path("MSGINFO.BBS"), buffer, sizeof buffer), platform::dos_error::kDiskRead);
  EXPECT_EQ(ReadFromFile(Path("MSGINFO.BBS"), buffer, 4, 8), platform::dos_error::kDiskRead);
  EXPECT_EQ(OpenDescriptorCount(), before);
}

TEST_F(SharedFileTest, WriteToFileCreatesOrWritesOverWithoutShortening) {
  EXPECT_EQ(WriteToFile(Path("NEW.JLR"), nullptr, 0), 0);
  EXPECT_TRUE(test_helpers::Exists(Path("NEW.JLR")));
  EXPECT_EQ(test_helpers::ReadBytes(Path("NEW.JLR")), Bytes{});

  test_helpers::WriteBytes(Path("base.jhr"), Sequence(8, 0xA0));
  const std::uint8_t head[3] = {1, 2, 3};
  EXPECT_EQ(WriteToFile(Path("BASE.JHR"), head, 3), 0);
  const std::uint8_t inner[2] = {0x55, 0x66};
  EXPECT_EQ(WriteToFile(Path("base.jhr"), inner, 2, 5), 0);
  EXPECT_EQ(test_helpers::ReadBytes(Path("base.jhr")), (Bytes{1, 2, 3, 0xA3, 0xA4, 0x55, 0x66, 0xA7}));
  EXPECT_EQ(WriteToFile(Path("base.jhr"), nullptr, 0), 0);
  EXPECT_EQ(test_helpers::ReadBytes(Path("base.jhr")).size(), 8u) << "an empty write changes nothing";

  const std::uint8_t tail[2] = {7, 8};
  EXPECT_EQ(WriteToFile(Path("LastRead"), tail, 2, 4), 0) << "a missing file is created and the gap is zeros";
  EXPECT_EQ(test_helpers::ReadBytes(Path("LastRead")), (Bytes{0, 0, 0, 0, 7, 8}));
}

TEST_F(SharedFileTest, WriteToFileInAMissingFolderFails) {
  const std::uint8_t data[1] = {1};
  EXPECT_EQ(WriteToFile(Path("nowhere/FILE.DAT"), data, 1), platform::dos_error::kPathNotFound);
}

// Every operation of a call is made to fail in turn; whatever fails, the
// call either reports it or still gets its work done, and it leaves no
// handle open (a failing close itself aside, which is reported).
void ExpectEveryFailureReportedAndClosed(const std::function<std::uint16_t()>& call,
                                         const std::function<void()>& prepare, const std::function<void()>& checkDone) {
  prepare();
  ASSERT_EQ(call(), 0);
  checkDone();
  test_helpers::ForEveryFault(
      [&] {
        prepare();
        return OpenDescriptorCount();
      },
      [&](std::size_t) { return call(); },
      [&](std::size_t before, std::uint16_t status, const test_helpers::Fault& fault) {
        SCOPED_TRACE(fault.what);
        EXPECT_GE(fault.total, 3u);
        if (status == 0) checkDone();
        if (fault.AtLast()) {
          EXPECT_EQ(status, test_helpers::kInjectedFault) << "the close";
        } else {
          EXPECT_EQ(OpenDescriptorCount(), before);
        }
      });
}

TEST_F(SharedFileTest, ReadFromFileClosesItsHandleOnEveryFailure) {
  test_helpers::WriteBytes(Path("DATA.BIN"), Sequence(32));
  std::uint8_t buffer[8] = {};
  ExpectEveryFailureReportedAndClosed([&] { return ReadFromFile(Path("DATA.BIN"), buffer, 8, 4); }, [] {},
                                      [&] { EXPECT_EQ(Bytes(buffer, buffer + 8), Sequence(8, 5)); });
}

TEST_F(SharedFileTest, WriteToFileClosesItsHandleOnEveryFailure) {
  const Bytes data = Sequence(8, 0xF0);
  Bytes expected = Sequence(32);
  std::copy(data.begin(), data.end(), expected.begin() + 4);
  ExpectEveryFailureReportedAndClosed([&] { return WriteToFile(Path("DATA.BIN"), data.data(), 8, 4); },
                                      [&] { test_helpers::WriteBytes(Path("DATA.BIN"), Sequence(32)); },
                                      [&] { EXPECT_EQ(test_helpers::ReadBytes(Path("DATA.BIN")), expected); });
  Bytes fresh(12, 0);
  std::copy(data.begin(), data.end(), fresh.begin() + 4);
  ExpectEveryFailureReportedAndClosed([&] { return WriteToFile(Path("NEW.BIN"), data.data(), 8, 4); },
                                      [&] { fs::remove(Path("NEW.BIN")); },
                                      [&] { EXPECT_EQ(test_helpers::ReadBytes(Path("NEW.BIN")), fresh); });
}

TEST_F(SharedFileTest, ExtendFileClosesItsHandleOnEveryFailure) {
  Bytes expected = Sequence(100);
  expected.resize(20000, 0);
  ExpectEveryFailureReportedAndClosed([&] { return ExtendFile(Path("GROW.BIN"), 20000); },
                                      [&] { test_helpers::WriteBytes(Path("GROW.BIN"), Sequence(100)); },
                                      [&] { EXPECT_EQ(test_helpers::ReadBytes(Path("GROW.BIN")), expected); });
}

// The sizes a growing file is left at when one of its operations fails show
// the blocks it was written in.
std::set<std::uintmax_t> SizesOnTheWay(const std::string& path, std::int32_t newSize, const Bytes& start) {
  std::set<std::uintmax_t> sizes;
  test_helpers::ForEveryFault(
      [&] {
        test_helpers::WriteBytes(path, start);
        return 0;
      },
      [&](int) { return ExtendFile(path, newSize); },
      [&](int, std::uint16_t status, const test_helpers::Fault& fault) {
        if (status != 0 && !fault.AtLast()) sizes.insert(fs::file_size(path));  // a failed close wrote it all
      },
      platform::dos_error::kDiskWrite);
  return sizes;
}

TEST_F(SharedFileTest, ExtendFileWritesZerosIn8000ByteBlocks) {
  EXPECT_EQ(SizesOnTheWay(Path("A.SQL"), 20000, {}), (std::set<std::uintmax_t>{0, 8000, 16000}));
  EXPECT_EQ(SizesOnTheWay(Path("B.SQL"), 8000, {}), (std::set<std::uintmax_t>{0}));
  EXPECT_EQ(SizesOnTheWay(Path("C.SQL"), 8004, Sequence(4)), (std::set<std::uintmax_t>{4}));
  EXPECT_EQ(SizesOnTheWay(Path("D.SQL"), 8005, Sequence(4)), (std::set<std::uintmax_t>{4, 8004}));

  fs::remove(Path("E.SQL"));
  EXPECT_EQ(ExtendFile(Path("E.SQL"), 20000), 0) << "a missing file is created";
  EXPECT_EQ(test_helpers::ReadBytes(Path("E.SQL")), Bytes(20000, 0));

  test_helpers::WriteBytes(Path("F.SQL"), Sequence(6));
  EXPECT_EQ(ExtendFile(Path("F.SQL"), 10), 0);
  EXPECT_EQ(test_helpers::ReadBytes(Path("F.SQL")), (Bytes{1, 2, 3, 4, 5, 6, 0, 0, 0, 0}));
}

TEST_F(SharedFileTest, ExtendFileNeverCuts) {
  const Bytes longer = Sequence(300);
  for (std::int32_t newSize : {300, 299, 0, -1, -2147483647 - 1}) {
    test_helpers::WriteBytes(Path("LONG.BIN"), longer);
    EXPECT_EQ(ExtendFile(Path("LONG.BIN"), newSize), 0) << newSize;
    EXPECT_EQ(test_helpers::ReadBytes(Path("LONG.BIN")), longer) << newSize;
  }
}

TEST_F(SharedFileTest, FileFoundFindsFilesNotFolders) {
  test_helpers::WriteText(Path("areas.tlm"), "x");
  test_helpers::MakeDirs(Path("MAIL"));
  EXPECT_TRUE(FileFound(Path("areas.tlm")));
  EXPECT_TRUE(FileFound(Path("AREAS.TLM")));
  EXPECT_FALSE(FileFound(Path("MAIL")));
  EXPECT_FALSE(FileFound(Path("MAIL/")));
  EXPECT_FALSE(FileFound(Path("OTHER.TLM")));
  EXPECT_FALSE(FileFound(""));
  // The NUL device shows in every existing folder, with either separator.
  EXPECT_TRUE(FileFound(Path("MAIL/Nul")));
  EXPECT_TRUE(FileFound(Path("mail\\NUL")));
  EXPECT_TRUE(FileFound(dir_.path() + "/nul"));
  EXPECT_FALSE(FileFound(Path("NOWHERE/Nul")));
  EXPECT_FALSE(FileFound(Path("areas.tlm/Nul")));
}

TEST_F(SharedFileTest, SizeByName) {
  test_helpers::WriteBytes(Path("MSGHDR.BBS"), Bytes(187, 0));
  test_helpers::WriteBytes(Path("EMPTY"), {});
  EXPECT_EQ(SizeByName(Path("msghdr.bbs")), 187);
  EXPECT_EQ(SizeByName(Path("EMPTY")), 0);
  EXPECT_EQ(SizeByName(Path("MISSING")), -1);
  EXPECT_EQ(SizeByName(Path("NOWHERE/MISSING")), -1);
  EXPECT_EQ(SizeByName(""), -1);
}

TEST_F(SharedFileTest, TempFileNameHandsOutAnEmptyFileOfItsOwn) {
  std::string first = TempFileName(dir_.path());
  std::string second = TempFileName(dir_.path() + "/");
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(second.empty());
  EXPECT_NE(first, second);
  // The folder is given once without and once with a closing slash. The name must start with the
  // folder and one slash, and hold no further slash, so the file lies directly in it.
  EXPECT_EQ(first.substr(0, dir_.path().size() + 1), dir_.path() + "/");
  EXPECT_EQ(first.find('/', dir_.path().size() + 1), std::string::npos) << first;
  EXPECT_TRUE(FileFound(first));
  EXPECT_EQ(SizeByName(first), 0);
  EXPECT_EQ(SizeByName(second), 0);
  EXPECT_EQ(TempFileName(Path("NOWHERE")), "");

  // This file is made in the working directory, outside the test's folder, so the test has to
  // remove it itself.
  std::string here = TempFileName("");  // the current folder
  ASSERT_FALSE(here.empty());
  EXPECT_EQ(here.find_first_of("/\\"), std::string::npos) << here;
  EXPECT_TRUE(fs::is_regular_file(here));
  fs::remove(here);
}

TEST_F(SharedFileTest, MakePathMakesEveryMissingFolder) {
  test_helpers::MakeDirs(Path("A"));
  EXPECT_TRUE(MakePath(Path("A/B/C")));
  EXPECT_TRUE(fs::is_directory(Path("A/B/C")));
  EXPECT_TRUE(MakePath(Path("A\\X\\Y\\")));
  EXPECT_TRUE(fs::is_directory(Path("A/X/Y")));
  EXPECT_TRUE(MakePath(Path("A/B/C")));
  EXPECT_TRUE(MakePath("/"));
  EXPECT_TRUE(MakePath(dir_.path()));

  test_helpers::WriteText(Path("FILE"), "x");
  EXPECT_FALSE(MakePath(Path("FILE/SUB")));
  EXPECT_FALSE(fs::exists(Path("FILE/SUB")));
}

TEST_F(SharedFileTest, MakePathWithADriveNeverMakesTheDrive) {
  const char* saved = std::getenv("TALLIMO_DRIVES");
  std::string savedValue = saved ? saved : "";
  test_helpers::MakeDirs(Path("c/A"));
  setenv("TALLIMO_DRIVES", ("C=" + Path("c")).c_str(), 1);
  platform::ClearFaults();
  EXPECT_TRUE(MakePath("C:\\A\\B\\C"));
  EXPECT_TRUE(fs::is_directory(Path("c/A/B/C")));
  EXPECT_TRUE(MakePath("c:\\a\\b\\D\\"));
  EXPECT_TRUE(fs::is_directory(Path("c/A/B/D")));
  EXPECT_FALSE(MakePath("Q:\\A")) << "an unmapped drive";
  EXPECT_EQ(test_helpers::ListDir(dir_.path()), (std::vector<std::string>{"c"}));
  if (saved) {
    setenv("TALLIMO_DRIVES", savedValue.c_str(), 1);
  } else {
    unsetenv("TALLIMO_DRIVES");
  }
}

}  // namespace
}  // namespace support
