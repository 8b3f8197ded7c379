#include "tools/rfc/mailbox.h"

#include "tools/rfc/mail_date.h"

namespace rfc {

namespace {

// ">*From " at the start of a line.
bool IsQuotedFrom(std::string_view line) {
  std::size_t at = 0;
  while (at < line.size() && line[at] == '>') ++at;
  return line.substr(at, 5) == "From ";
}

void AppendFromLine(std::string& out, std::string_view sender, std::int64_t unixSeconds) {
  out += "From ";
  out += sender.empty() ? std::string_view("MAILER-DAEMON") : sender;
  out += ' ';
  out += AsctimeText(unixSeconds);
  out += '\n';
}

}  // namespace

void AppendMboxEntry(std::string& out, const Article& article) {
  AppendFromLine(out, article.sender, article.writtenUtc);
  // Header lines never start with "From ": only the body is quoted.
  AppendHeaderBlock(out, article, "\n");
  for (const std::string& line : article.body) {
    if (IsQuotedFrom(line)) out += '>';
    out += line;
    out += '\n';
  }
  out += '\n';
}

void AppendMboxEntry(std::string& out, std::string_view message, std::string_view sender, std::int64_t unixSeconds) {
  AppendFromLine(out, sender, unixSeconds);
  std::size_t at = 0;
  while (at < message.size()) {
    std::size_t end = message.find('\n', at);
    if (end == std::string_view::npos) end = message.size();
    const std::string_view line = message.substr(at, end - at);
    if (IsQuotedFrom(line)) out += '>';
    out += line;
    out += '\n';
    at = end + 1;
  }
  out += '\n';
}

bool LooksLikeMbox(std::string_view bytes) { return bytes.substr(0, 5) == "From "; }

std::vector<std::string> SplitMbox(std::string_view bytes) {
  std::vector<std::string> messages;
  std::string* current = nullptr;
  bool blankBefore = true;
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    const bool ended = end != std::string_view::npos;
    if (!ended) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    at = end + 1;
    std::string_view bare = line;
    if (!bare.empty() && bare.back() == '\r') bare.remove_suffix(1);
    // A From line starts a message where a blank line (or the start) is
    // before it; elsewhere an unquoted one is taken as text.
    if (bare.substr(0, 5) == "From " && blankBefore) {
      if (current != nullptr && !current->empty() && current->back() == '\n') {
        // The blank line before the From line is the separator.
        current->pop_back();
        if (!current->empty() && current->back() == '\r') current->pop_back();
      }
      messages.emplace_back();
      current = &messages.back();
      blankBefore = false;
      continue;
    }
    blankBefore = bare.empty();
    if (current == nullptr) continue;  // bytes before the first From line
    if (IsQuotedFrom(line) && line[0] == '>') line.remove_prefix(1);
    current->append(line);
    if (ended) *current += '\n';
  }
  // The last message's separating blank line.
  if (current != nullptr && current->size() >= 2 && current->compare(current->size() - 2, 2, "\n\n") == 0) {
    current->pop_back();
  }
  return messages;
}

}  // namespace rfc
