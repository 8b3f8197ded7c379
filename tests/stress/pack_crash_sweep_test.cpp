// A pack (and a renumbering pack, and a purge) cut short at every one of its
// file calls in turn, the way a kill cuts it. Afterwards the base opens as
// the old one or the new one, read by the format's own checker from the
// files: every message that should remain there once, whole, at its old
// number or at its new one, never a mix; the next writer saves, and the
// next pack leaves nothing of the cut one behind.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "helpers/fault_sweep.h"
#include "helpers/test_board.h"
#include "msgbase/base_pack.h"
#include "msgbase/new_message_base.h"
#include "platform/dos_file.h"
#include "stress/stress_formats.h"
#include "tools/msgtool/area_spec.h"
#include "tools/msgtool/maintenance.h"

namespace stress {
namespace {

using msgbase::MessageBase;

constexpr int kMessages = 6;
const std::vector<std::int32_t> kRemovedBefore = {2, 4};

std::string SubjectOf(int i) { return "pack sweep " + std::to_string(i); }
std::string TextOf(int i) {
  return "Body of message " + std::to_string(i) + std::string(static_cast<std::size_t>(40 * i), 'x') + "\r";
}

std::unique_ptr<MessageBase> Open(char kind, const std::string& path) {
  auto base = msgbase::NewMessageBase(kind);
  base->SetBasePath(path);
  return base->OpenBase() == 0 ? std::move(base) : nullptr;
}

struct Expected {
  std::int32_t number;
  int message;  // which of the messages saved first
};

// The live messages as the checker reads them, against a list of what is to be there.
bool Matches(const BaseContents& contents, const std::vector<Expected>& expected, std::string& why) {
  std::ostringstream out;
  if (contents.live.size() != expected.size()) {
    out << contents.live.size() << " live, " << expected.size() << " wanted";
    why = out.str();
    return false;
  }
  std::vector<StoredMessage> live = contents.live;
  std::sort(live.begin(), live.end(),
            [](const StoredMessage& a, const StoredMessage& b) { return a.number < b.number; });
  for (std::size_t i = 0; i < expected.size(); ++i) {
    if (live[i].number != expected[i].number || live[i].subject != SubjectOf(expected[i].message) ||
        live[i].text.find(TextOf(expected[i].message).substr(0, 20)) == std::string::npos) {
      out << "at " << live[i].number << ": '" << live[i].subject << "', wanted " << expected[i].number << " '"
          << SubjectOf(expected[i].message) << "'";
      why = out.str();
      return false;
    }
  }
  return true;
}

struct Change {
  const char* name;
  const char* kinds;
  std::function<void(MessageBase&, char, const std::string&)> work;
  // The base before and after the change; a purge cut short may also leave
  // any state between, each message once.
  std::vector<Expected> before, after;
  bool between = false;
};

void Pack(MessageBase& base, char kind, const std::string& path, bool renumber) {
  if (kind != 'F') base.LockBase();
  msgbase::PackOptions options;
  options.renumber = renumber;
  msgbase::PackResult result;
  msgbase::PackBase(kind, path, options, result);
  if (kind != 'F') base.UnlockBase();
}

void Purge(MessageBase& base, char kind, const std::string& path) {
  msgtool::AreaSpec spec;
  spec.kind = kind;
  spec.basePath = path;
  msgtool::PurgeOptions options;
  options.keep = 2;
  std::ostringstream out;
  std::string problem;
  msgtool::PurgeArea(base, spec, path, options, out, problem);
}

const std::vector<Expected> kLive = {{1, 1}, {3, 3}, {5, 5}, {6, 6}};

const Change kChanges[] = {
    {"Pack", "JSH", [](MessageBase& b, char k, const std::string& p) { Pack(b, k, p, false); }, kLive, kLive},
    {"PackRenumbered",
     "JSHF",
     [](MessageBase& b, char k, const std::string& p) { Pack(b, k, p, true); },
     kLive,
     {{1, 1}, {2, 3}, {3, 5}, {4, 6}}},
    {"Purge", "JSHF", Purge, kLive, {{5, 5}, {6, 6}}, true},
};

struct Case {
  StressFormat format;
  Change change;
};

std::vector<Case> AllCases() { return CasesOfEachKind<Case>(kChanges); }

// Files of the base folder a finished pack leaves nothing of: its journal
// and the new files it was building.
std::vector<std::string> PackLeftovers(const std::string& folder) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".PKJ") != std::string::npos || name.find(".pkj") != std::string::npos) found.push_back(name);
  }
  return found;
}

class PackCrashSweep : public ::testing::TestWithParam<Case> {};

TEST_P(PackCrashSweep, ACutAtAnyFileCallLeavesTheOldBaseOrTheNewOneAndTheNextPackFinishesIt) {
  const Case& c = GetParam();
  const char kind = c.format.kind;
  auto prepare = [&] {
    auto dir = std::make_unique<test_helpers::TempDir>();
    test_helpers::MakeDirs(*dir / "base");
    const std::string path = c.format.basePathIn(*dir / "base");
    auto base = msgbase::NewMessageBase(kind);
    base->SetBasePath(path);
    EXPECT_EQ(base->CreateBase(0, 0), 0);
    EXPECT_EQ(base->OpenBase(), 0);
    for (int i = 1; i <= kMessages; ++i) {
      base->NewMessage();
      base->SetFromName("Sweep");
      base->SetToName("All");
      base->SetSubject(SubjectOf(i));
      base->SetDateText("01-0" + std::to_string(i) + "-24");
      base->SetTimeText("10:00");
      base->PutString(TextOf(i));
      EXPECT_EQ(base->SaveMessage(), 0);
    }
    for (std::int32_t number : kRemovedBefore) {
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
    auto base = Open(kind, path);
    ASSERT_TRUE(base);
    total = test_helpers::FileOperationsOf([&] { c.change.work(*base, kind, path); });
    base.reset();
    std::string why;
    EXPECT_TRUE(Matches(c.format.check(path), c.change.after, why)) << "the change itself: " << why;
  }
  ASSERT_GT(total, 0u);
  int asBefore = 0, asAfter = 0;
  for (unsigned nth = 1; nth <= total; ++nth) {
    SCOPED_TRACE("cut at file call " + std::to_string(nth) + " of " + std::to_string(total));
    auto [dir, path] = prepare();
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto base = Open(kind, path);
      if (!base) _exit(2);
      platform::ClearFaults();
      platform::InjectCrash(nth);
      c.change.work(*base, kind, path);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), platform::kCrashExitCode) << "the change ended before the cut";

    // The open finishes a switch the cut interrupted.
    ASSERT_TRUE(Open(kind, path)) << "the base does not open";
    const BaseContents cut = c.format.check(path);
    std::string whyBefore, whyAfter;
    const bool before = Matches(cut, c.change.before, whyBefore);
    const bool after = Matches(cut, c.change.after, whyAfter);
    asBefore += before ? 1 : 0;
    asAfter += after ? 1 : 0;
    if (!c.change.between) {
      EXPECT_TRUE(before || after) << "neither the old base (" << whyBefore << ") nor the new one (" << whyAfter << ")";
    }

    // The next pack completes what is left and leaves nothing of the cut one.
    auto writer = Open(kind, path);
    ASSERT_TRUE(writer);
    Pack(*writer, kind, path, false);
    writer->NewMessage();
    writer->SetFromName("Next");
    writer->SetToName("All");
    writer->SetSubject("next");
    writer->PutString("next\r");
    ASSERT_EQ(writer->SaveMessage(), 0) << "the next writer cannot save";
    ASSERT_EQ(writer->CloseBase(), 0);
    const BaseContents next = c.format.check(path);
    if (c.change.between) {
      // Removals cut short are completed by the next lock holder (Squish):
      // then each message is there once at its number, the newest two always.
      std::set<std::int32_t> numbers;
      for (const StoredMessage& message : next.live) EXPECT_TRUE(numbers.insert(message.number).second);
      EXPECT_TRUE(numbers.count(5) && numbers.count(6)) << next.figures;
    }
    EXPECT_TRUE(next.problems.empty() || next.counterLag != 0) << next.figures << ": " << next.problems.front();
    EXPECT_EQ(PackLeftovers(dir->path()), std::vector<std::string>{});
  }
  if (!c.change.between) {
    EXPECT_GT(asBefore, 0);
    EXPECT_GT(asAfter, 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Changes, PackCrashSweep, ::testing::ValuesIn(AllCases()), [](const auto& info) {
  return std::string(info.param.format.name) + "_" + info.param.change.name;
});

}  // namespace
}  // namespace stress
