/*
 * Removes from one base the messages that are too old or beyond the number to keep, or only lists
 * them on a dry run. PurgeArea settles the limits, reads the messages into memory, sorts them by
 * number, picks those to go and only then removes them one by one under a StretchLock. Reading and
 * removing are kept apart, so the counts the choice rests on do not move while it is made. The
 * picks are pointers into the sorted list, which must not change again until the summary is
 * written.
 */
#include <algorithm>
#include <iostream>
#include <vector>

#include "msgbase/base_pack.h"
#include "msgbase/squish/squish_base.h"
#include "msgbase/status.h"
#include "platform/clock.h"
#include "platform/terminal/console.h"
#include "support/dates.h"
#include "tools/msgtool/base_copy.h"
#include "tools/msgtool/base_walk.h"
#include "tools/msgtool/maintenance.h"
#include "tools/msgtool/message_view.h"
#include "tools/msgtool/msgtool.h"
#include "tools/msgtool/stretch_lock.h"

namespace msgtool {

namespace {

using msgbase::MessageBase;

constexpr std::int32_t kProgressStep = 100;

struct Candidate {
  std::int32_t number = 0;
  std::optional<std::int32_t> day;  // written (or arrived)
  bool protectedMail = false;       // private and not yet received
  std::string date, subject;
};

// The time fields are zero, so a difference between two such values counts calendar days, whatever
// the hour of the run.
std::int32_t Today() {
  const platform::LocalDateTime now = platform::Now();
  return support::JulianDay({now.year, now.month, now.day, 0, 0, 0});
}

}  // namespace

// The one place that asks a back-end for what it stores of itself.
StoredLimits LimitsOf(MessageBase& base) {
  StoredLimits limits;
  // Any other back-end gets a default StoredLimits; PurgeArea reads the numbers only when `stored`
  // is set.
  if (const auto* squish = dynamic_cast<const msgbase::SquishBase*>(&base); squish != nullptr) {
    const msgbase::SquishBase::Limits stored = squish->GetLimits();
    limits = {stored.maxMessages, stored.keepFirst, stored.keepDays, true};
  }
  return limits;
}

// Reads MM-DD-YY and gives no day for anything else: "07-04-95" becomes 4 July 1995, "07-04-05"
// the same day of 2005. A message without a day is never too old, though a keep limit can still
// take it.
std::optional<std::int32_t> DayOfDateText(const std::string& date) {
  if (date.size() != 8 || date[2] != '-' || date[5] != '-') return std::nullopt;
  auto two = [&](std::size_t at) -> int {
    const char a = date[at], b = date[at + 1];
    // The -1 for a non-digit falls outside each range tested below, so one check refuses bad
    // digits and bad values alike.
    if (a < '0' || a > '9' || b < '0' || b > '9') return -1;
    return (a - '0') * 10 + (b - '0');
  };
  const int month = two(0), day = two(3), year = two(6);
  if (month < 1 || month > 12 || day < 1 || day > 31 || year < 0) return std::nullopt;
  // Two digits: 80 to 99 are the last century, as every writer of these formats meant them.
  const auto fullYear = static_cast<std::uint16_t>(year >= 80 ? 1900 + year : 2000 + year);
  return support::JulianDay({fullYear, static_cast<std::uint16_t>(month), static_cast<std::uint16_t>(day), 0, 0, 0});
}

int PurgeArea(MessageBase& base, const AreaSpec& spec, const std::string& areaText, const PurgeOptions& options,
              std::ostream& out, std::string& problem) {
  std::optional<std::int32_t> days = options.days;
  std::optional<std::int32_t> keep = options.keep;
  std::uint32_t keepFirst = 0;
  // A number given in the options wins over the one stored in the base, and a stored 0 means no
  // limit. The count of first messages to keep comes from the base alone.
  if (options.limits) {
    const StoredLimits limits = LimitsOf(base);
    if (limits.stored) {
      if (limits.keepDays != 0 && !days) days = limits.keepDays;
      if (limits.maxMessages != 0 && !keep) keep = static_cast<std::int32_t>(limits.maxMessages);
      keepFirst = limits.keepFirst;
    }
  }
  // Zero is a real limit: keep 0 takes in the whole base, days 0 whatever is dated before today.
  if ((days && *days < 0) || (keep && *keep < 0)) {
    problem = "--days and --keep take a number of 0 or more";
    return kExitBadUsage;
  }
  std::map<std::int32_t, std::int32_t> arrivals;
  if (options.byArrival) {
    if (const std::uint16_t status = msgbase::ArrivalDays(spec.kind, spec.basePath, arrivals); status != 0) {
      problem = "the arrival dates could not be read: status " + std::to_string(status);
      return kExitRefused;
    }
  }

  // Every live message with its age, read once.
  std::vector<Candidate> messages;
  const WalkTally tally = WalkMessages(
      base, kFirstNumber,
      [&](MessageBase& at) {
        Candidate one;
        one.number = at.GetNumber();
        one.date = at.GetDateText();
        one.subject = at.GetSubject();
        one.day = DayOfDateText(one.date);
        if (options.byArrival) {
          // A message the arrival table does not list keeps the day of its date text.
          if (auto found = arrivals.find(one.number); found != arrivals.end()) one.day = found->second;
        }
        one.protectedMail = at.HasPrivate() && !at.HasReceived();
        messages.push_back(std::move(one));
        return VisitResult{};
      },
      [&](std::int32_t, std::int32_t, const std::string&, std::uint16_t) {});
  // An unreadable message would be missing from the total and shift the positions that keep and
  // keepFirst count by, so nothing is removed at all.
  if (tally.failed != 0) {
    problem = std::to_string(tally.failed) + " messages could not be read: run 'msgtool check' first";
    return kExitRefused;
  }
  // The positions used below count from the lowest number up. Sorting has to come before the
  // pointers in `going` are taken, as it moves the elements.
  std::sort(messages.begin(), messages.end(),
            [](const Candidate& a, const Candidate& b) { return a.number < b.number; });

  const std::int32_t today = Today();
  const auto total = static_cast<std::int32_t>(messages.size());
  std::vector<const Candidate*> going;
  std::int32_t spared = 0;
  for (std::int32_t i = 0; i < total; ++i) {
    const Candidate& one = messages[static_cast<std::size_t>(i)];
    if (static_cast<std::uint32_t>(i) < keepFirst) continue;
    // The limit day itself still stays: with 30 days, a message 30 days old is kept and one of 31
    // goes. A date in the future gives a negative age and stays too.
    const bool old = days && one.day && today - *one.day > *days;
    // Of 10 messages with keep 3, i = 0 to 6 leave 10 to 4 and go; i = 7 leaves 3 and stays.
    // Spared mail holds its position, so no newer message goes in its place.
    const bool beyond = keep && total - i > *keep;
    if (!old && !beyond) continue;
    if (one.protectedMail && !options.allMail) {
      ++spared;
      continue;
    }
    going.push_back(&one);
  }

  std::int32_t removed = 0;
  const bool progress = !options.dryRun && platform::StandardErrorIsTerminal();
  auto show = [&] { std::cerr << "\rpurging: " << removed << " of " << going.size() << std::flush; };
  if (options.dryRun) {
    for (const Candidate* one : going) {
      if (!options.json) out << one->number << "  " << one->date << "  " << one->subject << '\n';
    }
  } else {
    // The lock object lives only in this branch, so a dry run never locks the base; on an early
    // return its destructor ends the stretch.
    StretchLock lock(base);
    for (const Candidate* one : going) {
      if (const std::uint16_t status = lock.Before(); status != 0) {
        problem = "UnlockBase failed with status " + std::to_string(status);
        return kExitRefused;
      }
      bool found = false;
      // Kind 'F' is only positioned, without loading the header. The number is compared because
      // the message may have gone since the walk.
      if (spec.kind == 'F') {
        base.GoToNumber(one->number);
        found = base.OnMessage() && base.GetNumber() == one->number;
      } else if (const std::uint16_t status = LoadMessage(base, one->number, found); status != 0) {
        problem = "ReadHeader of " + std::to_string(one->number) + " failed with status " + std::to_string(status);
        return kExitRefused;
      }
      if (!found) continue;  // gone since the walk: another program took it
      base.RemoveMessage();
      const std::uint16_t status = base.LastStatus();
      // For this kind a missing file means that the message went between the positioning and the
      // removal; it is skipped and not counted.
      if (spec.kind == 'F' && status == platform::dos_error::kFileNotFound) continue;
      if (status != 0) {
        problem = "RemoveMessage of " + std::to_string(one->number) + " failed with status " + std::to_string(status);
        return kExitRefused;
      }
      ++removed;
      if (progress && removed % kProgressStep == 0) show();
    }
    // The last stretch is committed here and not left to the destructor, which would drop a failed
    // status.
    if (const std::uint16_t status = lock.End(); status != 0) {
      problem = "UnlockBase failed with status " + std::to_string(status);
      return kExitRefused;
    }
    if (progress) {
      show();
      std::cerr << '\n';
    }
  }
  // A dry run counts the picks, a real one what was actually removed, which is less when messages
  // had gone meanwhile. `total` is the count before the purge in both cases.
  const std::int32_t listed = options.dryRun ? static_cast<std::int32_t>(going.size()) : removed;
  if (options.json) {
    nlohmann::ordered_json summary;
    summary["area"] = areaText;
    summary["messages"] = total;
    summary[options.dryRun ? "would_remove" : "removed"] = listed;
    summary["kept_unreceived_private"] = spared;
    summary["dry_run"] = options.dryRun;
    if (options.dryRun) {
      summary["numbers"] = nlohmann::ordered_json::array();
      for (const Candidate* one : going) summary["numbers"].push_back(one->number);
    }
    out << JsonDump(summary) << '\n';
  } else {
    out << (options.dryRun ? "would remove " : "removed ") << listed << " of " << total << " messages";
    if (spared != 0) out << "; kept " << spared << " unreceived private";
    out << '\n';
  }
  return kExitDone;
}

}  // namespace msgtool
