// Writers killed with SIGKILL at random moments while they save: after each
// kill the base opens, every message reported saved before it reads back
// whole, and a reader walking all the while never trips; afterwards a new
// writer saves into the base. What a save cut short may leave is bounded by
// the number of kills: bytes no index reaches, a counter one short, a spill
// file of the body, a temporary file of a message. ptrreset then passes by
// all of it.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/test_board.h"
#include "msgbase/new_message_base.h"
#include "stress/stress_formats.h"
#include "stress/stress_processes.h"

namespace stress {
namespace {

using test_helpers::TempDir;

class KilledWriters : public ::testing::TestWithParam<StressFormat> {
 protected:
  void SetUp() override {
    test_helpers::MakeDirs(board_ / "base");
    basePath_ = GetParam().basePathIn(board_ / "base");
    WriteResetBoard(board_.path(), GetParam().areaLine(basePath_));
    auto base = msgbase::NewMessageBase(GetParam().kind);
    base->SetBasePath(basePath_);
    ASSERT_EQ(base->CreateBase(0, 0), 0);
  }
  std::string Log(const std::string& name) const { return board_ / ("log." + name); }

  // Files in the base's folder that are not the base's own.
  long StrayFiles() const {
    const std::string stem = basePath_.substr(basePath_.rfind('/') + 1);
    long stray = 0;
    for (const std::string& name : test_helpers::ListDir(board_ / "base")) {
      if (name.rfind(stem, 0) != 0) ++stray;
    }
    return stray;
  }

  // Writers started one after another and killed at random moments; after
  // each kill the base opens (`lockAfter`: and is locked once, as the next
  // writer would) and holds every save reported.
  void KillWriters(int kills, const std::vector<std::string>& role, bool lockAfter, Reports& reports);
  pid_t StartReader();
  void StopReader(pid_t reader, Reports& reports);

  TempDir board_;
  std::string basePath_;
};

void KilledWriters::KillWriters(int kills, const std::vector<std::string>& role, bool lockAfter, Reports& reports) {
  const char kind[] = {GetParam().kind, 0};
  std::mt19937 random(20261224);
  for (int k = 0; k < kills; ++k) {
    std::vector<std::string> args = {role[0],           kind,      basePath_,
                                     std::to_string(k), "1000000", Log("w" + std::to_string(k))};
    args.insert(args.end(), role.begin() + 1, role.end());
    const pid_t writer = Start(WorkerProgram(), args, board_.path(), Log("out"));
    ASSERT_GT(writer, 0);
    usleep(5000 + random() % 60000);
    kill(writer, SIGKILL);
    ASSERT_EQ(WaitFor(writer), -SIGKILL) << "writer " << k << " ended before it was killed";
    ReadWriterLog(Log("w" + std::to_string(k)), k, reports);

    SCOPED_TRACE("after kill " + std::to_string(k + 1));
    auto base = msgbase::NewMessageBase(GetParam().kind);
    base->SetBasePath(basePath_);
    ASSERT_EQ(base->OpenBase(), 0);
    if (lockAfter) {
      ASSERT_TRUE(base->LockBase());
      ASSERT_TRUE(base->UnlockBase());
    }
    ASSERT_EQ(base->CloseBase(), 0);
    const BaseContents contents = GetParam().check(basePath_);
    const Verdict verdict = Compare(contents, reports);
    EXPECT_EQ(verdict.missing + verdict.duplicated + verdict.sameNumber + verdict.wrongNumber + verdict.damaged, 0)
        << verdict.Figures();
    EXPECT_LE(verdict.unreported, k + 1) << "a save done but killed before it was told";
    EXPECT_LE(contents.leftovers, k + 1) << contents.figures;
    if (GetParam().kind == 'F' && test_helpers::AnonymousFilesIn(basePath_)) {
      EXPECT_EQ(contents.leftovers, 0) << "a Fido save killed leaves no file: it has no name until whole";
    }
    EXPECT_GE(contents.counterLag, 0);
    EXPECT_LE(contents.counterLag, k + 1);
    EXPECT_EQ(contents.problems.size(), contents.counterLag != 0 ? 1u : 0u) << contents.figures;
    EXPECT_LE(StrayFiles(), k + 1) << "spill files of bodies being saved";
  }
}

// A reader walking the base all the while; stopped, it must never have
// met a torn message.
pid_t KilledWriters::StartReader() {
  const char kind[] = {GetParam().kind, 0};
  return Start(WorkerProgram(), {"reader", kind, basePath_, board_ / "stop", Log("reader"), HighestRule(GetParam())},
               board_.path(), Log("out"));
}

void KilledWriters::StopReader(pid_t reader, Reports& reports) {
  test_helpers::WriteText(board_ / "stop", "");
  EXPECT_EQ(WaitFor(reader), 0);
  ReadOtherLog(Log("reader"), reports);
  EXPECT_TRUE(reports.torn.empty()) << reports.torn.front();
}

TEST_P(KilledWriters, EveryEarlierMessageSurvivesAndTheNextWriterSaves) {
  const int kills = 12 * StressScale();
  const char kind[] = {GetParam().kind, 0};
  const pid_t reader = StartReader();
  ASSERT_GT(reader, 0);
  Reports reports;
  KillWriters(kills, {"writer"}, false, reports);

  const int after = 50;
  EXPECT_EQ(WaitFor(Start(WorkerProgram(), {"writer", kind, basePath_, "999", std::to_string(after), Log("after")},
                          board_.path(), Log("out"))),
            0);
  ReadWriterLog(Log("after"), 999, reports);
  StopReader(reader, reports);

  // ptrreset passes by whatever the kills left and answers the base's highest number.
  EXPECT_EQ(WaitFor(Start(PtrresetProgram(), {}, board_.path(), Log("ptrreset"))), 0)
      << test_helpers::ReadBytes(Log("ptrreset")).size() << " bytes of output";
  {
    auto base = msgbase::NewMessageBase(GetParam().kind);
    base->SetBasePath(basePath_);
    ASSERT_EQ(base->OpenBase(), 0);
    EXPECT_EQ(StressPointer(board_.path(), GetParam().pointerFile), base->GetHighestNumber());
  }

  const BaseContents contents = GetParam().check(basePath_);
  const Verdict verdict = Compare(contents, reports);
  std::printf("[ figures  ] %s: %d writers killed, %zu saves reported, %ld spill files left\n", GetParam().name, kills,
              reports.saved.size(), StrayFiles());
  for (const std::string& line : reports.summaries) std::printf("[ figures  ]   %s\n", line.c_str());
  std::printf("[ figures  ]   checker: %s, ActiveCount short by %ld\n[ figures  ]   %s\n", contents.figures.c_str(),
              contents.counterLag, verdict.Figures().c_str());
  EXPECT_EQ(verdict.missing + verdict.duplicated + verdict.sameNumber + verdict.damaged, 0);
  EXPECT_EQ(verdict.present, static_cast<long>(reports.saved.size()));
}

// Writers that save twenty at a time under their own LockBase, killed at
// random moments: every save told done is there once the next lock holder
// has come, and a reader walking all the while never trips.
// The formats whose saves under the caller's lock write less than single
// saves do.
std::vector<StressFormat> BatchFormats() {
  std::vector<StressFormat> formats;
  for (const StressFormat& f : kStressFormats) {
    if (std::string_view("S").find(f.kind) != std::string_view::npos) formats.push_back(f);
  }
  return formats;
}

class KilledBatchWriters : public KilledWriters {};

TEST_P(KilledBatchWriters, LoseNoSaveToldDone) {
  const int kills = 12 * StressScale();
  const pid_t reader = StartReader();
  ASSERT_GT(reader, 0);
  Reports reports;
  KillWriters(kills, {"batcher", "20"}, true, reports);
  StopReader(reader, reports);
  const BaseContents contents = GetParam().check(basePath_);
  const Verdict verdict = Compare(contents, reports);
  std::printf("[ figures  ] %s batches of 20: %d writers killed, %zu saves reported\n[ figures  ]   %s\n",
              GetParam().name, kills, reports.saved.size(), verdict.Figures().c_str());
  EXPECT_EQ(verdict.missing + verdict.duplicated + verdict.sameNumber + verdict.damaged, 0);
  EXPECT_EQ(verdict.present, static_cast<long>(reports.saved.size()));
}

INSTANTIATE_TEST_SUITE_P(Formats, KilledWriters, ::testing::ValuesIn(kStressFormats),
                         [](const auto& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(Formats, KilledBatchWriters, ::testing::ValuesIn(BatchFormats()),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stress
