/*
 * Builds Fido message files at literal offsets, independent of the code under test, so that
 * reading and writing can be checked against them, and opens bases for the tests. A spec's values
 * are written as given, so tests can also make inconsistent files.
 */
#include "fido_test_base.h"

#include <gtest/gtest.h>

namespace fidotest {

Bytes BytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes MessageFile(const MessageSpec& spec) {
  Bytes b(190, 0);
  test_helpers::PutCString(b, 0, spec.from);
  test_helpers::PutCString(b, 36, spec.to);
  test_helpers::PutCString(b, 72, spec.subject);
  test_helpers::PutCString(b, 144, spec.date);
  test_helpers::PutU16(b, 166, spec.destNode);
  test_helpers::PutU16(b, 168, spec.origNode);
  test_helpers::PutU16(b, 170, spec.cost);
  test_helpers::PutU16(b, 172, spec.origNet);
  test_helpers::PutU16(b, 174, spec.destNet);
  test_helpers::PutU32(b, 176, spec.written);
  test_helpers::PutU32(b, 180, spec.stored);
  test_helpers::PutU16(b, 184, spec.repliesTo);
  test_helpers::PutU16(b, 186, spec.attributes);
  test_helpers::PutU16(b, 188, spec.firstReply);
  b.insert(b.end(), spec.body.begin(), spec.body.end());
  // Without the closing NUL, the text runs straight on into afterNul, or to the end of the file.
  if (spec.endWithNul) b.push_back(0);
  b.insert(b.end(), spec.afterNul.begin(), spec.afterNul.end());
  return b;
}

std::unique_ptr<msgbase::FidoBase> OpenFido(const std::string& folder) {
  auto base = std::make_unique<msgbase::FidoBase>();
  base->SetBasePath(folder);
  EXPECT_EQ(base->OpenBase(), 0) << folder;
  return base;
}

}  // namespace fidotest
