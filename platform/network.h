// TCP sockets and the processes of a server, for the news server.
//
// A server listens on one numeric address (IPv4 or IPv6, never a name to
// resolve), accepts clients and serves each in a child process of its own:
// the layers above keep process-wide state (name caches, one open string)
// and are written single-threaded, and the message bases are shared between
// processes by their own locks, so a client is one more process on a base.
// Every wait has a time-out; no call here blocks for ever. A write to a
// client that went away fails as a value (no SIGPIPE).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using Socket = int;
inline constexpr Socket kNoSocket = -1;

// Listens on `host` (numeric) and `port` (0: one the system picks); false
// with the reason. The socket is closed in children started later.
bool ListenOn(const std::string& host, std::uint16_t port, Socket& listener, std::string& problem);
// The port a socket is bound to.
std::uint16_t BoundPort(Socket socket);

enum class Wait { kReady, kTimedOut, kFailed };

// A client connected within `timeoutMs`: its socket and its address as text.
Wait AcceptClient(Socket listener, int timeoutMs, Socket& client, std::string& peer);

// Connects to a numeric address (tests and benchmarks use it as a client).
bool ConnectTo(const std::string& host, std::uint16_t port, Socket& socket, std::string& problem);

// Up to `size` bytes that arrive within `timeoutMs`: the count, 0 when the
// other side closed, -1 on a failure, -2 when nothing came in time.
long ReceiveSome(Socket socket, char* buffer, std::size_t size, int timeoutMs);
inline constexpr long kReceiveFailed = -1;
inline constexpr long kReceiveTimedOut = -2;

// All of `data`, each part within `timeoutMs`; false when the other side
// is gone or stopped reading.
bool SendAll(Socket socket, std::string_view data, int timeoutMs);

void CloseSocket(Socket socket);

// Processes of the server.
//
// A child of this process: 0 in the child, its id in the parent, -1 when
// none could be made.
int StartChild();
// Ends the calling child at once with `code` (no exit handlers of the parent's).
[[noreturn]] void EndChild(int code);
// Children that ended since the last call are collected; their ids.
std::vector<int> CollectEndedChildren();
// Sends SIGTERM to a child of ours.
void StopChild(int pid);
// SIGTERM and SIGINT set a flag that StopAsked reads, and the calls above
// return at once with a time-out or failure; a broken pipe is no signal.
void CatchStopSignals();
bool StopAsked();
// Leaves the terminal: the server goes on in the background in a session
// of its own, standard input and output on /dev/null (standard error is
// kept for the log). False with the reason when it could not.
bool RunInBackground(std::string& problem);
int ProcessId();
// Seconds since 1970 in UTC, as the protocol's DATE tells them.
std::int64_t UtcSecondsNow();

}  // namespace platform
