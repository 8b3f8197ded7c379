/*
 * Checks a buffer that holds a body in memory up to its limit, 100 bytes throughout, and moves it
 * to a spill file beyond that. Start names the folder for the spill file, Put adds text, and
 * WriteTo copies the whole body to an offset of an open file. Saved comes last, because a spilled
 * body is gone after it. Sizes on both sides of the limit, a missing folder and injected faults
 * take the cases through both ways of storing and their errors.
 */
#include "msgbase/body_buffer.h"

#include <gtest/gtest.h>

#include "helpers/fault_sweep.h"
#include "helpers/test_board.h"

namespace {

using msgbase::BodyBuffer;
using test_helpers::Bytes;
using test_helpers::TempDir;
namespace de = platform::dos_error;

std::string Body(std::size_t size) {
  std::string body;
  // 7 and 256 share no factor, so the pattern repeats only after 256 bytes, and a stretch lost or
  // shifted by less than that shows in a comparison. Index 37 gives 259 % 256 = 3.
  for (std::size_t i = 0; i < size; ++i) body += static_cast<char>(i * 7 % 256);
  return body;
}

// Puts `body` a character at a time (piece 0) or in pieces of that many.
void PutBody(BodyBuffer& buffer, std::string_view body, std::size_t piece) {
  if (piece == 0) {
    for (char ch : body) buffer.Put(ch);
    return;
  }
  // substr cuts the last piece to what is left: 101 bytes in pieces of 37 go in as 37, 37 and 27.
  for (std::size_t at = 0; at < body.size(); at += piece) buffer.Put(body.substr(at, piece));
}

// Writes `body` through a buffer of 100 bytes into a new file at offset 3.
std::uint16_t WriteThrough(BodyBuffer& buffer, const std::string& folder, const std::string& body,
                           const std::string& to, std::size_t piece = 0) {
  buffer.Start(folder);
  PutBody(buffer, body, piece);
  support::BaseFile file;
  std::uint16_t status = support::CreateShared(file, to);
  if (status == de::kOk) status = buffer.WriteTo(file, 3);
  support::CloseIfOpen(file);
  return status;
}

// A record before the body: in one write while the body is in memory
// (counted by the file calls), and whole after a spill too.
TEST(BodyBuffer, ARecordAheadOfTheBodyGoesWithItInOneWriteWhileInMemory) {
  for (std::size_t size : {std::size_t{0}, std::size_t{60}, std::size_t{250}}) {
    SCOPED_TRACE("size " + std::to_string(size));
    TempDir dir;
    BodyBuffer buffer(100);
    buffer.Start(dir.path());
    const std::string body = Body(size), lead = "LEAD";
    PutBody(buffer, body, 0);
    support::BaseFile file;
    ASSERT_EQ(support::CreateShared(file, dir / "out"), 0);
    const unsigned calls = test_helpers::FileOperationsOf([&] { EXPECT_EQ(buffer.WriteTo(file, 2, lead), 0); });
    support::CloseIfOpen(file);
    if (size <= 100) {
      EXPECT_EQ(calls, 1u);
    }
    // Writing starts at offset 2 of an empty file, so the two bytes before the record read as
    // zero. An empty body still gets its record: 2 + 4 = 6 bytes.
    Bytes expected(2, 0);
    expected.insert(expected.end(), lead.begin(), lead.end());
    expected.insert(expected.end(), body.begin(), body.end());
    EXPECT_EQ(test_helpers::ReadBytes(dir / "out"), expected);
  }
}

TEST(BodyBuffer, ABodyOfAnyLengthArrivesWholeAndItsSpillFileGoes) {
  // Pieces of 37 straddle the limit, the third covering bytes 74 to 110. Pieces of 100 fill it
  // exactly, and 6000 puts even the longest body in one call.
  for (std::size_t piece : {std::size_t{0}, std::size_t{37}, std::size_t{100}, std::size_t{6000}})
    for (std::size_t size : {std::size_t{0}, std::size_t{99}, std::size_t{100}, std::size_t{101}, std::size_t{5000}}) {
      SCOPED_TRACE("size " + std::to_string(size) + ", pieces of " + std::to_string(piece));
      TempDir dir;
      test_helpers::MakeDirs(dir / "base");
      BodyBuffer buffer(100);
      ASSERT_TRUE(buffer.Constructed());
      const std::string body = Body(size);
      ASSERT_EQ(WriteThrough(buffer, dir / "base/", body, dir / "out", piece), 0);
      EXPECT_EQ(buffer.Size(), static_cast<std::int64_t>(size));
      // A body of exactly 100 bytes still fits in memory; the 101st byte causes the spill.
      EXPECT_EQ(buffer.Spilled(), size > 100);
      Bytes expected(size > 0 ? 3 : 0, 0);  // nothing to write, nothing written
      expected.insert(expected.end(), body.begin(), body.end());
      EXPECT_EQ(test_helpers::ReadBytes(dir / "out"), expected);
      EXPECT_EQ(test_helpers::ListDir(dir / "base").size(), size > 100 ? 1u : 0u) << "the spill file, in its folder";
      buffer.Saved();
      EXPECT_EQ(test_helpers::ListDir(dir / "base"), std::vector<std::string>{});
      EXPECT_EQ(buffer.Status(), size > 100 ? de::kInvalidHandle : de::kOk) << "a spilled body went with its file";
    }
}

TEST(BodyBuffer, AFailedSpillSpoilsTheBodyAndLeavesNoFile) {
  for (std::size_t piece : {std::size_t{0}, std::size_t{150}}) {
    SCOPED_TRACE(piece);
    TempDir dir;
    BodyBuffer buffer(100);
    // This folder is never made, so the spill fails as soon as the body outgrows 100 bytes.
    buffer.Start(dir / "missing/");
    PutBody(buffer, Body(150), piece);
    EXPECT_EQ(buffer.Status(), de::kPathNotFound);
    EXPECT_EQ(buffer.Size(), 100) << "later characters are dropped";
    support::BaseFile file;
    ASSERT_EQ(support::CreateShared(file, dir / "out"), 0);
    EXPECT_EQ(buffer.WriteTo(file, 0), de::kPathNotFound) << "nothing with text missing is written";
    support::CloseIfOpen(file);
    EXPECT_TRUE(test_helpers::ReadBytes(dir / "out").empty());
    buffer.Start(dir.path());
    EXPECT_EQ(buffer.Status(), 0) << "a new body starts sound";
  }
}

// Whatever file operation fails, the body is either written whole or the
// failure is told.
TEST(BodyBuffer, ABodyIsWrittenWholeOrItsFailureIsTold) {
  const std::string body = Body(450);
  // 450 bytes are well over the limit, so the work on the spill file is part of what can fail. A
  // success must leave 450 + 3 = 453 bytes.
  test_helpers::ForEveryFault(
      [] { return std::make_unique<TempDir>(); },
      [&](std::unique_ptr<TempDir>& dir) {
        BodyBuffer buffer(100);
        return WriteThrough(buffer, dir->path(), body, *dir / "out");
      },
      [&](std::unique_ptr<TempDir>& dir, std::uint16_t status, const test_helpers::Fault& fault) {
        if (status == 0) {
          EXPECT_EQ(test_helpers::ReadBytes(*dir / "out").size(), body.size() + 3) << fault.what;
        }
      });
}

}  // namespace
