// The news server against the library: OVER of a 10,000-message JAM group
// and ARTICLE of each message in turn, over a socket to the server in a
// child process, beside a read of the same messages (header and whole
// body) through the library. Counters: seconds of each and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "msgbase/new_message_base.h"
#include "platform/network.h"
#include "tools/msgtool/base_copy.h"
#include "tools/msgtool/message_view.h"
#include "tools/nntp/server.h"

namespace {

namespace fs = std::filesystem;
constexpr int kMessages = 10000;

std::string MakeBase(const fs::path& folder) {
  fs::create_directories(folder);
  const std::string path = (folder / "area").string();
  auto base = msgbase::NewMessageBase('J');
  base->SetBasePath(path);
  base->CreateBase(0, 0);
  base->OpenBase();
  base->LockBase();
  for (int i = 1; i <= kMessages; ++i) {
    msgtool::NewMessage message;
    message.mailKind = msgtool::kMailEcho;
    message.from = "Sender " + std::to_string(i % 97);
    message.to = "All";
    message.subject = "Subject of message " + std::to_string(i);
    message.date = "01-03-25";
    message.time = "12:00";
    message.fromAddress = {2, 5020, static_cast<std::uint16_t>(1 + i % 50), 0};
    message.kludges = {"\x01MSGID: 2:5020/" + std::to_string(1 + i % 50) + " " + std::to_string(10000000 + i)};
    for (int line = 0; line < 20; ++line) {
      message.lines.push_back({"Line " + std::to_string(line) + " of a message body, about sixty characters.", false});
    }
    std::int32_t number = 0;
    msgtool::SaveNewMessage(*base, 'J', message, number);
  }
  base->UnlockBase();
  base->CloseBase();
  return path;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Reads up to and with the dot line that ends a block (or one status line).
// A line is looked at where it lies in the buffer: the client's own copies
// are no part of what the server costs.
class Reader {
 public:
  explicit Reader(platform::Socket socket) : socket_(socket) {}
  // Valid until the next call.
  std::string_view Line() {
    for (;;) {
      const std::size_t end = pending_.find("\r\n", at_);
      if (end != std::string::npos) {
        const std::string_view line(pending_.data() + at_, end - at_);
        at_ = end + 2;
        return line;
      }
      if (at_ > 0) {
        pending_.erase(0, at_);
        at_ = 0;
      }
      char buffer[65536];
      const long got = platform::ReceiveSome(socket_, buffer, sizeof buffer, 10000);
      if (got <= 0) return ".";
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  std::size_t Block() {
    std::size_t lines = 0;
    while (Line() != ".") ++lines;
    return lines;
  }

 private:
  platform::Socket socket_;
  std::string pending_;
  std::size_t at_ = 0;
};

void BM_NntpOverAndArticlesAgainstLibraryRead(benchmark::State& state) {
  const fs::path folder = fs::temp_directory_path() / ("nntp_bench_" + std::to_string(platform::ProcessId()));
  const std::string path = MakeBase(folder);
  nntp::SessionSettings settings;
  settings.groups = {{"BENCH", "jam:" + path}};
  settings.post.domain = "fidonet.org";
  nntp::ServerOptions options;
  options.port = 0;
  options.portFile = (folder / "port").string();
  const int child = platform::StartChild();
  if (child == 0) platform::EndChild(nntp::RunServer(options, settings));
  int port = 0;
  for (int i = 0; i < 500 && port == 0; ++i) {
    std::ifstream in(options.portFile);
    if (!(in >> port)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  double library = 0, server = 0, over = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    {
      auto base = msgbase::NewMessageBase('J');
      base->SetBasePath(path);
      base->OpenBase();
      std::size_t lines = 0;
      base->GoToNumber(1);
      while (base->OnMessage()) {
        base->ReadHeader();
        msgtool::MessageView view = msgtool::ViewHeader(*base, 'J');
        msgtool::ReadBody(*base, view);
        lines += view.lines.size();
        base->GoNext();
      }
      base->CloseBase();
      benchmark::DoNotOptimize(lines);
    }
    library += Seconds(start);

    start = std::chrono::steady_clock::now();
    platform::Socket socket = platform::kNoSocket;
    std::string problem;
    if (!platform::ConnectTo("127.0.0.1", static_cast<std::uint16_t>(port), socket, problem)) {
      state.SkipWithError(problem.c_str());
      break;
    }
    Reader reader(socket);
    reader.Line();
    platform::SendAll(socket, "GROUP BENCH\r\nOVER 1-\r\n", 10000);
    reader.Line();
    reader.Line();
    const std::size_t overview = reader.Block();
    over += Seconds(start);
    // Sent a hundred at a time, as a newsreader fetching a thread pipelines
    // them; answered in turn.
    constexpr int kPipelined = 100;
    for (int number = 1; number <= kMessages; number += kPipelined) {
      std::string commands;
      for (int n = number; n < number + kPipelined && n <= kMessages; ++n)
        commands += "ARTICLE " + std::to_string(n) + "\r\n";
      platform::SendAll(socket, commands, 10000);
      for (int n = number; n < number + kPipelined && n <= kMessages; ++n) {
        reader.Line();
        reader.Block();
      }
    }
    platform::SendAll(socket, "QUIT\r\n", 10000);
    platform::CloseSocket(socket);
    server += Seconds(start);
    if (overview != kMessages) state.SkipWithError("OVER did not list every message");
  }
  platform::StopChild(child);
  while (platform::CollectEndedChildren().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  fs::remove_all(folder);
  const double rounds = static_cast<double>(state.iterations());
  state.counters["library_s"] = library / rounds;
  state.counters["server_s"] = server / rounds;
  state.counters["over_s"] = over / rounds;
  state.counters["ratio"] = server / library;
}
BENCHMARK(BM_NntpOverAndArticlesAgainstLibraryRead)->Iterations(3)->Unit(benchmark::kSecond);

}  // namespace
