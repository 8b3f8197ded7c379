/*
 * Derives subject, receiver and text from the message's two numbers alone, so separate processes
 * agree on them without sharing data.
 */
#include "stress/stress_messages.h"

#include <cstdio>
#include <cstdlib>

namespace stress {

std::string SubjectOf(MessageId id) { return "stress w" + std::to_string(id.writer) + " #" + std::to_string(id.seq); }

std::optional<MessageId> IdOfSubject(const std::string& subject) {
  MessageId id;
  int used = 0;
  if (std::sscanf(subject.c_str(), "stress w%d #%d%n", &id.writer, &id.seq, &used) != 2) return std::nullopt;
  // %n gives the characters consumed, which rules out trailing text. Building the subject again
  // rules out spellings sscanf accepts, such as "#007" for 7.
  if (static_cast<std::size_t>(used) != subject.size() || SubjectOf(id) != subject) return std::nullopt;
  return id;
}

std::string ToNameOf(MessageId id) { return "Reader " + std::to_string((id.writer * 31 + id.seq) % 5); }

std::string TextOf(MessageId id) {
  std::string text;
  // One to five lines: writer 1, message 4 gives 1 + 11 % 5 = 2.
  const int lines = 1 + (id.writer * 7 + id.seq) % 5;
  for (int k = 0; k < lines; ++k) {
    text += "writer " + std::to_string(id.writer) + " message " + std::to_string(id.seq) + " line " +
            std::to_string(k) + " " + std::string(static_cast<std::size_t>((id.seq * 13 + k) % 60 + 1), 'a' + k) + "\r";
  }
  if (id.seq % 25 == 24) text += std::string(5000, static_cast<char>('A' + id.writer % 26)) + "\r";
  return text;
}

int StressScale() {
  const char* scale = std::getenv("TALLIMO_STRESS_SCALE");
  // atoi gives 0 for text without a number, which falls back to 1.
  const int value = scale != nullptr ? std::atoi(scale) : 1;
  return value > 0 ? value : 1;
}

}  // namespace stress
