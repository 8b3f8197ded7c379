// The subcommands over one area: info, list, read, search, post, mark,
// remove, lastread, create and copy.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tools/msgtool/command_area.h"

namespace msgtool {

// The texts go straight into the message; the rest is checked first.
struct PostOptions {
  NewMessage message;
  std::string orig, dest, kind = "local";
  std::vector<std::string> kludges;
  std::map<std::string, bool> flags;  // the attribute options, by flag name
  bool raw = false;
  std::string charset, origin;
  bool noOrigin = false;
  bool allowDupes = false;
  bool json = false;
};

Failure RunInfo(const std::string& areaText, const Output& output);
Failure RunList(const std::string& areaText, std::optional<std::int32_t> from, std::int32_t count,
                const Output& output);
Failure RunRead(const std::string& areaText, std::int32_t number, const Output& output);
Failure RunSearch(const std::string& areaText, const std::string& name, const std::string& alias,
                  const SearchTerms& terms, const Output& output);
Failure RunPost(const std::string& areaText, PostOptions options);
Failure RunMark(const std::string& areaText, std::int32_t number, const std::vector<std::string>& set,
                const std::vector<std::string>& clear);
Failure RunRemove(const std::string& areaText, std::int32_t number);
Failure RunLastRead(const std::string& areaText, std::int32_t user, std::optional<std::int32_t> number);
Failure RunCreate(const std::string& areaText, std::uint16_t maxMessages, std::uint16_t keepDays);
Failure RunCopy(const std::string& sourceText, const std::string& targetText, const std::string& kind, bool allowDupes,
                bool json);

}  // namespace msgtool
