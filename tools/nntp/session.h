// One client's conversation: the commands of RFC 3977 this server takes
// (CAPABILITIES, MODE READER, LIST ACTIVE/NEWSGROUPS/OVERVIEW.FMT, GROUP,
// LISTGROUP, ARTICLE/HEAD/BODY/STAT, OVER/XOVER, NEWGROUPS, NEWNEWS, DATE,
// HELP, QUIT, POST) and AUTHINFO USER/PASS of RFC 4643. Lines in, reply
// bytes out; the server moves the bytes. Reading needs no login; posting
// needs a user of the users file. A session never writes but through a
// POST that a user made and that ended with its dot line.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/nntp/command.h"
#include "tools/nntp/group_access.h"
#include "tools/nntp/groups.h"
#include "tools/nntp/posting.h"
#include "tools/nntp/users.h"

namespace nntp {

// Limits of what a client sends.
inline constexpr std::size_t kDefaultMaxArticle = 1 << 20;  // bytes of a posted article
inline constexpr std::size_t kMaxArticleLine = 16 * 1024;   // bytes of one of its lines
inline constexpr int kMaxFailedLogins = 3;
inline constexpr int kMaxBadCommandsInARow = 20;

struct SessionSettings {
  std::vector<Group> groups;
  Users users;
  bool postingOn = false;  // users and an origin address are there
  PostSettings post;
  std::size_t maxArticle = kDefaultMaxArticle;
  // Where a session tells what it did (logins, posts, refusals).
  std::function<void(const std::string&)> log;
};

class Session {
 public:
  Session(const SessionSettings& settings, std::string peer);

  std::string Greeting() const;
  // One line from the client, without its line end; the reply goes to `out`.
  void OnLine(const std::string& line, std::string& out);
  // A line that passed the limit before its end: answered, and the session ends.
  void OnOverlongLine(std::string& out);
  bool Ended() const { return ended_; }
  // The longest line the session takes now (a command, or a line of an article).
  std::size_t LineLimit() const { return posting_ ? kMaxArticleLine : kMaxCommandLine; }

 private:
  void Dispatch(const Command& command, std::string& out);
  void Capabilities(std::string& out);
  void List(const Command& command, std::string& out);
  void SelectGroup(const Command& command, bool listing, std::string& out);
  void Article(const Command& command, std::string& out);
  void Over(const Command& command, std::string& out);
  void NewGroups(const Command& command, std::string& out);
  void NewNews(const Command& command, std::string& out);
  void AuthInfo(const Command& command, std::string& out);
  void Post(std::string& out);
  void ArticleLine(const std::string& line, std::string& out);

  // Opens group `name` as the current one; false when it is none served.
  bool Select(const std::string& name, GroupStats& stats);
  // The group holding `messageId` (the current one first) with it current; 0 when none.
  std::int32_t LocateMessageId(const std::string& messageId);
  void AppendOverviewLine(std::int32_t number, std::string& line);
  void Log(const std::string& text) const;

  const SessionSettings& settings_;
  std::string peer_;
  const std::string* line_ = nullptr;  // the command line being answered
  OpenGroup group_;
  OpenGroup other_;  // a group a Message-ID was looked up in
  std::int32_t current_ = 0;
  std::string userGiven_;
  std::string user_;  // authenticated
  int failedLogins_ = 0;
  int badInARow_ = 0;
  bool posting_ = false;
  bool articleTooLarge_ = false;
  std::string article_;
  // The body lines of the last article served, their strings kept for the next.
  std::vector<std::string> room_;
  bool ended_ = false;
};

// A multi-line block's lines as sent: each ended by CR LF, a leading dot
// doubled, then the closing dot line.
void AppendBlock(std::string& out, const std::string& text);
// The lines of `text` as AppendBlock sends them, without the dot line.
void AppendBlockLines(std::string& out, std::string_view text);

}  // namespace nntp
