/*
 * Steps through an open message base by the base's own cursor, hands its live messages to a
 * visitor and tallies what worked and what failed. The tally then feeds two reports, one on failed
 * messages and one on a walk that ended before the base's own count was reached. The second may
 * walk the base again under its lock, so the base's position is not kept.
 */
#include "tools/msgtool/base_walk.h"

#include "support/file_failure.h"

namespace msgtool {

namespace {

std::string Messages(std::int64_t count) { return std::to_string(count) + (count == 1 ? " message" : " messages"); }

}  // namespace

WalkTally WalkMessages(msgbase::MessageBase& base, std::int32_t from,
                       const std::function<VisitResult(msgbase::MessageBase&)>& visit, const FailedMessage& failed) {
  WalkTally tally;
  base.GoToNumber(from);
  std::int32_t lastRead = 0;
  while (base.OnMessage()) {
    // What a failure of this message tells is what arose from here on.
    support::ForgetFailure();
    base.ReadHeader();
    if (const std::uint16_t status = base.LastStatus(); status != 0) {
      ++tally.failed;
      // `lastRead` stays as it was here: with two bad headers after message 7, both are told as
      // after 7. A failed visit does move it on, since its header was read.
      failed(base.GetNumber(), lastRead, "ReadHeader", status);
    } else if (!base.HasDeleted()) {
      const std::int32_t number = base.GetNumber();
      const VisitResult result = visit(base);
      if (result.status != 0) {
        ++tally.failed;
        failed(number, lastRead, result.operation, result.status);
      } else {
        ++tally.done;
      }
      lastRead = number;
      if (result.stop) {
        tally.stopped = true;
        break;
      }
    }
    base.GoNext();
  }
  return tally;
}

std::string FailedSummary(const char* verb, const WalkTally& tally) {
  if (tally.failed == 0) return {};
  return std::string(verb) + " " + std::to_string(tally.done) + " of " + Messages(tally.done + tally.failed) + "; " +
         std::to_string(tally.failed) + " could not be read";
}

std::string ShortWalk(msgbase::MessageBase& base, char kind, const std::string& area, const WalkTally& tally) {
  if (kind == 'J') return {};
  // Failed messages count as reached too. The sum is made in 64 bits so that two 32-bit counts
  // cannot overflow it.
  std::int64_t reached = static_cast<std::int64_t>(tally.done) + tally.failed;
  std::int32_t active = base.CountActive();
  if (reached >= active) return {};
  // A writer beside us may be between its count and its index: the count
  // is walked again under the base's lock, where the format has one.
  if (base.LockBase()) {
    // The empty visitor answers status 0, so this walk merely counts; its failures go untold
    // because the first walk has told its own.
    const WalkTally again = WalkMessages(
        base, 1, [](msgbase::MessageBase&) { return VisitResult{}; },
        [](std::int32_t, std::int32_t, const std::string&, std::uint16_t) {});
    reached = static_cast<std::int64_t>(again.done) + again.failed;
    active = base.CountActive();
    base.UnlockBase();
    if (reached >= active) return {};
  }
  return "the base " + area + " is damaged: the walk through it ended after " + Messages(reached) + ", but it counts " +
         std::to_string(active) + " live ones";
}

}  // namespace msgtool
