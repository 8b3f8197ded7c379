// The index records of a base in memory, in their order on disk. A removal
// leaves a gap where it was instead of moving every later record down at
// once; the gap goes with the next removal or insertion, so a purge that
// removes in order moves each record once, not once per removal. The table
// knows its highest usable number (NumberFits) and whether its numbers
// ascend: a damaged index need not be in order.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "msgbase/squish/squish_records.h"

namespace msgbase::squish {

class IndexTable {
 public:
  IndexTable() = default;
  explicit IndexTable(std::vector<IndexRecord> records) : records_(std::move(records)) { Survey(); }

  std::size_t size() const { return records_.size() - gap_; }
  IndexRecord& operator[](std::size_t i) { return records_[i < gapAt_ ? i : i + gap_]; }
  const IndexRecord& operator[](std::size_t i) const { return records_[i < gapAt_ ? i : i + gap_]; }

  // The first of the first `count` records that `matches`, else `count`.
  template <typename Matches>
  std::size_t FindIf(std::size_t count, Matches matches) const {
    for (std::size_t i = 0; i < count; ++i) {
      if (matches((*this)[i])) return i;
    }
    return count;
  }

  // Records first to first + count as one run in memory, for loops over
  // many; the gap moves out of the way only when it lies among them. Valid
  // until the next change of the table.
  std::span<IndexRecord> Run(std::size_t first, std::size_t count) {
    if (first < gapAt_ && first + count > gapAt_) MoveGapTo(first);
    return {records_.data() + (first < gapAt_ ? first : first + gap_), count};
  }

  // At least the highest usable number held (0 for none): a removal may
  // leave it higher, never lower.
  std::uint32_t Highest() const { return highest_; }
  // The numbers rise from each record to the next.
  bool Ascending() const { return ascending_; }

  void erase(std::size_t at) {
    MoveGapTo(at);
    ++gap_;
  }
  // May throw std::bad_alloc, and then holds what it held.
  void insert(std::size_t at, const IndexRecord& record) {
    MoveGapTo(at);
    if (NumberFits(record.messageId)) highest_ = std::max(highest_, record.messageId);
    if ((at > 0 && (*this)[at - 1].messageId >= record.messageId) ||
        (at < size() && record.messageId >= (*this)[at].messageId)) {
      ascending_ = false;
    }
    if (gap_ == 0) {
      records_.insert(records_.begin() + static_cast<std::ptrdiff_t>(at), record);
      return;
    }
    records_[gapAt_++] = record;
    --gap_;
  }
  void push_back(const IndexRecord& record) { insert(size(), record); }
  // Drops the records from `count` on.
  void resize(std::size_t count) {
    MoveGapTo(size());
    records_.resize(std::min(count, size()));
    gap_ = 0;
    gapAt_ = 0;
    Survey();
  }

 private:
  // The gap to lie before logical record `at` (at most size()).
  void MoveGapTo(std::size_t at) {
    if (gap_ == 0) {
      gapAt_ = at;
      return;
    }
    const auto physical = [this](std::size_t i) { return records_.begin() + static_cast<std::ptrdiff_t>(i); };
    if (at < gapAt_) {
      std::copy_backward(physical(at), physical(gapAt_), physical(gapAt_ + gap_));
    } else if (at > gapAt_) {
      std::copy(physical(gapAt_ + gap_), physical(at + gap_), physical(gapAt_));
    }
    gapAt_ = at;
  }

  void Survey() {
    highest_ = 0;
    ascending_ = true;
    for (std::size_t i = 0; i < records_.size(); ++i) {
      const std::uint32_t id = records_[i].messageId;
      if (NumberFits(id)) highest_ = std::max(highest_, id);
      if (i > 0 && records_[i - 1].messageId >= id) ascending_ = false;
    }
  }

  std::vector<IndexRecord> records_;
  std::uint32_t highest_ = 0;
  bool ascending_ = true;
  std::size_t gapAt_ = 0;  // logical records from here on lie gap_ further
  std::size_t gap_ = 0;
};

}  // namespace msgbase::squish
