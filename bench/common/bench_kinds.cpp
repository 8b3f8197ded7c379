/*
 * Describes the message base formats as rows of data and works a base through the MessageBase
 * interface, so the callers need no code of their own per format. AllKinds holds the rows,
 * BuiltKinds narrows them to those NewMessageBase can make, and CreateOpenBase turns a row and a
 * folder into an opened base. SaveGenerated then fills it from the generator's pool, and ReadAll
 * walks it from the lowest number to the end.
 */
#include "bench/common/bench_kinds.h"

#include <cstdio>
#include <map>

#include "bench/common/message_generator.h"
#include "msgbase/new_message_base.h"

namespace bench {
namespace {

std::string AreaName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "A%05d", n);
  return name;
}

}  // namespace

const std::vector<KindRow>& AllKinds() {
  static const std::vector<KindRow> rows = {
      {'J',
       "JAM",
       [](const std::string& folder) { return folder + "/AREA"; },
       [](const std::string& dos, int n) { return "!" + dos + AreaName(n); },
       {".JHR", ".JDT", ".JDX"},
       1023},
      {'S',
       "Squish",
       [](const std::string& folder) { return folder + "/AREA"; },
       [](const std::string& dos, int n) { return "$" + dos + AreaName(n); },
       {},
       256},
      // Board number, then the folder of the shared base.
      {'H',
       "Hudson",
       [](const std::string& folder) { return "001" + folder + "/"; },
       [](const std::string&, int n) {
         char board[8];
         // Boards stay between 1 and 200: area 0 gives 001, area 199 gives 200, and area 200 is
         // back at 001.
         std::snprintf(board, sizeof board, "%03d", n % 200 + 1);
         return std::string(board);
       },
       {},
       256,
       // Block numbers are words: 65,536 blocks of 256 bytes hold about
       // 6,500 of the generator's messages.
       6000},
      {'F',
       "Fido",
       [](const std::string& folder) { return folder + "/"; },
       [](const std::string& dos, int n) { return dos + AreaName(n) + "\\"; },
       {},
       0,
       // Message numbers end at 65,535.
       65000,
       true,
       false},
  };
  return rows;
}

std::vector<KindRow> BuiltKinds() {
  std::vector<KindRow> built;
  for (const KindRow& row : AllKinds()) {
    if (msgbase::NewMessageBase(row.kind) != nullptr) built.push_back(row);
  }
  return built;
}

std::unique_ptr<msgbase::MessageBase> CreateOpenBase(const KindRow& row, const std::string& folder) {
  std::unique_ptr<msgbase::MessageBase> base = msgbase::NewMessageBase(row.kind);
  if (!base) return nullptr;
  base->SetBasePath(row.basePath(folder));
  // The || opens the base only after it was created with status 0; on a failure of either the
  // object is released here.
  if (base->CreateBase(0, 0) != 0 || base->OpenBase() != 0) return nullptr;
  return base;
}

std::uint16_t SaveGenerated(msgbase::MessageBase& base, std::uint64_t i) {
  const GeneratedMessage& m = MessageAt(i);
  base.NewMessage();
  base.SetMailKind(1);
  base.SetFromName(m.fromName);
  base.SetToName(m.toName);
  base.SetSubject(m.subject);
  base.SetFromAddress(m.from);
  base.SetToAddress(m.to);
  base.MarkPrivate(m.isPrivate);
  base.MarkLocal(true);
  for (const std::string& line : m.controlLines) base.PutKludge(line);
  base.PutString(m.body);
  return base.SaveMessage();
}

std::uint64_t ReadAll(msgbase::MessageBase& base, std::uint64_t& bytes) {
  std::uint64_t messages = 0;
  std::string line;
  // The first number is asked for, as a base need not begin at 1.
  base.GoToNumber(base.GetLowestNumber());
  while (base.OnMessage()) {
    base.ReadHeader();
    // Only added to, never set to zero here, so the caller starts the count; sender and subject
    // are counted beside the body lines.
    bytes += base.GetFromName().size() + base.GetSubject().size();
    base.BeginText();
    while (!base.TextEnded()) {
      base.NextLine(79, line);
      bytes += line.size();
    }
    ++messages;
    base.GoNext();
  }
  return messages;
}

}  // namespace bench
