// The stand-in's shell-quartet integrals against its whole-list ElectronRepulsion, and their
// contracted first derivatives against five-point differences of the same integrals with the
// shells of one centre moved: a basis of contracted s, p and d shells on three centres off the
// axes, with a second shell pair on one centre.

#include <gtest/gtest.h>

#include <cmath>

#include "small_basis.hpp"
#include "standin/gaussian_integrals.hpp"
#include "support/random_values.hpp"
#include "support/two_electron_reference.hpp"

namespace torvex::standin {
namespace {

GaussianBasis small_basis() {
  return small_test_basis(small_basis_centres, false);
}

// Across the grid, between its points, at the switch to erf and beyond, to the highest order the
// quartets and their derivatives ask for and past the grid's orders.
TEST(ShellQuartets, BoysFunctionIsThatOfTheReference) {
  const reference::BoysOrders exact = reference::exact_boys();
  for (const int orders : {1, 5, 11, 30}) {
    std::vector<double> got(to_size(orders)), want(to_size(orders));
    for (const double T : {0.0, 1e-9, 0.013, 0.025, 0.5, 3.7771, 12.34, 24.975, 39.99, 40.0, 55.5}) {
      boys_function(T, got);
      exact(T, want);
      for (std::size_t m = 0; m < got.size(); ++m)
        EXPECT_NEAR(got[m], want[m], 2e-15 * want[m]) << "T " << T << " order " << m;
    }
  }
}

TEST(ShellQuartets, IntegralsAreThoseOfTheWholeList) {
  const GaussianBasis basis = small_basis();
  const ElectronRepulsion all(basis);
  for (const bool derivatives : {false, true}) {
    const ShellQuartets quartets(basis, derivatives);
    double largest = 0;
    for (std::size_t bra = 0; bra < quartets.pair_count(); ++bra)
      for (std::size_t ket = 0; ket < quartets.pair_count(); ++ket) {
        const auto [a, b] = quartets.shells(bra);
        const auto [c, d] = quartets.shells(ket);
        const GaussianShell &A = basis.shells[to_size(a)], &B = basis.shells[to_size(b)];
        const GaussianShell &C = basis.shells[to_size(c)], &D = basis.shells[to_size(d)];
        const int na = (A.l + 1) * (A.l + 2) / 2, nb = (B.l + 1) * (B.l + 2) / 2;
        const int nc = (C.l + 1) * (C.l + 2) / 2, nd = (D.l + 1) * (D.l + 2) / 2;
        std::vector<double> block(to_size(na * nb * nc * nd));
        quartets.integrals(bra, ket, block);
        for (int l = 0; l < nd; ++l)
          for (int k = 0; k < nc; ++k)
            for (int j = 0; j < nb; ++j)
              for (int i = 0; i < na; ++i) {
                const double want = all(A.first_function + i, B.first_function + j, C.first_function + k,
                                        D.first_function + l);
                EXPECT_NEAR(block[to_size(i + na * (j + nb * (k + nc * l)))], want, 1e-13);
                largest = std::max(largest, std::abs(want));
              }
        EXPECT_LE(
            std::sqrt(std::abs(all(A.first_function, B.first_function, A.first_function, B.first_function))),
            quartets.bound(bra) + 1e-15);
      }
    EXPECT_GT(largest, 0.1);
  }
}

// Five-point differences with step 1e-3 bohr: truncation about h^4 f^(5) / 30, some 1e-12 here.
TEST(ShellQuartets, DerivativesMatchDifferencesOfTheIntegrals) {
  const GaussianBasis basis = small_basis();
  const ShellQuartets quartets(basis, true);
  constexpr double h = 1e-3;
  for (const auto& [bra, ket] :
       std::vector<std::pair<std::size_t, std::size_t>>{{6, 12}, {4, 13}, {7, 7}, {12, 4}, {10, 5}}) {
    const auto [a, b] = quartets.shells(bra);
    const auto [c, d] = quartets.shells(ket);
    const std::array<int, 4> shell{a, b, c, d};
    std::size_t size = 1;
    for (int s : shell)
      size *= to_size((basis.shells[to_size(s)].l + 1) * (basis.shells[to_size(s)].l + 2) / 2);
    const std::vector<double> weights = testing::random_values(size, 17U + static_cast<unsigned>(bra));
    const ShellQuartets::Contracted contracted = quartets.derivatives(bra, ket, weights);
    const auto& got = contracted.derivatives;
    double total = 0;
    for (std::size_t role = 0; role < 4; ++role)
      for (std::size_t x = 0; x < 3; ++x) {
        // Move only this role's shell: a copy of the basis where that shell is its own.
        auto moved_sum = [&](double step) {
          GaussianBasis moved = basis;
          moved.shells[to_size(shell[role])].centre[x] += step;
          const ShellQuartets displaced(moved, false);
          std::vector<double> block(size);
          displaced.integrals(bra, ket, block);
          double sum = 0;
          for (std::size_t i = 0; i < size; ++i) sum += weights[i] * block[i];
          return sum;
        };
        if (role > 0 && shell[role] == shell[role - 1]) continue;  // one shell in two roles
        const double want =
            (8 * (moved_sum(h) - moved_sum(-h)) - (moved_sum(2 * h) - moved_sum(-2 * h))) / (12 * h);
        double sum = 0;
        for (std::size_t r = 0; r < 4; ++r)
          if (shell[r] == shell[role]) sum += got[r][x];
        EXPECT_NEAR(sum, want, 1e-9) << "pairs " << bra << ", " << ket << " role " << role << " axis " << x;
        total += std::abs(want);
      }
    EXPECT_GT(total, 1e-3);
    // The four centres' derivatives, each formed on its own, sum to zero; the contraction of the
    // integrals themselves comes beside them.
    for (std::size_t x = 0; x < 3; ++x)
      EXPECT_NEAR(got[0][x] + got[1][x] + got[2][x] + got[3][x], 0.0, 1e-12);
    std::vector<double> block(size);
    quartets.integrals(bra, ket, block);
    double value = 0;
    for (std::size_t i = 0; i < size; ++i) value += weights[i] * block[i];
    EXPECT_NEAR(contracted.integrals, value, 1e-13);
  }
}

}  // namespace
}  // namespace torvex::standin
