/*
 * Makes the pool of messages that the benchmarks save, drawing names, addresses, control lines and
 * bodies from one seeded random sequence. MakePool passes a single Random by reference through all
 * the helpers, so each draw depends on those before it. MessagePool runs it on first use and keeps
 * the result, which MessageAt and MeanBodyLength read.
 */
#include "bench/common/message_generator.h"

#include <cstdio>

namespace bench {
namespace {

// splitmix64: a fixed sequence on every platform, unlike the std engines'
// distributions.
struct Random {
  std::uint64_t state;
  std::uint64_t Next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // Answers 0 to n - 1; n must not be 0.
  std::uint32_t Below(std::uint32_t n) { return static_cast<std::uint32_t>(Next() % n); }
  // Both ends are included: Between(200, 2000) draws Below(1801) and adds 200.
  std::uint32_t Between(std::uint32_t low, std::uint32_t high) { return low + Below(high - low + 1); }
};

const char* const kFirstNames[] = {"Anna", "Bert", "Carla", "Dieter", "Emma",  "Frank", "Greta", "Hans",
                                   "Ines", "Jon",  "Karin", "Lutz",   "Maria", "Nils",  "Olga",  "Paul"};
const char* const kLastNames[] = {"Ackermann", "Berger", "Claasen", "Dorn",  "Eckert", "Fuchs",   "Graf", "Hahn",
                                  "Imhof",     "Jansen", "Keller",  "Lange", "Maurer", "Neumann", "Otto", "Pohl"};
const char* const kWords[] = {
    "the",    "message", "board",    "node",    "mail",    "echo",     "area",  "sysop", "point", "net",    "zone",
    "tosser", "packet",  "file",     "request", "answer",  "question", "modem", "line",  "night", "poll",   "hub",
    "uplink", "routing", "nodelist", "version", "program", "works",    "fine",  "again", "today", "thanks", "for",
    "your",   "reply",   "and",      "with",    "about",   "a",        "is",    "not",   "but",   "we"};

template <std::size_t N>
const char* Pick(Random& random, const char* const (&list)[N]) {
  return list[random.Below(N)];
}

std::string PersonName(Random& random) {
  return std::string(Pick(random, kFirstNames)) + " " + Pick(random, kLastNames);
}

// Nine in ten bodies 200 to 2,000 bytes, one in ten 2,000 to 20,000: a mean
// of about 2,000, with the long tail a real echo area has.
std::uint32_t BodyLength(Random& random) {
  return random.Below(10) == 0 ? random.Between(2000, kMaxBody) : random.Between(kMinBody, 2000);
}

std::string Body(Random& random, std::uint32_t length, const std::string& origin) {
  // The tail is built first because its size counts towards `length`; its leading CR ends the last
  // line of text.
  const std::string tail = "\r--- bench 1.0\r * Origin: " + origin + "\r";
  std::string body;
  std::size_t lineStart = 0;
  while (body.size() + tail.size() < length) {
    const std::size_t lineLength = body.size() - lineStart;
    // The limit is drawn anew at each word, from 60 to 74, so a line breaks at 61 characters at
    // the earliest and is not continued once it is past 74.
    if (lineLength > 60 + random.Below(15)) {
      body += '\r';
      lineStart = body.size();
      if (random.Below(8) == 0) {
        body += "> ";  // a quote now and then
      }
      continue;
    }
    // No space at the start of a line, nor after a quote mark, which brings its own.
    if (lineLength > 0 && body.back() != ' ') body += ' ';
    body += Pick(random, kWords);
  }
  // The loop stops at or just past the wanted size, so this cuts the surplus, perhaps within a
  // word. With a 49-byte tail and a length of 200, the text is cut to 151 bytes.
  body.resize(length > tail.size() ? length - tail.size() : 0, '.');
  body += tail;
  return body;
}

std::vector<GeneratedMessage> MakePool() {
  // The seed is fixed; a draw added, removed or moved below changes what the later messages get.
  Random random{20260101};
  std::vector<GeneratedMessage> pool(kPoolSize);
  for (std::uint32_t i = 0; i < kPoolSize; ++i) {
    GeneratedMessage& m = pool[i];
    m.fromName = PersonName(random);
    // About 1 in 16 goes to the searched name, a third of the rest (5 in 16) to All, and the other
    // 10 in 16 to a drawn name.
    m.toName = random.Below(16) == 0 ? std::string(kSearchedName) : random.Below(3) == 0 ? "All" : PersonName(random);
    m.subject = std::string("Re: ") + Pick(random, kWords) + " " + Pick(random, kWords) + " " + Pick(random, kWords);
    m.from = {2, static_cast<std::uint16_t>(240 + random.Below(20)), static_cast<std::uint16_t>(random.Below(999)), 0};
    m.to = {2, static_cast<std::uint16_t>(240 + random.Below(20)), static_cast<std::uint16_t>(random.Below(999)), 0};
    const std::string origin = "Bench Board (2:" + std::to_string(m.from.net) + "/" + std::to_string(m.from.node) + ")";
    char msgid[64];
    std::snprintf(msgid, sizeof msgid, "\x01MSGID: 2:%u/%u %08x", m.from.net, m.from.node,
                  static_cast<unsigned>(random.Next()));
    m.controlLines.push_back(msgid);
    if (random.Below(2) == 0) {
      // The buffer can be used again, as push_back made a string of its own from it. The reply
      // names the receiver's address.
      std::snprintf(msgid, sizeof msgid, "\x01REPLY: 2:%u/%u %08x", m.to.net, m.to.node,
                    static_cast<unsigned>(random.Next()));
      m.controlLines.push_back(msgid);
    }
    m.controlLines.push_back("\x01PID: bench 1.0");
    // Octal here because C is a hex digit: "\x01C" would be read as one longer escape, while M, R
    // and P end it.
    m.controlLines.push_back("\001CHRS: CP437 2");
    m.isPrivate = random.Below(20) == 0;
    m.body = Body(random, BodyLength(random), origin);
  }
  return pool;
}

}  // namespace

const std::vector<GeneratedMessage>& MessagePool() {
  static const std::vector<GeneratedMessage> pool = MakePool();
  return pool;
}

double MeanBodyLength() {
  double total = 0;
  for (const GeneratedMessage& m : MessagePool()) total += static_cast<double>(m.body.size());
  return total / kPoolSize;
}

}  // namespace bench
