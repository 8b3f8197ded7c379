// The checker of the stress runs. A format's checker reads the base's files
// directly, with its own reading of the bytes and not through the library,
// and answers the messages that are there, what the base's own counters say
// against what the files hold, and what torn saves left. The comparison with
// what the processes reported is the same for every format.
#pragma once

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "stress/stress_messages.h"

namespace stress {

struct StoredMessage {
  std::int32_t number = 0;
  std::string subject, toName, text;
  bool sent = false;
};

struct BaseContents {
  std::vector<StoredMessage> live;
  // Counters that disagree with the files, records that are damaged: never
  // allowed.
  std::vector<std::string> problems;
  // What a save cut short leaves that no reader reaches (a JAM text or
  // header without its index record): allowed only where writers were killed.
  long leftovers = 0;
  // A counter that lags the files by what a save cut short did not finish.
  long counterLag = 0;
  std::string figures;
};

// One format's checker; new formats add a file with theirs.
BaseContents CheckJamFiles(const std::string& basePath);
BaseContents CheckFidoFiles(const std::string& folder);
BaseContents CheckSquishFiles(const std::string& basePath);
BaseContents CheckHudsonFiles(const std::string& basePath);

// What the processes reported, from their logs.
struct Reports {
  std::map<MessageId, std::int32_t> saved;  // with the number the writer saw (0: none told)
  std::set<std::string> removed, updated;   // subjects
  long failedSaves = 0;
  std::vector<std::string> summaries;  // the closing line of every log
  std::vector<std::string> torn;       // readers' "torn" and "error" lines
};
void ReadWriterLog(const std::string& path, int writer, Reports& reports);
void ReadOtherLog(const std::string& path, Reports& reports);

struct Verdict {
  long present = 0, missing = 0, duplicated = 0, sameNumber = 0, wrongNumber = 0, damaged = 0;
  long removedStillThere = 0, updateLost = 0, unreported = 0;
  std::string Figures() const;
};
Verdict Compare(const BaseContents& contents, const Reports& reports);

}  // namespace stress
