#include <gtest/gtest.h>

#include <map>
#include <vector>

#include "support/expect_fatal.hpp"
#include "two_electron/classes/class_fixture.hpp"
#include "two_electron/classes/one_centre_pair_classes.hpp"

namespace torvex {
namespace {

using testing::ClassMolecule;

// The derivative of a product of two shells on one atom A, from the monomial M = x^m of the
// product: d/dA_x (M e^(-p r^2)) = 2p (x M) - m_x (M / x). A product block holds M times the
// two components' norm ratios, so the plain rule is applied to the bare monomials. This is the
// test's own assembly; the program's lives with the gradient code.
using testing::ratio;
using testing::shifted;

void plain_one_atom_assembly(ConstMatrixView blocks, MatrixView derivatives, int pair_type) {
  const int la = pair_angular[pair_type].la, lb = pair_angular[pair_type].lb;
  const int nb = cartesian_count(lb);
  const int raised_lb = nb;  // raised type (la + 1, lb)
  const int lowered = std::abs(pair_lower_type[static_cast<std::size_t>(pair_type)]);
  const int l2 = pair_angular[lowered].lb;
  const bool swapped = pair_lower_type[static_cast<std::size_t>(pair_type)] < 0;  // stored as (lb, la - 1)
  const int raised_products = pair_cart_count[pair_raise_type[static_cast<std::size_t>(pair_type)]];
  for (int ia = 0; ia < cartesian_count(la); ++ia)
    for (int ib = 0; ib < nb; ++ib) {
      const CartesianPowers a = standard_component(la, ia), b = standard_component(lb, ib);
      for (int x = 0; x < 3; ++x) {
        const CartesianPowers up = shifted(a, x, 1);
        const std::size_t up_column = static_cast<std::size_t>(standard_position(up) * raised_lb + ib);
        const double up_bare = 1.0 / (ratio(up) * ratio(b));
        const int m = a[x] + b[x];
        // A lowered monomial a + b - 1_x split as (first of degree la - 1, second of degree lb).
        CartesianPowers first = a, second = b;
        if (a[x] > 0) {
          first = shifted(a, x, -1);
        } else if (m > 0) {
          const int other = a.x > 0 ? 0 : a.y > 0 ? 1 : 2;
          first = shifted(a, other, -1);
          second = shifted(shifted(b, x, -1), other, 1);
        }
        const std::size_t out = static_cast<std::size_t>(3 * (ia * nb + ib) + x);
        for (std::size_t row = 0; row < blocks.rows(); ++row) {
          double value = blocks(row, up_column) * up_bare;
          if (m > 0) {
            const CartesianPowers& u = swapped ? second : first;
            const CartesianPowers& v = swapped ? first : second;
            const int nv = cartesian_count(l2);
            const std::size_t column =
                static_cast<std::size_t>(raised_products + standard_position(u) * nv + standard_position(v));
            value -= m * blocks(row, column) / (ratio(u) * ratio(v));
          }
          derivatives(row, out) = value * ratio(a) * ratio(b);
        }
      }
    }
}

TEST(TwoCentreDerivatives, BraAtomDerivativesAgainstTheReference) {
  ClassMolecule m;
  for (int atom = 0; atom < 2; ++atom) {
    m.basis.add(atom, 0, {3.0, 0.6}, {0.5, 0.6});
    m.basis.add(atom, 1, {1.2, 0.4}, {0.6, 0.5});
    m.basis.add(atom, 2, {0.7}, {1.0});
  }
  m.centres = {{0.2, 0.1, -0.3}, {1.1, -0.9, 0.8}};
  m.kinds = {0, 0};
  const PairBasis basis = m.basis.basis(m.kinds, true);
  const AtomPairLists lists = ATPR(basis);
  std::vector<double> trunk(3'000'000);
  TrunkArena arena(trunk);
  const OneCentrePairData data{basis, lists, m.centres, testing::table_boys(), {}, 0, 1};
  const auto shells = m.shells();
  std::map<int, std::size_t> shell_of_function;
  int function = 0;
  for (std::size_t shell = 0; shell < shells.size(); ++shell) {
    shell_of_function[function] = shell;
    function += shells[shell].functions();
  }
  int quartets = 0;
  const DerivativeIntegralConsumer check = [&](const IntegralBatch& b) {
    const int ni = b.shape.sizes[0], nj = b.shape.sizes[1], nk = b.shape.sizes[2], nl = b.shape.sizes[3];
    for (int q = 0; q < b.shape.quartets; ++q) {
      std::array<std::size_t, 4> s{};
      for (std::size_t x = 0; x < 4; ++x)
        s[x] = shell_of_function.at(b.first[x][static_cast<std::size_t>(q)]);
      const auto d = reference::quartet_derivatives(shells[s[0]], shells[s[1]], shells[s[2]], shells[s[3]],
                                                    reference::table_boys(testing::table_boys()));
      // The pair data weigh a block paired with itself by 1/2 (the consumers' A + A^T restores it).
      const double weight = (s[0] == s[1] ? 0.5 : 1.0) * (s[2] == s[3] ? 0.5 : 1.0);
      double largest = 0;
      for (const auto& v : d)
        for (double e : v) largest = std::max(largest, std::abs(e));
      for (int a = 0; a < ni; ++a)
        for (int bb = 0; bb < nj; ++bb)
          for (int c = 0; c < nk; ++c)
            for (int dd = 0; dd < nl; ++dd)
              for (int x = 0; x < 3; ++x) {
                const std::size_t ref = static_cast<std::size_t>(a + ni * (bb + nj * (c + nk * dd)));
                const double expected =
                    weight * (d[static_cast<std::size_t>(x)][ref] + d[static_cast<std::size_t>(3 + x)][ref]);
                const std::size_t at =
                    static_cast<std::size_t>(q) +
                    static_cast<std::size_t>(b.shape.quartets) *
                        static_cast<std::size_t>(x + 3 * (bb + nj * (a + ni * (dd + nl * c))));
                ASSERT_NEAR(b.integrals[at], expected, 1e-11 * largest + 1e-14)
                    << "types " << b.bra_type << " " << b.ket_type << " q " << q << " x " << x;
              }
      ++quartets;
    }
  };
  AABB(
      data,
      [&](const OneCentrePairData& d, const PairQuartetBatch& b, TrunkArena& a) {
        MKDAABB(d, b, a, plain_one_atom_assembly, check);
      },
      GTDAABB, arena);
  EXPECT_EQ(quartets, 2 * 15 + 6);  // six block-pair types: both atom orders of two types, one of equal ones
  EXPECT_EQ(arena.used(), 0u);
}

TEST(TwoCentreDerivatives, PairsWithAnFShellAreRefused) {
  EXPECT_FATAL(GTDAABB(QuartetClass{6, 0, 1, 1}, testing::table_boys(), 3'000'000));
  EXPECT_EQ(GTDAABB(QuartetClass{5, 5, 1, 1}, testing::table_boys(), 3'000'000) > 0, true);
}

}  // namespace
}  // namespace torvex
