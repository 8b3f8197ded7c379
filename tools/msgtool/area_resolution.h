// How every area argument of msgtool becomes a base: by its echo tag in an
// area list, or written as a path (area_spec.h). The list is the one given
// with --areas, else the one TALLIMO_AREAS names; it is read once a run.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "tools/msgtool/area_spec.h"

namespace msgtool {

inline constexpr std::string_view kAreasVariable = "TALLIMO_AREAS";

// The list of --areas; empty leaves TALLIMO_AREAS to name one.
void UseAreaList(const std::string& file);

// The Hudson folder of the list's board numbers, over the one TALLIMO.CFG
// names; empty leaves it to TALLIMO.CFG.
void UseHudsonFolder(const std::string& folder);
// The folder TALLIMO.CFG names for the Hudson base (the one in the current
// folder, else the one beside `listFile`); empty when none does.
std::string ConfiguredHudsonFolder(const std::string& listFile);

// The list in use: the one of --areas, else the one TALLIMO_AREAS names.
std::string AreaListFile();

// Whether a list is in use (--areas or TALLIMO_AREAS given).
bool AreaListInUse();

// A word that is a tag when a list is in use: no kind, no path separator,
// no drive, no '!' or '$' in front.
bool LooksLikeTag(std::string_view text);

// The base an area argument names. A tag is looked up without regard to
// case in the list in use; anything else is parsed as a path. False, with
// the reason (naming the list file and line where there is one), for what
// names no base: all of it is bad usage. `listed` tells an area the list
// named (its kind is the list's, not guessed from the folder).
bool ResolveArea(std::string_view text, AreaSpec& spec, std::string& problem, bool* listed = nullptr);

// One area of the list with a base of its own.
struct NamedArea {
  std::string tag;
  std::string text;  // what ResolveArea takes for it: kind:path
  AreaSpec spec;
  std::string problem;  // why the list's line names no base msgtool opens
};

// Every area of the list in use that has a base (passthrough areas have
// none), in list order: what --all goes over. False, with the reason, when
// no list is in use or it cannot be read.
bool ListedAreas(std::vector<NamedArea>& areas, std::string& problem);

}  // namespace msgtool
