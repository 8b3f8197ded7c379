/*
 * Turns a control line into its known word and data, and builds such a line again, with one table
 * serving both directions. Parsing drops the leading ^A, looks the word up and cuts out the data
 * behind it; building joins ^A, the word, its separator and the data. No state is kept between
 * calls.
 */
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
    {KludgeWord::kPid, "PID", ": "},     {KludgeWord::kMsgId, "MSGID", ": "}, {KludgeWord::kReply, "REPLY", ": "},
    {KludgeWord::kIntl, "INTL", " "},    {KludgeWord::kTopt, "TOPT", " "},    {KludgeWord::kFmpt, "FMPT", " "},
    {KludgeWord::kPath, "PATH", ": "},   {KludgeWord::kFlags, "FLAGS", ": "}, {KludgeWord::kSeenBy, "SEEN-BY", ": "},
    {KludgeWord::kTzutc, "TZUTC", ": "}, {KludgeWord::kVia, "Via", " "},
};

bool IsAsciiLetterOrDigit(char ch) {
  return (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9');
}

// A text shorter than the word fails the first comparison, so the character behind the word is
// looked at only when there is one.
bool BeginsWithWord(std::string_view text, std::string_view word) {
  return text.substr(0, word.size()) == word &&
         (text.size() == word.size() || !IsAsciiLetterOrDigit(text[word.size()]));
}

}  // namespace

namespace {

// The known word the line (its ^A taken off) begins with, or nullptr.
const Word* WordOf(std::string_view line) {
  for (const Word& word : kWords) {
    if (BeginsWithWord(line, word.text)) return &word;
  }
  return nullptr;
}

std::string_view WithoutMark(std::string_view line) {
  if (!line.empty() && line[0] == kKludgeMark) line.remove_prefix(1);
  return line;
}

}  // namespace

Kludge ParseKludge(std::string_view line) {
  line = WithoutMark(line);
  Kludge kludge;
  kludge.whole = support::TrimBoth(line, ' ');
  kludge.data = kludge.whole;
  if (const Word* word = WordOf(line)) {
    kludge.word = word->word;
    // Colons go before blanks: "SEEN-BY: 5020/1 2" leaves ": 5020/1 2" behind the word, then "
    // 5020/1 2", then "5020/1 2".
    kludge.data = support::TrimBoth(support::TrimLeading(line.substr(word->text.size()), ':'), ' ');
  }
  return kludge;
}

KludgeWord KludgeWordOf(std::string_view line) {
  const Word* word = WordOf(WithoutMark(line));
  return word != nullptr ? word->word : KludgeWord::kOther;
}

std::string KludgeLine(KludgeWord word, std::string_view data) {
  std::string line;
  AppendKludgeLine(line, word, data);
  return line;
}

void AppendKludgeLine(std::string& text, KludgeWord word, std::string_view data) {
  text += kKludgeMark;
  // kOther has no entry in the table, so nothing matches it and only ^A and the data are written.
  for (const Word& known : kWords) {
    if (known.word != word) continue;
    text += known.text;
    text += known.separator;
  }
  text += data;
}

}  // namespace msgbase
