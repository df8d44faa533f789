#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/expect_fatal.hpp"
#include "support/random_values.hpp"
#include "two_electron/new_aabc/bc_density.hpp"
#include "two_electron/new_aabc/bc_scale_factors.hpp"
#include "two_electron/transfer/transfer_dispatch.hpp"
#include "two_electron/transfer/two_centre_transfer.hpp"

namespace torvex {
namespace {

constexpr double nan = std::numeric_limits<double>::quiet_NaN();

// Two entries with two primitive pairs each; the dp terms include (t, nb, na, k) = (0, 1, 2, 0) and
// (1, 1, 0, 1), so every factor and both signs occur.
TEST(BcScaleFactors, TermCoefficientsAndScaledDensity) {
  const std::vector<double> alpha{0.5, 1.5, 2.0, 0.25}, beta{0.75, 0.1, 3.0, 1.0};
  const std::span<const TermTuple> terms = two_centre_terms(4);
  const std::size_t count = 2, rows = 4, nherm = 34;
  std::vector<double> gamma = testing::random_values(count * nherm, 9);
  std::vector<double> u(rows * nherm, nan), q(rows * terms.size(), nan);
  USCALE(terms, {alpha, beta}, ConstMatrixView(gamma.data(), count, nherm), MatrixView(u.data(), rows, nherm),
         MatrixView(q.data(), rows, terms.size()));
  std::size_t block = 0;
  for (std::size_t n = 0; n < terms.size(); ++n) {
    const TermTuple t = terms[n];
    for (std::size_t i = 0; i < rows; ++i) {
      const double want = (t.t % 2 ? -1.0 : 1.0) * std::pow(2 * alpha[i], t.nb) *
                          std::pow(2 * beta[i], t.na) * std::pow(2 * (alpha[i] + beta[i]), t.k);
      EXPECT_NEAR(q[i + rows * n], want, 1e-14 * std::abs(want));
      for (int c = 0; c < hermite_component_count(t.t); ++c)
        EXPECT_NEAR(u[i + rows * (block + static_cast<std::size_t>(c))],
                    want * gamma[i % count + count * (block + static_cast<std::size_t>(c))], 1e-13);
    }
    block += static_cast<std::size_t>(hermite_component_count(t.t));
  }
  // A density whose width is not the terms' is refused.
  EXPECT_FATAL(USCALE(terms, {alpha, beta}, ConstMatrixView(gamma.data(), count, 33),
                      MatrixView(u.data(), rows, 33), MatrixView(q.data(), rows, terms.size())));
}

TEST(BcScaleFactors, OrientationFlipsTheVectorsOnChangeOnly) {
  EXPECT_EQ(OTTERLLB(-4).pair_type, 4);
  EXPECT_TRUE(OTTERLLB(-4).reversed);
  EXPECT_FALSE(OTTERLLB(0).reversed);
  std::vector<double> v{1, 2, 3};
  PairVectorOrientation orientation;
  orientation.orient(-1, MatrixView(v.data(), 1, 3));
  orientation.orient(-2, MatrixView(v.data(), 1, 3));
  EXPECT_EQ(v[2], -3);
  orientation.orient(5, MatrixView(v.data(), 1, 3));
  EXPECT_EQ(v[2], 3);
}

// gamma is the adjoint of the transfer: for any Hermite blocks A, sum_t A_t gamma_t equals twice
// the density contracted with the Cartesian products that the transfer makes of A.
TEST(BcDensity, AdjointOfTheTransfer) {
  const std::vector<std::array<double, 3>> centres{{0.1, -0.3, 0.2}, {1.4, 0.5, -0.9}, {-0.8, 1.1, 0.6}};
  const int nbf = 20;
  std::vector<double> density = testing::random_values(static_cast<std::size_t>(nbf * nbf), 13);
  for (int type = 0; type <= 5; ++type) {
    const int lb = pair_angular[static_cast<std::size_t>(type)].lb;
    // Two entries on (0, 1), one on (2, 0), with different shells.
    const std::vector<BcPairFunctions> entries{{0, 1, 0, 10}, {2, 0, 7, 1}, {0, 1, 3, 14}};
    const auto nherm = static_cast<std::size_t>(pair_hermite_2c_count[static_cast<std::size_t>(type)]);
    const auto ncart = static_cast<std::size_t>(pair_cart_count[static_cast<std::size_t>(type)]);
    std::vector<double> gamma(3 * nherm, nan);
    MKGAMBC(type, entries, centres, ConstMatrixView(density.data(), nbf, nbf), 0,
            MatrixView(gamma.data(), 3, nherm));
    for (std::size_t j = 0; j < 3; ++j) {
      const BcPairFunctions& e = entries[j];
      std::vector<double> a = testing::random_values(nherm, 17 + static_cast<unsigned>(j)),
                          b(std::max(ncart, nherm));
      std::vector<double> v(3);
      for (std::size_t x = 0; x < 3; ++x)
        v[x] =
            centres[static_cast<std::size_t>(e.atom_c)][x] - centres[static_cast<std::size_t>(e.atom_b)][x];
      double left = 0, right = 0;
      for (std::size_t t = 0; t < nherm; ++t) left += a[t] * gamma[j + 3 * t];
      if (type == 0)
        b[0] = a[0];
      else
        TRNSFM(MatrixView(a.data(), 1, nherm), MatrixView(b.data(), 1, b.size()), type, PairCentres::two,
               ConstMatrixView(v.data(), 1, 3));
      const int mc = cartesian_count(lb);
      for (int p = 0; p < static_cast<int>(ncart); ++p)
        right += 2 * b[static_cast<std::size_t>(p)] *
                 density[static_cast<std::size_t>(e.first_function_b + p / mc +
                                                  nbf * (e.first_function_c + p % mc))];
      EXPECT_NEAR(left, right, 1e-12 * std::max(1.0, std::abs(right))) << "type " << type << " entry " << j;
    }
  }
  std::vector<double> gamma(3 * 24);
  EXPECT_FATAL(MKGAMBC(6, std::vector<BcPairFunctions>(1), centres, ConstMatrixView(density.data(), nbf, nbf),
                       0, MatrixView(gamma.data(), 1, 24)));
}

}  // namespace
}  // namespace torvex
