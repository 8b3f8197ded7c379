// What the fuzz targets, their seed programs and the replay share: a scratch
// folder per process, whole files, and several files packed into one input.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "msgbase/message_base.h"

namespace fuzzing {

using Bytes = std::vector<std::uint8_t>;

// A folder of this process under the temporary folder, removed at exit.
const std::string& ScratchFolder();
// ScratchFolder() + "/" + name.
std::string ScratchPath(std::string_view name);

void WriteWholeFile(const std::string& path, const std::uint8_t* data, std::size_t size);
inline void WriteWholeFile(const std::string& path, const Bytes& bytes) {
  WriteWholeFile(path, bytes.data(), bytes.size());
}
Bytes ReadWholeFile(const std::string& path);  // empty when missing

// One input holding `count` files: count - 1 little-endian 32-bit lengths,
// then the files in order; the last takes the rest. Lengths are cut to what
// the input holds, and missing length words count as 0.
struct Part {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};
std::vector<Part> Unpack(const std::uint8_t* data, std::size_t size, std::size_t count);
Bytes Pack(const std::vector<Bytes>& files);

// A loop that a file's size should have ended went on: the fuzzer takes the
// trap as a finding.
[[noreturn]] void Runaway(const char* what);

// Every message from `first` on by GoNext, its header and every line of its
// text; at most `records` messages and `lineLimit` lines each, or Runaway.
void ReadForward(msgbase::MessageBase& base, std::int32_t first, std::size_t records, std::size_t lineLimit);

// The message every change target saves: status of the save, and in
// `number` the number it got (the current message right after the save).
std::uint16_t SaveProbe(msgbase::MessageBase& base, std::int32_t& number);
// A probe whose save answered success, in the base opened again: found by
// its number, with its subject and text; else Runaway.
void CheckProbe(msgbase::MessageBase& check, std::int32_t number);

// Writes seed `name` into the folder given to a seed program (argv[1]).
void WriteSeed(const std::string& folder, const std::string& name, const Bytes& bytes);
int SeedMain(int argc, char** argv, void (*make)(const std::string& folder));

}  // namespace fuzzing
