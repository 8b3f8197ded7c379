// One group's base as a session reads it: opened by its area, without the
// lock (readers share a base with tossers by the formats' own rules), and
// each message handed to the mail mapping as the interface reads it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "msgbase/message_base.h"
#include "tools/msgtool/area_spec.h"
#include "tools/nntp/groups.h"
#include "tools/rfc/article.h"

namespace nntp {

struct GroupStats {
  std::int32_t count = 0;
  std::int32_t low = 1;
  std::int32_t high = 0;  // below low when the group is empty
};

class OpenGroup {
 public:
  OpenGroup() = default;
  ~OpenGroup();
  OpenGroup(const OpenGroup&) = delete;
  OpenGroup& operator=(const OpenGroup&) = delete;

  // Opens the group's base for reading, its Message-IDs under `domain` (a
  // base not there yet is an empty group); false with the reason.
  bool Open(const Group& group, const std::string& domain, std::string& problem);
  void Close();
  bool IsOpen() const { return base_ != nullptr; }
  const Group& group() const { return group_; }
  msgbase::MessageBase& base() { return *base_; }
  char kind() const { return spec_.kind; }
  const msgtool::AreaSpec& spec() const { return spec_; }

  GroupStats Stats();

  // Makes live message `number` the current one, its header loaded; false
  // when there is none of that number (never saved, removed, unreadable).
  bool GoTo(std::int32_t number);
  // Visits each live message from `from` up to `to` (-1: to the end), its
  // header loaded; `visit` answers false to stop.
  void Walk(std::int32_t from, std::int32_t to, const std::function<bool(std::int32_t number)>& visit);

  // The current message for the mapping: with its whole body, or with only
  // the control lines that lead it (enough for the overview's headers).
  rfc::FtnMessage Message(bool wholeBody);
  // Read whole, the strings of `room` reused for its lines.
  rfc::FtnMessage Message(std::vector<std::string>&& room);
  // Its Message-ID, brackets included.
  std::string MessageId();
  // The number of the live message whose Message-ID is `messageId`, 0 when
  // none is.
  std::int32_t FindMessageId(const std::string& messageId);

 private:
  Group group_;
  std::string domain_;  // of the Message-IDs
  msgtool::AreaSpec spec_;
  std::unique_ptr<msgbase::MessageBase> base_;
  bool exists_ = false;

  // The parent's Message-ID put in References when no REPLY line names it.
  void AddLinkedParent(rfc::FtnMessage& message);
};

}  // namespace nntp
