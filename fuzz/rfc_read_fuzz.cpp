// Feeds hostile bytes to the mail mapping's reader: as one article and as a
// mailbox file of articles. What it takes must be a message a base can
// hold (control lines only where the mapping puts them, no NUL, a MSGID),
// and that message rendered again must read back the same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/fuzz_support.h"
#include "tools/rfc/article.h"
#include "tools/rfc/mailbox.h"

namespace {

void Check(std::string_view bytes) {
  rfc::ReadOptions options;
  options.origin = {2, 5020, 9, 0};
  options.maxLines = 4096;
  rfc::ImportedMessage message;
  std::string problem;
  if (!rfc::ReadArticle(bytes, options, message, problem)) {
    if (problem.empty()) fuzzing::Runaway("a refusal without a reason");
    return;
  }
  if (message.msgid.empty() || message.leading.empty() || message.leading[0] != "\x01MSGID: " + message.msgid) {
    fuzzing::Runaway("a message without its MSGID first");
  }
  for (const std::string& line : message.leading) {
    if (line.empty() || line[0] != '\x01') fuzzing::Runaway("a leading line that is no control line");
    if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos ||
        line.find('\x01', 1) != std::string::npos) {
      fuzzing::Runaway("a control line that holds a line end or another control line");
    }
  }
  for (const std::string& line : message.text) {
    if (!line.empty() && line[0] == '\x01') fuzzing::Runaway("a text line taken for a control line");
    if (line.find_first_of(std::string("\r\n\0", 3)) != std::string::npos) fuzzing::Runaway("a NUL or line end kept");
  }
  // The message as a base would hand it out, rendered and read again.
  rfc::FtnMessage ftn;
  ftn.from = message.from;
  ftn.to = message.to;
  ftn.subject = message.subject;
  ftn.date = message.date;
  ftn.time = message.time;
  ftn.fromAddress = message.fromAddress;
  ftn.toAddress = message.toAddress;
  ftn.lines = message.leading;
  ftn.lines.insert(ftn.lines.end(), message.text.begin(), message.text.end());
  ftn.lines.insert(ftn.lines.end(), message.trailing.begin(), message.trailing.end());
  rfc::ImportedMessage again;
  if (!rfc::ReadArticle(rfc::ArticleBytes(rfc::ArticleOfMessage(ftn, {}), "\r\n"), options, again, problem)) {
    fuzzing::Runaway("a rendered message that does not read back");
  }
  if (again.msgid != message.msgid) fuzzing::Runaway("the MSGID changed on the way back");
  for (const std::string* text : {&message.from, &message.to, &message.subject}) {
    if (text->find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
      fuzzing::Runaway("a header text with a line end");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  Check(bytes);
  if (rfc::LooksLikeMbox(bytes)) {
    for (const std::string& message : rfc::SplitMbox(bytes)) Check(message);
  }
  return 0;
}
