// A *.MSG folder has no space to give back: a removed message is a file
// gone. Renumbered, its messages take 1..N in order (2..N in an echo area,
// whose 1.MSG is a tosser's high-water mark and stays), each rewritten
// under its new name with its reply words following, and the LastRead
// words with them.
#include <algorithm>
#include <cstring>
#include <string_view>

#include "msgbase/base_pack_files.h"
#include "msgbase/fido/fido_records.h"
#include "msgbase/status.h"
#include "support/byte_layout.h"
#include "support/text.h"

namespace msgbase {

namespace de = platform::dos_error;
using support::GetU16;
using support::PutU16;

namespace {

// The name is kept beside the number because it can't be rebuilt from it: 7.MSG and 0007.msg both
// give 7.
struct MessageFile {
  std::int32_t number = 0;
  std::string name;  // as on disk, with the folder
};

// A name of digits and ".MSG" without regard to case, as the back-end lists them.
bool MessageNumber(const std::string& name, std::int32_t& number) {
  const std::size_t dot = name.find('.');
  // The first dot must start the extension, so 1.2.MSG is refused. At most five digits may precede
  // it, which keeps the sum below far from overflowing.
  if (dot == 0 || dot == std::string::npos || support::UpperText(name.substr(dot)) != ".MSG" || dot > 5) return false;
  number = 0;
  for (std::size_t i = 0; i < dot; ++i) {
    if (name[i] < '0' || name[i] > '9') return false;
    number = number * 10 + (name[i] - '0');
  }
  // Zero and anything past the highest number are refused here, so a number that passes can index
  // the name table in PackFido.
  return number >= 1 && number <= fido::kHighestNumber;
}

bool Contains(const FileBytes& bytes, std::string_view text) {
  return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Echo mail carries its path and the systems that saw it.
bool IsEchoMail(const FileBytes& bytes) {
  // The leading line end or \x01 keeps the same words in the middle of a line from counting. AREA:
  // counts only as the first text after the header, and the size is tested first so that the
  // compare stays inside the buffer.
  return Contains(bytes, "\rSEEN-BY: ") || Contains(bytes, "\nSEEN-BY: ") || Contains(bytes, "\x01PATH: ") ||
         (bytes.size() > fido::kHeaderSize + 5 && std::memcmp(bytes.data() + fido::kHeaderSize, "AREA:", 5) == 0);
}

}  // namespace

// Reads just the header of each message. One that can't be opened or read in full is passed over
// and gets no entry in days, while a failed folder search ends the call with its status.
std::uint16_t FidoArrivalDays(const std::string& basePath, std::map<std::int32_t, std::int32_t>& days) {
  const std::string folder = support::WithBackslash(basePath);
  std::vector<platform::DirEntry> entries;
  std::uint16_t status =
      platform::FindFiles(folder + "*.MSG", platform::kAttrReadOnly | platform::kAttrArchive, entries);
  if (status == de::kNoMoreFiles) return de::kOk;
  if (status != de::kOk) return status;
  for (const platform::DirEntry& entry : entries) {
    std::int32_t number = 0;
    if (!MessageNumber(entry.name, number)) continue;
    std::uint8_t header[fido::kHeaderSize];
    support::BaseFile file;
    if (support::OpenShared(file, folder + entry.name, platform::kOpenReadDenyNone) != de::kOk) continue;
    status = support::ReadExactAt(file, 0, header, sizeof header);
    support::CloseIfOpen(file);
    if (status != de::kOk) continue;
    // The time word first, then the date word.
    const std::uint32_t packed =
        (std::uint32_t{GetU16(header, fido::kStoredTime + 2)} << 16) | GetU16(header, fido::kStoredTime);
    // A negative day means no usable date, and the message is then left out of the map.
    if (const std::int32_t day = DayOfPacked(packed); day >= 0) days[number] = day;
  }
  return de::kOk;
}

// Works in passes: list and sort, read everything, fix the new numbers, then write. The whole
// number map must exist before the first message is written, since a reply word may point forward
// as well as back.
std::uint16_t PackFido(const std::string& basePath, const PackOptions& options, PackSwitch& files, PackResult& result) {
  const std::string folder = support::WithBackslash(basePath);
  std::vector<platform::DirEntry> entries;
  std::uint16_t status =
      platform::FindFiles(folder + "*.MSG", platform::kAttrReadOnly | platform::kAttrArchive, entries);
  if (status != de::kOk && status != de::kNoMoreFiles) return status;
  std::vector<MessageFile> messages;
  for (const platform::DirEntry& entry : entries) {
    MessageFile one;
    if (MessageNumber(entry.name, one.number)) {
      one.name = folder + entry.name;
      messages.push_back(one);
    }
  }
  // Rank in this order becomes the new number, so 10.MSG must come after 9.MSG, which sorting by
  // name would not give.
  std::sort(messages.begin(), messages.end(),
            [](const MessageFile& a, const MessageFile& b) { return a.number < b.number; });
  result.kept = static_cast<std::int32_t>(messages.size());
  if (!options.renumber) {
    result.nothingToDo = true;
    return de::kOk;
  }
  for (const MessageFile& message : messages) files.Guard(message.name);
  const std::string lastReadName = folder + "LastRead";
  files.Guard(lastReadName);

  // All bodies are held in memory at once. One echo message anywhere changes the numbering of all,
  // and a file shorter than a header ends the call before any new file is created.
  std::vector<FileBytes> bodies(messages.size());
  bool echo = options.echoArea;
  for (std::size_t i = 0; i < messages.size(); ++i) {
    status = ReadWholeFile(messages[i].name, bodies[i]);
    if (status != de::kOk) return status;
    if (bodies[i].size() < fido::kHeaderSize) return status::kBaseDamaged;
    result.bytesBefore += static_cast<std::int64_t>(bodies[i].size());
    // The text of 1.MSG has no say in whether this is an echo area; the option or another message
    // must decide it.
    if (messages[i].number != 1) echo = echo || IsEchoMail(bodies[i]);
  }
  // 1.MSG of an echo area stays where it is, whatever it holds.
  const std::size_t from = echo && !messages.empty() && messages.front().number == 1 ? 1 : 0;
  const std::int32_t first = echo ? fido::kFirstEchoNumber : 1;
  std::vector<std::string> nameOf(fido::kHighestNumber + 1);
  for (const MessageFile& message : messages) nameOf[static_cast<std::size_t>(message.number)] = message.name;
  // Messages 1, 4 and 9 become 1, 2 and 3. In an echo area 1 is left out of the map, and 4 and 9
  // become 2 and 3.
  for (std::size_t i = from; i < messages.size(); ++i) {
    result.numbers[messages[i].number] = first + static_cast<std::int32_t>(i - from);
  }
  auto mapped = [&](std::uint16_t old) { return RenumberedLink(result.numbers, old); };
  bool changed = false;
  for (std::size_t i = from; i < messages.size(); ++i) {
    FileBytes& bytes = bodies[i];
    const std::int32_t target = result.numbers[messages[i].number];
    const std::uint16_t repliesTo = GetU16(bytes.data(), fido::kRepliesTo);
    const std::uint16_t nextReply = GetU16(bytes.data(), fido::kFirstReply);
    // A message is left unwritten only if its number and both links stay the same; one that keeps
    // its number may still point to one that moved.
    if (target == messages[i].number && mapped(repliesTo) == repliesTo && mapped(nextReply) == nextReply) continue;
    PutU16(bytes.data(), fido::kRepliesTo, mapped(repliesTo));
    PutU16(bytes.data(), fido::kFirstReply, mapped(nextReply));
    // If a file already has the target number, its exact name is used again, so 0002.msg is
    // replaced and does not end up beside a second 2.MSG.
    const std::string& taken = nameOf[static_cast<std::size_t>(target)];
    support::BaseFile* file = nullptr;
    status = files.Create(taken.empty() ? folder + std::to_string(target) + ".MSG" : taken, file);
    if (status != de::kOk) return status;
    PackWriter out(*file);
    status = out.Append(bytes.data(), bytes.size());
    if (status == de::kOk) status = out.Flush();
    if (status != de::kOk) return status;
    changed = true;
  }
  // The names above the new highest go: their messages are under new names.
  const std::int32_t highest = first + static_cast<std::int32_t>(messages.size() - from) - 1;
  for (std::size_t i = from; i < messages.size(); ++i) {
    if (messages[i].number > highest) {
      status = files.RemoveAtSwitch(messages[i].name);
      if (status != de::kOk) return status;
    }
  }
  FileBytes lastRead;
  status = ReadWholeFile(lastReadName, lastRead);
  // A folder without LastRead is no error.
  if (status != de::kOk && status != de::kFileNotFound) return status;
  if (changed && !lastRead.empty()) {
    // Each two-byte word is one pointer, mapped in place; an odd last byte is kept as it is.
    for (std::size_t at = 0; at + 2 <= lastRead.size(); at += 2) {
      PutU16(lastRead.data(), at,
             static_cast<std::uint16_t>(RenumberedPointer(result.numbers, GetU16(lastRead.data(), at))));
    }
    status = files.CreateWith(lastReadName, lastRead);
    if (status != de::kOk) return status;
  }
  result.nothingToDo = !changed;
  // Only words inside the headers and LastRead change, so the messages take the same number of
  // bytes as before.
  result.bytesAfter = result.bytesBefore;
  return de::kOk;
}

}  // namespace msgbase
