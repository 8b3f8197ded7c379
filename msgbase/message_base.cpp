#include "msgbase/message_base.h"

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
std::string MessageBase::NextPlainLine(std::int16_t maxLength) {
  std::string line = NextLine(maxLength);
  while (!line.empty() && line[0] == kKludgeMark && !TextEnded()) line = NextLine(maxLength);
  return line;
}

bool MessageBase::LineWasWrapped() { return LineOpen; }
std::uint16_t MessageBase::GetCharge() { return 0; }
std::int32_t MessageBase::GetNextReply() { return 0; }
void MessageBase::SetNextReply(std::int32_t) {}
void MessageBase::MarkEchoPending(bool) {}
std::int32_t MessageBase::GetOrdinal() { return GetNumber(); }

std::int32_t MessageBase::GetHighestLiveNumber() {
  GoToNumber(GetHighestNumber());
  if (!OnMessage()) GoPrevious();
  return OnMessage() ? GetNumber() : 0;
}

std::int32_t MessageBase::GetLowestNumber() { return 1; }

}  // namespace msgbase
