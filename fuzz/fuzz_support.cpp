/*
 * Turns one fuzz input into several files on disk and checks what a message base makes of them.
 * Seed programs go the other way: SeedMain creates the corpus folder, and the callback it is given
 * packs whole files and writes them there. Unpack and Pack must agree on the layout, or seeds
 * would reach the targets split at the wrong places. The message base helpers end the process
 * through Runaway when a walk goes on too long or a saved message reads back wrong.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "support/byte_layout.h"

namespace fuzzing {

namespace fs = std::filesystem;

// Never destroyed: the exit handler that removes the folder runs after the
// static destructors.
const std::string& ScratchFolder() {
  static const std::string* folder = [] {
    fs::path dir = fs::temp_directory_path() / ("tallimo-fuzz-" + std::to_string(getpid()));
    fs::create_directories(dir);
    // The lambda needs no capture because the pointer is static; it is set long before the handler
    // runs at exit.
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(*folder, ignored);
    });
    return new std::string(dir.string());
  }();
  return *folder;
}

std::string ScratchPath(std::string_view name) { return ScratchFolder() + "/" + std::string(name); }

void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
}

Bytes ReadWholeFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The parts point into `data` and are valid only as long as it is; `count` must be at least 1.
// With 20 bytes, 3 parts and length words 5 and 100, the files start at 8: the first takes 5
// bytes, the second is cut to the 7 left, the last is empty.
std::vector<Part> Unpack(const std::uint8_t* data, std::size_t size, std::size_t count) {
  std::vector<Part> parts(count);
  const std::size_t words = count - 1;
  // Never past `size`, so the subtractions of `at` below cannot wrap, even when the input ends
  // inside the length words.
  std::size_t at = std::min(size, words * 4);
  for (std::size_t i = 0; i < words; ++i) {
    std::size_t length = (i + 1) * 4 <= size ? support::GetU32(data, i * 4) : 0;
    length = std::min(length, size - at);
    parts[i] = {data + at, length};
    at += length;
  }
  parts[words] = {data + at, size - at};
  return parts;
}

// Needs at least one file, since the count less one is unsigned; a single file is packed without
// any length word.
Bytes Pack(const std::vector<Bytes>& files) {
  Bytes packed((files.size() - 1) * 4);
  for (std::size_t i = 0; i + 1 < files.size(); ++i) {
    support::PutU32(packed.data(), i * 4, static_cast<std::uint32_t>(files[i].size()));
  }
  for (const Bytes& file : files) packed.insert(packed.end(), file.begin(), file.end());
  return packed;
}

void Runaway(const char* what) {
  std::fprintf(stderr, "runaway loop: %s\n", what);
  std::abort();
}

void WriteSeed(const std::string& folder, const std::string& name, const Bytes& bytes) {
  WriteWholeFile(folder + "/" + name, bytes);
}

int SeedMain(int argc, char** argv, void (*make)(const std::string& folder)) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  fs::create_directories(argv[1]);
  make(argv[1]);
  return 0;
}

void ReadForward(msgbase::MessageBase& base, std::int32_t first, std::size_t records, std::size_t lineLimit) {
  std::size_t seen = 0;
  for (base.GoToNumber(first); base.OnMessage(); base.GoNext()) {
    // Checked before the message is read, so an index that leads back to itself stops at message
    // `records` + 1.
    if (++seen > records) Runaway("GoNext past the index");
    base.ReadHeader();
    base.GetFromName();
    base.GetSubject();
    base.GetDateText();
    base.BeginText();
    // Starts anew for each message, so the limit holds per text and not for the whole walk.
    std::size_t lines = 0;
    while (!base.TextEnded()) {
      base.NextLine(79);
      if (++lines > lineLimit) Runaway("a line read past the text");
    }
  }
}

std::uint16_t SaveProbe(msgbase::MessageBase& base, std::int32_t& number) {
  base.NewMessage();
  base.SetToName("Sysop");
  base.SetSubject("fuzz save");
  base.PutString("saved text\r");
  const std::uint16_t status = base.SaveMessage();
  // Read before anything moves the current message; it counts only when the status is 0.
  number = base.GetNumber();
  return status;
}

void CheckProbe(msgbase::MessageBase& check, std::int32_t number) {
  check.GoToNumber(number);
  if (!check.OnMessage()) Runaway("the saved message is not found by its number");
  check.ReadHeader();
  // A damaged index may hold the number twice, or out of order, so that
  // another message answers to it (regressions hudson_save_takes_a_number_the_index_holds,
  // save_not_found_by_its_number).
  if (check.LastStatus() == 0 && check.GetNumber() != number) return;
  if (check.LastStatus() != 0 || check.GetSubject() != "fuzz save") Runaway("the saved message reads back otherwise");
  check.BeginText();
  if (check.NextLine(79) != "saved text") Runaway("the saved text reads back otherwise");
}

}  // namespace fuzzing
