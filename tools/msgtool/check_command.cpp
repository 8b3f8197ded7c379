/*
 * Runs the library's check or repair on one area and turns the result into text lines or one JSON
 * object, plus an exit code. Both modes end in the same result structure, as a repair carries the
 * check made after it, so the printing and the exit code share one path. Failures that leave
 * nothing to show return before any output; a repair that stopped partway is printed first and
 * told last.
 */
#include "tools/msgtool/check_command.h"

#include <nlohmann/json.hpp>

#include "msgbase/base_check.h"
#include "tools/msgtool/charset.h"
#include "tools/msgtool/message_view.h"
#include "tools/msgtool/msgtool.h"

namespace msgtool {

namespace {

using msgbase::Finding;

std::string FindingLine(const Finding& finding) {
  // A negative offset means the finding has no place in the file, and the number is left out:
  // "file:128: name: what" becomes "file: name: what".
  std::string line = finding.file + ":";
  if (finding.offset >= 0) line += std::to_string(finding.offset) + ":";
  line += " " + std::string(msgbase::DamageName(finding.damage)) + ": " + finding.what;
  if (finding.mendable) line += " (check --repair mends it)";
  return line;
}

nlohmann::ordered_json FindingJson(const Finding& finding) {
  nlohmann::ordered_json json;
  // File names may hold any bytes while JSON strings must be valid UTF-8, so each byte is written
  // as the code point of its value.
  json["file"] = BytesAsUtf8(finding.file);
  // Without an offset the key is still there, with null as its value.
  json["offset"] = finding.offset >= 0 ? nlohmann::ordered_json(finding.offset) : nlohmann::ordered_json();
  json["damage"] = msgbase::DamageName(finding.damage);
  json["what"] = BytesAsUtf8(finding.what);
  json["mendable"] = finding.mendable;
  return json;
}

nlohmann::ordered_json Texts(const std::vector<std::string>& texts) {
  nlohmann::ordered_json list = nlohmann::ordered_json::array();
  for (const std::string& text : texts) list.push_back(BytesAsUtf8(text));
  return list;
}

std::string Summary(const msgbase::CheckResult& check) {
  if (check.findings.empty()) return "clean";
  std::size_t mendable = 0;
  for (const Finding& finding : check.findings) mendable += finding.mendable ? 1 : 0;
  // One finding that cannot be mended reads "1 damage found, 0 of them mendable by check
  // --repair".
  return std::to_string(check.findings.size()) + (check.findings.size() == 1 ? " damage" : " damages") + " found, " +
         std::to_string(mendable) + " of them mendable by check --repair";
}

}  // namespace

int CheckArea(const AreaSpec& spec, bool repair, bool json, std::ostream& out, std::string& problem) {
  msgbase::RepairResult repaired;
  if (repair) {
    repaired = msgbase::RepairBase(spec.kind, spec.basePath);
  } else {
    repaired.after = msgbase::CheckBase(spec.kind, spec.basePath);
  }
  const msgbase::CheckResult& check = repaired.after;
  // This is for a repair that failed before it changed or backed up anything. One that got further
  // goes on, so that its changes and backups are still listed.
  if (repaired.status != 0 && repaired.changes.empty() && repaired.backups.empty()) {
    problem = repaired.problem + "; nothing was changed";
    return kExitUnreadable;
  }
  if (check.status != 0) {
    problem = check.failedFile + " could not be read: status " + std::to_string(check.status);
    if (repair) problem += " (after the repair)";
    return kExitUnreadable;
  }
  if (json) {
    nlohmann::ordered_json object;
    object["kind"] = std::string(KindName(spec.kind));
    object["path"] = BytesAsUtf8(spec.basePath);
    if (repair) {
      object["changes"] = Texts(repaired.changes);
      object["backups"] = Texts(repaired.backups);
      if (repaired.status != 0) object["problem"] = BytesAsUtf8(repaired.problem);
    }
    object["clean"] = check.findings.empty();
    // Set to an array first, so that a base without findings prints [] instead of lacking the key.
    object["findings"] = nlohmann::ordered_json::array();
    for (const Finding& finding : check.findings) object["findings"].push_back(FindingJson(finding));
    out << JsonDump(object) << '\n';
  } else {
    for (const std::string& change : repaired.changes) out << "mended: " << change << '\n';
    for (const std::string& backup : repaired.backups) out << "kept: " << backup << '\n';
    for (const Finding& finding : check.findings) out << FindingLine(finding) << '\n';
    out << (repair ? "after the repair: " : "") << Summary(check) << '\n';
  }
  // A repair that stopped outranks the findings: the exit code is kExitUnreadable even when the
  // check after it found no damage.
  if (repaired.status != 0) {
    problem = "the repair stopped: " + repaired.problem;
    return kExitUnreadable;
  }
  return check.findings.empty() ? kExitDone : kExitRefused;
}

}  // namespace msgtool
