// The failure the base-file layer records where a call fails: the call, the
// file, the offset and the system's error, in words. Faults by the hook, as
// the system would answer them.
#include "support/file_failure.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>

#include "helpers/file_test_base.h"
#include "helpers/test_board.h"
#include "support/base_file.h"

namespace support {
namespace {

using test_helpers::Bytes;
using test_helpers::FileTest;
using test_helpers::Sequence;

// The tests act on file_, which TearDown closes before the base class finishes. A test may have
// closed it already: a second close only returns a status.
class FileFailureTest : public FileTest {
 protected:
  // The file "f" with ten bytes, open read-write.
  void OpenTen() {
    test_helpers::WriteBytes(Path("f"), Sequence(10));
    ASSERT_EQ(OpenShared(file_, Path("f")), 0);
    // Drops whatever an earlier call recorded, so a test sees only its own failure.
    ForgetFailure();
  }
  std::string Told() const {
    const FileFailure* failure = LastFailure();
    return failure != nullptr ? FailureWords(*failure) : "(nothing recorded)";
  }
  void TearDown() override {
    CloseIfOpen(file_);
    FileTest::TearDown();
  }
  BaseFile file_;
};

// fail gets the folder and the open ten-byte file, and must leave a failure on record. told has
// DIR in place of the folder, whose path is known only at run time.
struct Case {
  const char* name;
  std::function<void(const std::string& dir, BaseFile&)> fail;
  const char* told;  // DIR for the test's folder
};

TEST_F(FileFailureTest, EachFailureIsToldByItsCallFileOffsetAndReason) {
  std::uint8_t buffer[16] = {};
  // An open without a mode is worded as for writing. InjectErrno(n, e) gives the n-th operation
  // from then on the system error e, which sets the reason told. The cut-short case needs no
  // fault: ten bytes less offset 6 leave 4 of the 8 asked for. In the last case no file call
  // fails; RecordDamage stores the failure directly.
  const Case cases[] = {
      {"missing file",
       [](const std::string& dir, BaseFile& f) { OpenShared(f, dir + "/none", platform::kOpenReadDenyNone); },
       "cannot open DIR/none for reading: not found"},
      {"missing folder", [](const std::string& dir, BaseFile& f) { OpenShared(f, dir + "/gone/x"); },
       "cannot open DIR/gone/x for writing: its folder is not there"},
      {"disk full",
       [](const std::string&, BaseFile& f) {
         platform::InjectErrno(1, ENOSPC);
         WriteAt(f, 10, "abc", 3);
       },
       "cannot write DIR/f at offset 10: the disk is full"},
      {"quota",
       [](const std::string&, BaseFile& f) {
         platform::InjectErrno(1, EDQUOT);
         WriteAt(f, 4, "abc", 3);
       },
       "cannot write DIR/f at offset 4: the disk quota is used up"},
      {"read error",
       [&buffer](const std::string&, BaseFile& f) {
         platform::InjectErrno(1, EIO);
         ReadExactAt(f, 2, buffer, 4);
       },
       "cannot read DIR/f at offset 2: input/output error"},
      {"cut short", [&buffer](const std::string&, BaseFile& f) { ReadExactAt(f, 6, buffer, 8); },
       "DIR/f is damaged: it ends inside the 8 bytes at offset 6 (4 there)"},
      {"cut refused",
       [](const std::string&, BaseFile& f) {
         platform::InjectErrno(2, EACCES);  // the seek, then the cut
         CutAt(f, 5);
       },
       "cannot cut DIR/f to 5 bytes: permission denied"},
      {"damage found",
       [](const std::string& dir, BaseFile&) { RecordDamage(dir + "/f", 256, "not a message frame", 13); },
       "DIR/f is damaged at offset 256: not a message frame"},
  };
  for (const Case& c : cases) {
    // Each case starts from a freshly written file and an empty record, since an earlier case may
    // have changed both.
    OpenTen();
    c.fail(dir_.path(), file_);
    std::string told = c.told;
    // Replaces the first DIR only, so each text must hold exactly one. Without any, find gives
    // npos and replace throws.
    told.replace(told.find("DIR"), 3, dir_.path());
    EXPECT_EQ(Told(), told) << c.name;
    CloseIfOpen(file_);
    platform::ClearFaults();
  }
}

TEST_F(FileFailureTest, ALockHeldElsewhereIsToldAsLockedByAnotherProgram) {
  OpenTen();
  BaseFile other;
  ASSERT_EQ(OpenShared(other, Path("f")), 0);
  ASSERT_EQ(LockRange(other, 0, 1), 0);
  // Under the default policy the refused lock would wait 150 * 100 ms = 15 s before giving up.
  SetRetryPolicy(2, 1);
  EXPECT_EQ(LockRange(file_, 0, 1), platform::dos_error::kLockViolation);
  EXPECT_EQ(Told(), "cannot lock " + Path("f") + ": locked by another program");
  CloseIfOpen(other);
}

TEST_F(FileFailureTest, WhatWorksRecordsNothingAndForgettingClearsIt) {
  OpenTen();
  std::uint8_t buffer[4] = {};
  EXPECT_EQ(ReadExactAt(file_, 0, buffer, 4), 0);
  EXPECT_EQ(WriteAt(file_, 10, "ab", 2), 0);
  EXPECT_EQ(LastFailure(), nullptr);
  // Another process made it first: how a creator learns it, no failure.
  BaseFile created;
  EXPECT_EQ(CreateShared(created, Path("f")), platform::dos_error::kFileExists);
  EXPECT_EQ(LastFailure(), nullptr);
  // The write above ended the file at 12 bytes, so this read finds nothing at 100 and records a
  // failure for ForgetFailure to clear.
  ReadExactAt(file_, 100, buffer, 4);
  EXPECT_NE(LastFailure(), nullptr);
  ForgetFailure();
  EXPECT_EQ(LastFailure(), nullptr);
}

}  // namespace
}  // namespace support
