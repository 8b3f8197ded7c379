// The one fixed stream of messages every workload saves: names, subjects,
// control lines and bodies from 200 to 20,000 bytes (about 2,000 on
// average), the same on every machine and run. Message i is pool entry
// i mod kPoolSize, so a 100,000-message run needs no more memory than the
// pool: the bytes that reach the disk still differ from message to message
// only as much as a real area's do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/address.h"

namespace bench {

struct GeneratedMessage {
  std::string fromName, toName, subject;
  support::NodeAddress from, to;
  std::vector<std::string> controlLines;  // each starts with ^A
  std::string body;                       // lines end with CR
  bool isPrivate = false;
};

inline constexpr std::uint32_t kPoolSize = 1024;
inline constexpr std::uint32_t kMinBody = 200;
inline constexpr std::uint32_t kMaxBody = 20000;

// The receiver the search workloads look for; about one message in sixteen
// is addressed to it.
inline constexpr const char* kSearchedName = "Sysop";

// The pool, made once on first use.
const std::vector<GeneratedMessage>& MessagePool();
inline const GeneratedMessage& MessageAt(std::uint64_t i) { return MessagePool()[i % kPoolSize]; }

// Mean body length of the pool, in bytes.
double MeanBodyLength();

}  // namespace bench
