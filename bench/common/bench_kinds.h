// The formats the benchmarks run over: one row per kind letter. A format
// joins by its row; rows whose back-end NewMessageBase does not build yet
// are skipped.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bench/common/raw_files.h"
#include "msgbase/message_base.h"

namespace bench {

struct KindRow {
  char kind;
  const char* name;
  // The base path handed to SetBasePath for a base kept in the host folder
  // `folder` (which exists and holds nothing else of this base).
  std::string (*basePath)(const std::string& folder);
  // Area list: word 1 of the line for area `n` whose base lives in the DOS
  // folder `dosFolder` (ending in a backslash), and the base's DOS path.
  std::string (*areaWord)(const std::string& dosFolder, int n);
  // What OpenBase and GetHighestNumber must move at the least, for the
  // baseline: the files opened (names in the base folder ending so; empty:
  // every file there) and the bytes read from the first of them.
  std::vector<std::string> openedEndings;
  std::uint32_t openReadBytes;
  // The most messages a base of the kind holds (0: no limit short of 100,000).
  std::uint64_t maxMessages = 0;
  // OpenBase lists the base's folder instead of opening files: the baseline
  // reads the folder's names.
  bool listsFolder = false;
  // LockBase can answer true: a base without a lock of its own (a folder of
  // message files) has no batch under the caller's lock to measure.
  bool locks = true;
};

// Every row, built or not.
const std::vector<KindRow>& AllKinds();
// The rows whose back-end exists.
std::vector<KindRow> BuiltKinds();

// A base of `row` made in `folder`: created, opened; nullptr when it could
// not be.
std::unique_ptr<msgbase::MessageBase> CreateOpenBase(const KindRow& row, const std::string& folder);

// Saves message i of the generator's stream through the interface; the status.
std::uint16_t SaveGenerated(msgbase::MessageBase& base, std::uint64_t i);

// Reads every live message from the first: header, every body line. Answers
// the number of messages read; `bytes` adds up the lines' lengths.
std::uint64_t ReadAll(msgbase::MessageBase& base, std::uint64_t& bytes);

}  // namespace bench
