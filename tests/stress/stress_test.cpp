// Many processes on one base at once: K writers of M messages each, R
// readers walking and reading everything, one process removing and updating
// messages, and ptrreset run over and over; then the files are checked
// directly against what every process reported. TALLIMO_STRESS_SCALE
// multiplies M.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "helpers/test_board.h"
#include "msgbase/new_message_base.h"
#include "stress/stress_formats.h"
#include "stress/stress_processes.h"

namespace stress {
namespace {

using test_helpers::TempDir;

constexpr int kWriters = 8;
// With 8 writers this makes 1600 messages at scale 1.
constexpr int kMessagesAtScaleOne = 200;
constexpr int kReaders = 3;

// Gives each format a fresh folder that holds the base, the files ptrreset reads and all the logs,
// with an empty base already created in it.
class StressRun : public ::testing::TestWithParam<StressFormat> {
 protected:
  void SetUp() override {
    test_helpers::MakeDirs(board_ / "base");
    basePath_ = GetParam().basePathIn(board_ / "base");
    WriteResetBoard(board_.path(), GetParam().areaLine(basePath_));
    // This object lives only within SetUp; afterwards the base is worked on by the started
    // processes and read by the checker.
    auto base = msgbase::NewMessageBase(GetParam().kind);
    ASSERT_TRUE(base);
    base->SetBasePath(basePath_);
    ASSERT_EQ(base->CreateBase(0, 0), 0);
  }

  std::string Log(const std::string& name) const { return board_ / ("log." + name); }

  std::int32_t Pointer() const { return StressPointer(board_.path(), GetParam().pointerFile); }

  TempDir board_;
  std::string basePath_;
};

TEST_P(StressRun, EveryReportedSaveIsThereOnceAndNothingRemovedIs) {
  const int messages = kMessagesAtScaleOne * StressScale();
  const char kind[] = {GetParam().kind, 0};
  // Only the path is handed out here. The file itself is written after the last writer has ended.
  const std::string stop = board_ / "stop";
  const auto started = std::chrono::steady_clock::now();

  std::vector<pid_t> writers, others;
  for (int r = 0; r < kReaders; ++r) {
    others.push_back(Start(WorkerProgram(),
                           {"reader", kind, basePath_, stop, Log("r" + std::to_string(r)), HighestRule(GetParam())},
                           board_.path(), Log("out")));
  }
  others.push_back(
      Start(WorkerProgram(), {"changer", kind, basePath_, stop, Log("changer"), "1226"}, board_.path(), Log("out")));
  // Each writer gets its own log and its index as writer number. The same index is used again when
  // the logs are read, so the two must agree.
  for (int w = 0; w < kWriters; ++w) {
    writers.push_back(
        Start(WorkerProgram(),
              {"writer", kind, basePath_, std::to_string(w), std::to_string(messages), Log("w" + std::to_string(w))},
              board_.path(), Log("out")));
  }
  // Checked before any waiting, because waitpid takes a pid of -1 to mean any child.
  for (pid_t pid : writers) ASSERT_GT(pid, 0);
  for (pid_t pid : others) ASSERT_GT(pid, 0);

  // ptrreset runs one after another while the writers work; every pointer
  // it writes is at least the one before.
  std::vector<int> writerResults(writers.size(), -1000);
  std::size_t writersLeft = writers.size();
  long resets = 0;
  std::int32_t lastPointer = 0;
  pid_t reset = -1;
  // Goes on after the last writer until a ptrreset still running has ended too, so that the
  // closing run below does not overlap with it.
  while (writersLeft > 0 || reset > 0) {
    for (std::size_t i = 0; i < writers.size(); ++i) {
      // -1000 marks a writer not collected yet; it is neither an exit code nor a negated signal
      // number. The test also keeps a writer already collected from being waited for again.
      if (writerResults[i] == -1000 && Ended(writers[i], writerResults[i])) --writersLeft;
    }
    int code = 0;
    if (reset > 0 && Ended(reset, code)) {
      if (code != 0) {
        const test_helpers::Bytes out = test_helpers::ReadBytes(Log("ptrreset"));
        // Does not end the test, so the loop goes on and the processes still get collected.
        ADD_FAILURE() << "ptrreset run " << resets << " ended with " << code << ": "
                      << std::string(out.begin(), out.end());
      }
      const std::int32_t pointer = Pointer();
      if (GetParam().highestIsLastMessage) {
        // Here the number may fall when the highest message is removed, so only an upper bound
        // holds: 1600 at scale 1.
        EXPECT_LE(pointer, kWriters * messages) << "ptrreset run " << resets << ": a number no save gave";
      } else {
        // `lastPointer` starts at 0, so a pointer file that cannot be read, answered as -1, fails
        // here as well.
        EXPECT_GE(pointer, lastPointer) << "ptrreset run " << resets;
      }
      lastPointer = pointer;
      ++resets;
      reset = -1;
    }
    // Runs one ptrreset at a time and begins no new one once the writers are done. If the start
    // failed, `reset` is still -1 and the next turn tries again.
    if (reset < 0 && writersLeft > 0) reset = Start(PtrresetProgram(), {}, board_.path(), Log("ptrreset"));
    // Both Ended calls return at once, so without this pause the loop would keep a processor busy.
    usleep(2000);
  }
  // Must come before the waits on the readers and the changer, which were given this path, and
  // after the writers' end, so that they run beside the writers throughout.
  test_helpers::WriteText(stop, "");
  for (pid_t pid : others) EXPECT_EQ(WaitFor(pid), 0) << test_helpers::ReadBytes(Log("out")).size();
  for (std::size_t i = 0; i < writers.size(); ++i) EXPECT_EQ(writerResults[i], 0) << "writer " << i;
  // By now every other process has ended, so this run sees the base in its final state. The
  // pointer checks at the end depend on it.
  ASSERT_EQ(WaitFor(Start(PtrresetProgram(), {}, board_.path(), Log("ptrreset"))), 0);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();

  Reports reports;
  for (int w = 0; w < kWriters; ++w) ReadWriterLog(Log("w" + std::to_string(w)), w, reports);
  for (int r = 0; r < kReaders; ++r) ReadOtherLog(Log("r" + std::to_string(r)), reports);
  ReadOtherLog(Log("changer"), reports);
  const BaseContents contents = GetParam().check(basePath_);
  const Verdict verdict = Compare(contents, reports);

  std::printf("[ figures  ] %s: %d writers x %d messages, %d readers, %.1f s\n", GetParam().name, kWriters, messages,
              kReaders, seconds);
  for (const std::string& line : reports.summaries) std::printf("[ figures  ]   %s\n", line.c_str());
  // The + 1 is the closing run, which the loop did not count.
  std::printf("[ figures  ]   saved %zu, failed %ld, removed %zu, updated %zu, ptrreset runs %ld (last pointer %d)\n",
              reports.saved.size(), reports.failedSaves, reports.removed.size(), reports.updated.size(), resets + 1,
              Pointer());
  std::printf("[ figures  ]   checker: %s\n[ figures  ]   %s\n", contents.figures.c_str(), verdict.Figures().c_str());

  EXPECT_EQ(reports.saved.size(), static_cast<std::size_t>(kWriters * messages));
  EXPECT_EQ(reports.failedSaves, 0);
  EXPECT_TRUE(reports.torn.empty()) << reports.torn.front();
  EXPECT_TRUE(contents.problems.empty()) << contents.problems.front();
  // No process is killed in this run, so not even the pieces of a save cut short are allowed.
  EXPECT_EQ(contents.leftovers, 0);
  // Every reported save must be either present or removed: of 1600 saved with 100 removed, 1500
  // have to be there.
  EXPECT_EQ(verdict.present + static_cast<long>(reports.removed.size()), static_cast<long>(reports.saved.size()));
  EXPECT_EQ(verdict.missing + verdict.duplicated + verdict.sameNumber + verdict.wrongNumber + verdict.damaged +
                verdict.removedStillThere + verdict.updateLost + verdict.unreported,
            0);
  if (GetParam().highestIsLastMessage) {
    // Ends the test on an empty base, since back() below needs a message.
    ASSERT_FALSE(contents.live.empty());
    EXPECT_EQ(Pointer(), contents.live.back().number) << "the last ptrreset saw the highest message";
  } else {
    // Removals do not lower the highest number in these formats, so it equals the number of saves
    // even after the changer has removed messages.
    EXPECT_EQ(Pointer(), kWriters * messages) << "the last ptrreset saw every message";
  }
}

// Names each case after its format, so a failure shows which one it was.
INSTANTIATE_TEST_SUITE_P(Formats, StressRun, ::testing::ValuesIn(kStressFormats),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stress
