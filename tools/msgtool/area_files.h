// What msgtool asks of a base's files before it opens it, from the files
// its back-end lists: whether two areas are one base, a create cut short, a
// base with no message stored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "msgbase/base_description.h"
#include "tools/msgtool/area_spec.h"

namespace msgtool {

using AreaFile = msgbase::BaseDescription::File;

// The base's files that exist, as its back-end lists them; Fido message
// files are counted, not listed.
std::vector<AreaFile> BaseFiles(const AreaSpec& spec, std::int32_t& messageFiles);

// Both name one base on disk, however their paths are spelled (another
// case, a relative path, a symbolic link): some file that holds messages,
// or a Fido folder, is the same file in both. Hudson: the same board too.
// An area whose base is not there yet is no other.
bool SameBase(const AreaSpec& a, const AreaSpec& b);

// Some file of the base is there, and every one there is empty: what a
// create that failed half-way leaves. (A Fido folder is whole once made.)
bool HalfMade(const AreaSpec& spec);

// No byte of a message is stored: every file of the base is empty or
// missing; for Fido, the folder holds no message file.
bool HoldsNothing(const AreaSpec& spec);

// A folder with the message files of a Hudson base and no *.MSG.
bool HoldsHudsonBase(const std::string& folder);

}  // namespace msgtool
