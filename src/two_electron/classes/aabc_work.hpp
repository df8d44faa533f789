#pragma once

#include <cstddef>
#include <span>

#include "runtime/fatal.hpp"

namespace torvex {

/// The work areas of the aabc builder as a bump allocator over its part of the trunk: each area is
/// taken at the size its use needs. Areas are released with the copy they were taken from, so a
/// stage that takes from its own copy gives everything back when it ends.
class WorkArea {
 public:
  explicit WorkArea(std::span<double> words) : words_(words) {}

  std::span<double> take(std::size_t count) {
    if (count > words_.size() - used_)
      fatal(" aabc work areas need more than the trunk holds: ", static_cast<long long>(used_ + count),
            static_cast<long long>(words_.size()));
    const std::span<double> area = words_.subspan(used_, count);
    used_ += count;
    return area;
  }
  std::size_t used() const { return used_; }

 private:
  std::span<double> words_;
  std::size_t used_ = 0;
};

}  // namespace torvex
