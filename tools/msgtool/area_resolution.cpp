/*
 * Turns what the user typed into an AreaSpec, either directly or through the tag of an area list.
 * The list comes from UseAreaList or else the environment, is read on first need and is kept in
 * loaded for later calls. Hudson boards in it need a folder, so a change of that folder drops the
 * kept list. ResolveArea finds one area and ListedAreas gives those that have a base.
 */
#include "tools/msgtool/area_resolution.h"

#include <optional>

#include "config/area_lists/area_lists.h"
#include "config/config_record.h"
#include "platform/dos_file.h"
#include "platform/environment_value.h"

namespace msgtool {

namespace {

std::string chosenList;
std::string chosenHudson;

struct LoadedList {
  std::string file;
  bool read = false;
  config::AreaList list;
  std::string problem;
};
// Holds one list at a time; references from Load end when another file is loaded or
// UseHudsonFolder is called.
std::optional<LoadedList> loaded;

std::string ListInUse() { return !chosenList.empty() ? chosenList : platform::EnvironmentValue(kAreasVariable); }

}  // namespace

// Board numbers name boards of the Hudson base TALLIMO.CFG names, as for
// ptrreset: the one in the current folder, else the one beside the list.
std::string ConfiguredHudsonFolder(const std::string& listFile) {
  const std::string beside = std::string(platform::DirectoryPart(listFile)) + std::string(config::kConfigFileName);
  for (const std::string& name : {std::string(config::kConfigFileName), beside}) {
    if (!config::FileExists(name)) continue;
    config::ConfigRecord record;
    platform::DosError error = 0;
    // A file that cannot be read or names no Hudson path does not end the search; the next place
    // is tried.
    if (config::ReadConfigFile(name, record, error) == config::ConfigRead::kOk && !record.HudsonPath().empty()) {
      return record.HudsonPath();
    }
  }
  return {};
}

namespace {

const LoadedList& Load(const std::string& file) {
  // A failed read is kept as well, so asking again gives the same problem without reading the file
  // again.
  if (loaded && loaded->file == file) return *loaded;
  loaded.emplace();
  loaded->file = file;
  config::AreaListSettings settings;
  settings.hudsonFolder = !chosenHudson.empty() ? chosenHudson : ConfiguredHudsonFolder(file);
  config::ListPlace where;
  std::string why;
  loaded->read = config::ReadAreaList(file, settings, loaded->list, where, why);
  if (!loaded->read) loaded->problem = "area list " + config::PlaceText(where) + ": " + why;
  return *loaded;
}

// The area as written on the command line, with its kind named.
std::string KindText(const config::ListedArea& area) {
  // Kinds other than J, S and H come out as Fido, so callers must first set aside kind 0, which
  // has no base.
  switch (area.kind) {
    case 'J':
      return "jam:" + area.path;
    case 'S':
      return "squish:" + area.path;
    case 'H':
      return "hudson:" + std::to_string(area.board) + ":" + area.path;
    default:
      return "fido:" + area.path;
  }
}

// The base of a listed area; false with the reason, the line named.
bool SpecOf(const config::ListedArea& area, AreaSpec& spec, std::string& problem) {
  const std::string where = "'" + area.tag + "' in " + config::PlaceText(area.place);
  if (area.kind == 0) {
    problem = where + " is a passthrough area: it has no base";
    return false;
  }
  if (!area.problem.empty()) {
    problem = where + ": " + area.problem;
    return false;
  }
  if (!ParseAreaSpec(KindText(area), spec, problem)) {
    problem = where + ": " + problem;
    return false;
  }
  return true;
}

}  // namespace

// No reset is needed: Load compares file names and reads anew when they differ.
void UseAreaList(const std::string& file) { chosenList = file; }

void UseHudsonFolder(const std::string& folder) {
  chosenHudson = folder;
  // Board paths were built with the old folder, and the file name alone would not show the change.
  loaded.reset();
}

std::string AreaListFile() { return ListInUse(); }

bool AreaListInUse() { return !ListInUse().empty(); }

// "NET.GENERAL" can be a tag; "jam:/mail/net" cannot, because of its colon and slashes, nor can
// "./net", because of its first character.
bool LooksLikeTag(std::string_view text) {
  if (text.empty() || text[0] == '!' || text[0] == '$' || text[0] == '.') return false;
  return text.find_first_of("/\\: \t") == std::string_view::npos;
}

bool ResolveArea(std::string_view text, AreaSpec& spec, std::string& problem, bool* listed) {
  if (listed != nullptr) *listed = false;
  const std::string file = ListInUse();
  // Without a list, or for text that cannot be a tag, the text is parsed as an area itself.
  if (file.empty() || !LooksLikeTag(text)) return ParseAreaSpec(text, spec, problem);
  const LoadedList& list = Load(file);
  if (!list.read) {
    problem = list.problem;
    return false;
  }
  const config::ListedArea* second = nullptr;
  const config::ListedArea* area = config::FindTag(list.list, text, &second);
  if (area == nullptr) {
    problem = "no area is tagged '" + std::string(text) + "' in " + file + " (" +
              std::string(config::AreaListFormName(list.list.form)) + ")";
    return false;
  }
  // A tag found twice is refused, since taking the first could act on the wrong base.
  if (second != nullptr) {
    problem = "the tag '" + std::string(text) + "' stands twice: " + config::PlaceText(area->place) + " and " +
              config::PlaceText(second->place);
    return false;
  }
  if (!SpecOf(*area, spec, problem)) return false;
  if (listed != nullptr) *listed = true;
  return true;
}

bool ListedAreas(std::vector<NamedArea>& areas, std::string& problem) {
  areas.clear();
  const std::string file = ListInUse();
  if (file.empty()) {
    problem = "--all needs an area list: --areas FILE or " + std::string(kAreasVariable);
    return false;
  }
  const LoadedList& list = Load(file);
  if (!list.read) {
    problem = list.problem;
    return false;
  }
  for (const config::ListedArea& area : list.list.areas) {
    if (area.kind == 0) continue;
    NamedArea named;
    named.tag = area.tag;
    named.text = KindText(area);
    // The result is not tested: an area that fails stays in the list with its problem filled in,
    // so one bad entry does not hide the others.
    SpecOf(area, named.spec, named.problem);
    areas.push_back(std::move(named));
  }
  return true;
}

}  // namespace msgtool
