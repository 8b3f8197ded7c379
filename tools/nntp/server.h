// The listening side: clients accepted on one address, each served by a
// child process of its own (see platform/network.h for why a process),
// their lines cut at the session's limits, idle clients and clients past
// the limit of clients told so and closed.
#pragma once

#include <cstdint>
#include <string>

#include "tools/nntp/session.h"

namespace nntp {

struct ServerOptions {
  std::string host = "127.0.0.1";
  std::uint16_t port = 119;
  int maxClients = 32;
  int idleSeconds = 600;
  // When set, the port listened on is written there once listening (for
  // port 0, which the system picks).
  std::string portFile;
};

// "ADDR:PORT" or "[V6ADDR]:PORT"; false with the reason.
bool ParseListenAddress(const std::string& text, std::string& host, std::uint16_t& port, std::string& problem);

// Serves until SIGTERM or SIGINT; the exit code (1 when it could not listen).
int RunServer(const ServerOptions& options, const SessionSettings& settings);

// One client on `socket` until it quits, is dropped or the server stops.
void ServeClient(int socket, const std::string& peer, const SessionSettings& settings, int idleSeconds);

}  // namespace nntp
