// A FidoNet message as an Internet article (RFC 5322 headers and a body),
// and an article as the fields of a new message. Mail export and import
// and the news server all map through here, so a message reads the same
// wherever it goes.
//
// The mapping:
//   Z:N/F.P      <-> pP.fF.nN.zZ.DOMAIN (fF.nN.zZ.DOMAIN for point 0)
//   names        <-> display names: "Joe Sysop" <Joe_Sysop@f1.n5020.z2.DOMAIN>
//   MSGID        <-> Message-ID (MessageIdOfMsgid below: stable, reversible)
//   REPLY, links <-> In-Reply-To and References
//   date, TZUTC  <-> Date (-0000 when the message names no zone)
//   CHRS         <-> Content-Type: text/plain; charset=..., 8bit
//   PATH, SEEN-BY, PID, other control lines <-> X-FTN-PATH, X-FTN-SEEN-BY,
//                    X-FTN-PID, X-FTN-Kludge (one header per line, in order)
//   attributes   <-> X-FTN-Flags (the names msgtool gives them)
// Tear and origin lines stay in the body. DOMAIN is a setting
// (TALLIMO_DOMAIN, default fidonet.org).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "support/address.h"

namespace rfc {

using support::NodeAddress;

inline constexpr std::string_view kDefaultDomain = "fidonet.org";

// TALLIMO_DOMAIN when set and well formed, else kDefaultDomain.
std::string DomainSetting();
// A domain name: labels of letters, digits and '-' between dots.
bool WellFormedDomain(std::string_view domain);

// A message as the interface hands it out: header fields, attribute names,
// and the body as lines (control lines with their ^A first, SEEN-BY lines
// as they stand), without line ends, in the message's own character set.
struct FtnMessage {
  std::int32_t number = 0;
  std::string from, to, subject;
  std::string date, time;  // "MM-DD-YY" and "HH:MM" or "HH:MM:SS", as stored
  NodeAddress fromAddress, toAddress;
  std::vector<std::string> flags;  // "private", "crash"...
  std::vector<std::string> lines;
  // Message-IDs of the messages this one answers by the format's reply
  // links, nearest last; the REPLY line's is added when it is not here.
  std::vector<std::string> references;
};

// What an article is rendered with.
struct RenderOptions {
  std::string domain = std::string(kDefaultDomain);
  std::string newsgroup;  // a Newsgroups header when not empty
  // Where the message's set is not named (no CHRS line): what its bytes
  // are taken to be when they are not all ASCII.
  std::string defaultCharset = "CP437";
};

// Header fields in order; values unfolded, ASCII (other text as RFC 2047
// encoded words). Body lines without their line ends, bytes in the
// charset the Content-Type names.
struct Article {
  std::vector<std::pair<std::string, std::string>> headers;
  std::vector<std::string> body;
  std::string sender;           // the From address (local@host)
  std::int64_t writtenUtc = 0;  // the Date as seconds since 1970 (UTC)

  // The first value of the header of that name (any case); empty if none.
  std::string Header(std::string_view name) const;
};

Article ArticleOfMessage(const FtnMessage& message, const RenderOptions& options);

// The headers of the article a news overview shows, the same as the
// article's own. The message's lines need only be the control lines that
// lead its body.
struct Overview {
  std::string subject, from, date, messageId, references;
  std::int64_t writtenUtc = 0;
};
Overview OverviewOfMessage(const FtnMessage& message, const RenderOptions& options);
// The same, the text lines moved out of `message`.
Article ArticleOfMessage(FtnMessage&& message, const RenderOptions& options);

// The article as bytes: headers folded past 78 columns, a blank line, the
// body; every line ended by `lineEnd` ("\n" for mail files, "\r\n" on the
// wire; dot-stuffing is the caller's).
std::string ArticleBytes(const Article& article, std::string_view lineEnd);
// The headers and the blank line after them, put at the end of `out`.
void AppendHeaderBlock(std::string& out, const Article& article, std::string_view lineEnd);

// Message-ID <-> MSGID. A MSGID "2:5020/1.5 1a2b3c4d" (a 4D address and a
// serial of up to 8 hex digits) becomes <1a2b3c4d@p5.f1.n5020.z2.DOMAIN>;
// any other MSGID text becomes <x.HEX@DOMAIN> (its bytes in hex). Both
// come back whole (a MSGID with a control byte in it is no MSGID to read
// back). `msgid` is the data of the line, without "MSGID: ".
std::string MessageIdOfMsgid(std::string_view msgid, std::string_view domain);
// The MSGID data of a Message-ID of those forms (angle brackets optional);
// empty for one that did not come from here.
std::string MsgidOfMessageId(std::string_view messageId, std::string_view domain);
// The Message-ID of a message that has no MSGID: from its number, sender
// and date, the same every time it is rendered.
std::string MessageIdWithoutMsgid(const FtnMessage& message, std::string_view domain);
// The Message-ID the article of `message` gets (through its MSGID line if
// there is one).
std::string MessageIdOf(const FtnMessage& message, std::string_view domain);

// A FidoNet address in mail form (no local part) and back; false when
// `host` is not one under `domain`.
std::string HostOfAddress(const NodeAddress& address, std::string_view domain);
bool AddressOfHost(std::string_view host, std::string_view domain, NodeAddress& address);

// What an article becomes: the fields of a new message.
struct ReadOptions {
  std::string domain = std::string(kDefaultDomain);
  // The origin of a MSGID made for an article whose Message-ID did not come
  // from a MSGID here; when empty, the address a Message-ID of ours names
  // (one of a message that had no MSGID), else 0:0/0.
  NodeAddress origin;
  // The set the text is to be stored in; empty: the article's own when
  // FidoNet has a CHRS name for it, else UTF-8.
  std::string charset;
  // Limits on what is read: an article past them is refused.
  std::size_t maxHeaderBytes = 256 * 1024;
  std::size_t maxLines = 1u << 20;
};

struct ImportedMessage {
  std::string from, to, subject;
  std::string date, time;  // "MM-DD-YY", "HH:MM:SS"
  NodeAddress fromAddress, toAddress;
  std::vector<std::string> flags;
  // Control lines (^A first) that go before the text: MSGID first, then
  // REPLY, CHRS, TZUTC and the X-FTN ones in their order.
  std::vector<std::string> leading;
  std::vector<std::string> text;  // in the stored set
  // What goes after the text: SEEN-BY lines, then ^APATH and ^AVia lines.
  std::vector<std::string> trailing;
  std::string msgid;                    // the MSGID data (never empty after a read)
  std::string messageId;                // as the article had it, without brackets
  std::vector<std::string> references;  // Message-IDs, without brackets
  bool fromHere = false;                // the Message-ID was one of ours
};

// Reads an article (headers, blank line, body; LF or CR LF line ends). A
// body in quoted-printable or base64 is decoded; of a multipart article the
// first text/plain part is taken. False, with a one-line reason, for bytes
// that are no article or pass the limits.
bool ReadArticle(std::string_view bytes, const ReadOptions& options, ImportedMessage& message, std::string& problem);

}  // namespace rfc
