#pragma once

// The work areas of the class builders live in the trunk, one buffer of 8-byte words that the
// integral driver owns. A builder takes each array from a bump allocator over the trunk, sized by
// what the array holds, and gives it back when the scope that took it ends; a sizer finds the
// batch length from the same sizes. The small records below carry what the builders pass around:
// which quartets a batch holds, which run of a longer list one call works on, and which atom
// pairs one chunk of pair data covers.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

#include "numerics/matrix_view.hpp"
#include "runtime/fatal.hpp"
#include "two_electron/jk/quartet_batch.hpp"

namespace torvex {

/// A bump allocator over the trunk. `take` hands out the next words (zero-filled only when asked);
/// a `Scope` returns every word taken after it when it ends, so areas whose lives do not overlap
/// share words without a plan of overlays. Taking more than the trunk holds is fatal: the sizers
/// keep a batch within the trunk, so this only fires on a planning fault.
class TrunkArena {
 public:
  explicit TrunkArena(std::span<double> trunk) : trunk_(trunk) {}

  /// Everything taken after construction of a Scope goes back when the Scope ends.
  class Scope {
   public:
    explicit Scope(TrunkArena& arena) : arena_(arena), mark_(arena.used_) {}
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
    ~Scope() { arena_.used_ = mark_; }

   private:
    TrunkArena& arena_;
    std::size_t mark_;
  };

  /// The next `words` words of the trunk.
  std::span<double> take(std::size_t words) {
    if (words > available())
      fatal(" trunk overflow: need ", static_cast<std::int64_t>(words), " words, have ",
            static_cast<std::int64_t>(available()));
    std::span<double> area = trunk_.subspan(used_, words);
    used_ += words;
    peak_ = std::max(peak_, used_);
    return area;
  }
  std::span<double> take_zeroed(std::size_t words) {
    std::span<double> area = take(words);
    std::fill(area.begin(), area.end(), 0.0);
    return area;
  }
  /// A column-major rows x columns matrix of fresh words.
  MatrixView take_matrix(std::size_t rows, std::size_t columns) {
    return MatrixView(take(rows * columns).data(), rows, columns);
  }

  std::size_t capacity() const { return trunk_.size(); }
  std::size_t used() const { return used_; }
  std::size_t available() const { return trunk_.size() - used_; }
  /// The most words in use at one time since construction (for tests of the sizers).
  std::size_t peak() const { return peak_; }

 private:
  std::span<double> trunk_;
  std::size_t used_ = 0;
  std::size_t peak_ = 0;
};

/// The words that a builder's work areas take for a batch: each area a number of words per
/// quartet, plus words that do not grow with the batch. Areas are counted as disjoint.
class BatchWords {
 public:
  /// An area of `words` words per quartet.
  BatchWords& per_quartet(std::size_t words) {
    per_quartet_ += words;
    return *this;
  }
  /// An area whose size does not depend on the batch length.
  BatchWords& fixed(std::size_t words) {
    fixed_ += words;
    return *this;
  }
  std::size_t words_per_quartet() const { return per_quartet_; }
  std::size_t fixed_words() const { return fixed_; }
  std::size_t words(std::size_t quartets) const { return fixed_ + quartets * per_quartet_; }

 private:
  std::size_t per_quartet_ = 0;
  std::size_t fixed_ = 0;
};

/// The one rule of every sizer: the longest batch, at most 128 quartets, whose areas fit in
/// `available` words. When not one quartet fits, the run stops with `overflow_message` (the
/// class's own text, e.g. "egads.").
inline int plan_batch_length(const BatchWords& areas, std::size_t available,
                             std::string_view overflow_message) {
  const std::size_t per = std::max<std::size_t>(areas.words_per_quartet(), 1);
  const std::size_t room = available > areas.fixed_words() ? available - areas.fixed_words() : 0;
  const std::size_t length = std::min<std::size_t>(max_batch_quartets, room / per);
  if (length < 1) fatal(overflow_message);
  return static_cast<int>(length);
}

/// The quartets of one batch as the class drivers collect them: per quartet one `Entry` (the
/// pair numbers, records and atoms a builder reads). Never more than 128; the driver hands the
/// batch on when it is full and once more for the remainder of a class.
template <class Entry>
class QuartetList {
 public:
  explicit QuartetList(int length = max_batch_quartets)
      : length_(std::clamp(length, 1, max_batch_quartets)) {}

  /// Appends a quartet; true when the batch has reached its planned length.
  bool push(const Entry& entry) {
    entries_[static_cast<std::size_t>(count_++)] = entry;
    return count_ == length_;
  }
  void clear() { count_ = 0; }
  bool empty() const { return count_ == 0; }
  int size() const { return count_; }
  int length() const { return length_; }
  std::span<const Entry> entries() const { return {entries_.data(), static_cast<std::size_t>(count_)}; }
  const Entry& operator[](int q) const { return entries_[static_cast<std::size_t>(q)]; }

 private:
  std::array<Entry, max_batch_quartets> entries_{};
  int count_ = 0;
  int length_;
};

/// A run of consecutive entries of a longer list: the items that one builder call works on.
struct SubList {
  std::size_t first = 0;  // 0-based position of the first entry
  std::size_t count = 0;
  std::size_t end() const { return first + count; }
  template <class T>
  std::span<T> of(std::span<T> list) const {
    return list.subspan(first, count);
  }
};

/// One chunk of the atom pairs of a row group of the exchange classes: the pairs whose shell-pair
/// and primitive-pair data are built together (their set-up fits in half the trunk).
struct PairChunk {
  int row_group = 0;           // 0-based row group of the two atoms' element rows
  std::size_t first_pair = 0;  // 0-based position in the sorted pair list of the group
  std::size_t pair_count = 0;  // the chunk's atom pairs (npr)
};

}  // namespace torvex
