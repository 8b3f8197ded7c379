/*
 * Supplies what a back-end gets unless it overrides it. Text is put character by character through
 * PutChar. A call for a line passes from NextPlainLine to NextLine to the reader in lines_, which
 * comes back through the hooks here to fetch characters, and returns to a mark when a full line
 * has to be cut.
 */
#include "msgbase/message_base.h"

#include <algorithm>

#include "support/text.h"

namespace msgbase {

MessageBase::~MessageBase() = default;

bool MessageBase::LockBase() { return false; }
bool MessageBase::UnlockBase() { return false; }
void MessageBase::SetCharge(std::uint16_t) {}

void MessageBase::PutString(const std::string& text) {
  for (char ch : text) PutChar(ch);
}

void MessageBase::PutLine(const std::string& text) {
  PutString(text);
  PutChar(kCarriageReturn);
}

// A back-end without control-line storage keeps the line in the body, ^A and all.
void MessageBase::PutKludge(const std::string& line) { PutLine(line); }

// Control lines are skipped; one that is the last line of the text is returned.
void MessageBase::NextPlainLine(std::int16_t maxLength, std::string& line) {
  NextLine(maxLength, line);
  while (!line.empty() && line[0] == kKludgeMark && !TextEnded()) NextLine(maxLength, line);
}

std::string MessageBase::NextPlainLine(std::int16_t maxLength) {
  std::string line;
  NextPlainLine(maxLength, line);
  return line;
}

std::string MessageBase::NextLine(std::int16_t maxLength) {
  std::string line;
  NextLine(maxLength, line);
  return line;
}

// The limit is clamped to what a line may hold.
void MessageBase::NextLine(std::int16_t maxLength, std::string& line) {
  // The clamp comes before the cast: -1 becomes 0, where the cast alone would make it a huge
  // unsigned limit.
  lines_.Next(static_cast<std::size_t>(std::clamp<int>(maxLength, 0, support::kMaxText)), line);
}

bool MessageBase::FetchLineChar(char& ch) {
  if (TextEnded()) return false;
  ch = NextChar();
  return true;
}

// An answer of 0 makes the reader take each character through FetchLineChar.
std::size_t MessageBase::TextRun(const char*&, std::int64_t&) { return 0; }
std::int64_t MessageBase::LineMark() { return GetTextOffset(); }
// A mark made by LineMark above is a widened 32-bit offset, so narrowing it loses nothing.
void MessageBase::ReturnToMark(std::int64_t mark) { SetTextOffset(static_cast<std::int32_t>(mark)); }

bool MessageBase::LineKeepsNul() const { return false; }

bool MessageBase::LineWasWrapped() { return lines_.Open(); }
std::uint16_t MessageBase::GetCharge() { return 0; }
std::int32_t MessageBase::GetNextReply() { return 0; }
void MessageBase::SetNextReply(std::int32_t) {}
void MessageBase::MarkEchoPending(bool) {}
std::int32_t MessageBase::GetOrdinal() { return GetNumber(); }

// This moves the current message. When the highest number is not on a message, one GoPrevious
// looks for one below it; if that finds none either, the answer is 0.
std::int32_t MessageBase::GetHighestLiveNumber() {
  GoToNumber(GetHighestNumber());
  if (!OnMessage()) GoPrevious();
  return OnMessage() ? GetNumber() : 0;
}

std::int32_t MessageBase::GetLowestNumber() { return 1; }

}  // namespace msgbase
