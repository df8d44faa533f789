#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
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
}

// The factor routines against their closed forms: the power tables, a term with every factor and
// a fourth one, the one-factor kernels, and the plain terms' signs.
TEST(BcScaleFactors, PowerTablesAndTermProducts) {
  const std::vector<double> a{0.5, 1.5, 2.0, 0.25}, b{0.75, 0.1, 3.0, 1.0}, x4{1.5, -2.0, 0.5, 3.0};
  std::vector<double> work;
  const FactorPowers powers = PREPM({3, 2, 4}, {a, b}, work);
  ASSERT_EQ(powers.a_powers.columns(), 2u);
  ASSERT_EQ(powers.b_powers.columns(), 1u);
  ASSERT_EQ(powers.sum_powers.columns(), 4u);
  for (std::size_t i = 0; i < a.size(); ++i) {
    const double p = a[i] + b[i];
    EXPECT_DOUBLE_EQ(powers.a_powers(i, 1), std::pow(a[i], 3));
    EXPECT_DOUBLE_EQ(powers.b_powers(i, 0), b[i] * b[i]);
    EXPECT_DOUBLE_EQ(powers.sum_powers(i, 3), std::pow(p, 4));
  }
  struct Case {
    TermTuple term;
    double sign;
    bool fourth;
  };
  for (const Case& c : {Case{{1, 1, 0, 2}, -1.0, false}, Case{{2, 3, 2, 4}, 1.0, true},
                        Case{{0, 0, 1, 0}, 1.0, false}, Case{{3, 2, 1, 1}, -1.0, true}}) {
    std::vector<double> q(a.size(), nan);
    COEFSM(c.term, c.sign, powers, q, c.fourth ? std::span<const double>(x4) : std::span<const double>{});
    for (std::size_t i = 0; i < a.size(); ++i) {
      const double want = c.sign * std::pow(2.0, c.term.nb + c.term.na + c.term.k) *
                          std::pow(a[i], c.term.nb) * std::pow(b[i], c.term.na) *
                          std::pow(a[i] + b[i], c.term.k) * (c.fourth ? x4[i] : 1.0);
      EXPECT_NEAR(q[i], want, 1e-14 * std::abs(want)) << c.term.nb << c.term.na << c.term.k;
    }
  }
  std::vector<double> q(4);
  IVFACM(0.5, {a.data(), b.data(), x4.data(), a.data()}, q);
  EXPECT_DOUBLE_EQ(q[1], 0.5 * 1.5 * 0.1 * -2.0 * 1.5);
  ONEFACM(-3.0, {b.data()}, q);
  EXPECT_DOUBLE_EQ(q[2], -9.0);

  // A term without powers: U = -gamma for odd h, Q = -1; SCALEME multiplies per primitive pair.
  const std::size_t count = 2;
  const std::vector<double> gamma{1.0, 2.0, 3.0, 4.0};  // (2 entries, 2 blocks)
  std::vector<double> u(4 * 2, nan), coefficient(4, nan);
  SCALEMEONE(ConstMatrixView(gamma.data(), count, 2), 1, 1, MatrixView(u.data(), 4, 2), coefficient, false);
  EXPECT_EQ(coefficient, std::vector<double>(4, -1.0));
  EXPECT_EQ(u[4 + 3], -4.0);  // block 1, entry 1, primitive pair 1
  EXPECT_TRUE(std::isnan(u[0]));
  SCALEME(x4, ConstMatrixView(gamma.data(), count, 2), 0, 1, MatrixView(u.data(), 4, 2));
  EXPECT_EQ(u[3], x4[3] * gamma[1]);
  SCALEQONE(coefficient, true);
  EXPECT_EQ(coefficient, std::vector<double>(4, 1.0));
}

// The factors that the batch driver made before these routines, bit for bit: sign times
// (2 alpha)^nb (2 beta)^na (2p)^k, for every two-centre list.
TEST(BcScaleFactors, TermCoefficientsKeepTheirRounding) {
  const std::vector<double> alpha = testing::random_values(6, 3), beta = testing::random_values(6, 4);
  std::vector<double> a(6), b(6);
  for (std::size_t i = 0; i < 6; ++i)
    a[i] = 0.1 + 3 * std::abs(alpha[i]), b[i] = 0.05 + 2 * std::abs(beta[i]);
  for (int type = 0; type < pair_type_count; ++type) {
    const std::span<const TermTuple> terms = two_centre_terms(type);
    std::vector<double> q(6 * terms.size(), nan);
    QSCALE(terms, {a, b}, MatrixView(q.data(), 6, terms.size()));
    for (std::size_t n = 0; n < terms.size(); ++n)
      for (std::size_t i = 0; i < 6; ++i)
        EXPECT_EQ(q[i + 6 * n], (terms[n].t % 2 ? -1.0 : 1.0) * term_weight(terms[n], a[i], b[i])) << type;
  }
}

// The one-centre factors: zeroed output, each component scattered to its listed columns with the
// weight G, times 2^k p^k for terms with powers, G alone for the plain one.
TEST(BcScaleFactors, OneCentreScatter) {
  // ps as the one-centre list: the term (1, 0, 0, 0), three components; ss (0, 0, 0, 0) one. A dd
  // pair type has terms (4,0,0,0), (2,0,0,1), (0,0,0,2): 15 + 6 + 1 = 22 components.
  const int type = 5;
  const std::size_t m = 22, columns = 3;
  std::vector<int> counts(m, 1), targets(2 * m, 0);
  std::vector<double> weights(2 * m, 0.0);
  for (std::size_t q = 0; q < m; ++q) {
    targets[q] = static_cast<int>(q % columns);
    weights[q] = 1.0 + static_cast<double>(q);
  }
  counts[21] = 2;  // the last component also feeds column 0
  targets[21 + m] = 0;
  weights[21 + m] = -0.5;
  const OneCentreScatter scatter{m, counts, targets, weights};
  const std::vector<double> zeta{0.7, 1.9};
  std::vector<double> u(2 * m * columns, nan), q(2, nan);
  UAASCAO(type, zeta, scatter, MatrixView(u.data(), 2, m * columns), q);
  const auto U = [&](std::size_t i, std::size_t comp, std::size_t t) { return u[i + 2 * (comp + m * t)]; };
  for (std::size_t i = 0; i < 2; ++i) {
    const double p2 = 2 * (zeta[i] + zeta[i]);
    EXPECT_EQ(U(i, 0, 0), 1.0);                             // (4,0,0,0): G alone
    EXPECT_NEAR(U(i, 16, 16 % columns), 17.0 * p2, 1e-13);  // (2,0,0,1)
    EXPECT_NEAR(U(i, 21, 0), -0.5 * p2 * p2, 1e-13);        // (0,0,0,2), second entry wins
    EXPECT_EQ(U(i, 0, 1), 0.0);                             // not listed: zero
  }
  UPSCALED(3, 2, scatter, zeta, MatrixView(u.data(), 2, m * columns));
  EXPECT_DOUBLE_EQ(U(1, 3, 2), 4.0 * 1.9);
  UPSCALEONED(3, 1, scatter, MatrixView(u.data(), 2, m * columns));
  EXPECT_EQ(U(0, 3, 1), 4.0);
}

TEST(BcScaleFactors, OrientationFlipsTheVectorsOnChangeOnly) {
  EXPECT_EQ(OTTERLLB(-4).pair_type, 4);
  EXPECT_TRUE(OTTERLLB(-4).reversed);
  EXPECT_FALSE(OTTERLLB(0).reversed);
  std::vector<double> v{1, 2, 3};
  PairVectorOrientation orientation;
  orientation.OTTERLL(-1, MatrixView(v.data(), 1, 3));
  orientation.OTTERLL(-2, MatrixView(v.data(), 1, 3));
  EXPECT_EQ(v[2], -3);
  orientation.OTTERLL(5, MatrixView(v.data(), 1, 3));
  EXPECT_EQ(v[2], 3);
}

// The transfer data of ss: one entry, product 1, coefficient 1 for every distinct pair. Past dd
// the path has no transfer, and a density whose width is not the terms' is refused: each the line
// on the output and the abort, without the fatal notice.
class BcFactorStops : public testing::OutputTest {};

TEST_F(BcFactorStops, SsIsTheUnitEntryFsHasNoneAndTheBlocksMustAddUp) {
  const std::vector<double> v{0.3, -1.2, 0.7, 0.1, 2.0, -0.4};
  const BcTransfer ss = TRNSFMGAM(0, ConstMatrixView(v.data(), 2, 3));
  EXPECT_EQ(ss.count, std::vector<std::int32_t>{1});
  EXPECT_EQ(ss.index, std::vector<std::int32_t>{1});
  EXPECT_EQ(ss.coefficients, (std::vector<double>{1.0, 1.0}));
  const std::string text = fatal_output([&] { TRNSFMGAM(6, ConstMatrixView(v.data(), 2, 3)); });
  EXPECT_EQ(text.rfind(" finish trnsfgm for df..\n", 0), 0u) << text;
  EXPECT_EQ(text.find("fatal error"), std::string::npos) << text;

  const std::span<const TermTuple> terms = two_centre_terms(4);  // 34 blocks
  const std::vector<double> a{0.5, 1.5}, b{0.75, 0.1};
  std::vector<double> gamma(33, 1.0), u(2 * 33), q(2 * terms.size());
  const std::string sum = fatal_output([&] {
    USCALE(terms, {a, b}, ConstMatrixView(gamma.data(), 1, 33), MatrixView(u.data(), 2, 33),
           MatrixView(q.data(), 2, terms.size()));
  });
  EXPECT_EQ(sum.rfind(" NQ SUM WRONG IN UCON IQP NQ", 0), 0u) << sum;
  EXPECT_NE(sum.find("34"), std::string::npos) << sum;
  EXPECT_EQ(sum.find("fatal error"), std::string::npos) << sum;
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
