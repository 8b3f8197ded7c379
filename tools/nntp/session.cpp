/*
 * Speaks the server's side of NNTP with one client, without touching the socket: lines come in
 * through OnLine and replies are appended to the caller's text. A line is normally a command,
 * which Dispatch hands to its method; while posting_ is set it is part of an article, gathered by
 * ArticleLine until a lone dot passes the whole to PostArticle. The selected group and current
 * article live in group_ and current_, other_ serves message-id searches outside that group, and
 * user_ is set by a login. Setting ended_ asks the caller to send what is left and close.
 */
#include "tools/nntp/session.h"

#include <algorithm>
#include <cctype>

#include "platform/network.h"
#include "support/dates.h"
#include "tools/msgtool/message_view.h"
#include "tools/rfc/header_text.h"
#include "tools/rfc/mail_date.h"

namespace nntp {

namespace {

constexpr const char* kCrLf = "\r\n";

// Appends and does not replace, since out may hold earlier replies not sent yet. The line must
// come without its own line end.
void Reply(std::string& out, const std::string& line) {
  out += line;
  out += kCrLf;
}

std::string UpperText(std::string text) {
  // std::toupper is undefined for negative values other than EOF, hence the step through unsigned
  // char for bytes above 127.
  for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
  return text;
}

// Pads to two digits, 7 to "07", for the fixed-width DATE reply.
std::string Two(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// "yyyymmdd" or "yymmdd" and "hhmmss" of NEWGROUPS and NEWNEWS, as UTC
// seconds (a zone other than GMT is not sent; the server's time is UTC).
bool ParseSince(const std::string& date, const std::string& time, std::int64_t& seconds) {
  auto digits = [](const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char ch) { return ch >= '0' && ch <= '9'; });
  };
  // Lengths and digits are settled before any std::stoi, which therefore cannot throw below.
  if ((date.size() != 8 && date.size() != 6) || time.size() != 6 || !digits(date) || !digits(time)) return false;
  // The year is whatever precedes the last four digits, so both lengths share this code:
  // "19991231" gives 1999, and "991231" gives 99, which becomes 1999 in the next step.
  int year = std::stoi(date.substr(0, date.size() - 4));
  if (date.size() == 6) year += year <= 70 ? 2000 : 1900;  // as RFC 3977 reads two digits
  const int month = std::stoi(date.substr(date.size() - 4, 2));
  const int day = std::stoi(date.substr(date.size() - 2));
  const int hour = std::stoi(time.substr(0, 2)), minute = std::stoi(time.substr(2, 2)),
            second = std::stoi(time.substr(4, 2));
  // Second 60 is let through for a leap second.
  if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60) return false;
  rfc::WrittenAt at;
  at.year = year;
  at.month = month;
  at.day = day;
  at.hour = hour;
  at.minute = minute;
  at.second = second;
  at.offset = 0;
  seconds = rfc::UnixSeconds(at);
  return true;
}

// An overview field: on one line, without TABs.
// An overview field: a tab or line end in it would end the field or line.
void AppendField(std::string& out, std::string_view text) {
  // Only the text added here is cleaned; the tabs already in out separate the earlier fields and
  // must stay.
  const std::size_t start = out.size();
  out.append(text);
  for (std::size_t at = start; at < out.size(); ++at) {
    if (out[at] == '\t' || out[at] == '\r' || out[at] == '\n') out[at] = ' ';
  }
}

}  // namespace

// Writes lines as NNTP wants them in a block: each ends in CR LF, and a leading dot is doubled so
// that no line can be taken for the end of the block. ".sig\nx" becomes "..sig\r\nx\r\n". An empty
// text adds nothing, not even an empty line.
void AppendBlockLines(std::string& out, std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::size_t stop = end;
    // The text may end its lines in CR LF or LF; the CR is dropped here so that it is not sent
    // twice.
    if (stop > at && text[stop - 1] == '\r') --stop;
    if (text[at] == '.') out += '.';
    out.append(text, at, stop - at);
    out += kCrLf;
    at = end + 1;
  }
}

// Adds the closing dot as well. An empty text gives just that dot, which is a valid empty list.
void AppendBlock(std::string& out, const std::string& text) {
  AppendBlockLines(out, text);
  out += ".\r\n";
}

Session::Session(const SessionSettings& settings, std::string peer) : settings_(settings), peer_(std::move(peer)) {}

// Carries its own line end, unlike the lines given to Reply.
std::string Session::Greeting() const {
  return settings_.postingOn ? "200 msgtool news server ready, posting for users who log in\r\n"
                             : "201 msgtool news server ready, no posting\r\n";
}

void Session::Log(const std::string& text) const {
  if (settings_.log) settings_.log(peer_ + " " + text);
}

// While an article is being sent the client awaits the answer to POST, so the code is 441 there
// and 501 otherwise. The session ends in both cases, as the rest of the line is not read.
void Session::OnOverlongLine(std::string& out) {
  if (posting_) {
    Reply(out,
          "441 posting failed: a line of the article is longer than " + std::to_string(kMaxArticleLine) + " bytes");
  } else {
    Reply(out, "501 command line longer than " + std::to_string(kMaxCommandLine) + " bytes; closing");
  }
  Log("sent a line past the limit; dropped");
  ended_ = true;
}

void Session::OnLine(const std::string& line, std::string& out) {
  // Article lines must not reach ParseCommand: a text line reading "QUIT" is text.
  if (posting_) {
    ArticleLine(line, out);
    return;
  }
  Command command;
  const LineFault fault = ParseCommand(line, command);
  // Points at the caller's string and is good only during this call. AuthInfo needs the raw line,
  // so it is set before Dispatch.
  line_ = &line;
  if (fault == LineFault::kNone) {
    Dispatch(command, out);
  } else if (fault == LineFault::kEmpty) {
    Reply(out, "500 empty command");
  } else if (fault == LineFault::kTooLong) {
    Reply(out, "501 command line too long");
  } else if (fault == LineFault::kBadByte) {
    Reply(out, "501 control bytes in the command line");
  } else {
    Reply(out, "501 too many arguments");
  }
  const bool bad = out.size() >= 3 && out[0] == '5' && out[1] == '0' && (out[2] == '0' || out[2] == '1');
  badInARow_ = bad ? badInARow_ + 1 : 0;
  if (badInARow_ >= kMaxBadCommandsInARow) {
    Reply(out, "400 too many bad commands; closing");
    Log("sent too many bad commands; dropped");
    ended_ = true;
  }
}

// A verb is matched together with its number of arguments. What falls through with a known verb is
// answered 501 and the rest 500, so a new verb with a fixed number of arguments has to be added to
// the long list near the end as well. LIST and AUTHINFO check their own arguments.
void Session::Dispatch(const Command& command, std::string& out) {
  const std::string& verb = command.verb;
  const std::size_t args = command.args.size();
  if (verb == "QUIT") {
    Reply(out, "205 closing");
    ended_ = true;
  } else if (verb == "CAPABILITIES") {
    Capabilities(out);
  } else if (verb == "MODE" && args == 1 && UpperText(command.args[0]) == "READER") {
    // The greeting's CR LF is cut off because Reply adds one.
    Reply(out, Greeting().substr(0, Greeting().size() - 2));
  } else if (verb == "DATE" && args == 0) {
    const support::CalendarTime now = support::UnixToCalendar(static_cast<std::uint32_t>(platform::UtcSecondsNow()));
    // Written without separators: 7 March 2024, 09:05:02 is "111 20240307090502".
    Reply(out, "111 " + std::to_string(now.year) + Two(now.month) + Two(now.day) + Two(now.hour) + Two(now.minute) +
                   Two(now.second));
  } else if (verb == "HELP" && args == 0) {
    Reply(out, "100 help follows");
    AppendBlock(out, "ARTICLE|HEAD|BODY|STAT [number|<message-id>]\nAUTHINFO USER name|PASS password\nCAPABILITIES\n"
                     "DATE\nGROUP group\nLIST [ACTIVE|NEWSGROUPS [wildmat]|OVERVIEW.FMT]\nLISTGROUP [group [range]]\n"
                     "MODE READER\nNEWGROUPS date time [GMT]\nNEWNEWS wildmat date time [GMT]\nOVER|XOVER [range]\n"
                     "POST\nQUIT\n");
  } else if (verb == "LIST") {
    List(command, out);
  } else if (verb == "GROUP" && args == 1) {
    SelectGroup(command, false, out);
  } else if (verb == "LISTGROUP" && args <= 2) {
    SelectGroup(command, true, out);
  } else if ((verb == "ARTICLE" || verb == "HEAD" || verb == "BODY" || verb == "STAT") && args <= 1) {
    Article(command, out);
  } else if ((verb == "OVER" || verb == "XOVER") && args <= 1) {
    Over(command, out);
  } else if (verb == "NEWGROUPS" && (args == 2 || args == 3)) {
    NewGroups(command, out);
  } else if (verb == "NEWNEWS" && (args == 3 || args == 4)) {
    NewNews(command, out);
  } else if (verb == "AUTHINFO") {
    AuthInfo(command, out);
  } else if (verb == "POST" && args == 0) {
    Post(out);
  } else if (verb == "GROUP" || verb == "LISTGROUP" || verb == "ARTICLE" || verb == "HEAD" || verb == "BODY" ||
             verb == "STAT" || verb == "OVER" || verb == "XOVER" || verb == "NEWGROUPS" || verb == "NEWNEWS" ||
             verb == "POST" || verb == "DATE" || verb == "HELP" || verb == "MODE") {
    Reply(out, "501 wrong arguments for " + verb);
  } else {
    Reply(out, "500 unknown command");
  }
}

void Session::Capabilities(std::string& out) {
  Reply(out, "101 capability list follows");
  std::string list =
      "VERSION 2\nIMPLEMENTATION msgtool serve\nREADER\nLIST ACTIVE NEWSGROUPS OVERVIEW.FMT\nOVER MSGID\n"
      "NEWNEWS\n";
  // The list changes with the login: AUTHINFO is offered until the client has logged in, POST from
  // then on.
  if (settings_.postingOn && user_.empty()) list += "AUTHINFO USER\n";
  if (settings_.postingOn && !user_.empty()) list += "POST\n";
  AppendBlock(out, list);
}

void Session::List(const Command& command, std::string& out) {
  // LIST alone means LIST ACTIVE.
  const std::string keyword = command.args.empty() ? "ACTIVE" : UpperText(command.args[0]);
  if (command.args.size() > 2 || (keyword == "OVERVIEW.FMT" && command.args.size() > 1)) {
    Reply(out, "501 wrong arguments for LIST");
    return;
  }
  const std::string wildmat = command.args.size() == 2 ? command.args[1] : "*";
  if (keyword == "OVERVIEW.FMT") {
    Reply(out, "215 order of fields in overview database");
    // AppendOverviewLine writes its fields in this order; the two must be changed together.
    AppendBlock(out, "Subject:\nFrom:\nDate:\nMessage-ID:\nReferences:\n:bytes\n:lines\n");
    return;
  }
  if (keyword != "ACTIVE" && keyword != "NEWSGROUPS") {
    Reply(out, "501 unknown LIST keyword");
    return;
  }
  std::string text;
  for (const Group& group : settings_.groups) {
    if (!WildmatMatches(wildmat, group.name)) continue;
    // Descriptions need just the area's kind, so no base is opened for them.
    if (keyword == "NEWSGROUPS") {
      msgtool::AreaSpec spec;
      std::string ignored;
      msgtool::ParseAreaSpec(group.area, spec, ignored);
      text += group.name + "\t" + std::string(msgtool::KindName(spec.kind)) + " area " + group.name + "\n";
      continue;
    }
    OpenGroup reading;
    std::string problem;
    // A group whose base cannot be opened is logged and left out, and the list goes on.
    if (!reading.Open(group, settings_.post.domain, problem)) {
      Log("LIST: " + problem);
      continue;
    }
    const GroupStats stats = reading.Stats();
    // The high number comes before the low one here, the other way round than in the 211 reply of
    // SelectGroup.
    text += group.name + " " + std::to_string(stats.high) + " " + std::to_string(stats.low) + " " +
            (settings_.postingOn ? "y" : "n") + "\n";
  }
  Reply(out, keyword == "ACTIVE" ? "215 list of newsgroups follows" : "215 descriptions follow");
  AppendBlock(out, text);
}

bool Session::Select(const std::string& name, GroupStats& stats) {
  // Only a name of the list is looked up; none is ever a path.
  const Group* group = IsGroupName(name) ? FindGroup(settings_.groups, name) : nullptr;
  if (group == nullptr) return false;
  std::string problem;
  if (!group_.Open(*group, settings_.post.domain, problem)) {
    Log("GROUP: " + problem);
    return false;
  }
  stats = group_.Stats();
  // Selecting a group makes its first message the current one; 0 stands for no current article, as
  // in an empty group.
  current_ = stats.count > 0 ? stats.low : 0;
  return true;
}

// Serves GROUP and LISTGROUP. A named group is opened through Select; LISTGROUP without a name
// keeps the open group but still moves the current article back to its first message.
void Session::SelectGroup(const Command& command, bool listing, std::string& out) {
  GroupStats stats;
  if (!command.args.empty()) {
    if (!Select(command.args[0], stats)) {
      Reply(out, "411 no such group");
      return;
    }
  } else if (!group_.IsOpen()) {
    Reply(out, "412 no group selected");
    return;
  } else {
    stats = group_.Stats();
    current_ = stats.count > 0 ? stats.low : 0;
  }
  // A negative high means no upper end, so without a range the listing runs from the first message
  // to the last.
  long long low = stats.low, high = -1;
  if (command.args.size() == 2 && !ParseRange(command.args[1], low, high)) {
    Reply(out, "501 bad range");
    return;
  }
  const std::string line = std::to_string(stats.count) + " " + std::to_string(stats.low) + " " +
                           std::to_string(stats.high) + " " + group_.group().name;
  if (!listing) {
    Reply(out, "211 " + line);
    return;
  }
  Reply(out, "211 " + line + " list follows");
  std::string numbers;
  // A range that runs backwards or starts beyond 32 bits lists nothing: the 211 line is already
  // written, so the client gets an empty block and no error.
  if (low <= INT32_MAX && (high < 0 || high >= low)) {
    // The bounds are brought into 1 to INT32_MAX before the casts, which would otherwise change
    // large values.
    group_.Walk(static_cast<std::int32_t>(std::max(low, 1LL)),
                high < 0 ? -1 : static_cast<std::int32_t>(std::min<long long>(high, INT32_MAX)),
                [&numbers](std::int32_t number) {
                  numbers += std::to_string(number) + "\n";
                  return true;
                });
  }
  AppendBlock(out, numbers);
}

// Returns the message's number, or 0, and leaves the group that holds it standing on the message.
// The selected group is tried first, then the rest through other_, so a search disturbs neither
// the selection nor current_. An open other_ tells the caller that the message was found there;
// that is why it is closed when nothing is found.
std::int32_t Session::LocateMessageId(const std::string& messageId) {
  if (group_.IsOpen()) {
    if (const std::int32_t number = group_.FindMessageId(messageId); number != 0) {
      group_.GoTo(number);
      return number;
    }
  }
  for (const Group& group : settings_.groups) {
    // The selected group has been searched above.
    if (group_.IsOpen() && group.name == group_.group().name) continue;
    std::string problem;
    if (!other_.Open(group, settings_.post.domain, problem)) continue;
    if (const std::int32_t number = other_.FindMessageId(messageId); number != 0) {
      other_.GoTo(number);
      return number;
    }
  }
  other_.Close();
  return 0;
}

// Serves ARTICLE, HEAD, BODY and STAT, which differ in how much they send. A message-id may lead
// into any served group and leaves current_ alone; a number, or no argument, refers to the
// selected group and makes that article current.
void Session::Article(const Command& command, std::string& out) {
  const std::string& verb = command.verb;
  OpenGroup* from = &group_;
  std::int32_t number = 0;
  bool byId = false;
  if (!command.args.empty() && command.args[0].front() == '<') {
    if (!IsMessageId(command.args[0])) {
      Reply(out, "501 malformed message-id");
      return;
    }
    // A group left open by an earlier search would be taken for the place of this one, even when
    // the message is found in the selected group.
    other_.Close();
    number = LocateMessageId(command.args[0]);
    if (number == 0) {
      Reply(out, "430 no article with that message-id");
      return;
    }
    if (other_.IsOpen()) from = &other_;
    byId = true;
  } else {
    if (!group_.IsOpen()) {
      Reply(out, "412 no group selected");
      return;
    }
    long long asked = current_;
    if (!command.args.empty() && !ParseArticleNumber(command.args[0], asked)) {
      Reply(out, "501 not an article number");
      return;
    }
    // Tested apart from the range check, since no current article is 420 and a number that is not
    // there is 423.
    if (command.args.empty() && current_ == 0) {
      Reply(out, "420 no current article");
      return;
    }
    // A number out of the base's range, or a message removed meanwhile.
    if (asked <= 0 || asked > INT32_MAX || !group_.GoTo(static_cast<std::int32_t>(asked))) {
      Reply(out, "423 no article with that number");
      return;
    }
    number = static_cast<std::int32_t>(asked);
    // Set only after GoTo succeeded, so a failed request keeps the current article.
    current_ = number;
  }
  // By message-id the number shown is 0, even when the article is in the selected group.
  const std::string shownNumber = std::to_string(byId ? 0 : number) + " ";
  // STAT sends no text, so it returns before the message is read and rendered.
  if (verb == "STAT") {
    Reply(out, "223 " + shownNumber + from->MessageId());
    return;
  }
  rfc::RenderOptions options;
  options.domain = settings_.post.domain;
  options.newsgroup = from->group().name;
  // room_ is moved in to be filled with the text's lines and taken back from article.body at the
  // end, so that the next article can use its memory again.
  rfc::Article article = rfc::ArticleOfMessage(from->Message(std::move(room_)), options);
  Reply(out, (verb == "BODY" ? "222 " : verb == "HEAD" ? "221 " : "220 ") + shownNumber + article.Header("Message-ID"));
  // Straight into the reply: an article is the bulk of what a reader asks.
  // No header line starts with a dot (a folded one starts with a blank) and
  // none holds a line end: the headers need no stuffing.
  if (verb != "BODY") {
    for (const auto& [name, value] : article.headers) rfc::AppendFoldedHeader(out, name, value, kCrLf);
  }
  // The empty line between headers and body belongs to ARTICLE alone; HEAD and BODY send one part.
  if (verb == "ARTICLE") out += kCrLf;
  if (verb != "HEAD") {
    for (const std::string& line : article.body) {
      // AppendBlockLines writes nothing for an empty string, so empty lines of the body are
      // written here.
      if (line.empty()) {
        out += kCrLf;
      } else {
        AppendBlockLines(out, line);
      }
    }
  }
  out += ".\r\n";
  room_ = std::move(article.body);
}

// Describes the message group_ stands on, so GoTo or Walk must have moved there first; the number
// is just printed. A line has eight fields parted by tabs: the number, five texts, the length and
// the line count, which is left empty after the last tab.
void Session::AppendOverviewLine(std::int32_t number, std::string& line) {
  rfc::RenderOptions options;
  options.domain = settings_.post.domain;
  const rfc::Overview overview = rfc::OverviewOfMessage(group_.Message(false), options);
  // The text's stored length stands in for the article's bytes: counting
  // them would read and render every body, which OVER is there to spare.
  const std::int32_t textLength = std::max<std::int32_t>(group_.base().GetTextLength(), 0);
  // The line ends in a bare LF, which AppendBlock turns into CR LF.
  line += std::to_string(number);
  for (const std::string* field :
       {&overview.subject, &overview.from, &overview.date, &overview.messageId, &overview.references}) {
    line += '\t';
    AppendField(line, *field);
  }
  ((line += '\t') += std::to_string(textLength)) += "\t\n";
}

void Session::Over(const Command& command, std::string& out) {
  if (!command.args.empty() && command.args[0].front() == '<') {
    if (!IsMessageId(command.args[0])) {
      Reply(out, "501 malformed message-id");
      return;
    }
    // Unlike in Article, the message-id is looked for in the selected group only; with no group
    // open it counts as not found.
    const std::int32_t number = group_.IsOpen() ? group_.FindMessageId(command.args[0]) : 0;
    if (number == 0 || !group_.GoTo(number)) {
      Reply(out, "430 no article with that message-id");
      return;
    }
    Reply(out, "224 overview follows");
    std::string line;
    // An overview asked by message-id carries the number 0.
    AppendOverviewLine(0, line);
    AppendBlock(out, line);
    return;
  }
  if (!group_.IsOpen()) {
    Reply(out, "412 no group selected");
    return;
  }
  // Without an argument both ends stay at the current article, so the walk below covers that one
  // message.
  long long low = current_, high = current_;
  if (command.args.empty()) {
    if (current_ == 0) {
      Reply(out, "420 no current article");
      return;
    }
  } else if (!ParseRange(command.args[0], low, high)) {
    Reply(out, "501 bad range");
    return;
  }
  std::string lines;
  if (low <= INT32_MAX && (high < 0 || high >= low)) {
    const std::int32_t to = high < 0 ? -1 : static_cast<std::int32_t>(std::min<long long>(high, INT32_MAX));
    group_.Walk(static_cast<std::int32_t>(std::max(low, 1LL)), to, [&](std::int32_t number) {
      AppendOverviewLine(number, lines);
      return true;
    });
  }
  // An empty result is an error here, not an empty block, so the 224 line can be written only
  // after the walk.
  if (lines.empty()) {
    Reply(out, "423 no articles in that range");
    return;
  }
  Reply(out, "224 overview follows");
  AppendBlock(out, lines);
}

void Session::NewGroups(const Command& command, std::string& out) {
  std::int64_t since = 0;
  // The arguments are checked although the answer does not depend on them, so that a malformed
  // request still gets its 501.
  if (!ParseSince(command.args[0], command.args[1], since) || (command.args.size() == 3 && command.args[2] != "GMT")) {
    Reply(out, "501 bad date or time");
    return;
  }
  // The area list keeps no date an area was made: no group counts as new.
  Reply(out, "231 list of new newsgroups follows");
  AppendBlock(out, "");
}

void Session::NewNews(const Command& command, std::string& out) {
  std::int64_t since = 0;
  if (!ParseSince(command.args[1], command.args[2], since) || (command.args.size() == 4 && command.args[3] != "GMT")) {
    Reply(out, "501 bad date or time");
    return;
  }
  rfc::RenderOptions options;
  options.domain = settings_.post.domain;
  std::string ids;
  for (const Group& group : settings_.groups) {
    if (!WildmatMatches(command.args[0], group.name)) continue;
    // A reader of its own for each group, so the client's selected group and current article are
    // left as they were.
    OpenGroup reading;
    std::string problem;
    if (!reading.Open(group, settings_.post.domain, problem)) continue;
    // The upper end -1 means up to the last message, and returning true asks Walk to go on.
    // Message then reads the one the walk stands on.
    reading.Walk(msgtool::kFirstNumber, -1, [&](std::int32_t) {
      const rfc::Overview overview = rfc::OverviewOfMessage(reading.Message(false), options);
      // Compares the time the message was written, as its header gives it, not the time it reached
      // the base.
      if (overview.writtenUtc >= since) ids += overview.messageId + "\n";
      return true;
    });
  }
  Reply(out, "230 list of new articles follows");
  AppendBlock(out, ids);
}

// Logs in by two commands: USER stores a name and PASS checks it together with the password. A
// name that does not exist is not reported at USER; PASS gives the same 481 for a wrong name and a
// wrong password.
void Session::AuthInfo(const Command& command, std::string& out) {
  if (command.args.size() < 2) {
    Reply(out, "501 AUTHINFO USER name or AUTHINFO PASS password");
    return;
  }
  // A name or password may hold blanks: it is the rest of the line.
  std::string given = *line_;
  // Each turn drops the blanks before a word and then the word itself. From "AUTHINFO PASS my
  // pass" the turns leave " PASS my pass" and " my pass", and the erase after the loop leaves "my
  // pass". Joining the parsed arguments would lose the blanks between them.
  for (int word = 0; word < 2; ++word) {
    given.erase(0, given.find_first_not_of(" \t"));
    given.erase(0, given.find_first_of(" \t"));
  }
  given.erase(0, given.find_first_not_of(" \t"));
  const std::string what = UpperText(command.args[0]);
  // Refused when posting is off, as a login serves nothing else, and after a successful login, so
  // the user cannot change within a session.
  if (!settings_.postingOn || !user_.empty()) {
    Reply(out, "502 no login here now");
    return;
  }
  if (what == "USER") {
    userGiven_ = given;
    Reply(out, "381 password required");
  } else if (what == "PASS") {
    if (userGiven_.empty()) {
      Reply(out, "482 AUTHINFO USER first");
      return;
    }
    if (settings_.users.Check(userGiven_, given)) {
      user_ = userGiven_;
      Log("logged in as " + user_);
      Reply(out, "281 logged in");
      return;
    }
    ++failedLogins_;
    // The name is whatever the client sent, so the log takes 64 bytes of it at most, the length
    // AddUser allows.
    Log("failed login as " + userGiven_.substr(0, 64));
    // After a failure the client has to send USER again before the next PASS.
    userGiven_.clear();
    Reply(out, "481 wrong name or password");
    // Failures are counted over the whole session. At the limit the 400 line follows the 481 in
    // the same reply.
    if (failedLogins_ >= kMaxFailedLogins) {
      Reply(out, "400 too many failed logins; closing");
      ended_ = true;
    }
  } else {
    Reply(out, "501 AUTHINFO USER or PASS");
  }
}

// Opens the way for an article: 440 when the server takes none at all, 480 when a login would
// help. Once posting_ is set, OnLine passes the following lines to ArticleLine.
void Session::Post(std::string& out) {
  if (!settings_.postingOn) {
    Reply(out, "440 posting not allowed");
    return;
  }
  if (user_.empty()) {
    Reply(out, "480 log in first (AUTHINFO USER)");
    return;
  }
  posting_ = true;
  // An earlier article may have been refused for its size, so the mark and the text start afresh.
  articleTooLarge_ = false;
  article_.clear();
  Reply(out, "340 send the article; end it with a line of one dot");
}

void Session::ArticleLine(const std::string& line, std::string& out) {
  // Compared before any dot is removed: a text line of one dot arrives as ".." and does not end
  // the article.
  if (line == ".") {
    // Cleared before any of the returns below, so the next line is read as a command whether the
    // post succeeds or not.
    posting_ = false;
    if (articleTooLarge_) {
      Log("posted an article past " + std::to_string(settings_.maxArticle) + " bytes; refused");
      Reply(out, "441 posting failed: the article is larger than " + std::to_string(settings_.maxArticle) + " bytes");
      return;
    }
    const PostResult result = PostArticle(article_, user_, settings_.groups, settings_.post);
    article_.clear();
    if (!result.saved) {
      Log("post by " + user_ + " refused: " + result.reason);
      Reply(out, "441 posting failed: " + result.reason);
      return;
    }
    std::string saves;
    for (const std::string& save : result.saves) saves += " " + save;
    Log("post by " + user_ + " saved as" + saves);
    Reply(out, "240 article received");
    return;
  }
  // The remaining lines still have to be taken in up to the dot; otherwise they would be read as
  // commands.
  if (articleTooLarge_) return;  // read to its end, kept no longer
  // Undoes the sender's doubling of a leading dot: "..sig" is stored as ".sig".
  const std::size_t skip = !line.empty() && line[0] == '.' ? 1 : 0;
  // The 2 is for the CR LF added below. With a limit of 1024 and 1000 bytes stored, a line of 22
  // bytes still fits and one of 23 does not. A doubled dot is counted although it is not stored.
  if (article_.size() + line.size() + 2 > settings_.maxArticle) {
    articleTooLarge_ = true;
    article_.clear();
    // clear alone keeps the memory, which can be as large as the limit; this asks to give it back
    // while the rest is read.
    article_.shrink_to_fit();
    return;
  }
  article_.append(line, skip, std::string::npos);
  article_ += kCrLf;
}

}  // namespace nntp
