#include "msgbase/kludge.h"

#include "msgbase/message_base.h"
#include "support/text.h"

namespace msgbase {

namespace {

struct Word {
  KludgeWord word;
  std::string_view text;
  std::string_view separator;  // as the line is built again
};

constexpr Word kWords[] = {
    {KludgeWord::kPid, "PID", ": "},       {KludgeWord::kMsgId, "MSGID", ": "},
    {KludgeWord::kReply, "REPLY", ": "},   {KludgeWord::kIntl, "INTL", " "},
    {KludgeWord::kTopt, "TOPT", " "},      {KludgeWord::kFmpt, "FMPT", " "},
    {KludgeWord::kPath, "PATH", ": "},     {KludgeWord::kFlags, "FLAGS", ": "},
    {KludgeWord::kSeenBy, "SEEN-BY", ": "}, {KludgeWord::kTzutc, "TZUTC", ": "},
    {KludgeWord::kVia, "Via", " "},
};

bool IsAsciiLetterOrDigit(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

bool BeginsWithWord(std::string_view text, std::string_view word) {
  return text.substr(0, word.size()) == word && (text.size() == word.size() || !IsAsciiLetterOrDigit(text[word.size()]));
}

}  // namespace

Kludge ParseKludge(std::string_view line) {
  if (!line.empty() && line[0] == kKludgeMark) line.remove_prefix(1);
  Kludge kludge;
  kludge.whole = support::TrimBoth(line, ' ');
  kludge.data = kludge.whole;
  for (const Word& word : kWords) {
    if (!BeginsWithWord(line, word.text)) continue;
    kludge.word = word.word;
    kludge.data = support::TrimBoth(support::TrimLeading(line.substr(word.text.size()), ':'), ' ');
    break;
  }
  return kludge;
}

std::string KludgeLine(KludgeWord word, std::string_view data) {
  std::string line;
  AppendKludgeLine(line, word, data);
  return line;
}

void AppendKludgeLine(std::string& text, KludgeWord word, std::string_view data) {
  text += kKludgeMark;
  for (const Word& known : kWords) {
    if (known.word != word) continue;
    text += known.text;
    text += known.separator;
  }
  text += data;
}

}  // namespace msgbase
