// A base of a number of generated messages saved in one batch, made once
// per kind and size and kept for the workloads that only read it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "bench/common/bench_kinds.h"
#include "bench/common/raw_files.h"
#include "msgbase/message_base.h"

namespace bench {

struct KeptBase {
  std::unique_ptr<ScratchFolder> folder;
  std::string path;
  // As the base answered after the batch: an echo area of *.MSG files
  // begins at 2.MSG (1.MSG is a tosser's high-water mark), so it is not
  // the count saved.
  std::int32_t highest = 0;
};

const KeptBase& BaseOf(const KindRow& row, std::uint64_t messages);

// The kept base opened; nullptr when it does not open.
std::unique_ptr<msgbase::MessageBase> OpenKept(const KindRow& row, const std::string& path);

}  // namespace bench
