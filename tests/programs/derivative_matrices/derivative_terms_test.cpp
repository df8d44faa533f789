/*
 * Checks the derivative term tables against the rule for differentiating x^k e^{-a r^2}, worked
 * out here from exponent triples alone. For one pair of degrees, rule_terms tries every direction,
 * parent and derivative component and maps each matching index triple to its weight. The first
 * test compares that map with the table of each single-shell kind, and the second checks the
 * combined sp table directly.
 */
#include "programs/derivative_matrices/derivative_terms.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <tuple>
#include <vector>

#include "basis/cartesian_components.hpp"

namespace torvex {
namespace {

using Exponents = std::array<int, 3>;

// Components in the order of the derivative codes, with their relative normalisation for
// cart_norm_d = nd.
std::vector<Exponents> components(int l) {
  return package_component_powers(l);
}

// The exponent pattern picks the value: xy gives nd, x^2 y gives sqrt(5), xyz gives sqrt(15), and
// pure powers such as x^3 give 1.
double norm(const Exponents& e, double nd) {
  const int l = e[0] + e[1] + e[2];
  const int ones = (e[0] == 1) + (e[1] == 1) + (e[2] == 1);
  if (l == 2 && ones == 2) return nd;
  if (l == 3 && ones == 1) return std::sqrt(5.0);
  if (l == 3 && ones == 3) return std::sqrt(15.0);
  return 1.0;
}

using Key = std::tuple<int, int, int>;

// The terms of parent degree lp to derivative degree ld from the derivative of x^k e^{-a r^2}.
std::map<Key, double> rule_terms(int lp, int ld, double nd) {
  std::map<Key, double> terms;
  const auto parents = components(lp);
  const auto derivatives = components(ld);
  for (int c = 0; c < 3; ++c)
    for (std::size_t p = 0; p < parents.size(); ++p)
      for (std::size_t d = 0; d < derivatives.size(); ++d) {
        Exponents k = parents[p];
        const int power = k[c];
        k[c] += ld > lp ? 1 : -1;
        // Lowering a zero exponent gives -1, which matches no component, so that vanishing term
        // drops out here.
        if (k != derivatives[d]) continue;
        // Lowering brings down the old exponent: xx to x along x weighs 2, while xy to y weighs 1
        // * nd = 1.7.
        const double factor = ld > lp ? 1.0 : power;
        terms[{c, static_cast<int>(p), static_cast<int>(d)}] =
            factor * norm(parents[p], nd) / norm(derivatives[d], nd);
      }
  return terms;
}

TEST(DerivativeTerms, EveryKindIsTheCentreDerivativeRule) {
  const double nd = 1.7;  // not sqrt3, so that a weight tied to the wrong norm shows
  const auto weights = term_weight_values(nd);
  const struct {
    DerivativeKind kind;
    int lp, ld;
  } cases[] = {{DerivativeKind::SFROMP, 1, 0},
               {DerivativeKind::PFROMS, 0, 1},
               {DerivativeKind::PFROMD, 2, 1},
               {DerivativeKind::DFROMP, 1, 2},
               {DerivativeKind::FFROMD, 2, 3}};
  for (const auto& c : cases) {
    const auto expected = rule_terms(c.lp, c.ld, nd);
    std::map<Key, double> table;
    for (const DerivativeTerm& t : derivative_terms(c.kind))
      table[{t.direction, t.parent, t.derivative}] = weights[static_cast<int>(t.weight)];
    // Equal sizes, with every expected key found below, leave no room for extra terms.
    ASSERT_EQ(table.size(), expected.size()) << static_cast<int>(c.kind);
    for (const auto& [key, w] : expected) {
      // Must precede table[key], which would insert a zero for an absent key.
      ASSERT_TRUE(table.count(key)) << static_cast<int>(c.kind);
      EXPECT_NEAR(table[key], w, 1e-15);
    }
    EXPECT_EQ(derivative_shape(c.kind).parent, static_cast<int>(components(c.lp).size()));
    EXPECT_EQ(derivative_shape(c.kind).derivative, static_cast<int>(components(c.ld).size()));
  }
}

TEST(DerivativeTerms, CombinedSpBlockPairsItsSAndPParts) {
  std::map<Key, int> seen;
  for (const DerivativeTerm& t : derivative_terms(DerivativeKind::SPFROMSP)) {
    EXPECT_EQ(t.weight, TermWeight::one);
    ++seen[{t.direction, t.parent, t.derivative}];
  }
  for (int c = 0; c < 3; ++c) {
    // Extra parentheses keep the macro from splitting at the commas in the braces.
    EXPECT_EQ((seen[{c, 0, c + 1}]), 1);  // p_c from s
    EXPECT_EQ((seen[{c, c + 1, 0}]), 1);  // s from p_c
  }
  EXPECT_EQ(seen.size(), 6u);
}

}  // namespace
}  // namespace torvex
