/*
 * Lays out a Fido message file in memory, the 190-byte header first and the body behind it, and
 * opens a base object on a folder for the tests to examine.
 */
#include "fido_test_base.h"

#include <gtest/gtest.h>

namespace fidotest {

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes MessageFile(const MessageSpec& spec) {
  // Zero filling settles bytes 164 and 165, where no field is put: the date starts at 144 and
  // takes 20 bytes.
  Bytes b(190, 0);
  testing_board::PutCString(b, 0, spec.from);
  testing_board::PutCString(b, 36, spec.to);
  testing_board::PutCString(b, 72, spec.subject);
  testing_board::PutCString(b, 144, spec.date);
  testing_board::PutU16(b, 166, spec.destNode);
  testing_board::PutU16(b, 168, spec.origNode);
  testing_board::PutU16(b, 170, spec.cost);
  testing_board::PutU16(b, 172, spec.origNet);
  testing_board::PutU16(b, 174, spec.destNet);
  testing_board::PutU32(b, 176, spec.written);
  testing_board::PutU32(b, 180, spec.stored);
  testing_board::PutU16(b, 184, spec.repliesTo);
  testing_board::PutU16(b, 186, spec.attributes);
  testing_board::PutU16(b, 188, spec.firstReply);
  b.insert(b.end(), spec.body.begin(), spec.body.end());
  if (spec.endWithNul) b.push_back(0);
  b.insert(b.end(), spec.afterNul.begin(), spec.afterNul.end());
  return b;
}

std::unique_ptr<msgbase::FidoBase> OpenFido(const std::string& folder) {
  auto base = std::make_unique<msgbase::FidoBase>();
  base->SetBasePath(folder);
  // A failed expectation does not leave the function, so the caller gets a non-null object even
  // when the open failed.
  EXPECT_EQ(base->OpenBase(), 0) << folder;
  return base;
}

}  // namespace fidotest
