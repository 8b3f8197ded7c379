// Every changing operation with its n-th file call failing, for every n, as
// a full disk (ENOSPC) and as a failing disk (EIO): no crash, the failure
// reported, the lock given up, no handle or temporary file left, the base
// still opens and the messages it held are intact. Bases of every format of
// the stress table; the pointer file and TALLIMO.CFG writes of the tools.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "config/config_record.h"
#include "helpers/fault_sweep.h"
#include "helpers/message_reading.h"
#include "helpers/test_board.h"
#include "msgbase/new_message_base.h"
#include "msgbase/status.h"
#include "platform/runtime_exit.h"
#include "platform/terminal/console.h"
#include "reset/reset_driver.h"
#include "stress/stress_formats.h"
#include "support/base_file.h"

namespace stress {
namespace {

namespace fs = std::filesystem;
using msgbase::MessageBase;
using test_helpers::Fault;
using test_helpers::TempDir;

struct Errno {
  const char* name;
  int value;
};
constexpr Errno kErrnos[] = {{"ENOSPC", ENOSPC}, {"EIO", EIO}};

long OpenHandles() {
  long count = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator("/proc/self/fd")) ++count;
  return count;
}

std::unique_ptr<MessageBase> OpenBase(const StressFormat& format, const std::string& path) {
  auto base = msgbase::NewMessageBase(format.kind);
  base->SetBasePath(path);
  return base->OpenBase() == 0 ? std::move(base) : nullptr;
}

// The files of the base's folder, and of the base itself where it is a
// folder (a folder of message files).
std::vector<std::string> FilesAround(const std::string& folder, const std::string& basePath) {
  std::vector<std::string> files = test_helpers::ListDir(folder);
  if (fs::is_directory(basePath)) {
    for (const std::string& name : test_helpers::ListDir(basePath)) files.push_back(basePath + "|" + name);
  }
  return files;
}

// A board with a base of three messages, or with none yet.
struct Board {
  TempDir dir;
  std::string path;
  std::unique_ptr<MessageBase> base;  // open on the base, for the work
  std::vector<std::string> files;     // the folder before the work
  long handles = 0;                   // open handles before the base was opened
};

// One changing operation: what it does, and what it left when it said 0.
struct Operation {
  const char* name;
  bool needsBase;
  std::function<std::uint16_t(MessageBase&)> work;
  std::function<void(MessageBase&)> done;
  const char* kinds = "JSHF";  // the formats it runs for
};

std::uint16_t SaveNew(MessageBase& base, const std::string& subject, const std::string& text) {
  base.NewMessage();
  base.SetToName("Sysop");
  base.SetFromName("Sweep");
  base.SetSubject(subject);
  base.PutString(text);
  return base.SaveMessage();
}

std::string SubjectAt(MessageBase& base, std::int32_t number) {
  base.GoToNumber(number);
  if (!base.OnMessage()) return "";
  base.ReadHeader();
  return base.GetSubject();
}

const Operation kOperations[] = {
    {"CreateBase", false, [](MessageBase& base) { return base.CreateBase(0, 0); },
     [](MessageBase& base) { EXPECT_EQ(base.CountActive(), 0); }},
    {"SaveMessage", true, [](MessageBase& base) { return SaveNew(base, "new", std::string(6000, 'n') + "\r"); },
     [](MessageBase& base) {
       EXPECT_EQ(base.CountActive(), 4);
       EXPECT_EQ(SubjectAt(base, 4), "new");
     }},
    {"UpdateHeader", true, [](MessageBase& base) { return test_helpers::MarkSentAndUpdate(base, 2); },
     [](MessageBase& base) {
       base.GoToNumber(2);
       base.ReadHeader();
       EXPECT_TRUE(base.HasSent());
     }},
    {"RemoveMessage", true, [](MessageBase& base) { return test_helpers::ReadAndRemove(base, 2); },
     [](MessageBase& base) {
       EXPECT_EQ(base.CountActive(), 2);
       base.GoToNumber(2);
       EXPECT_EQ(base.GetHighestLiveNumber(), 3);
     }},
    // The removal is told by RemoveMessage; an UnlockBase that fails to
    // write what it left (Squish: the index) leaves that to the next lock
    // holder, which completes it.
    {"RemoveMessageUnderTheLock", true,
     [](MessageBase& base) {
       if (!base.LockBase()) return msgbase::status::kLockedOut;
       const std::uint16_t status = test_helpers::ReadAndRemove(base, 2);
       base.UnlockBase();
       return status;
     },
     [](MessageBase& base) {
       EXPECT_EQ(base.CountActive(), 2);
       base.GoToNumber(2);
       EXPECT_EQ(base.GetHighestLiveNumber(), 3);
     },
     "S"},
    // Saves told done survive an UnlockBase that fails to write what the
    // batch left for it (Squish: the base header): the next lock holder
    // completes them.
    {"SaveMessagesUnderTheLock", true,
     [](MessageBase& base) {
       if (!base.LockBase()) return msgbase::status::kLockedOut;
       std::uint16_t status = SaveNew(base, "new 1", std::string(6000, 'n') + "\r");
       if (status == 0) status = SaveNew(base, "new 2", "text\r");
       base.UnlockBase();
       return status;
     },
     [](MessageBase& base) {
       EXPECT_EQ(base.CountActive(), 5);
       EXPECT_EQ(SubjectAt(base, 4), "new 1");
       EXPECT_EQ(SubjectAt(base, 5), "new 2");
     },
     "S"},
    {"StoreLastRead", true,
     [](MessageBase& base) {
       base.StoreLastRead(5, 3);
       return base.LastStatus();
     },
     [](MessageBase& base) { EXPECT_EQ(base.LoadLastRead(5), 3); }},
};

struct Case {
  StressFormat format;
  Operation operation;
  Errno error;
};

std::vector<Case> AllCases() {
  std::vector<Case> cases;
  for (const StressFormat& f : kStressFormats) {
    for (const Operation& o : kOperations) {
      if (std::string_view(o.kinds).find(f.kind) == std::string_view::npos) continue;
      for (const Errno& e : kErrnos) cases.push_back({f, o, e});
    }
  }
  return cases;
}

class ChangeFaults : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override { support::SetRetryPolicy(3, 1); }
  void TearDown() override {
    platform::ClearFaults();
    support::ResetRetryPolicy();
  }
};

TEST_P(ChangeFaults, FailureIsReportedAndLeavesAUsableBase) {
  const Case& c = GetParam();
  const auto cwdBefore = test_helpers::ListDir(fs::current_path().string());
  auto prepare = [&] {
    auto board = std::make_unique<Board>();
    board->path = c.format.basePathIn(board->dir / "mail/base");
    if (c.operation.needsBase) {
      auto maker = msgbase::NewMessageBase(c.format.kind);
      maker->SetBasePath(board->path);
      EXPECT_EQ(maker->CreateBase(0, 0), 0);
      EXPECT_EQ(maker->OpenBase(), 0);
      for (int n = 1; n <= 3; ++n) EXPECT_EQ(SaveNew(*maker, "earlier " + std::to_string(n), "text\r"), 0);
      maker->StoreLastRead(5, 1);
      EXPECT_EQ(maker->CloseBase(), 0);
      board->files = FilesAround(board->dir / "mail/base", board->path);
    }
    board->handles = OpenHandles();
    board->base = msgbase::NewMessageBase(c.format.kind);
    board->base->SetBasePath(board->path);
    if (c.operation.needsBase) {
      EXPECT_EQ(board->base->OpenBase(), 0);
    }
    return board;
  };
  auto work = [&](std::unique_ptr<Board>& board) { return c.operation.work(*board->base); };
  auto check = [&](std::unique_ptr<Board>& board, std::uint16_t status, const Fault& fault) {
    SCOPED_TRACE(std::string(c.error.name) + ", " + fault.what + ", status " + std::to_string(status));
    if (c.operation.needsBase) {
      // The lock is free again while the failing object still lives.
      auto other = OpenBase(c.format, board->path);
      ASSERT_TRUE(other);
      const bool locks = other->LockBase();
      if (locks) {
        EXPECT_TRUE(other->UnlockBase());
      }
      auto fresh = OpenBase(c.format, board->path);
      EXPECT_EQ(locks, fresh->LockBase() && fresh->UnlockBase()) << "the lock was left held";
    }
    board->base.reset();
    EXPECT_EQ(OpenHandles(), board->handles) << "a handle was left open";
    EXPECT_EQ(test_helpers::ListDir(fs::current_path().string()), cwdBefore);
    if (!c.operation.needsBase && status != 0) {
      // A base whose creation failed is made again from whatever is left.
      auto again = msgbase::NewMessageBase(c.format.kind);
      again->SetBasePath(board->path);
      EXPECT_EQ(again->CreateBase(0, 0), 0);
    }
    auto reopened = OpenBase(c.format, board->path);
    ASSERT_TRUE(reopened) << "the base does not open";
    if (status == 0) c.operation.done(*reopened);
    if (c.operation.needsBase) {
      std::vector<std::string> files = FilesAround(board->dir / "mail/base", board->path);
      EXPECT_EQ(files, board->files) << "a temporary file was left";
      for (int n = 1; n <= 3; ++n) {
        if (status == 0 && n == 2 && std::string_view(c.operation.name).rfind("RemoveMessage", 0) == 0) continue;
        EXPECT_EQ(SubjectAt(*reopened, n), "earlier " + std::to_string(n));
      }
      if (status != 0 && std::string(c.operation.name) == "SaveMessage") {
        EXPECT_EQ(reopened->CountActive(), 3);
        EXPECT_EQ(reopened->GetHighestNumber(), 3) << "a failed save left a message";
      }
      if (status != 0 && std::string_view(c.operation.name).rfind("RemoveMessage", 0) == 0) {
        EXPECT_EQ(reopened->CountActive(), 3);
      }
      if (std::string(c.operation.name) == "StoreLastRead" && status != 0) {
        // A close that failed after the write may have kept the new number.
        const std::int32_t kept = reopened->LoadLastRead(5);
        EXPECT_TRUE(kept == 1 || (kept == 3 && fault.AtLast())) << kept;
      }
    }
  };
  test_helpers::ForEveryErrno(prepare, work, check, c.error.value);
}

INSTANTIATE_TEST_SUITE_P(Operations, ChangeFaults, ::testing::ValuesIn(AllCases()), [](const auto& info) {
  return std::string(info.param.format.name) + "_" + info.param.operation.name + "_" + info.param.error.name;
});

// ---- the tools' own files --------------------------------------------------

class ToolFileFaults : public ::testing::TestWithParam<Errno> {
 protected:
  void TearDown() override { platform::ClearFaults(); }

  // Runs body as a program run: its exit code, the console captured.
  static int Run(const std::function<int()>& body, std::string& out) {
    platform::ConsoleCaptureBegin();
    const int code = platform::RunProgram(body);
    out = platform::ConsoleCaptureEnd();
    return code;
  }
};

TEST_P(ToolFileFaults, AFailedConfigurationWriteKeepsTheOldFile) {
  TempDir dir;
  const std::string name = dir / "TALLIMO.CFG";
  config::ConfigRecord old, changed;
  config::LoadDefaults(old, 730000);
  config::LoadDefaults(changed, 731000);
  const test_helpers::Bytes oldBytes(old.bytes.begin(), old.bytes.end());
  const test_helpers::Bytes newBytes(changed.bytes.begin(), changed.bytes.end());
  std::string out;
  test_helpers::ForEveryErrno(
      [&] {
        test_helpers::WriteBytes(name, oldBytes);
        return OpenHandles();
      },
      [&](long) {
        return Run(
            [&] {
              config::WriteConfigFile(name, changed);
              return 0;
            },
            out);
      },
      [&](long handles, int code, const Fault& fault) {
        SCOPED_TRACE(fault.what + ", exit code " + std::to_string(code));
        EXPECT_EQ(OpenHandles(), handles);
        EXPECT_EQ(test_helpers::ListDir(dir.path()), std::vector<std::string>{"TALLIMO.CFG"});
        EXPECT_EQ(test_helpers::ReadBytes(name), code == 0 ? newBytes : oldBytes);
        if (code != 0) {
          EXPECT_TRUE(code == 100 || code == 101) << "the run-time error of the failed call";
        }
      },
      GetParam().value);
}

TEST_P(ToolFileFaults, AFailedPointerWriteKeepsTheOldPointer) {
  TempDir board;
  test_helpers::MakeDirs(board / "data");
  config::ConfigRecord record;
  config::LoadDefaults(record, 730563);
  record.SetText(config::cfg::kDataPath, 79, board / "data/");
  record.SetText(config::cfg::kAreasPath, 79, board / "");
  test_helpers::WriteBytes(board / "TALLIMO.CFG", test_helpers::Bytes(record.bytes.begin(), record.bytes.end()));
  {
    auto base = msgbase::NewMessageBase('J');
    base->SetBasePath(board / "area");
    ASSERT_EQ(base->CreateBase(0, 0), 0);
    ASSERT_EQ(base->OpenBase(), 0);
    for (int n = 1; n <= 3; ++n) ASSERT_EQ(SaveNew(*base, "m", "t\r"), 0);
    ASSERT_EQ(base->CloseBase(), 0);
  }
  test_helpers::WriteText(board / "AREAS.TLM", "T\r\n;\r\n!" + (board / "area") + " AREA\r\n");
  const std::string pointer = board / "data/area.num";
  const std::string cwd = fs::current_path().string();
  std::string out;
  test_helpers::ForEveryErrno(
      [&] {
        test_helpers::WriteBytes(pointer, {7, 0, 0, 0});
        fs::current_path(board.path());
        return OpenHandles();
      },
      [&](long) { return Run(reset::RunReset, out); },
      [&](long handles, int code, const Fault& fault) {
        fs::current_path(cwd);
        SCOPED_TRACE(fault.what + ", exit code " + std::to_string(code) + "\n" + out);
        EXPECT_EQ(OpenHandles(), handles);
        EXPECT_EQ(test_helpers::ListDir(board / "data"), std::vector<std::string>{"area.num"});
        const test_helpers::Bytes value = test_helpers::ReadBytes(pointer);
        if (code == 0) {
          EXPECT_EQ(value, (test_helpers::Bytes{3, 0, 0, 0}));
          EXPECT_NE(out.find("Done."), std::string::npos);
        } else {
          EXPECT_TRUE(value == (test_helpers::Bytes{7, 0, 0, 0}) || value == (test_helpers::Bytes{3, 0, 0, 0}));
          EXPECT_EQ(out.find("Done."), std::string::npos) << "a failure told as success";
        }
      },
      GetParam().value);
}

INSTANTIATE_TEST_SUITE_P(Errors, ToolFileFaults, ::testing::ValuesIn(kErrnos),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace stress
