/*
 * Gathers what the worker processes logged into one Reports and counts where the messages found in
 * a base disagree with it. Both log readers add to the Reports they are given, so all logs can be
 * read into the same one before Compare runs. Compare goes through the stored messages first and
 * the reported saves second, because a missing or doubled message shows only once all copies are
 * counted.
 */
#include "stress/stress_checker.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace stress {

namespace {

// A line of a log, only when it is whole: a process killed while it wrote
// its last line can leave part of it (a write that crosses a page of the
// file may stop between the pages), and "saved 12 34" cut to "saved 12 3"
// would be read as another number.
bool WholeLine(std::istream& in, std::string& line) { return static_cast<bool>(std::getline(in, line)) && !in.eof(); }

}  // namespace

void ReadWriterLog(const std::string& path, int writer, Reports& reports) {
  std::ifstream in(path);
  for (std::string line; WholeLine(in, line);) {
    int seq = 0, number = 0;
    unsigned status = 0;
    // Both numbers must be read for a line to count as a report; a line that fits neither pattern
    // is kept as a summary.
    if (std::sscanf(line.c_str(), "saved %d %d", &seq, &number) == 2) {
      reports.saved[{writer, seq}] = number;
    } else if (std::sscanf(line.c_str(), "failed %d %u", &seq, &status) == 2) {
      ++reports.failedSaves;
      reports.summaries.push_back("writer " + std::to_string(writer) + " " + line);  // its status shown
    } else {
      reports.summaries.push_back(line);
    }
  }
}

void ReadOtherLog(const std::string& path, Reports& reports) {
  std::ifstream in(path);
  for (std::string line; WholeLine(in, line);) {
    // Both prefixes are 8 characters long, so the rest of the line is the whole subject, blanks
    // included.
    if (line.rfind("removed ", 0) == 0) {
      reports.removed.insert(line.substr(8));
    } else if (line.rfind("updated ", 0) == 0) {
      reports.updated.insert(line.substr(8));
    } else if (line.rfind("torn ", 0) == 0 || line.rfind("error ", 0) == 0) {
      reports.torn.push_back(line);
    } else {
      reports.summaries.push_back(line);
    }
  }
}

Verdict Compare(const BaseContents& contents, const Reports& reports) {
  Verdict v;
  std::map<MessageId, int> found;
  std::set<std::int32_t> numbers;
  for (const StoredMessage& m : contents.live) {
    // Comes before the damage test, so a damaged message still takes up its number.
    if (!numbers.insert(m.number).second) ++v.sameNumber;
    const auto id = IdOfSubject(m.subject);
    if (!id || m.text != TextOf(*id) || m.toName != ToNameOf(*id)) {
      // A damaged message is not entered in `found`. If its save was reported, it also counts as
      // missing below, unless it was removed or a whole copy exists.
      ++v.damaged;
      continue;
    }
    ++found[*id];
    auto saved = reports.saved.find(*id);
    if (saved == reports.saved.end()) {
      ++v.unreported;
      continue;
    }
    // A reported 0 means the writer was told no number, so there is nothing to compare.
    if (saved->second != 0 && saved->second != m.number) ++v.wrongNumber;
    if (reports.removed.count(m.subject) != 0) ++v.removedStillThere;
    if (reports.updated.count(m.subject) != 0 && !m.sent) ++v.updateLost;
  }
  for (const auto& [id, number] : reports.saved) {
    const int times = found.count(id) != 0 ? found[id] : 0;
    // Two copies of one message add one to `duplicated` and one to `present`, so `present` counts
    // messages and not copies.
    if (times > 1) ++v.duplicated;
    if (times >= 1) ++v.present;
    if (times == 0 && reports.removed.count(SubjectOf(id)) == 0) ++v.missing;
  }
  return v;
}

std::string Verdict::Figures() const {
  std::ostringstream out;
  out << present << " reported saves present, " << missing << " missing, " << duplicated << " twice, " << sameNumber
      << " numbers shared, " << wrongNumber << " at another number than reported, " << damaged << " damaged, "
      << removedStillThere << " removed but there, " << updateLost << " updates lost, " << unreported
      << " present but never reported saved";
  return out.str();
}

}  // namespace stress
