// One process of the stress runs, on a base of any kind, through the
// MessageBase interface only:
//   writer  KIND BASE WRITER COUNT LOG      saves COUNT messages, logs each save
//   batcher KIND BASE WRITER COUNT LOG N    the same, N saves at a time under LockBase
//   reader  KIND BASE STOPFILE LOG HIGHEST  walks and reads the base until STOPFILE exists;
//                                           HIGHEST "falls" where the highest number is that
//                                           of the last message there, else "rises"
//   changer KIND BASE STOPFILE LOG SEED     removes and updates messages until then
// Log lines: "saved SEQ NUMBER", "failed SEQ STATUS", "removed SUBJECT",
// "updated SUBJECT", "torn NUMBER WHAT", and one closing line of figures.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <random>
#include <string>

#include "msgbase/new_message_base.h"
#include "stress/stress_messages.h"
#include "support/base_file.h"

namespace {

using msgbase::MessageBase;

struct Log {
  explicit Log(const char* name) : file(std::fopen(name, "a")) {}
  ~Log() {
    if (file != nullptr) std::fclose(file);
  }
  // Flushed line by line: a line in the log is a save that was reported.
  template <typename... Args>
  void Line(const char* format, Args... args) {
    std::fprintf(file, format, args...);
    std::fputc('\n', file);
    std::fflush(file);
  }
  std::FILE* file;
};

bool Exists(const char* name) { return access(name, F_OK) == 0; }

std::unique_ptr<MessageBase> Open(char kind, const std::string& path) {
  auto base = msgbase::NewMessageBase(kind);
  if (!base) return nullptr;
  base->SetBasePath(path);
  if (base->OpenBase() != 0) return nullptr;
  return base;
}

int Writer(char kind, const std::string& path, int writer, int count, Log& log, int batch = 1) {
  auto base = Open(kind, path);
  if (!base) return 2;
  int saved = 0, failed = 0;
  for (int seq = 0; seq < count; ++seq) {
    // A batch holds the lock across its saves; each is logged once told done.
    if (batch > 1 && seq % batch == 0) {
      while (!base->LockBase()) usleep(1000);
    }
    const stress::MessageId id{writer, seq};
    std::uint16_t status = 0;
    // A lock held past the retries, or a Fido number taken twice by other
    // writers, is no lost message: the message is built again and saved again.
    // In a folder of many files the reading again after a taken number takes
    // longer than the other writers' saves, so a writer may lose many times
    // in a row: the waits grow, as a caller's would.
    for (int attempt = 0; attempt < 2000; ++attempt) {
      {
        base->NewMessage();
        base->SetFromName("Writer " + std::to_string(writer));
        base->SetToName(stress::ToNameOf(id));
        base->SetSubject(stress::SubjectOf(id));
        base->PutString(stress::TextOf(id));
      }
      status = base->SaveMessage();
      if (status == 0) break;
      // Apart at random, so that writers that met once do not meet again.
      const int spread = 9000 + std::min(attempt, 40) * 1000;
      usleep(static_cast<useconds_t>(1000 + (seq * 7919 + attempt * 104729 + writer * 31) % spread));
    }
    if (status == 0) {
      log.Line("saved %d %d", seq, base->GetNumber());
      ++saved;
    } else {
      log.Line("failed %d %u", seq, status);
      ++failed;
    }
    if (batch > 1 && (seq % batch == batch - 1 || seq + 1 == count)) base->UnlockBase();
  }
  log.Line("writer %d saved %d failed %d", writer, saved, failed);
  return base->CloseBase() == 0 ? 0 : 3;
}

// The text read line by line, put back together: a line cut by the width
// goes on in the next piece, a whole line gets its CR back.
std::string ReadText(MessageBase& base, std::size_t& lines) {
  std::string text;
  base.BeginText();
  while (!base.TextEnded()) {
    text += base.NextLine(79);
    if (!base.LineWasWrapped()) text += '\r';
    ++lines;
  }
  return text;
}

int Reader(char kind, const std::string& path, const char* stop, bool highestFalls, Log& log) {
  auto base = Open(kind, path);
  if (!base) return 2;
  long passes = 0, read = 0, lines = 0, torn = 0, errors = 0;
  std::int32_t highest = 0;
  for (bool last = false; !last; ++passes) {
    last = Exists(stop);
    // Opened again for every pass: a base without an index (a folder of
    // message files) learns what others saved only by looking again.
    if (passes > 0 && (base->CloseBase() != 0 || base->OpenBase() != 0)) {
      log.Line("error 0 the base did not open again");
      ++errors;
    }
    const std::int32_t now = base->GetHighestNumber();
    if (now < highest && !highestFalls) {
      log.Line("torn %d highest number went back from %d", now, highest);
      ++torn;
    }
    highest = now;
    for (base->GoToNumber(1); base->OnMessage(); base->GoNext()) {
      base->ReadHeader();
      if (base->LastStatus() != 0) {
        if (base->HasDeleted()) continue;  // its file removed since the walk began
        log.Line("error %d status %u", base->GetNumber(), base->LastStatus());
        ++errors;
        continue;
      }
      if (base->HasDeleted()) continue;  // removed while we walked
      const auto id = stress::IdOfSubject(base->GetSubject());
      std::size_t count = 0;
      const std::string text = ReadText(*base, count);
      lines += static_cast<long>(count);
      ++read;
      if (!id || text != stress::TextOf(*id) || base->GetToName() != stress::ToNameOf(*id)) {
        log.Line("torn %d subject '%s' text of %zu bytes", base->GetNumber(), base->GetSubject().c_str(), text.size());
        ++torn;
      }
    }
  }
  log.Line("reader passes %ld read %ld lines %ld torn %ld errors %ld", passes, read, lines, torn, errors);
  return base->CloseBase() == 0 ? 0 : 3;
}

int Changer(char kind, const std::string& path, const char* stop, Log& log, unsigned seed) {
  auto base = Open(kind, path);
  if (!base) return 2;
  std::mt19937 random(seed);
  long removed = 0, updated = 0, failed = 0;
  for (long round = 1; !Exists(stop); ++round) {
    // Some back-ends answer the highest number from what they read when the
    // base was opened or locked: a new open now and then sees the writers'.
    if (round % 20 == 0 || base->GetHighestNumber() < 1) {
      base->CloseBase();
      if (base->OpenBase() != 0) {
        ++failed;
        usleep(1000);
        continue;
      }
    }
    const std::int32_t highest = base->GetHighestNumber();
    if (highest < 1) {
      usleep(1000);
      continue;
    }
    base->GoToNumber(1 + static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(highest)));
    if (!base->OnMessage()) continue;
    base->ReadHeader();
    if (base->LastStatus() != 0 || base->HasDeleted()) continue;
    const std::string subject = base->GetSubject();
    const bool remove = random() % 3 == 0;
    if (remove) {
      base->RemoveMessage();
    } else {
      base->MarkSent(true);
      base->UpdateHeader();
    }
    if (base->LastStatus() != 0) {
      ++failed;
    } else {
      log.Line(remove ? "removed %s" : "updated %s", subject.c_str());
      ++(remove ? removed : updated);
    }
    usleep(1000);
  }
  log.Line("changer removed %ld updated %ld failed %ld", removed, updated, failed);
  return base->CloseBase() == 0 ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 6) {
    std::fprintf(stderr, "usage: %s writer|reader|changer KIND BASE ...\n", argv[0]);
    return 2;
  }
  // Many writers at once: short waits for the lock, and many of them.
  support::SetRetryPolicy(5000, 1);
  const std::string role = argv[1];
  const char kind = argv[2][0];
  const std::string path = argv[3];
  if (role == "writer" && argc == 7) {
    Log log(argv[6]);
    return Writer(kind, path, std::atoi(argv[4]), std::atoi(argv[5]), log);
  }
  if (role == "batcher" && argc == 8) {
    Log log(argv[6]);
    return Writer(kind, path, std::atoi(argv[4]), std::atoi(argv[5]), log, std::max(1, std::atoi(argv[7])));
  }
  if (role == "reader" && argc == 7) {
    Log log(argv[5]);
    return Reader(kind, path, argv[4], std::string(argv[6]) == "falls", log);
  }
  if (role == "changer" && argc == 7) {
    Log log(argv[5]);
    return Changer(kind, path, argv[4], log, static_cast<unsigned>(std::atoi(argv[6])));
  }
  std::fprintf(stderr, "%s: bad arguments\n", argv[0]);
  return 2;
}
