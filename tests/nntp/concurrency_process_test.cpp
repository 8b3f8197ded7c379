// Many clients at once on one base while a peer writes into it: readers
// get every article whole, and every post is there once.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "helpers/peers.h"
#include "news_server.h"

namespace {

using nntp_test::Client;
using nntp_test::Code;
using nntp_test::Msgtool;
using nntp_test::NewsBoard;
using nntp_test::NewsServer;

int Scale() {
  const char* scale = std::getenv("TALLIMO_STRESS_SCALE");
  const int value = scale != nullptr ? std::atoi(scale) : 1;
  return value > 0 ? value : 1;
}

// The body lines as the base holds them: no control lines, no SEEN-BY
// (those go into headers).
std::vector<std::string> StoredBody(const std::string& area, int number) {
  const test_helpers::ProcessResult read = Msgtool({"read", area, std::to_string(number), "--json", "--raw"});
  std::vector<std::string> body;
  if (read.exitCode != 0) return {"<unreadable>"};
  const nlohmann::json message = nlohmann::json::parse(read.out);
  for (const auto& line : message["lines"]) {
    std::string text;
    for (unsigned char ch : line.get<std::string>()) text += static_cast<char>(ch);
    // --raw maps each byte to the code point of its value.
    std::string bytes;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const auto byte = static_cast<unsigned char>(text[i]);
      if (byte >= 0xC0 && i + 1 < text.size()) {
        bytes += static_cast<char>(((byte & 0x1F) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F));
      } else {
        bytes += text[i];
      }
    }
    if (!bytes.empty() && bytes[0] == '\x01') continue;
    if (bytes.rfind("SEEN-BY:", 0) == 0) continue;
    body.push_back(bytes);
  }
  return body;
}

TEST(NntpManyClients, TwentyReadersAndTwoPostersBesideAPeerWritingIntoTheSameBase) {
  TALLIMO_REQUIRE_PEER(mbpeer, "mbpeer");
  NewsBoard board;
  const std::string area = board.areas.at("JAMAREA");
  for (int i = 1; i <= 20; ++i)
    board.Post("JAMAREA", "Before " + std::to_string(i), "text " + std::to_string(i) + "\n");
  board.AddUser("poster", "pw");
  NewsServer server(board, {"--max-clients", "40"});
  ASSERT_NE(server.port(), 0) << server.Log();

  const int peerMessages = 60 * Scale();
  const int postsEach = 5 * Scale();
  std::atomic<bool> peerDone{false};
  std::thread peer([&] {
    const test_helpers::ProcessResult r =
        test_helpers::RunPeer(mbpeer,
                              {"--echo", "--delay-us=20000", "--lockeach", "post", "jam", board.dir / "jam/area",
                               std::to_string(peerMessages)},
                              "/");
    EXPECT_EQ(r.exitCode, 0) << r.err;
    peerDone = true;
  });
  std::mutex mutex;
  std::map<int, std::vector<std::string>> served;  // number -> body lines
  std::atomic<int> articles{0};
  std::vector<std::thread> clients;
  for (int reader = 0; reader < 20; ++reader) {
    clients.emplace_back([&, reader] {
      Client client(server.port());
      if (Code(client.Line()) != "200") return ADD_FAILURE() << "reader " << reader << " not greeted";
      // Two rounds at least, on while the peer writes, and one begun after
      // it is done: a fast reader still reads beside the writers, and a slow
      // one still sees what they wrote (the peer's JAM counts may show only
      // at its close).
      bool afterPeer = false;
      for (int round = 0; round < 1000 && (round < 2 || !afterPeer); ++round) {
        afterPeer = peerDone;
        EXPECT_EQ(Code(client.Ask("GROUP JAMAREA")), "211");
        if (Code(client.Ask("OVER 1-")) != "224") return ADD_FAILURE() << "OVER";
        std::vector<std::pair<int, std::string>> overview;
        for (const std::string& line : client.Block()) {
          const std::size_t tab = line.find('\t');
          overview.emplace_back(std::atoi(line.c_str()), line.substr(tab + 1, line.find('\t', tab + 1) - tab - 1));
        }
        EXPECT_GE(overview.size(), 20u);
        for (const auto& [number, subject] : overview) {
          const std::string status = client.Ask("ARTICLE " + std::to_string(number));
          if (Code(status) == "423") continue;  // none is removed here, but a reader must go on past one
          EXPECT_EQ(Code(status), "220") << status;
          const std::vector<std::string> lines = client.Block();
          const auto blank = std::find(lines.begin(), lines.end(), "");
          EXPECT_NE(std::find(lines.begin(), blank, "Subject: " + subject), blank) << number;
          std::vector<std::string> body(blank == lines.end() ? blank : blank + 1, lines.end());
          ++articles;
          std::lock_guard<std::mutex> lock(mutex);
          auto [at, fresh] = served.emplace(number, body);
          EXPECT_TRUE(fresh || at->second == body) << "article " << number << " served two ways";
        }
      }
      EXPECT_EQ(Code(client.Ask("QUIT")), "205");
    });
  }
  std::vector<std::string> subjects;
  for (int poster = 0; poster < 2; ++poster) {
    for (int n = 0; n < postsEach; ++n)
      subjects.push_back("poster " + std::to_string(poster) + " post " + std::to_string(n));
    clients.emplace_back([&, poster] {
      Client client(server.port());
      if (Code(client.Line()) != "200") return ADD_FAILURE() << "poster not greeted";
      EXPECT_EQ(Code(client.Ask("AUTHINFO USER poster")), "381");
      EXPECT_EQ(Code(client.Ask("AUTHINFO PASS pw")), "281");
      for (int n = 0; n < postsEach; ++n) {
        ASSERT_EQ(Code(client.Ask("POST")), "340");
        const std::string status =
            client.Ask("Newsgroups: JAMAREA\r\nFrom: P <p@example.org>\r\nSubject: poster " + std::to_string(poster) +
                       " post " + std::to_string(n) + "\r\n\r\nposted text\r\n.");
        EXPECT_EQ(Code(status), "240") << status;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  peer.join();
  EXPECT_EQ(server.Stop(), 0);

  // Every post there once, beside the peer's messages and ours.
  const test_helpers::ProcessResult list = Msgtool({"list", area, "--json"});
  ASSERT_EQ(list.exitCode, 0) << list.err;
  std::multiset<std::string> found;
  int total = 0;
  for (std::size_t at = 0; at < list.out.size();) {
    const std::size_t end = list.out.find('\n', at);
    found.insert(nlohmann::json::parse(list.out.substr(at, end - at))["subject"].get<std::string>());
    ++total;
    at = end + 1;
  }
  for (const std::string& subject : subjects) EXPECT_EQ(found.count(subject), 1u) << subject;
  EXPECT_EQ(total, 20 + peerMessages + 2 * postsEach);
  // Every article served whole: as the base holds it.
  EXPECT_GT(articles.load(), 20 * 2 * 20);
  for (const auto& [number, body] : served) EXPECT_EQ(body, StoredBody(area, number)) << "article " << number;
}

}  // namespace
