// The one line msgtool prints when the base refuses: the file, where in it,
// and the reason in words, with the status number last. A read-only file, a
// damaged frame or header, a cut file, a lock held by another process, a
// missing folder and a full disk each read differently.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "helpers/child_process.h"
#include "helpers/msgtool_runner.h"
#include "helpers/test_board.h"
#include "msgbase/new_message_base.h"
#include "support/base_file.h"
#include "tools/msgtool/msgtool.h"

namespace {

using test_helpers::Bytes;
using test_helpers::Msgtool;
using test_helpers::ProcessResult;
using test_helpers::ReadBytes;
using test_helpers::TempDir;
using test_helpers::WriteBytes;

void Post(const std::string& area, const std::string& text = "hello\n") {
  const ProcessResult made = Msgtool({"post", area, "--from", "A", "--to", "B", "--subject", "S"}, text);
  ASSERT_EQ(made.exitCode, 0) << made.err;
}

struct LineCase {
  const char* name;
  // Makes the base in `dir` and answers the msgtool arguments; `input` is
  // what post reads.
  std::function<std::vector<std::string>(const std::string& dir)> prepare;
  std::string input;
  // The line, DIR standing for the folder.
  std::string line;
};

std::string Replaced(std::string text, const std::string& dir) {
  for (std::size_t at = text.find("DIR"); at != std::string::npos; at = text.find("DIR", at + dir.size())) {
    text.replace(at, 3, dir);
  }
  return text;
}

const LineCase kCases[] = {
    {"ReadOnlyDataFile",
     [](const std::string& dir) {
       Msgtool({"create", "squish:" + dir + "/area"});
       chmod((dir + "/area.sqd").c_str(), 0444);
       return std::vector<std::string>{"post", "squish:" + dir + "/area", "--from", "A", "--to", "B", "--subject", "S"};
     },
     "text\n", "msgtool: post: cannot open DIR/area.sqd for writing: permission denied (status 5)\n"},
    {"DamagedFrame",
     [](const std::string& dir) {
       Msgtool({"create", "squish:" + dir + "/area"});
       Post("squish:" + dir + "/area");
       test_helpers::PatchBytes(dir + "/area.sqd", 256, Bytes{'x', 'x', 'x', 'x'});  // the frame id of the first frame
       return std::vector<std::string>{"read", "squish:" + dir + "/area", "1"};
     },
     "", "msgtool: read: DIR/area.sqd is damaged at offset 256: not a message frame (status 13)\n"},
    {"DataFileCutShort",
     [](const std::string& dir) {
       Msgtool({"create", "squish:" + dir + "/area"});
       Post("squish:" + dir + "/area");
       Bytes bytes = ReadBytes(dir + "/area.sqd");
       bytes.resize(10);
       WriteBytes(dir + "/area.sqd", bytes);
       return std::vector<std::string>{"read", "squish:" + dir + "/area", "1"};
     },
     "", "msgtool: read: DIR/area.sqd is damaged: it ends inside the 256 bytes at offset 0 (10 there) (status 100)\n"},
    {"HeaderWithoutSignature",
     [](const std::string& dir) {
       Msgtool({"create", "jam:" + dir + "/j"});
       Post("jam:" + dir + "/j");
       test_helpers::PatchBytes(dir + "/j.jhr", 1024, Bytes{0, 0, 0, 0});  // the signature of the first header
       return std::vector<std::string>{"read", "jam:" + dir + "/j", "1"};
     },
     "", "msgtool: read: DIR/j.jhr is damaged at offset 1024: no message header there (status 100)\n"},
    {"BaseHeaderOfWrongSize",
     [](const std::string& dir) {
       Msgtool({"create", "squish:" + dir + "/area"});
       Bytes bytes = ReadBytes(dir + "/area.sqd");
       test_helpers::PutU16(bytes, 0, 16);  // a base header of 16 bytes
       WriteBytes(dir + "/area.sqd", bytes);
       return std::vector<std::string>{"read", "squish:" + dir + "/area", "1"};
     },
     "", "msgtool: read: DIR/area.sqd is damaged at offset 0: a base header of 16 bytes (status 1001)\n"},
    {"MissingFolder",
     [](const std::string& dir) {
       return std::vector<std::string>{"post", "squish:" + dir + "/gone/area", "--from", "A", "--to", "B", "--subject",
                                       "S"};
     },
     "text\n", "msgtool: post: no squish base at squish:DIR/gone/area: the folder DIR/gone/ is not there\n"},
};

class FailureLineTest : public ::testing::TestWithParam<LineCase> {};

TEST_P(FailureLineTest, NamesTheFileAndTheReason) {
  for (char kind : {'J', 'S'}) {
    if (!test_helpers::BackEndBuilt(kind)) GTEST_SKIP() << kind << " back-end not built";
  }
  TempDir dir;
  const LineCase& c = GetParam();
  const std::vector<std::string> args = c.prepare(dir.path());
  const ProcessResult run = Msgtool(args, c.input);
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.err, Replaced(c.line, dir.path()));
}

INSTANTIATE_TEST_SUITE_P(Cases, FailureLineTest, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// msgtool's own entry in a child process whose retries give up at once, so
// that a lock never given up costs no fifteen seconds; its standard error.
std::string ChildMsgtoolError(const TempDir& dir, std::vector<std::string> args, const std::string& input) {
  WriteBytes(dir / "input", Bytes(input.begin(), input.end()));
  const pid_t pid = test_helpers::Spawn([&] {
    const int in = open((dir / "input").c_str(), O_RDONLY);
    const int err = open((dir / "err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(err, 2) < 0) return 99;
    support::SetRetryPolicy(2, 1);
    args.insert(args.begin(), "msgtool");
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    return msgtool::RunMsgTool(static_cast<int>(args.size()), argv.data());
  });
  EXPECT_EQ(test_helpers::ExitCodeOf(pid), 1);
  const Bytes err = ReadBytes(dir / "err");
  return std::string(err.begin(), err.end());
}

TEST(FailureLine, NamesTheLockAnotherProcessHolds) {
  if (!test_helpers::BackEndBuilt('S')) GTEST_SKIP() << "Squish back-end not built";
  TempDir dir;
  const std::string area = "squish:" + dir.path() + "/area";
  Msgtool({"create", area});
  auto holder = msgbase::NewMessageBase('S');
  holder->SetBasePath(dir / "area");
  ASSERT_EQ(holder->OpenBase(), 0);
  ASSERT_TRUE(holder->LockBase());
  const std::string err =
      ChildMsgtoolError(dir, {"post", area, "--from", "A", "--to", "B", "--subject", "S"}, "text\n");
  holder->UnlockBase();
  holder->CloseBase();
  EXPECT_EQ(err, "msgtool: post: cannot lock " + dir.path() + "/area.sqd: locked by another program (status 5)\n");
}

// A tmpfs of 64 KiB, where the test may mount one (as root); removed after.
class SmallDisk {
 public:
  explicit SmallDisk(const std::string& at) : at_(at) {
    mkdir(at.c_str(), 0755);
    mounted_ = mount("tmpfs", at.c_str(), "tmpfs", 0, "size=64k") == 0;
  }
  ~SmallDisk() {
    if (mounted_) umount2(at_.c_str(), MNT_DETACH);
  }
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;
  bool mounted() const { return mounted_; }

 private:
  std::string at_;
  bool mounted_ = false;
};

// What a post into a Squish base on a full disk prints; `filler` bytes
// are taken by another file first.
std::string FullDiskLine(const TempDir& dir, std::size_t filler, int lines) {
  const std::string area = "squish:" + dir.path() + "/disk/area";
  Msgtool({"create", area});
  if (filler != 0) WriteBytes(dir / "disk/filler", Bytes(filler, 0));
  std::string text;
  for (int line = 0; line < lines; ++line) text += std::string(70, 'x') + "\n";
  const ProcessResult run = Msgtool({"post", area, "--from", "A", "--to", "B", "--subject", "S"}, text);
  EXPECT_EQ(run.exitCode, 1);
  return run.err;
}

// `line` with its offset put as OFFSET and a Squish extension as .sq?:
// which file and where the disk filled up depends on the file system's
// blocks.
std::string WithoutOffset(std::string line) {
  for (const char* ext : {".sqd at", ".sqi at"}) {
    if (const std::size_t at = line.find(ext); at != std::string::npos) line.replace(at + 3, 1, "?");
  }
  const std::size_t at = line.find(" at offset ");
  if (at == std::string::npos) return line;
  const std::size_t digits = at + 11, after = line.find(':', digits);
  return line.substr(0, digits) + "OFFSET" + line.substr(after);
}

TEST(FailureLine, NamesTheFullDisk) {
  if (!test_helpers::BackEndBuilt('S')) GTEST_SKIP() << "Squish back-end not built";
  {
    TempDir dir;
    SmallDisk disk(dir / "disk");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here (not root)";
    // A message the base's own files take, where the disk has no room left.
    EXPECT_EQ(WithoutOffset(FullDiskLine(dir, 60 * 1024, 40)),
              "msgtool: post: cannot write " + dir.path() +
                  "/disk/area.sq? at offset OFFSET: the disk is full (status 101)\n");
  }
  TempDir dir;
  SmallDisk disk(dir / "disk");
  // A message too long to build in memory spills to a temporary file first.
  const std::string line = FullDiskLine(dir, 0, 3000);
  const std::string start = "msgtool: post: cannot write the temporary file " + dir.path() + "/disk/";
  EXPECT_EQ(line.substr(0, start.size()), start) << line;
  const std::string end = ": the disk is full (status 1001)\n";
  ASSERT_GE(line.size(), end.size());
  EXPECT_EQ(line.substr(line.size() - end.size()), end) << line;
}

}  // namespace
