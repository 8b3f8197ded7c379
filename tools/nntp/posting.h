// An article a client posts, saved as the echomail a tosser expects: the
// mapping makes its fields (MSGID, REPLY, CHRS), the server's address is
// its origin, and it closes with a tear line and an origin line. It goes
// into each served group its Newsgroups header names, each under that
// base's lock.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/address.h"
#include "tools/nntp/groups.h"

namespace nntp {

struct PostSettings {
  support::NodeAddress address;  // the origin of every post
  std::string origin;            // the origin line's text
  std::string domain;            // of the Message-IDs
};

struct PostResult {
  bool saved = false;
  std::string reason;  // why not, one line, for the 441 reply
  // "TAG:NUMBER" of each message saved.
  std::vector<std::string> saves;
};

// The groups the article's Newsgroups header names, as written.
std::vector<std::string> NewsgroupsOf(std::string_view article);

// `article` as received, dot-stuffing undone, lines ended by CR LF.
// `poster` is the authenticated user. Nothing is written when the article
// names no served group or cannot be read.
PostResult PostArticle(std::string_view article, const std::string& poster, const std::vector<Group>& groups,
                       const PostSettings& settings);

}  // namespace nntp
