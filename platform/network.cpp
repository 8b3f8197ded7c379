/*
 * Offers TCP connections, child processes and stop signals as plain calls over POSIX. A server
 * goes from ListenOn to AcceptClient, a client starts at ConnectTo, and both then use ReceiveSome
 * and SendAll on a socket the caller owns until CloseSocket. The timed calls wait in WaitFor,
 * which reports a signal as a time-out, so a caller's loop can come round to StopAsked. That flag
 * is set by signals only after CatchStopSignals has run.
 */
#include "platform/network.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <ctime>

namespace platform {

namespace {

// A type a signal handler may write. Nothing sets it back to 0, so a stop once asked for stays
// asked for, also in children forked later.
volatile sig_atomic_t stopAsked = 0;

void OnStop(int) { stopAsked = 1; }

// An IPv4 or IPv6 numeric address with its port; false for anything else.
bool NumericAddress(const std::string& host, std::uint16_t port, sockaddr_storage& address, socklen_t& length) {
  // Fields not filled in below, such as the IPv6 scope, must be zero when bind or connect reads
  // them.
  std::memset(&address, 0, sizeof address);
  auto* v4 = reinterpret_cast<sockaddr_in*>(&address);
  if (::inet_pton(AF_INET, host.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    length = sizeof(sockaddr_in);
    return true;
  }
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&address);
  if (::inet_pton(AF_INET6, host.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    length = sizeof(sockaddr_in6);
    return true;
  }
  return false;
}

std::string AddressText(const sockaddr_storage& address) {
  char text[INET6_ADDRSTRLEN + 8] = {};
  if (address.ss_family == AF_INET) {
    const auto* v4 = reinterpret_cast<const sockaddr_in*>(&address);
    ::inet_ntop(AF_INET, &v4->sin_addr, text, sizeof text);
    return std::string(text) + ":" + std::to_string(ntohs(v4->sin_port));
  }
  if (address.ss_family == AF_INET6) {
    const auto* v6 = reinterpret_cast<const sockaddr_in6*>(&address);
    ::inet_ntop(AF_INET6, &v6->sin6_addr, text, sizeof text);
    // The brackets keep the colon before the port apart from those inside the address.
    return "[" + std::string(text) + "]:" + std::to_string(ntohs(v6->sin6_port));
  }
  return "?";
}

// Waits for `events` on the socket; a signal counts as a time-out.
Wait WaitFor(Socket socket, short events, int timeoutMs) {
  pollfd entry{socket, events, 0};
  const int ready = ::poll(&entry, 1, timeoutMs);
  // poll also counts a socket with only an error or hang-up on it; the call made next by the
  // caller brings that out.
  if (ready > 0) return Wait::kReady;
  if (ready == 0 || errno == EINTR) return Wait::kTimedOut;
  return Wait::kFailed;
}

}  // namespace

bool ListenOn(const std::string& host, std::uint16_t port, Socket& listener, std::string& problem) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!NumericAddress(host, port, address, length)) {
    problem = "'" + host + "' is no numeric IPv4 or IPv6 address";
    return false;
  }
  listener = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listener < 0) {
    problem = std::string("socket: ") + std::strerror(errno);
    return false;
  }
  // Set before bind, as bind is what it affects: a restarted server can take its port again while
  // old connections linger in TIME_WAIT.
  const int on = 1;
  ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (::bind(listener, reinterpret_cast<sockaddr*>(&address), length) != 0 || ::listen(listener, 64) != 0) {
    // The text is made before the close, which may change errno.
    problem = "listening on " + host + ":" + std::to_string(port) + ": " + std::strerror(errno);
    ::close(listener);
    listener = kNoSocket;
    return false;
  }
  return true;
}

// Tells which port the system chose when ListenOn was given port 0; 0 here means it could not be
// told.
std::uint16_t BoundPort(Socket socket) {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  if (::getsockname(socket, reinterpret_cast<sockaddr*>(&address), &length) != 0) return 0;
  if (address.ss_family == AF_INET) return ntohs(reinterpret_cast<sockaddr_in*>(&address)->sin_port);
  if (address.ss_family == AF_INET6) return ntohs(reinterpret_cast<sockaddr_in6*>(&address)->sin6_port);
  return 0;
}

Wait AcceptClient(Socket listener, int timeoutMs, Socket& client, std::string& peer) {
  const Wait ready = WaitFor(listener, POLLIN, timeoutMs);
  if (ready != Wait::kReady) return ready;
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  client = ::accept4(listener, reinterpret_cast<sockaddr*>(&address), &length, SOCK_CLOEXEC);
  if (client < 0) {
    // A client that gave up before it was taken, or a signal: try again later.
    return errno == EINTR || errno == ECONNABORTED || errno == EAGAIN ? Wait::kTimedOut : Wait::kFailed;
  }
  // Small writes go out at once instead of being held back to be joined with later ones.
  const int on = 1;
  ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  peer = AddressText(address);
  return Wait::kReady;
}

bool ConnectTo(const std::string& host, std::uint16_t port, Socket& socket, std::string& problem) {
  sockaddr_storage address{};
  socklen_t length = 0;
  if (!NumericAddress(host, port, address, length)) {
    problem = "'" + host + "' is no numeric address";
    return false;
  }
  socket = ::socket(address.ss_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // The socket is a blocking one, so this waits as long as the system lets a connect take.
  if (socket < 0 || ::connect(socket, reinterpret_cast<sockaddr*>(&address), length) != 0) {
    problem = std::string("connect: ") + std::strerror(errno);
    if (socket >= 0) ::close(socket);
    socket = kNoSocket;
    return false;
  }
  const int on = 1;
  ::setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
  return true;
}

// Gives the count of bytes read, which may be less than `size`, or 0 once the peer has closed its
// sending side.
long ReceiveSome(Socket socket, char* buffer, std::size_t size, int timeoutMs) {
  const Wait ready = WaitFor(socket, POLLIN, timeoutMs);
  if (ready == Wait::kTimedOut) return kReceiveTimedOut;
  if (ready == Wait::kFailed) return kReceiveFailed;
  const ssize_t got = ::recv(socket, buffer, size, 0);
  if (got < 0) return errno == EINTR || errno == EAGAIN ? kReceiveTimedOut : kReceiveFailed;
  return static_cast<long>(got);
}

// The time-out holds for each wait, not for the whole text. After false, part of the data may
// already have been sent.
bool SendAll(Socket socket, std::string_view data, int timeoutMs) {
  while (!data.empty()) {
    if (WaitFor(socket, POLLOUT, timeoutMs) != Wait::kReady) return false;
    // A closed peer gives an error here instead of SIGPIPE, and a full buffer gives EAGAIN instead
    // of blocking past the time-out.
    const ssize_t sent = ::send(socket, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    // A send may take only part: of 10 bytes with 4 taken, 6 are left for the next pass.
    data.remove_prefix(static_cast<std::size_t>(sent));
  }
  return true;
}

void CloseSocket(Socket socket) {
  if (socket >= 0) ::close(socket);
}

// Returns in both processes: 0 in the child, the child's id in the parent, negative when no child
// was made.
int StartChild() { return static_cast<int>(::fork()); }

// Skips exit handlers and the flushing of stdio buffers, which a forked child has as copies of its
// parent's.
void EndChild(int code) { ::_exit(code); }

std::vector<int> CollectEndedChildren() {
  std::vector<int> ended;
  int status = 0;
  // One call collects one child, so it is repeated until none has ended (0) or none is left (-1).
  for (pid_t pid = ::waitpid(-1, &status, WNOHANG); pid > 0; pid = ::waitpid(-1, &status, WNOHANG)) {
    ended.push_back(static_cast<int>(pid));
  }
  return ended;
}

void StopChild(int pid) {
  // To kill, 0 or a negative id means a whole group of processes, so a failed StartChild result
  // must not get through.
  if (pid > 0) ::kill(pid, SIGTERM);
}

void CatchStopSignals() {
  struct sigaction action {};
  action.sa_handler = OnStop;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no restart: a waiting call returns and the flag is read
  ::sigaction(SIGTERM, &action, nullptr);
  ::sigaction(SIGINT, &action, nullptr);
  struct sigaction ignore {};
  // Writing to a closed pipe or socket then fails with EPIPE instead of ending the process.
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  ::sigaction(SIGPIPE, &ignore, nullptr);
}

bool StopAsked() { return stopAsked != 0; }

bool RunInBackground(std::string& problem) {
  const pid_t pid = ::fork();
  if (pid < 0) {
    problem = std::string("fork: ") + std::strerror(errno);
    return false;
  }
  // Only the child returns to the caller, under a new process id. Not being a group leader, it can
  // start its own session with setsid and so leave the terminal.
  if (pid > 0) ::_exit(0);
  ::setsid();
  // Standard error is left as it was, so messages written there still arrive.
  const int null = ::open("/dev/null", O_RDWR | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  return true;
}

int ProcessId() { return static_cast<int>(::getpid()); }

std::int64_t UtcSecondsNow() { return static_cast<std::int64_t>(::time(nullptr)); }

}  // namespace platform
