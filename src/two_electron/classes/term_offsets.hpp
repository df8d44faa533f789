#pragma once

// Term lists with shifted powers, for the derivative builders: a raised shell's list gains a power
// of twice its exponent, and a pair whose prefactor holds more powers of 1/(2p) than its own l
// ask for gains as many powers of 2p.

#include <algorithm>
#include <array>
#include <cstddef>
#include <span>

#include "runtime/fatal.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

/// Powers added to every term of a list: to the first shell's factor, the second's and the sum's.
struct TermOffsets {
  int first = 0, second = 0, sum = 0;
};

/// A term list of at most the longest two-centre list (gg), held in place, with its header: the
/// largest power of each of the three factors that the kernels raise.
class ShiftedTerms {
 public:
  static constexpr std::size_t capacity = 69;
  std::span<const TermTuple> terms() const { return {terms_.data(), count_}; }
  const TermTuple& operator[](std::size_t i) const { return terms_[i]; }
  std::size_t size() const { return count_; }
  TermPowerLimits header() const { return header_; }

 private:
  friend ShiftedTerms SETPNB(std::span<const TermTuple> terms, TermPowerLimits header, TermOffsets offsets);
  std::array<TermTuple, capacity> terms_{};
  std::size_t count_ = 0;
  TermPowerLimits header_{};
};

/// `terms` and their `header` (the largest powers of the list as given) with `offsets` added to
/// every power (SETPNB): term (t, nb, na, k) becomes (t, nb + first, na + second, k + sum), in the
/// same order, and the header moves with them, also when the list is empty.
inline ShiftedTerms SETPNB(std::span<const TermTuple> terms, TermPowerLimits header, TermOffsets offsets) {
  if (terms.size() > ShiftedTerms::capacity) fatal(" term list longer than ", ShiftedTerms::capacity);
  ShiftedTerms out;
  out.count_ = terms.size();
  std::transform(terms.begin(), terms.end(), out.terms_.begin(), [&](TermTuple t) {
    return TermTuple{t.t, t.nb + offsets.first, t.na + offsets.second, t.k + offsets.sum};
  });
  out.header_ = {header.first + offsets.first, header.second + offsets.second, header.sum + offsets.sum};
  return out;
}

/// SETPNB with the header of the list itself.
inline ShiftedTerms SETPNB(std::span<const TermTuple> terms, TermOffsets offsets) {
  return SETPNB(terms, term_power_limits(terms), offsets);
}

}  // namespace torvex
