/*
 * Builds the exponent-pair classes of one atom kind, then locates given primitive pairs in them.
 * EXPINFO merges nearly equal exponents, pairs them up, groups the pairs by summed l and sorts
 * each group. MKSIGAA searches that result and returns indices into the sorted arrays, so the
 * classes must not be reordered afterwards. Both functions compare exponents with the same
 * tolerance, same_exponent.
 */
#include "two_electron/pairs/exponent_classes.hpp"

#include <algorithm>
#include <cmath>

#include "numerics/sorting.hpp"
#include "runtime/fatal.hpp"

namespace torvex {

KindExponentClasses EXPINFO(std::span<const PairBlock> blocks) {
  KindExponentClasses k;
  for (const PairBlock& b : blocks)
    for (double x : b.exponents) {
      // A match keeps the first-seen value and later exponents are compared with that one, so the
      // stored exponent can differ from a block's own by just under same_exponent.
      auto same = std::find_if(k.exponents.begin(), k.exponents.end(),
                               [x](double e) { return std::abs(x - e) < same_exponent; });
      if (same == k.exponents.end()) {
        k.exponents.push_back(x);
        k.max_l.push_back(b.l);
      } else {
        int& l = k.max_l[static_cast<std::size_t>(same - k.exponents.begin())];
        l = std::max(l, b.l);
      }
    }
  // Classes in first-seen order of L, each filled in (e1, e2 <= e1) order, then sorted.
  const std::size_t n = k.exponents.size();
  for (std::size_t e1 = 0; e1 < n; ++e1)
    for (std::size_t e2 = 0; e2 <= e1; ++e2) {
      // Needs the finished max_l, since a later block may still raise it. With max_l {1, 0} the
      // pairs (0,0), (1,0), (1,1) open the classes L = 2, 1, 0 in that order.
      const int L = k.max_l[e1] + k.max_l[e2];
      auto c =
          std::find_if(k.classes.begin(), k.classes.end(), [L](const ExponentClass& x) { return x.L == L; });
      if (c == k.classes.end()) c = k.classes.insert(k.classes.end(), ExponentClass{L, {}, {}, {}});
      c->half_inverse.push_back(0.5 / (k.exponents[e1] + k.exponents[e2]));
      c->first.push_back(k.exponents[e1]);
      c->second.push_back(k.exponents[e2]);
    }
  for (ExponentClass& c : k.classes) {
    // One permutation reorders all three arrays, which keeps each 1/(2p) beside its two exponents.
    const std::vector<int> order = INDEXX(c.half_inverse);
    ExponentClass sorted{c.L, {}, {}, {}};
    for (int i : order) {
      sorted.half_inverse.push_back(c.half_inverse[static_cast<std::size_t>(i)]);
      sorted.first.push_back(c.first[static_cast<std::size_t>(i)]);
      sorted.second.push_back(c.second[static_cast<std::size_t>(i)]);
    }
    c = std::move(sorted);
  }
  return k;
}

std::vector<ExponentPairPlace> MKSIGAA(const KindExponentClasses& classes,
                                       std::span<const double> first_exponents,
                                       std::span<const double> second_exponents) {
  auto close = [](double x, double y) { return std::abs(x - y) < same_exponent; };
  std::vector<ExponentPairPlace> places;
  for (std::size_t p = 0; p < first_exponents.size(); ++p) {
    const double a = first_exponents[p], b = second_exponents[p];
    bool found = false;
    for (std::size_t j = 0; j < classes.classes.size() && !found; ++j) {
      const ExponentClass& c = classes.classes[j];
      // Both orders are tried because a class lists the earlier-seen exponent second, while a
      // block pair puts the block of larger l first.
      for (std::size_t i = 0; i < c.first.size() && !found; ++i)
        if ((close(c.first[i], a) && close(c.second[i], b)) ||
            (close(c.first[i], b) && close(c.second[i], a))) {
          places.push_back({static_cast<int>(j), static_cast<int>(i)});
          found = true;
        }
    }
    if (!found) {
      job_log().list("No pair map found");
      SPLAT();
    }
  }
  return places;
}

}  // namespace torvex
