// The areas of a fidoconfig file and the files it includes.
#include <map>
#include <set>

#include "config/area_lists/list_text.h"
#include "platform/environment_value.h"
#include "support/text.h"

namespace config::area_text {

namespace {

// Counts the files open at once, the top one included: the sixteenth is still read, a seventeenth
// is refused.
constexpr std::size_t kDeepestInclude = 16;

bool IsAreaKeyword(std::string_view lower) {
  return lower == "echoarea" || lower == "netmailarea" || lower == "localarea" || lower == "badarea" ||
         lower == "dupearea";
}

// One Reading serves the top file and everything it includes, so a variable or comment character
// set in an included file stays in force after the return to the file that included it.
struct Reading {
  std::map<std::string, std::string> variables;  // by name in lower case
  std::set<std::string> open;                    // the files being read, to refuse a loop
  char commentChar = '#';
};

// [NAME] is a variable `set` before, else one of the environment; an
// unknown name is left as written.
std::string Expanded(std::string_view line, const Reading& reading) {
  // With BASE set to /mail, "[BASE]/general" becomes "/mail/general". The search goes on behind
  // the closing bracket, so brackets inside a value are not expanded again.
  std::string out;
  std::size_t at = 0;
  while (at < line.size()) {
    const std::size_t open = line.find('[', at);
    const std::size_t close = open == std::string_view::npos ? open : line.find(']', open + 1);
    // Without a complete pair of brackets the rest of the line is copied as it stands below the
    // loop.
    if (close == std::string_view::npos) break;
    const std::string name(line.substr(open + 1, close - open - 1));
    auto found = reading.variables.find(Lower(name));
    // A variable from `set` goes before the environment. An empty name is not looked up in the
    // environment.
    const std::string value = found != reading.variables.end() ? found->second
                              : name.empty()                   ? std::string()
                                                               : platform::EnvironmentValue(name);
    out.append(line.substr(at, open - at));
    // A variable set to nothing removes its brackets from the line, while an empty value from the
    // environment counts as unknown and leaves them.
    if (found != reading.variables.end() || !value.empty()) {
      out += value;
    } else {
      out.append(line.substr(open, close - open + 1));
    }
    at = close + 1;
  }
  out.append(line.substr(std::min(at, line.size())));
  return out;
}

// EchoArea TAG PATH [options]: -b the base type (Msg when absent), -pass or
// the path "passthrough" for an area without a base.
bool AreaOfLine(const std::vector<std::string>& words, ListedArea& area, std::string& problem) {
  // The first three words go by position, so options are looked for from the fourth on.
  if (words.size() < 3) {
    problem = "an area line is " + words[0] + " TAG PATH [-b Squish|Jam|Msg]";
    return false;
  }
  area.tag = words[1];
  area.path = words[2];
  std::string type = "msg";
  bool pass = Lower(area.path) == "passthrough";
  // Options not known here are skipped, and a later -b replaces an earlier one.
  for (std::size_t i = 3; i < words.size(); ++i) {
    const std::string option = Lower(words[i]);
    if (option == "-pass") pass = true;
    if (option == "-b") {
      if (i + 1 == words.size()) {
        problem = "-b is followed by the base type (Squish, Jam or Msg)";
        return false;
      }
      // Steps over the type as well, so it is not taken for an option on the next round.
      type = Lower(words[++i]);
    }
  }
  // Passthrough goes before any -b: "-b Squish -pass" gives an area without a base and an empty
  // path.
  if (pass) {
    area.kind = 0;
    area.path.clear();
  } else if (type == "msg") {
    area.kind = 'F';
  } else if (type == "jam") {
    area.kind = 'J';
  } else if (type == "squish") {
    area.kind = 'S';
  } else if (type == "passthrough") {
    area.kind = 0;
    area.path.clear();
  } else {
    // An unknown type marks this one area and the read goes on; the false returns above end it.
    area.problem = "the base type '" + type + "' is not one msgtool reads (Squish, Jam or Msg)";
  }
  return true;
}

// Declared ahead because ReadFile and Include call each other.
bool ReadFile(const std::string& file, const std::vector<Line>& lines, Reading& reading, AreaList& list,
              ListPlace& where, std::string& problem);

// Until the included file is being read, `where` stays at the include line, so the problems found
// here are reported for the file that includes.
bool Include(const std::string& from, const std::string& name, Reading& reading, AreaList& list, ListPlace& where,
             std::string& problem) {
  // A relative name is taken from the folder of the file that includes it.
  const bool absolute = !name.empty() && (support::IsSeparator(name[0]) || (name.size() > 1 && name[1] == ':'));
  const std::string file = absolute ? name : FolderOf(from) + name;
  // Names are compared as built above. A loop that spells its names differently each time is
  // stopped by the depth limit below.
  if (reading.open.count(file) != 0) {
    problem = "includes " + name + ", which is being read already (a loop of includes)";
    return false;
  }
  if (reading.open.size() >= kDeepestInclude) {
    problem = "includes " + name + " more than " + std::to_string(kDeepestInclude) + " files deep";
    return false;
  }
  std::string bytes, why;
  if (!ReadListFile(file, bytes, why)) {
    // Compares with the exact wording of ReadListFile, so that text and this one change together.
    problem = "includes " + file + ", which " + (why == "there is no such file" ? "is not there" : why);
    return false;
  }
  return ReadFile(file, SplitLines(bytes), reading, list, where, problem);
}

bool ReadFile(const std::string& file, const std::vector<Line>& lines, Reading& reading, AreaList& list,
              ListPlace& where, std::string& problem) {
  // The name stays in `open` while the lines are read, including those of nested files; that is
  // how Include notices a loop.
  reading.open.insert(file);
  for (const Line& line : lines) {
    // Variables are put in before the split, so a value with blanks can become several words, and
    // one that begins with the comment character can end the line.
    const std::vector<std::string> words = Words(Expanded(line.text, reading), true, reading.commentChar);
    if (words.empty()) continue;
    const std::string keyword = Lower(words[0]);
    where = {file, line.number};
    if (keyword == "commentchar" && words.size() > 1 && !words[1].empty()) {
      // Takes effect from the next line, as this one is already split.
      reading.commentChar = words[1][0];
    } else if (keyword == "set" && words.size() > 1) {
      const std::string& assignment = words[1];
      // The first '=' divides name and value: "set A=b=c" stores "b=c" under "a".
      const std::size_t equals = assignment.find('=');
      if (equals != std::string::npos)
        reading.variables[Lower(assignment.substr(0, equals))] = assignment.substr(equals + 1);
    } else if (keyword == "include") {
      if (words.size() < 2) {
        problem = "include is followed by the name of a file";
        return false;
      }
      // Areas of the included file land in the list at the place of the include line, which keeps
      // the order of reading.
      if (!Include(file, words[1], reading, list, where, problem)) return false;
    } else if (IsAreaKeyword(keyword)) {
      ListedArea area;
      area.place = where;
      if (!AreaOfLine(words, area, problem)) return false;
      list.areas.push_back(std::move(area));
    }
  }
  // Taken out again so that the same file may be included twice one after the other. A failure
  // skips this, but it also ends the whole read.
  reading.open.erase(file);
  return true;
}

}  // namespace

// Looks at the raw line, before any variable is expanded or comment character set. An area line
// with fewer than three words counts as well, so the reader can report what it lacks.
bool IsFidoconfigLine(std::string_view line) {
  const std::vector<std::string> words = Words(line, true);
  if (words.empty()) return false;
  const std::string keyword = Lower(words[0]);
  // crashmail's LOCALAREA has its AKA where fidoconfig has the path.
  if (IsAreaKeyword(keyword)) return words.size() < 3 || !LooksLikeAddress(words[2]);
  return keyword == "include" || keyword == "echoareadefaults";
}

bool ReadFidoconfig(const std::string& file, const std::vector<Line>& lines, AreaList& list, ListPlace& where,
                    std::string& problem) {
  // Each top list starts with no variables and '#' for comments.
  Reading reading;
  return ReadFile(file, lines, reading, list, where, problem);
}

}  // namespace config::area_text
