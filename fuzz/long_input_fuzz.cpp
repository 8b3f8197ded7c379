// Inputs past 64 KiB without inputs of that size: a small input picks a
// format and sizes, a base of that format is written by our own back-end
// with a body and a control line (a JAM subfield) of the size picked and
// its index grown by a tail of records past 64 KiB, and the input's edits
// land anywhere in its files, mostly past 64 KiB. The base is then read
// whole, walked, and saved into; every walk ends within what the files
// allow.
//
// The input: format (J, S, H, F by its value), three size choices (body,
// control line, index tail), then edits of six bytes: file, 32-bit offset,
// value.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "fuzz/hudson_files.h"
#include "msgbase/jam/jam_records.h"
#include "msgbase/new_message_base.h"
#include "msgbase/squish/squish_records.h"
#include "support/byte_layout.h"

namespace {

namespace fs = std::filesystem;
using fuzzing::Bytes;

constexpr char kKinds[] = {'J', 'S', 'H', 'F'};
// Sizes about 64 KiB and past it, and small ones.
constexpr std::size_t kSizes[] = {0, 100, 65535, 65536, 65537, 70000, 131072, 200000};
constexpr std::size_t kKiB64 = 65536;

struct Base {
  std::vector<std::string> names;  // relative to the folder
  std::vector<Bytes> files;
  std::string path;  // SetBasePath's, relative to the folder
};

std::string BasePath(char kind) {
  switch (kind) {
    case 'J':
      return "long";  // lower case: so are the extensions
    case 'S':
      return "long";
    case 'H':
      return "001";
    default:
      return "fido/";
  }
}

// Index records past 64 KiB, copies of the last with higher numbers.
void GrowIndex(char kind, Bytes& index, std::size_t tail) {
  namespace sq = msgbase::squish;
  namespace hu = msgbase::hudson;
  const std::size_t record = kind == 'J'   ? msgbase::jam::kIndexRecordSize
                             : kind == 'S' ? sq::kIndexRecordSize
                                           : hu::kIndexSize;
  if (tail == 0 || index.size() < record) return;
  const Bytes last(index.end() - static_cast<std::ptrdiff_t>(record), index.end());
  const std::size_t records = (kKiB64 + tail) / record;
  for (std::size_t i = 1; index.size() / record < records; ++i) {
    std::size_t at = index.size();
    index.insert(index.end(), last.begin(), last.end());
    if (kind == 'S') {
      support::PutU32(index.data(), at + sq::kIxMessageId,
                      support::GetU32(last.data(), sq::kIxMessageId) + static_cast<std::uint32_t>(i));
    }
    if (kind == 'H') {
      support::PutU16(index.data(), at + hu::kIdxNumber,
                      static_cast<std::uint16_t>(support::GetU16(last.data(), hu::kIdxNumber) + i));
    }
  }
}

Base Write(char kind, std::size_t body, std::size_t control, std::size_t tail) {
  const std::string folder = fuzzing::ScratchPath("LONGMAKE") + "/";
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder + "fido");
  Base made;
  made.path = BasePath(kind);
  auto base = msgbase::NewMessageBase(kind);
  base->SetBasePath(kind == 'H' ? made.path + folder : folder + made.path);
  base->CreateBase(0, 0);
  if (base->OpenBase() == 0) {
    for (int i = 0; i < 3; ++i) {
      base->NewMessage();
      base->SetToName("Sysop");
      base->SetSubject("Message " + std::to_string(i));
      if (i == 1) {
        base->PutKludge("\x01MSGID: " + std::string(control, 'k'));
        base->PutString(std::string(body, 'b') + "\r" + std::string(body / 3, 'c'));
      } else {
        base->PutString("short\r");
      }
      base->SaveMessage();
    }
    base->CloseBase();
  }
  const std::string index = kind == 'J' ? "long.jdx" : kind == 'S' ? "long.sqi" : std::string(fuzzing::kHudsonFiles[1]);
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file()) continue;
    made.names.push_back(fs::relative(entry.path(), folder).string());
    made.files.push_back(fuzzing::ReadWholeFile(entry.path().string()));
    if (made.names.back() == index) GrowIndex(kind, made.files.back(), tail);
  }
  return made;
}

// Made once for each choice of sizes.
const Base& Made(char kind, std::size_t body, std::size_t control, std::size_t tail) {
  static std::map<std::tuple<char, std::size_t, std::size_t, std::size_t>, Base> made;
  const auto key = std::make_tuple(kind, body, control, tail);
  auto found = made.find(key);
  if (found == made.end()) found = made.emplace(key, Write(kind, body, control, tail)).first;
  return found->second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const char kind = kKinds[data[0] % 4];
  const Base& made = Made(kind, kSizes[data[1] % 8], kSizes[data[2] % 8], kSizes[data[3] % 8] % 70000);
  if (made.files.empty()) return 0;
  std::vector<Bytes> files = made.files;
  for (std::size_t at = 4; at + 6 <= size; at += 6) {
    Bytes& file = files[data[at] % files.size()];
    if (file.empty()) continue;
    // An offset with its high bit set counts from the end of the file.
    std::uint32_t offset = support::GetU32(data, at + 1);
    std::size_t where =
        (offset & 0x80000000u) ? file.size() - 1 - (offset & 0x7FFFFFFFu) % file.size() : offset % file.size();
    file[where] = data[at + 5];
  }
  static const std::string folder = fuzzing::ScratchPath("LONG") + "/";
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::create_directories(folder + "fido");
  std::size_t total = 0;
  for (std::size_t i = 0; i < files.size(); ++i) {
    fuzzing::WriteWholeFile(folder + made.names[i], files[i]);
    total += files[i].size();
  }

  auto base = msgbase::NewMessageBase(kind);
  base->SetBasePath(kind == 'H' ? made.path + folder : folder + made.path);
  if (base->OpenBase() != 0) return 0;
  fuzzing::ReadForward(*base, 1, total / 3 + 2, total + 2);
  std::size_t seen = 0;
  for (base->GoToNumber(base->GetHighestNumber()); base->OnMessage(); base->GoPrevious()) {
    if (++seen > total / 3 + 2) fuzzing::Runaway("GoPrevious past the index");
  }
  base->CountActive();
  std::int32_t number = 0;
  const bool saved = fuzzing::SaveProbe(*base, number) == 0;
  base->CloseBase();
  if (!saved) return 0;
  auto check = msgbase::NewMessageBase(kind);
  check->SetBasePath(kind == 'H' ? made.path + folder : folder + made.path);
  if (check->OpenBase() != 0) fuzzing::Runaway("a base saved into does not open");
  fuzzing::CheckProbe(*check, number);
  check->CloseBase();
  return 0;
}
