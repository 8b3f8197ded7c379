// A change cut short at every one of its file calls in turn, the way a kill
// cuts it: a child process runs the change and ends at once at its n-th file
// call, for every n. Afterwards the base opens, every message it held is
// whole at its number, what the cut left is no more than one change's
// leftovers, and the next writer saves a message of a number of its own.
// The random kills of killed_writer_test.cpp find the same at moments they
// happen to hit; this finds it at every call.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "helpers/fault_sweep.h"
#include "helpers/test_board.h"
#include "msgbase/new_message_base.h"
#include "platform/dos_file.h"
#include "stress/stress_formats.h"

namespace stress {
namespace {

using msgbase::MessageBase;

std::uint16_t Save(MessageBase& base, MessageId id) {
  base.NewMessage();
  base.SetFromName("Crash");
  base.SetToName(ToNameOf(id));
  base.SetSubject(SubjectOf(id));
  base.PutString(TextOf(id));
  return base.SaveMessage();
}

std::string First(const std::vector<std::string>& problems) { return problems.empty() ? "" : problems.front(); }

std::unique_ptr<MessageBase> Open(const StressFormat& format, const std::string& path) {
  auto base = msgbase::NewMessageBase(format.kind);
  base->SetBasePath(path);
  return base->OpenBase() == 0 ? std::move(base) : nullptr;
}

// The messages every base starts with; the second has a long text, so that
// a message saved after its removal fits into its place.
const MessageId kEarlier[] = {{0, 0}, {0, 24}, {0, 2}};
const MessageId kCut{1, 0}, kNext{2, 0};
// A batch: saves under one LockBase of the caller. The third is the longest,
// so that what a cut leaves of it lies past what the next writer writes.
const MessageId kBatch[] = {{1, 0}, {1, 1}, {1, 2}};

// The child tells every save it was told done through a pipe, which is no
// file call of the base: the parent then wants each of them found.
int toldPipe = -1;
void Told(std::size_t which) {
  const auto byte = static_cast<unsigned char>(which);
  if (toldPipe >= 0 && write(toldPipe, &byte, 1) != 1) _exit(3);
}

void SaveBatchInOrder(MessageBase& base, std::initializer_list<std::size_t> order) {
  base.LockBase();
  for (std::size_t i : order) {
    if (Save(base, kBatch[i]) == 0) Told(i);
  }
  base.UnlockBase();
}
void SaveBatch(MessageBase& base) { SaveBatchInOrder(base, {0, 1, 2}); }
// The longest first: it fits no freed place, the next one does.
void SaveBatchLongestFirst(MessageBase& base) { SaveBatchInOrder(base, {2, 0, 1}); }

struct Change {
  const char* name;
  std::vector<std::int32_t> removedBefore;  // numbers removed from the base as prepared, in this order
  std::function<void(MessageBase&)> work;   // the change the child is cut short in
  std::vector<std::int32_t> removes;        // numbers the change (or the next writer's trim) may remove
  const char* kinds;                        // the formats whose cut-short change leaves no more than that
  // The formats whose files right after the cut hold every message once
  // (in the others the next lock holder puts them right first).
  const char* wholeAtTheCut;
  // The formats whose counters equal the files once the next writer has
  // saved (in the others a cut may leave them behind).
  const char* countedAfterNext;
  std::uint16_t maxMessages = 0;  // the base's limit: saves over it trim
};

void ReadSecond(MessageBase& base) {
  base.GoToNumber(2);
  base.ReadHeader();
}

void Remove(MessageBase& base, std::int32_t number) {
  base.GoToNumber(number);
  base.ReadHeader();
  base.RemoveMessage();
}

const Change kChanges[] = {
    {"SaveMessage", {}, [](MessageBase& base) { Save(base, kCut); }, {}, "JSHF", "JSHF", "SH"},
    {"SaveMessageIntoAFreedPlace", {2}, [](MessageBase& base) { Save(base, kCut); }, {}, "JSH", "JSH", "SH"},
    // The place the save takes (the third message's) is between two others
    // in the chain of freed places.
    {"SaveMessageIntoAFreedPlaceAmongOthers",
     {1, 3, 2},
     [](MessageBase& base) { Save(base, kCut); },
     {},
     "JSH",
     "JSH",
     "SH"},
    {"UpdateHeader",
     {},
     [](MessageBase& base) {
       ReadSecond(base);
       base.MarkSent(true);
       base.UpdateHeader();
     },
     {},
     "JSH",
     "JSH",
     "JSH"},
    {"RemoveMessage",
     {},
     [](MessageBase& base) {
       ReadSecond(base);
       base.RemoveMessage();
     },
     {2},
     "JSH",
     "JH",
     "SH"},
    // A last-read record beyond the end of the file: the file is lengthened
    // first, then the word written.
    {"StoreLastRead", {}, [](MessageBase& base) { base.StoreLastRead(3, 2); }, {}, "JSH", "JSH", "JSH"},
    // A save over the limit trims the first message; the next writer's
    // save trims the second.
    {"SaveMessageOverTheLimit", {}, [](MessageBase& base) { Save(base, kCut); }, {1, 2}, "S", "", "S", 3},
    {"SaveMessageOverTheLimitUnderTheLock",
     {},
     [](MessageBase& base) {
       base.LockBase();
       Save(base, kCut);
       base.UnlockBase();
     },
     {1, 2},
     "S",
     "",
     "S",
     3},
    // Removals under the caller's lock leave the index to UnlockBase.
    {"RemoveMessagesUnderTheLock",
     {},
     [](MessageBase& base) {
       base.LockBase();
       Remove(base, 1);
       Remove(base, 3);
       base.UnlockBase();
     },
     {1, 3},
     "S",
     "",
     "S"},
    // Saves under the caller's lock leave the base header to UnlockBase:
    // every save told done is found once the next lock holder has come.
    {"SaveMessagesUnderTheLock", {}, SaveBatch, {}, "S", "", "S"},
    // The same into a freed place: that save writes all as an unlocked one,
    // after what the saves before it left for UnlockBase.
    {"SaveMessagesUnderTheLockOneIntoAFreedPlace", {2}, SaveBatch, {}, "S", "", "S"},
    {"SaveMessagesUnderTheLockTheSecondIntoAFreedPlace", {3}, SaveBatchLongestFirst, {}, "S", "", "S"},
    {"RemoveAndSaveUnderTheLock",
     {},
     [](MessageBase& base) {
       base.LockBase();
       Remove(base, 2);
       Save(base, kCut);
       base.UnlockBase();
     },
     {2},
     "S",
     "",
     "S"},
};

struct Case {
  StressFormat format;
  Change change;
};

std::vector<Case> AllCases() { return CasesOfEachKind<Case>(kChanges); }

class CrashSweep : public ::testing::TestWithParam<Case> {};

TEST_P(CrashSweep, ACutAtAnyFileCallLeavesTheBaseWholeForTheNextWriter) {
  const Case& c = GetParam();
  Reports reports;
  for (int i = 0; i < 3; ++i) reports.saved[kEarlier[i]] = i + 1;
  for (std::int32_t number : c.change.removedBefore) reports.removed.insert(SubjectOf(kEarlier[number - 1]));
  for (std::int32_t number : c.change.removes) reports.removed.insert(SubjectOf(kEarlier[number - 1]));
  reports.saved[kNext] = 0;

  auto prepare = [&] {
    auto dir = std::make_unique<test_helpers::TempDir>();
    test_helpers::MakeDirs(*dir / "base");
    const std::string path = c.format.basePathIn(*dir / "base");
    auto base = msgbase::NewMessageBase(c.format.kind);
    base->SetBasePath(path);
    EXPECT_EQ(base->CreateBase(c.change.maxMessages, 0), 0);
    EXPECT_EQ(base->OpenBase(), 0);
    for (const MessageId& id : kEarlier) EXPECT_EQ(Save(*base, id), 0);
    for (std::int32_t number : c.change.removedBefore) {
      base->GoToNumber(number);
      base->ReadHeader();
      base->RemoveMessage();
      EXPECT_EQ(base->LastStatus(), 0);
    }
    EXPECT_EQ(base->CloseBase(), 0);
    return std::make_pair(std::move(dir), path);
  };
  unsigned total = 0;
  {
    auto [dir, path] = prepare();
    auto base = Open(c.format, path);
    ASSERT_TRUE(base);
    total = test_helpers::FileOperationsOf([&] { c.change.work(*base); });
  }
  ASSERT_GT(total, 0u);
  for (unsigned nth = 1; nth <= total; ++nth) {
    SCOPED_TRACE("cut at file call " + std::to_string(nth) + " of " + std::to_string(total));
    auto [dir, path] = prepare();
    int told[2];
    ASSERT_EQ(pipe(told), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(told[0]);
      toldPipe = told[1];
      auto base = Open(c.format, path);
      if (!base) _exit(2);
      platform::ClearFaults();
      platform::InjectCrash(nth);
      c.change.work(*base);
      _exit(0);
    }
    close(told[1]);
    Reports reportsNow = reports;
    unsigned char which = 0;
    while (read(told[0], &which, 1) == 1) reportsNow.saved[kBatch[which]] = 0;
    close(told[0]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), platform::kCrashExitCode) << "the change ended before the cut";

    if (std::string_view(c.change.wholeAtTheCut).find(c.format.kind) == std::string_view::npos) {
      ASSERT_TRUE(Open(c.format, path)) << "the base does not open";
    } else {
      auto reader = Open(c.format, path);
      ASSERT_TRUE(reader) << "the base does not open";
      const BaseContents cut = c.format.check(path);
      Reports before = reportsNow;
      before.saved.erase(kNext);
      const Verdict verdict = Compare(cut, before);
      EXPECT_EQ(verdict.missing + verdict.duplicated + verdict.sameNumber + verdict.wrongNumber + verdict.damaged, 0)
          << verdict.Figures();
      EXPECT_LE(verdict.unreported, 1) << "the message of the save cut short";
      // A reader changes nothing: a Hudson save cut short before its index
      // record leaves its header and its text blocks, two pieces, until the
      // next change takes the header away.
      EXPECT_LE(cut.leftovers, c.format.kind == 'H' ? 2 : 1) << cut.figures;
      // A Fido message file has no name until whole, where the file system allows.
      if (c.format.kind == 'F' && test_helpers::AnonymousFilesIn(path)) {
        EXPECT_EQ(cut.leftovers, 0) << cut.figures;
      }
      EXPECT_EQ(cut.problems.size(), cut.counterLag != 0 ? 1u : 0u) << cut.figures << ": " << First(cut.problems);
    }

    auto writer = Open(c.format, path);
    ASSERT_TRUE(writer);
    ASSERT_EQ(Save(*writer, kNext), 0) << "the next writer cannot save";
    const std::int32_t number = writer->GetNumber();
    ASSERT_EQ(writer->CloseBase(), 0);
    const BaseContents after = c.format.check(path);
    const Verdict verdict = Compare(after, reportsNow);
    EXPECT_EQ(verdict.missing + verdict.duplicated + verdict.sameNumber + verdict.wrongNumber + verdict.damaged, 0)
        << verdict.Figures();
    EXPECT_GT(number, 3);
    if (std::string_view(c.change.countedAfterNext).find(c.format.kind) != std::string_view::npos) {
      EXPECT_EQ(after.counterLag, 0) << after.figures;
      EXPECT_TRUE(after.problems.empty()) << after.figures << ": " << First(after.problems);
      EXPECT_EQ(after.leftovers, 0) << after.figures;
    } else {
      EXPECT_EQ(after.problems.size(), after.counterLag != 0 ? 1u : 0u)
          << after.figures << ": " << First(after.problems);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, CrashSweep, ::testing::ValuesIn(AllCases()), [](const auto& info) {
  return std::string(info.param.format.name) + "_" + info.param.change.name;
});

}  // namespace
}  // namespace stress
