// An article read back into the fields of a new message.
#include <algorithm>
#include <cstdio>

#include "msgbase/message_base.h"
#include "platform/text_conversion.h"
#include "tools/rfc/article.h"
#include "tools/rfc/charsets.h"
#include "tools/rfc/header_text.h"
#include "tools/rfc/identities.h"
#include "tools/rfc/mail_date.h"

namespace rfc {

namespace {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Parts nested deeper than this are not looked into.
constexpr int kMaxDepth = 4;

std::string HeaderOf(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (SameAscii(key, name)) return value;
  }
  return {};
}

// Lines without their LF or CR LF; a last line without an end counts.
std::vector<std::string_view> SplitLines(std::string_view bytes) {
  std::vector<std::string_view> lines;
  std::size_t start = 0;
  while (start < bytes.size()) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    start = end + 1;
  }
  return lines;
}

// A header block and the body after the blank line that ends it.
bool SplitEntity(std::string_view bytes, std::size_t maxHeaderBytes, Headers& headers, std::string_view& body,
                 std::string& problem) {
  std::size_t at = 0;
  std::vector<std::string_view> lines;
  body = {};
  while (at < bytes.size()) {
    std::size_t end = bytes.find('\n', at);
    const std::size_t next = end == std::string_view::npos ? bytes.size() : end + 1;
    if (end == std::string_view::npos) end = bytes.size();
    std::string_view line = bytes.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    at = next;
    if (line.empty()) {
      body = bytes.substr(at);
      break;
    }
    if (at > maxHeaderBytes) {
      problem = "the header is longer than " + std::to_string(maxHeaderBytes) + " bytes";
      return false;
    }
    lines.push_back(line);
  }
  if (!ParseHeaderBlock(lines, headers)) {
    problem = "a header line is no 'Name: value'";
    return false;
  }
  return true;
}

// The body of the first text part: its bytes decoded and the part's
// Content-Type.
bool TextPart(const Headers& headers, std::string_view body, std::size_t maxHeaderBytes, int depth, std::string& text,
              std::string& contentType, std::string& problem) {
  contentType = HeaderOf(headers, "Content-Type");
  const std::string type = MainValue(contentType);
  if (type.rfind("multipart/", 0) == 0) {
    const std::string boundary = HeaderParameter(contentType, "boundary");
    if (boundary.empty() || depth >= kMaxDepth) {
      problem = "a multipart article without a boundary, or nested too deep";
      return false;
    }
    const std::string delimiter = "--" + boundary;
    std::vector<std::string_view> parts;
    std::size_t partStart = std::string_view::npos;
    std::size_t at = 0;
    while (at <= body.size()) {
      std::size_t end = body.find('\n', at);
      if (end == std::string_view::npos) end = body.size();
      std::string_view line = body.substr(at, end - at);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      if (line.substr(0, delimiter.size()) == delimiter) {
        if (partStart != std::string_view::npos) {
          // The line end before the delimiter belongs to it.
          std::size_t partEnd = at;
          if (partEnd > partStart && body[partEnd - 1] == '\n') --partEnd;
          if (partEnd > partStart && body[partEnd - 1] == '\r') --partEnd;
          parts.push_back(body.substr(partStart, partEnd - partStart));
        }
        if (line.substr(delimiter.size(), 2) == "--") break;
        partStart = end + 1 > body.size() ? body.size() : end + 1;
      }
      at = end + 1;
    }
    for (std::string_view part : parts) {
      Headers partHeaders;
      std::string_view partBody;
      if (!SplitEntity(part, maxHeaderBytes, partHeaders, partBody, problem)) return false;
      const std::string partType = MainValue(HeaderOf(partHeaders, "Content-Type"));
      if (!partType.empty() && partType != "text/plain" && partType.rfind("multipart/", 0) != 0) continue;
      if (TextPart(partHeaders, partBody, maxHeaderBytes, depth + 1, text, contentType, problem)) return true;
    }
    problem = "no text/plain part in the multipart article";
    return false;
  }
  if (!type.empty() && type.rfind("text/", 0) != 0) {
    problem = "the article is " + type + ", not text";
    return false;
  }
  const std::string encoding = MainValue(HeaderOf(headers, "Content-Transfer-Encoding"));
  if (encoding == "quoted-printable") {
    text = QuotedPrintableDecode(body, false);
  } else if (encoding == "base64") {
    if (!Base64Decode(body, text)) {
      problem = "the base64 body ends inside a character";
      return false;
    }
  } else {
    text = std::string(body);
  }
  return true;
}

bool ValidUtf8(std::string_view text) {
  std::string out;
  return platform::ConvertText(text, "UTF-8", "UTF-16LE", out);
}

// A header text in UTF-8: encoded words decoded, and raw bytes that are no
// UTF-8 taken in the article's set (Latin-1 when it names none iconv
// knows). Line ends and NULs become blanks: a header field holds one line.
std::string HeaderUtf8(std::string_view value, const std::string& articleSet) {
  std::string utf8 = DecodeWords(value);
  if (!ValidUtf8(utf8)) {
    std::string converted;
    platform::ConvertText(utf8, articleSet.empty() ? "ISO-8859-1" : articleSet, "UTF-8", converted,
                          platform::Unconvertible::kReplace, "?");
    utf8 = std::move(converted);
  }
  for (char& ch : utf8) {
    if (ch == '\r' || ch == '\n' || ch == '\0') ch = ' ';
  }
  return utf8;
}

// UTF-8 in the stored set; a set the texts cannot be written in (unknown):
// each character as its Latin-1 byte, as the writer took them.
std::string InStoredSet(std::string_view utf8, const std::string& storedSet) {
  if (IsAscii(utf8)) return std::string(utf8);
  std::string out;
  platform::ConvertText(utf8, "UTF-8", storedSet.empty() ? "ISO-8859-1" : storedSet, out,
                        platform::Unconvertible::kReplace, "?");
  return out;
}

// The name of a mailbox: its display name, else its local part.
std::string NameOf(const std::string& display, const std::string& address) {
  if (!display.empty()) return display;
  std::string local = address.substr(0, address.find('@'));
  std::replace(local.begin(), local.end(), '_', ' ');
  return local;
}

std::string Serial(std::uint32_t value) {
  char text[9];
  std::snprintf(text, sizeof text, "%08x", value);
  return text;
}

bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

}  // namespace

bool ReadArticle(std::string_view bytes, const ReadOptions& options, ImportedMessage& message, std::string& problem) {
  message = ImportedMessage{};
  Headers headers;
  std::string_view body;
  if (!SplitEntity(bytes, options.maxHeaderBytes, headers, body, problem)) return false;
  if (headers.empty()) {
    problem = "no header";
    return false;
  }
  std::string text, contentType;
  if (!TextPart(headers, body, options.maxHeaderBytes, 0, text, contentType, problem)) return false;

  // The article's set; one that iconv does not know is kept as bytes, as
  // unknown-8bit is.
  std::string mime = HeaderParameter(contentType, "charset");
  if (mime.empty()) mime = "US-ASCII";
  const CharsetNames articleSet = SameAscii(mime, "unknown-8bit") ? CharsetNames{} : CharsetOfMime(mime);
  const bool unknown8bit = articleSet.iconv.empty();
  const bool asciiLabel = SameAscii(articleSet.iconv, "US-ASCII");

  const std::string_view domain = options.domain;
  std::string fromName, fromMail, toName, toMail;
  ParseMailbox(HeaderOf(headers, "From"), fromName, fromMail);
  ParseMailbox(HeaderOf(headers, "To"), toName, toMail);
  fromName = HeaderUtf8(NameOf(fromName, fromMail), articleSet.iconv);
  toName = HeaderUtf8(NameOf(toName, toMail), articleSet.iconv);
  const std::string subject = HeaderUtf8(HeaderOf(headers, "Subject"), articleSet.iconv);

  // The set the texts are stored in: the one asked for; else the article's
  // when FidoNet has a CHRS word for it; else UTF-8, also for an ASCII
  // article whose header texts are not ASCII.
  CharsetNames stored = articleSet;
  if (!options.charset.empty()) {
    stored = CharsetOfChrs(options.charset);
    if (stored.iconv.empty()) stored = CharsetOfMime(options.charset);
  } else if (!unknown8bit && articleSet.chrs.empty() &&
             (!asciiLabel || !IsAscii(fromName) || !IsAscii(toName) || !IsAscii(subject))) {
    stored = CharsetOfChrs("UTF-8");
  }
  // A body labelled ASCII that is not is kept as its bytes.
  if (!unknown8bit && !asciiLabel && !stored.iconv.empty() && articleSet.iconv != stored.iconv && !IsAscii(text)) {
    std::string converted;
    platform::ConvertText(text, articleSet.iconv, stored.iconv, converted, platform::Unconvertible::kReplace, "?");
    text = std::move(converted);
  }
  const std::string storedSet = unknown8bit ? std::string() : stored.iconv;

  message.from = InStoredSet(fromName, storedSet);
  if (const std::size_t at = fromMail.rfind('@'); at != std::string::npos) {
    AddressOfHost(fromMail.substr(at + 1), domain, message.fromAddress);
  }
  message.to = toName.empty() ? "All" : InStoredSet(toName, storedSet);
  if (const std::size_t at = toMail.rfind('@'); at != std::string::npos) {
    AddressOfHost(toMail.substr(at + 1), domain, message.toAddress);
  }
  message.subject = InStoredSet(subject, storedSet);
  std::string tzutc;
  if (const std::optional<WrittenAt> written = ParseDateHeader(HeaderOf(headers, "Date"))) {
    message.date = DateText(*written);
    message.time = TimeText(*written);
    tzutc = TzutcText(*written);
  }

  // MSGID: ours back, else one made for the origin from the Message-ID, so
  // that the same article imported again is known by it.
  const std::vector<std::string> ids = MessageIds(HeaderOf(headers, "Message-ID"));
  message.messageId = ids.empty() ? std::string() : ids.front();
  message.msgid = MsgidOfMessageId(message.messageId, domain);
  message.fromHere = !message.msgid.empty();
  // A made MSGID's origin: the importing system's when given; else the
  // sender's FidoNet address, which our own Message-IDs of messages without
  // a MSGID carry on their right side, so a reply names its parent alike.
  auto madeMsgid = [&](std::string_view id) {
    NodeAddress origin = options.origin;
    const std::size_t idAt = id.rfind('@');
    if (origin.IsEmpty() && idAt != std::string_view::npos) AddressOfHost(id.substr(idAt + 1), domain, origin);
    return support::FormatAddress(origin) + " " + Serial(Fnv1a(kFnvStart, id));
  };
  if (message.msgid.empty()) {
    std::string key = message.messageId;
    if (key.empty())
      key = HeaderOf(headers, "From") + "\n" + HeaderOf(headers, "Date") + "\n" + HeaderOf(headers, "Subject");
    message.msgid = madeMsgid(key);
  }
  message.references = MessageIds(HeaderOf(headers, "References"));
  const std::vector<std::string> inReplyTo = MessageIds(HeaderOf(headers, "In-Reply-To"));
  for (const std::string& id : inReplyTo) {
    if (std::find(message.references.begin(), message.references.end(), id) == message.references.end()) {
      message.references.push_back(id);
    }
  }
  const std::string parent = !inReplyTo.empty()           ? inReplyTo.front()
                             : message.references.empty() ? std::string()
                                                          : message.references.back();

  const std::string mark(1, msgbase::kKludgeMark);
  message.leading.push_back(mark + "MSGID: " + message.msgid);
  if (!parent.empty()) {
    std::string reply = MsgidOfMessageId(parent, domain);
    if (reply.empty()) reply = madeMsgid(parent);
    message.leading.push_back(mark + "REPLY: " + reply);
  }
  std::vector<std::string> seenBy, path, via;
  bool chrsGiven = false;
  for (const auto& [key, value] : headers) {
    if (SameAscii(key, "X-FTN-Flags")) {
      for (std::size_t i = 0; i < value.size();) {
        const std::size_t blank = std::min(value.find(' ', i), value.size());
        if (blank > i) message.flags.push_back(value.substr(i, blank - i));
        i = blank + 1;
      }
      continue;
    }
    // A control line never carries another: no ^A inside it.
    const std::string data = InStoredSet(HeaderUtf8(value, articleSet.iconv), storedSet);
    if (data.find('\x01') != std::string::npos) continue;
    if (SameAscii(key, "X-FTN-PID")) {
      message.leading.push_back(mark + "PID: " + data);
    } else if (SameAscii(key, "X-FTN-PATH")) {
      path.push_back(mark + "PATH: " + data);
    } else if (SameAscii(key, "X-FTN-SEEN-BY")) {
      seenBy.push_back("SEEN-BY: " + data);
    } else if (SameAscii(key, "X-FTN-Kludge")) {
      if (StartsWith(data, "Via ") || StartsWith(data, "PATH:")) {
        via.push_back(mark + data);
      } else {
        chrsGiven = chrsGiven || StartsWith(data, "CHRS:") || StartsWith(data, "CHARSET:");
        message.leading.push_back(mark + data);
      }
    }
  }
  if (!chrsGiven && !stored.chrs.empty()) message.leading.push_back(mark + "CHRS: " + stored.chrs);
  if (!tzutc.empty()) message.leading.push_back(mark + "TZUTC: " + tzutc);
  for (auto* group : {&seenBy, &path, &via}) {
    for (std::string& line : *group) message.trailing.push_back(std::move(line));
  }

  // The text: a CR alone ends a line as it does in a message, no line of
  // it becomes a control line, and no NUL is kept.
  std::vector<std::string_view> lines;
  for (std::string_view line : SplitLines(text)) {
    for (std::size_t cr; (cr = line.find('\r')) != std::string_view::npos; line.remove_prefix(cr + 1)) {
      lines.push_back(line.substr(0, cr));
    }
    lines.push_back(line);
  }
  if (lines.size() > options.maxLines) {
    problem = "the text has more than " + std::to_string(options.maxLines) + " lines";
    return false;
  }
  message.text.reserve(lines.size());
  for (std::string_view line : lines) {
    std::string kept;
    kept.reserve(line.size());
    for (char ch : line) {
      if (ch != '\0') kept += ch;
    }
    if (!kept.empty() && kept[0] == msgbase::kKludgeMark) kept[0] = '@';
    message.text.push_back(std::move(kept));
  }
  return true;
}

}  // namespace rfc
