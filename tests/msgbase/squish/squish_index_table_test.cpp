// The records in memory with a gap kept behind removals: every mix of
// removals, insertions, appends, cuts and writes gives what a plain vector
// gives, and a purge in order moves each record once.
#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <vector>

#include "msgbase/squish/index_table.h"

namespace {

using msgbase::squish::IndexRecord;
using msgbase::squish::IndexTable;

std::vector<IndexRecord> Records(const IndexTable& table) {
  std::vector<IndexRecord> out;
  for (std::size_t i = 0; i < table.size(); ++i) out.push_back(table[i]);
  return out;
}

IndexRecord Record(std::uint32_t n) { return {n * 16, n, n * 7}; }

TEST(SquishIndexTable, EveryMixOfChangesGivesWhatAPlainVectorGives) {
  std::uint32_t seed = 2024;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int round = 0; round < 50; ++round) {
    std::vector<IndexRecord> start;
    for (std::uint32_t n = 1; n <= next(40); ++n) start.push_back(Record(n));
    std::vector<IndexRecord> model = start;
    IndexTable table(start);
    std::uint32_t made = 1000;
    for (int step = 0; step < 200; ++step) {
      const std::uint32_t what = next(6);
      const std::size_t at = model.empty() ? 0 : next(static_cast<std::uint32_t>(model.size()));
      if (what == 0 && !model.empty()) {
        model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
        table.erase(at);
      } else if (what == 1) {
        const std::size_t where = next(static_cast<std::uint32_t>(model.size() + 1));
        model.insert(model.begin() + static_cast<std::ptrdiff_t>(where), Record(++made));
        table.insert(where, Record(made));
      } else if (what == 2) {
        model.push_back(Record(++made));
        table.push_back(Record(made));
      } else if (what == 3 && !model.empty()) {
        model[at].nameHash = ++made;
        table[at].nameHash = made;
      } else if (what == 4) {
        const std::size_t keep = next(static_cast<std::uint32_t>(model.size() + 1));
        model.resize(keep);
        table.resize(keep);
      } else if (!model.empty()) {
        const std::uint32_t id = model[at].messageId;
        const auto same = [id](const IndexRecord& r) { return r.messageId == id; };
        EXPECT_EQ(table.FindIf(table.size(), same), at);
        EXPECT_EQ(table.FindIf(at, same), at) << "not among the first `at`";
      }
      // A run of records, read and written as one piece of memory.
      const std::size_t from = next(static_cast<std::uint32_t>(model.size() + 1));
      const std::size_t count = next(static_cast<std::uint32_t>(model.size() - from + 1));
      const std::span<IndexRecord> run = table.Run(from, count);
      EXPECT_EQ(std::vector<IndexRecord>(run.begin(), run.end()),
                std::vector<IndexRecord>(model.begin() + static_cast<std::ptrdiff_t>(from),
                                         model.begin() + static_cast<std::ptrdiff_t>(from + count)));
      if (count > 0) {
        run[count - 1].nameHash = ++made;
        model[from + count - 1].nameHash = made;
      }
      ASSERT_EQ(table.size(), model.size());
      ASSERT_EQ(Records(table), model) << "round " << round << ", step " << step;
    }
  }
}

// Every tenth record removed in order from the front, as a purge removes
// them, with reads between: the records left are the others, in order.
TEST(SquishIndexTable, APurgeInOrderLeavesTheOthersInOrder) {
  std::vector<IndexRecord> start;
  for (std::uint32_t n = 1; n <= 1000; ++n) start.push_back(Record(n));
  IndexTable table(start);
  std::size_t at = 0;
  while (at < table.size()) {
    if (table[at].messageId % 10 == 0) {
      table.erase(at);
    } else {
      ++at;
    }
  }
  ASSERT_EQ(table.size(), 900u);
  for (std::size_t i = 0; i < table.size(); ++i) EXPECT_EQ(table[i], Record(static_cast<std::uint32_t>(i + 1 + i / 9)));
  table.push_back(Record(2000));
  EXPECT_EQ(table[900], Record(2000));
  EXPECT_EQ(table[899], Record(999));
}

}  // namespace
