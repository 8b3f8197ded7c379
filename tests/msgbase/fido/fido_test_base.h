// Hand-built Fido message files and small helpers shared by the Fido tests.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "helpers/message_reading.h"
#include "helpers/test_board.h"
#include "msgbase/fido/fido_base.h"

namespace fidotest {

using test_helpers::Bytes;

struct MessageSpec {
  std::string from{}, to{}, subject{};
  std::string date{};  // the 20-byte date text field
  std::uint16_t destNode = 0, origNode = 0, origNet = 0, destNet = 0;
  std::uint16_t cost = 0, repliesTo = 0, attributes = 0, firstReply = 0;
  std::uint32_t written = 0, stored = 0;
  std::string body{};
  bool endWithNul = true;
  std::string afterNul{};  // bytes behind the closing NUL
};

// The 190-byte header at literal offsets, then the body.
Bytes MessageFile(const MessageSpec& spec);
Bytes BytesOf(const std::string& text);

// A fresh object on the folder, opened; fails the test when it does not open.
std::unique_ptr<msgbase::FidoBase> OpenFido(const std::string& folder);

using test_helpers::LiveNumbers;
using test_helpers::ReadLines;
using test_helpers::SaveSimple;

}  // namespace fidotest
