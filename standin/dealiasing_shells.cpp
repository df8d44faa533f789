#include "standin/dealiasing_shells.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "standin/cartesian_tables.hpp"

namespace torvex::standin {

std::vector<DealiasingShell> dealiasing_shells(std::span<const GaussianShell> atom_shells, int atomic_number,
                                               const DealiasingDesign& design) {
  if (atom_shells.empty()) return {};
  int top_l = 0;
  double smallest = atom_shells.front().exponents.front(), largest = smallest;
  for (const GaussianShell& shell : atom_shells) {
    top_l = std::max(top_l, shell.l);
    for (double a : shell.exponents) {
      smallest = std::min(smallest, a);
      largest = std::max(largest, a);
    }
  }
  double tightest = atomic_number <= 2 ? design.tightest_valence_hydrogen : design.tightest_valence;
  if (tightest <= 0) tightest = largest;
  // Even-tempered series up to the tightest valence exponent: beyond the basis's angular momenta
  // from its smallest exponent on, a_k = smallest ratio^k; within them half a step higher, between
  // the basis's own exponents, so that no shell repeats an uncontracted basis primitive.
  auto series = [&](double first) {
    std::vector<double> exponents;
    for (double a = first; a <= tightest * (1 + 1e-12) || exponents.empty(); a *= design.ratio)
      exponents.push_back(a);
    return exponents;
  };
  const std::vector<double> within = series(smallest * std::sqrt(design.ratio)), beyond = series(smallest);
  std::vector<DealiasingShell> shells;
  for (int l = 0; l <= top_l + design.extra_l; ++l) {
    const std::vector<double>& exponents = l <= top_l ? within : beyond;
    const auto fewer = to_size(std::max(0, l - top_l) * design.fewer_per_l);
    const std::size_t count = exponents.size() - std::min(exponents.size() - 1, fewer);
    for (std::size_t k = 0; k < count; ++k) shells.push_back({l, exponents[k]});
  }
  return shells;
}

double primitive_norm(int l, double exponent) {
  return std::pow(2 * exponent / std::numbers::pi, 0.75) * std::pow(4 * exponent, 0.5 * l) /
         std::sqrt(double_factorial_odd(l));
}

}  // namespace torvex::standin
