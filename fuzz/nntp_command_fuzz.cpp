// The news server's command side over any bytes a client sends: lines cut
// at their limit, parsed, and answered by a session over a small JAM base
// of two messages (no users, so nothing may be written). Every answer is
// a status line of three digits; the base's bytes never change.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "msgbase/new_message_base.h"
#include "tools/msgtool/base_copy.h"
#include "tools/nntp/command.h"
#include "tools/nntp/posting.h"
#include "tools/nntp/session.h"

namespace {

namespace fs = std::filesystem;

// The process id keeps fuzzers running side by side out of each other's folder.
fs::path& Folder() {
  static fs::path folder = fs::temp_directory_path() / ("nntp_fuzz_" + std::to_string(::getpid()));
  return folder;
}

// Runs at exit, so errors go into a code instead of being thrown.
void RemoveFolder() {
  std::error_code ignored;
  fs::remove_all(Folder(), ignored);
}

// Built by the first input and shared by the later ones, so the base is written once per process.
const nntp::SessionSettings& Settings() {
  static nntp::SessionSettings settings = [] {
    nntp::SessionSettings made;
    const fs::path folder = Folder();
    fs::create_directories(folder);
    // Folder() has already built its static path here. Exit undoes things in reverse order, so the
    // handler still finds that path alive; registered before the first Folder() call, it would run
    // after the path's destruction.
    std::atexit(RemoveFolder);
    const std::string base = (folder / "area").string();
    auto jam = msgbase::NewMessageBase('J');
    jam->SetBasePath(base);
    jam->CreateBase(0, 0);
    jam->OpenBase();
    for (int i = 1; i <= 2; ++i) {
      msgtool::NewMessage message;
      message.mailKind = msgtool::kMailEcho;
      message.from = "Joe Sysop";
      message.to = "All";
      message.subject = "Subject " + std::to_string(i);
      message.fromAddress = {2, 5020, 1, 0};
      message.kludges = {"\x01MSGID: 2:5020/1 0000000" + std::to_string(i)};
      message.lines = {{"Text of " + std::to_string(i), false}, {".dotted", false}};
      std::int32_t number = 0;
      msgtool::SaveNewMessage(*jam, 'J', message, number);
    }
    jam->CloseBase();
    // The second group names a base that is never created, so a client can also ask for an area
    // that does not open.
    made.groups = {{"JAMAREA", "jam:" + base}, {"MISSING", "jam:" + (folder / "none").string()}};
    made.post.domain = "fidonet.org";
    return made;
  }();
  return settings;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  nntp::Command command;
  nntp::ParseCommand(bytes, command);
  long long low = 0, high = 0;
  nntp::ParseRange(bytes.substr(0, 40), low, high);
  // size / 2 never exceeds size, so substr cannot throw, even on empty input.
  nntp::WildmatMatches(bytes.substr(0, 64), bytes.substr(size / 2, 64));
  nntp::NewsgroupsOf(bytes);

  nntp::Session session(Settings(), "fuzz");
  nntp::LineBuffer buffer(session.LineLimit());
  buffer.Add(bytes);
  std::string line, out;
  while (!session.Ended()) {
    // The limit is asked for again before each line, as the session may change it while answering
    // the one before.
    buffer.SetLimit(session.LineLimit());
    const nntp::LineBuffer::Next next = buffer.Take(line);
    if (next == nntp::LineBuffer::Next::kNeedMore) break;
    out.clear();
    if (next == nntp::LineBuffer::Next::kTooLong) {
      session.OnOverlongLine(out);
    } else {
      session.OnLine(line, out);
    }
    // Five bytes is the shortest answer, three digits and CRLF as in "200\r\n"; testing the size
    // first keeps out[0] from being read in an empty answer. The trap stops the process, so the
    // input counts as a crash.
    if (out.size() < 5 || out[0] < '1' || out[0] > '5' || out.find("\r\n") == std::string::npos) __builtin_trap();
  }
  return 0;
}
