// A message rendered as an article.
#include "msgbase/kludge.h"
#include "msgbase/message_base.h"
#include "platform/text_conversion.h"
#include "support/text.h"
#include "tools/rfc/article.h"
#include "tools/rfc/charsets.h"
#include "tools/rfc/header_text.h"
#include "tools/rfc/identities.h"
#include "tools/rfc/mail_date.h"

namespace rfc {

namespace {

using msgbase::KludgeWord;

// Passed to the converter as the mark that stands in for a character it cannot convert.
constexpr std::string_view kReplacement = "\xEF\xBF\xBD";

// substr clamps to the length of the text, so a text shorter than the prefix compares unequal.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The colon is part of both prefixes, and SortLines relies on that when it cuts the data after the
// first colon.
bool IsChrsLine(std::string_view whole) { return StartsWith(whole, "CHRS:") || StartsWith(whole, "CHARSET:"); }

// What the control lines of a message tell, and the text without them.
struct Sorted {
  // Each holds the first non-empty value of its control line, without the word itself. chrs is
  // filled even when its set is unknown, and the line is then kept in ftnHeaders as well.
  std::string msgid, reply, tzutc, chrs;
  std::vector<std::pair<std::string, std::string>> ftnHeaders;  // X-FTN-..., in order
  // The indexes point into message.lines, so they hold only while that vector keeps its order.
  // They let the caller copy or move the text lines later.
  std::vector<std::size_t> text;                                // indexes of the text lines
};

// Sends each line to one of three places: text, a field of its own, or ftnHeaders. In the switch,
// continue means the line is used up, while break lets it fall through to the X-FTN-Kludge header
// at the end. A second MSGID, REPLY or TZUTC takes that path, so repeats are not lost.
Sorted SortLines(const FtnMessage& message) {
  Sorted sorted;
  sorted.text.reserve(message.lines.size());
  bool chrsTaken = false;
  for (std::size_t index = 0; index < message.lines.size(); ++index) {
    const std::string& line = message.lines[index];
    const bool control = !line.empty() && line[0] == msgbase::kKludgeMark;
    const std::string_view bare = control ? std::string_view(line).substr(1) : std::string_view(line);
    // SEEN-BY lines come without the control mark, yet they belong with the control lines and must
    // not reach the body.
    if (!control && !StartsWith(line, "SEEN-BY:")) {
      sorted.text.push_back(index);
      continue;
    }
    const msgbase::Kludge kludge = msgbase::ParseKludge(line);
    switch (kludge.word) {
      case KludgeWord::kMsgId:
        if (sorted.msgid.empty()) {
          sorted.msgid = kludge.data;
          continue;
        }
        break;
      case KludgeWord::kReply:
        if (sorted.reply.empty()) {
          sorted.reply = kludge.data;
          continue;
        }
        break;
      case KludgeWord::kTzutc:
        if (sorted.tzutc.empty()) {
          sorted.tzutc = kludge.data;
          continue;
        }
        break;
      case KludgeWord::kPid:
        sorted.ftnHeaders.emplace_back("X-FTN-PID", kludge.data);
        continue;
      case KludgeWord::kPath:
        sorted.ftnHeaders.emplace_back("X-FTN-PATH", kludge.data);
        continue;
      case KludgeWord::kSeenBy:
        sorted.ftnHeaders.emplace_back("X-FTN-SEEN-BY", kludge.data);
        continue;
      default:
        break;
    }
    // The first CHRS is the Content-Type's charset when the set is known.
    if (!chrsTaken && IsChrsLine(kludge.whole)) {
      // Set even when the set turns out to be unknown, so a later CHRS line never replaces the
      // first and goes to X-FTN-Kludge instead.
      chrsTaken = true;
      // "CHRS: CP866 2" leaves "CP866 2" here, the form CharsetOfChrs takes.
      sorted.chrs = support::TrimBoth(kludge.whole.substr(kludge.whole.find(':') + 1), ' ');
      if (!CharsetOfChrs(sorted.chrs).iconv.empty()) continue;
    }
    sorted.ftnHeaders.emplace_back("X-FTN-Kludge", std::string(bare));
  }
  return sorted;
}

// A header text of the message in UTF-8.
std::string Utf8Of(std::string_view text, const std::string& iconvName) {
  // Plain ASCII needs no conversion, whatever set is named.
  if (IsAscii(text)) return std::string(text);
  std::string utf8;
  if (iconvName.empty() ||
      !platform::ConvertText(text, iconvName, "UTF-8", utf8, platform::Unconvertible::kReplace, kReplacement)) {
    // Unknown set: each byte as the Latin-1 character of its value.
    platform::ConvertText(text, "ISO-8859-1", "UTF-8", utf8);
  }
  return utf8;
}

// The same as a header value.
std::string HeaderText(std::string_view text, const std::string& iconvName) {
  return EncodeWords(Utf8Of(text, iconvName));
}

// The separator depends on what is already joined, so empty words at the front add none.
std::string Joined(const std::vector<std::string>& words, std::string_view between) {
  std::string joined;
  for (const std::string& word : words) {
    if (!joined.empty()) joined += between;
    joined += word;
  }
  return joined;
}

// Echo mail that the format keeps without the sender's address names it in
// its origin line, or else in its MSGID.
NodeAddress SenderAddress(const FtnMessage& message, const Sorted& sorted) {
  // Tries three sources in turn: the stored address, the origin line, then the MSGID. If none can
  // be parsed, the empty stored address is returned.
  if (!message.fromAddress.IsEmpty()) return message.fromAddress;
  NodeAddress address;
  // Searched from the end, as the origin line closes a message and quoted text above may hold
  // another. Only the last one counts: if its address does not parse, the break leads on to the
  // MSGID.
  for (auto index = sorted.text.rbegin(); index != sorted.text.rend(); ++index) {
    const std::string_view line = message.lines[*index];
    if (!StartsWith(line, " * Origin:")) continue;
    // The last pair of brackets is taken, since the free text before the address may have its own:
    // "Den (west) (A)" gives A.
    const std::size_t open = line.rfind('('), close = line.rfind(')');
    if (open != std::string_view::npos && close != std::string_view::npos && close > open &&
        ParseCanonicalAddress(line.substr(open + 1, close - open - 1), address)) {
      return address;
    }
    break;
  }
  // The address is the part of the MSGID before its first blank; an MSGID without a blank is not
  // tried.
  const std::size_t blank = sorted.msgid.find(' ');
  if (blank != std::string::npos && ParseCanonicalAddress(sorted.msgid.substr(0, blank), address)) return address;
  return message.fromAddress;
}

}  // namespace

// The first header of that name wins, as with repeated X-FTN-Kludge headers. An absent header and
// an empty one both give an empty string.
std::string Article::Header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (SameAscii(key, name)) return value;
  }
  return {};
}

// Finds the ID without sorting all the lines. It must pick the same MSGID as SortLines, the first
// with data, and fall back the same way as CommonOf, or the ID would differ from the article's
// Message-ID.
std::string MessageIdOf(const FtnMessage& message, std::string_view domain) {
  for (const std::string& line : message.lines) {
    if (line.empty() || line[0] != msgbase::kKludgeMark) continue;
    const msgbase::Kludge kludge = msgbase::ParseKludge(line);
    if (kludge.word == KludgeWord::kMsgId && !kludge.data.empty()) return MessageIdOfMsgid(kludge.data, domain);
  }
  return MessageIdWithoutMsgid(message, domain);
}

namespace {

// The set: the CHRS line's; without one, ASCII when every byte is, else
// the default set. The usual answers are looked up once.
CharsetNames ChosenCharset(const FtnMessage& message, const RenderOptions& options, const Sorted& sorted) {
  // An unknown set is returned too, with an empty iconv name. The headers are then read as Latin-1
  // and the body is labelled unknown-8bit.
  if (!sorted.chrs.empty()) return CharsetOfChrs(sorted.chrs);
  // Only names, subject and text lines are tested; control lines have no say in the choice.
  bool ascii = IsAscii(message.from) && IsAscii(message.to) && IsAscii(message.subject);
  for (std::size_t index : sorted.text) ascii = ascii && IsAscii(message.lines[index]);
  static const CharsetNames kAscii = CharsetOfMime("US-ASCII");
  if (ascii) return kAscii;
  static const CharsetNames kUsualDefault = CharsetOfChrs(RenderOptions{}.defaultCharset);
  // Only a default other than the built-in one is looked up again for each message.
  return options.defaultCharset == RenderOptions{}.defaultCharset ? kUsualDefault
                                                                  : CharsetOfChrs(options.defaultCharset);
}

// What the overview shows and the article's headers hold alike.
struct CommonHeaders {
  std::string from, subject, date, messageId, inReplyTo;
  std::vector<std::string> references;
  // The bare address, local part and host, without the name that from carries.
  std::string sender;
  std::int64_t writtenUtc = 0;
  bool zoneTaken = false;  // the TZUTC line was read as the Date's zone
};

// Builds the values that both OverviewOfMessage and HeadersOfMessage use, so a change here reaches
// both.
CommonHeaders CommonOf(const FtnMessage& message, const RenderOptions& options, const Sorted& sorted,
                       const CharsetNames& charset) {
  const std::string_view domain = options.domain;
  CommonHeaders common;
  common.sender = LocalPartOfName(message.from) + "@" + HostOfAddress(SenderAddress(message, sorted), domain);
  common.from = Mailbox(Utf8Of(message.from, charset.iconv), common.sender);
  common.subject = HeaderText(message.subject, charset.iconv);
  // Without a readable date, written is empty and a default WrittenAt stands in. Date and
  // writtenUtc use the same fallback and so agree.
  const std::optional<WrittenAt> written = WrittenAtOfTexts(message.date, message.time, sorted.tzutc);
  common.date = DateHeader(written.value_or(WrittenAt{}));
  common.writtenUtc = UnixSeconds(written.value_or(WrittenAt{}));
  common.zoneTaken = written && written->offset;
  common.messageId =
      sorted.msgid.empty() ? MessageIdWithoutMsgid(message, domain) : MessageIdOfMsgid(sorted.msgid, domain);
  for (const std::string& id : message.references) {
    // References may come with or without angle brackets; with them added, the comparison with the
    // REPLY ID below works on one form.
    common.references.push_back(id.front() == '<' ? id : "<" + id + ">");
  }
  // The last reference is taken as the direct parent, unless a REPLY line names one.
  common.inReplyTo = common.references.empty() ? std::string() : common.references.back();
  if (!sorted.reply.empty()) {
    common.inReplyTo = MessageIdOfMsgid(sorted.reply, domain);
    // The parent goes to the end of References unless it is already listed. With <a> <b> and a
    // REPLY giving <c>, In-Reply-To is <c> and References is <a> <b> <c>.
    bool listed = false;
    for (const std::string& id : common.references) listed = listed || id == common.inReplyTo;
    if (!listed) common.references.push_back(common.inReplyTo);
  }
  return common;
}

// The headers; the body is the caller's to fill from sorted.text.
Article HeadersOfMessage(const FtnMessage& message, const RenderOptions& options, const Sorted& sorted) {
  const std::string_view domain = options.domain;
  const CharsetNames charset = ChosenCharset(message, options, sorted);
  const std::string mime = charset.iconv.empty() ? "unknown-8bit" : charset.mime;
  CommonHeaders common = CommonOf(message, options, sorted, charset);

  Article article;
  // Besides the X-FTN headers from the control lines, at most 13 are added below, so 16 leaves
  // room without a reallocation.
  article.headers.reserve(16 + sorted.ftnHeaders.size());
  auto add = [&article](std::string name, std::string value) {
    article.headers.emplace_back(std::move(name), std::move(value));
  };
  // The strings of common are moved out one by one from here on; test or use each of them before
  // its own move.
  article.sender = std::move(common.sender);
  article.writtenUtc = common.writtenUtc;
  add("From", std::move(common.from));
  const std::string toHost =
      message.toAddress.IsEmpty() ? std::string(domain) : HostOfAddress(message.toAddress, domain);
  add("To", Mailbox(Utf8Of(message.to, charset.iconv), LocalPartOfName(message.to) + "@" + toHost));
  if (!options.newsgroup.empty()) add("Newsgroups", options.newsgroup);
  add("Subject", std::move(common.subject));
  add("Date", std::move(common.date));
  add("Message-ID", std::move(common.messageId));
  if (!common.inReplyTo.empty()) add("In-Reply-To", std::move(common.inReplyTo));
  if (!common.references.empty()) add("References", Joined(common.references, " "));
  add("MIME-Version", "1.0");
  add("Content-Type", "text/plain; charset=" + mime);
  // The body keeps the bytes of the message in the charset named above, while names, subject and
  // control lines are converted to UTF-8 for the headers.
  add("Content-Transfer-Encoding", "8bit");
  // A TZUTC that is no offset is kept as it stands.
  if (!sorted.tzutc.empty() && !common.zoneTaken) add("X-FTN-Kludge", "TZUTC: " + sorted.tzutc);
  if (!message.flags.empty()) add("X-FTN-Flags", Joined(message.flags, " "));
  for (const auto& [name, value] : sorted.ftnHeaders) add(name, HeaderText(value, charset.iconv));
  article.body.reserve(sorted.text.size());
  return article;
}

}  // namespace

// Does the sorting and the common headers only, so listing many messages does not build their
// remaining headers or copy their bodies.
Overview OverviewOfMessage(const FtnMessage& message, const RenderOptions& options) {
  const Sorted sorted = SortLines(message);
  CommonHeaders common = CommonOf(message, options, sorted, ChosenCharset(message, options, sorted));
  Overview overview;
  overview.subject = std::move(common.subject);
  overview.from = std::move(common.from);
  overview.date = std::move(common.date);
  overview.messageId = std::move(common.messageId);
  overview.references = Joined(common.references, " ");
  overview.writtenUtc = common.writtenUtc;
  return overview;
}

Article ArticleOfMessage(const FtnMessage& message, const RenderOptions& options) {
  const Sorted sorted = SortLines(message);
  Article article = HeadersOfMessage(message, options, sorted);
  for (std::size_t index : sorted.text) article.body.push_back(message.lines[index]);
  return article;
}

// Moves the text lines instead of copying them. The headers are built first because they read
// those lines; afterwards the caller's message must not be used for its text.
Article ArticleOfMessage(FtnMessage&& message, const RenderOptions& options) {
  const Sorted sorted = SortLines(message);
  Article article = HeadersOfMessage(message, options, sorted);
  for (std::size_t index : sorted.text) article.body.push_back(std::move(message.lines[index]));
  return article;
}

// The closing empty line is the border between headers and body.
void AppendHeaderBlock(std::string& out, const Article& article, std::string_view lineEnd) {
  for (const auto& [name, value] : article.headers) AppendFoldedHeader(out, name, value, lineEnd);
  out.append(lineEnd);
}

std::string ArticleBytes(const Article& article, std::string_view lineEnd) {
  std::string out;
  // Counts the body exactly and adds 1024 as a guess for the headers. This is only a reservation,
  // so longer headers cost a reallocation and nothing more.
  std::size_t size = 0;
  for (const std::string& line : article.body) size += line.size() + lineEnd.size();
  out.reserve(size + 1024);
  AppendHeaderBlock(out, article, lineEnd);
  // Each line, the last included, gets its line end.
  for (const std::string& line : article.body) {
    out += line;
    out.append(lineEnd);
  }
  return out;
}

}  // namespace rfc
