/*
 * Accepts clients on one listening socket and serves each in a child process. RunServer accepts,
 * keeps count of its children and starts new ones; in the child, ServeClient passes received bytes
 * through a LineBuffer, hands whole lines to a Session and sends what the session adds to the
 * reply text. The session knows nothing of the socket, so time limits and the stop request are
 * dealt with here. Both loops wait in short steps, so that a stop request is noticed soon even
 * when nothing arrives.
 */
#include "tools/nntp/server.h"

#include <algorithm>
#include <set>
#include <vector>

#include "platform/clock.h"
#include "platform/network.h"
#include "support/whole_file.h"

namespace nntp {

namespace {

// Also the unit in which ServeClient counts idle time.
constexpr int kWaitStepMs = 250;
constexpr int kSendTimeoutMs = 60 * 1000;
constexpr std::size_t kReceiveBuffer = 64 * 1024;
// A soft limit: it is tested after a reply was added, so a batch can be larger by that reply.
constexpr std::size_t kReplyBatch = 256 * 1024;

void Tell(const SessionSettings& settings, const std::string& text) {
  if (settings.log) settings.log(text);
}

}  // namespace

bool ParseListenAddress(const std::string& text, std::string& host, std::uint16_t& port, std::string& problem) {
  // The last colon splits the text, so the colons of a V6 address stay in the host: "[::1]:119"
  // gives "::1" and 119.
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon + 1 == text.size()) {
    problem = "--listen takes ADDR:PORT, not '" + text + "'";
    return false;
  }
  host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string digits = text.substr(colon + 1);
  // The length is tested before the number is read, so std::stoi sees at most 99999 and cannot
  // overflow. Port 0 passes and lets the system choose.
  if (digits.size() > 5 || !std::all_of(digits.begin(), digits.end(), [](char ch) { return ch >= '0' && ch <= '9'; }) ||
      std::stoi(digits) > 65535) {
    problem = "'" + digits + "' is no port number";
    return false;
  }
  port = static_cast<std::uint16_t>(std::stoi(digits));
  return true;
}

void ServeClient(int socket, const std::string& peer, const SessionSettings& settings, int idleSeconds) {
  Session session(settings, peer);
  Tell(settings, peer + " connected");
  if (!platform::SendAll(socket, session.Greeting(), kSendTimeoutMs)) return;
  LineBuffer buffer(session.LineLimit());
  std::vector<char> chunk(kReceiveBuffer);
  int idleMs = 0;
  std::string line, out;
  while (!session.Ended()) {
    // Asked again before each line, because a command may have switched the session to taking an
    // article, whose lines have another limit.
    buffer.SetLimit(session.LineLimit());
    const LineBuffer::Next next = buffer.Take(line);
    if (next == LineBuffer::Next::kLine) {
      session.OnLine(line, out);
      // Replies to commands sent at once go out together.
      if (buffer.HasLine() && out.size() < kReplyBatch) continue;
      if (!out.empty() && !platform::SendAll(socket, out, kSendTimeoutMs)) break;
      out.clear();
      idleMs = 0;
      continue;
    }
    // The session writes its last reply into out, which is sent after the loop.
    if (next == LineBuffer::Next::kTooLong) {
      session.OnOverlongLine(out);
      break;
    }
    // No whole line is left, so the collected replies must go out before the wait; a client
    // waiting for its answer would otherwise send nothing more.
    if (!out.empty() && !platform::SendAll(socket, out, kSendTimeoutMs)) break;
    out.clear();
    // Looked at only when no whole line is waiting, so lines already received are still answered.
    if (platform::StopAsked()) {
      platform::SendAll(socket, "400 server stopping\r\n", kSendTimeoutMs);
      break;
    }
    const long got = platform::ReceiveSome(socket, chunk.data(), chunk.size(), kWaitStepMs);
    if (got == platform::kReceiveTimedOut) {
      // Time is counted in timed-out waits, and received bytes or a handled line set it back to 0.
      // With 600 seconds the client is dropped at the 2400th wait of 250 ms in a row.
      idleMs += kWaitStepMs;
      if (idleMs >= idleSeconds * 1000) {
        platform::SendAll(socket, "400 idle too long; closing\r\n", kSendTimeoutMs);
        Tell(settings, peer + " idle too long; dropped");
        break;
      }
      continue;
    }
    if (got <= 0) {
      // Closed in the middle of a line or an article: nothing of it is kept.
      Tell(settings, peer + (buffer.Pending() > 0 ? " closed in the middle of a line" : " closed the connection"));
      break;
    }
    idleMs = 0;
    buffer.Add(std::string_view(chunk.data(), static_cast<std::size_t>(got)));
  }
  // What an ended session still had to say.
  if (!out.empty()) platform::SendAll(socket, out, kSendTimeoutMs);
  Tell(settings, peer + " done");
}

int RunServer(const ServerOptions& options, const SessionSettings& settings) {
  platform::CatchStopSignals();
  platform::Socket listener = platform::kNoSocket;
  std::string problem;
  if (!platform::ListenOn(options.host, options.port, listener, problem)) {
    Tell(settings, problem);
    return 1;
  }
  // Asked from the socket, since for port 0 the option does not tell which port was taken.
  const std::uint16_t port = platform::BoundPort(listener);
  Tell(settings, "listening on " + options.host + ":" + std::to_string(port) + ", " +
                     std::to_string(settings.groups.size()) + " groups, posting " +
                     (settings.postingOn ? "for users who log in" : "off"));
  if (!options.portFile.empty()) {
    const std::string text = std::to_string(port) + "\n";
    support::WriteWholeFile(options.portFile, text.data(), static_cast<std::uint32_t>(text.size()));
  }
  // The processes still running; the size of this set is the number of clients held against
  // maxClients.
  std::set<int> children;
  while (!platform::StopAsked()) {
    // Collected on every turn, so that ended clients free their places before the next one is
    // counted.
    for (int pid : platform::CollectEndedChildren()) children.erase(pid);
    platform::Socket client = platform::kNoSocket;
    std::string peer;
    const platform::Wait accepted = platform::AcceptClient(listener, kWaitStepMs, client, peer);
    if (accepted == platform::Wait::kFailed) {
      Tell(settings, "accepting a client failed");
      // A failing accept may return at once; the pause keeps the loop from spinning and flooding
      // the log.
      platform::SleepMilliseconds(kWaitStepMs);
      continue;
    }
    if (accepted != platform::Wait::kReady) continue;
    // The parent answers this client itself, so a refusal costs no process.
    if (static_cast<int>(children.size()) >= options.maxClients) {
      platform::SendAll(client, "400 too many clients; try again later\r\n", kSendTimeoutMs);
      platform::CloseSocket(client);
      Tell(settings, peer + " refused: " + std::to_string(options.maxClients) + " clients already");
      continue;
    }
    const int pid = platform::StartChild();
    // The child gives up its copy of the listener, so that it does not hold the port open, and has
    // to end here: going on would take it into the parent's accept loop.
    if (pid == 0) {
      platform::CloseSocket(listener);
      ServeClient(client, peer, settings, options.idleSeconds);
      platform::CloseSocket(client);
      platform::EndChild(0);
    }
    // The child has its own copy. While the parent kept this one, the connection would stay open
    // after the child had ended.
    platform::CloseSocket(client);
    if (pid < 0) {
      Tell(settings, peer + " refused: no process could be started for it");
      continue;
    }
    children.insert(pid);
  }
  Tell(settings, "stopping");
  for (int pid : children) platform::StopChild(pid);
  platform::CloseSocket(listener);
  // Waits for the children up to 40 * 50 ms = 2 seconds, then returns even if some are still
  // running.
  for (int tries = 0; !children.empty() && tries < 40; ++tries) {
    for (int pid : platform::CollectEndedChildren()) children.erase(pid);
    if (!children.empty()) platform::SleepMilliseconds(50);
  }
  return 0;
}

}  // namespace nntp
