// msgtool serve as a process for tests: a board with an area list, the
// server started on a port the system picks, and a plain client speaking
// the protocol line by line.
#pragma once

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "helpers/test_board.h"
#include "platform/network.h"

namespace nntp_test {

inline std::string MsgtoolPath() { return test_helpers::BinaryDir() + "/tools/msgtool"; }

inline test_helpers::ProcessResult Msgtool(const std::vector<std::string>& args, std::string_view input = {}) {
  return test_helpers::RunProcessWithInput(MsgtoolPath(), args, "/", input, {{"LC_ALL", "C"}, {"TZ", "UTC"}}, 120);
}

// A board: an area list naming a base of each format, all made empty.
struct NewsBoard {
  test_helpers::TempDir dir;
  std::string list;
  std::map<std::string, std::string> areas;  // tag -> area text

  NewsBoard() {
    list = dir / "AREAS.TLM";
    areas = {{"JAMAREA", "jam:" + (dir / "jam/area")},
             {"SQUISHAREA", "squish:" + (dir / "sq/area")},
             {"HUDSONAREA", "hudson:7:" + (dir / "hudson") + "/"},
             {"FIDOAREA", "fido:" + (dir / "fido") + "/"}};
    test_helpers::MakeDirs(dir / "jam");
    test_helpers::MakeDirs(dir / "sq");
    test_helpers::MakeDirs(dir / "hudson");
    for (const auto& [tag, area] : areas) EXPECT_EQ(Msgtool({"create", area}).exitCode, 0) << area;
    test_helpers::WriteText(list, "Areas\n;\n!" + (dir / "jam/area") + " JAMAREA\n$" + (dir / "sq/area") +
                                      " SQUISHAREA\n7 HUDSONAREA\n" + (dir / "fido") + " FIDOAREA\n");
  }
  // A message of `from` posted with msgtool; its number.
  int Post(const std::string& tag, const std::string& subject, const std::string& text,
           std::vector<std::string> extra = {}) {
    std::vector<std::string> args{"post",      areas.at(tag), "--from", "Joe Sysop", "--to",   "All",
                                  "--subject", subject,       "--kind", "echo",      "--orig", "2:5020/1"};
    args.insert(args.end(), extra.begin(), extra.end());
    const test_helpers::ProcessResult r = Msgtool(args, text);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return std::atoi(r.out.c_str());
  }
  void AddUser(const std::string& name, const std::string& password) {
    const test_helpers::ProcessResult r =
        Msgtool({"serve", "--users", dir / "users", "--add-user", name}, password + "\n");
    ASSERT_EQ(r.exitCode, 0) << r.err;
  }
};

// The server running until the object goes.
class NewsServer {
 public:
  // The board's list is given as the positional AREALIST unless `extra`
  // names one with --areas or `env` with TALLIMO_AREAS.
  explicit NewsServer(const NewsBoard& board, std::vector<std::string> extra = {},
                      std::map<std::string, std::string> env = {}) {
    const std::string portFile = board.dir / ("port" + std::to_string(++serial_));
    const std::string log = board.dir / ("server" + std::to_string(serial_) + ".log");
    logPath_ = log;
    std::vector<std::string> args{MsgtoolPath(), "serve",  "--foreground", "--listen",          "127.0.0.1:0",
                                  "--port-file", portFile, "--hudson",     board.dir / "hudson"};
    if (std::find(extra.begin(), extra.end(), "--areas") == extra.end() && env.count("TALLIMO_AREAS") == 0) {
      args.insert(args.begin() + 2, board.list);
    }
    if (test_helpers::Exists(board.dir / "users")) {
      args.insert(args.end(), {"--users", board.dir / "users", "--address", "2:5020/1.5"});
    }
    args.insert(args.end(), extra.begin(), extra.end());
    pid_ = fork();
    if (pid_ == 0) {
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      argv.push_back(nullptr);
      freopen(log.c_str(), "w", stderr);
      setenv("TZ", "UTC", 1);
      for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
      execv(argv[0], argv.data());
      _exit(127);
    }
    for (int i = 0; i < 200 && port_ == 0; ++i) {
      std::ifstream in(portFile);
      int port = 0;
      if (in >> port) port_ = port;
      if (port_ == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  ~NewsServer() { Stop(); }
  // SIGTERM, and the exit code (100 when it did not end by itself).
  int Stop() {
    if (pid_ <= 0) return exit_;
    kill(pid_, SIGTERM);
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = 0;
    exit_ = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    return exit_;
  }
  int port() const { return port_; }
  std::string Log() const {
    const test_helpers::Bytes bytes = test_helpers::ReadBytes(logPath_);
    return std::string(bytes.begin(), bytes.end());
  }

 private:
  static inline int serial_ = 0;
  pid_t pid_ = 0;
  int port_ = 0;
  int exit_ = 0;
  std::string logPath_;
};

// A client speaking the protocol by hand.
class Client {
 public:
  explicit Client(int port) {
    std::string problem;
    connected_ = platform::ConnectTo("127.0.0.1", static_cast<std::uint16_t>(port), socket_, problem);
  }
  ~Client() { platform::CloseSocket(socket_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;
  bool connected() const { return connected_; }
  void Send(std::string_view bytes) { platform::SendAll(socket_, bytes, 10000); }
  // One reply line without its CR LF; empty when the server closed.
  std::string Line() {
    for (;;) {
      const std::size_t end = pending_.find("\r\n");
      if (end != std::string::npos) {
        std::string line = pending_.substr(0, end);
        pending_.erase(0, end + 2);
        return line;
      }
      char buffer[65536];
      const long got = platform::ReceiveSome(socket_, buffer, sizeof buffer, 10000);
      if (got <= 0) {
        closed_ = true;
        return {};
      }
      pending_.append(buffer, static_cast<std::size_t>(got));
    }
  }
  // The lines of a multi-line block up to its dot line, dot-stuffing undone.
  std::vector<std::string> Block() {
    std::vector<std::string> lines;
    for (std::string line = Line(); line != "."; line = Line()) {
      if (closed_) break;
      lines.push_back(!line.empty() && line[0] == '.' ? line.substr(1) : line);
    }
    return lines;
  }
  // Sends a command; the status line.
  std::string Ask(const std::string& command) {
    Send(command + "\r\n");
    return Line();
  }
  // Whether the server has closed the connection.
  bool Closed() {
    char buffer[256];
    for (int i = 0; i < 50; ++i) {
      const long got = platform::ReceiveSome(socket_, buffer, sizeof buffer, 100);
      if (got == 0 || got == platform::kReceiveFailed) return true;
      if (got > 0) pending_.append(buffer, static_cast<std::size_t>(got));
    }
    return false;
  }

 private:
  bool closed_ = false;
  platform::Socket socket_ = platform::kNoSocket;
  bool connected_ = false;
  std::string pending_;
};

inline std::string Code(const std::string& line) { return line.substr(0, 3); }

}  // namespace nntp_test
