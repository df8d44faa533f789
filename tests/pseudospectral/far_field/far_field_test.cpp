#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <tuple>

#include "pseudospectral/far_field/far_potential.hpp"
#include "pseudospectral/far_field/multipole_terms.hpp"
#include "pseudospectral/far_field/pair_moments.hpp"
#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "support/potential_reference.hpp"
#include "support/random_values.hpp"

namespace torvex {
namespace {

using Vec = std::array<double, 3>;

TEST(MultipoleTerms, CountsOrderAndNeighbours) {
  for (const auto& [order, count] :
       std::vector<std::pair<int, int>>{{0, 1}, {1, 4}, {2, 11}, {3, 24}, {4, 46}, {5, 80}, {6, 130}})
    EXPECT_EQ(MULTMAP(order).count(), count) << order;

  const MultipoleTerms zero = MULTMAP(0);
  EXPECT_EQ(zero[0].degree, 0);
  EXPECT_EQ(zero[0].multinomial, 1.0);
  EXPECT_EQ(zero[0].series[0], 1.0);
  for (auto axis : {TermAxis::x, TermAxis::y, TermAxis::z, TermAxis::inverse_square}) {
    EXPECT_EQ(zero.raised(0, axis), 1);
    EXPECT_EQ(zero.lowered(0, axis), 1);
  }

  const MultipoleTerms terms = MULTMAP(6);
  EXPECT_EQ(terms[1].powers, (std::array<int, 4>{0, 0, 0, 1}));
  EXPECT_EQ(terms[3].powers, (std::array<int, 4>{0, 0, 0, 3}));
  EXPECT_EQ(terms[4].powers, (std::array<int, 4>{0, 0, 1, 0}));
  for (int m = 0; m < terms.count(); ++m) {
    const auto& p = terms[m].powers;
    // n! / (a! b! c! d!) against the factorials, and the series against binom(1/2 - k, n + 1 - k).
    const double multinomial =
        std::tgamma(terms[m].degree + 1) /
        (std::tgamma(p[0] + 1) * std::tgamma(p[1] + 1) * std::tgamma(p[2] + 1) * std::tgamma(p[3] + 1));
    EXPECT_NEAR(terms[m].multinomial, multinomial, 1e-12 * multinomial);
    for (int k = 1; k <= std::min(10, terms[m].degree + 1); ++k) {
      double binom = 1;
      const int j = terms[m].degree + 1 - k;
      for (int i = 0; i < j; ++i) binom *= (0.5 - k - i) / (i + 1);
      EXPECT_NEAR(terms[m].series[static_cast<std::size_t>(k - 1)], binom, 1e-14 * std::abs(binom) + 1e-300);
    }
    for (int axis = 0; axis < 4; ++axis) {
      const auto a = static_cast<TermAxis>(axis);
      const int up = terms.raised(m, a);
      if (up < terms.count()) {
        EXPECT_EQ(terms.lowered(up, a), m);
      }
    }
    if (m > 0) {
      EXPECT_LT(terms.predecessor(m), m);
    }
  }
  const double t1[] = {1, -0.5, 0.375, -0.3125};
  for (int n = 0; n <= 3; ++n) EXPECT_DOUBLE_EQ(terms[terms.index(n, 0, 0, 0)].series[0], t1[n]);
}

class FarFieldOutput : public testing::OutputTest {};

TEST_F(FarFieldOutput, OrderSevenIsRefused) {
  EXPECT_FATAL(MULTMAP(7));
  EXPECT_NE(printed().find("Nmtot too large"), std::string::npos);
}

TEST(MultipoleTerms, GammaTableHoldsHalfGamma) {
  const auto table = gamma_half_table(std::sqrt(std::numbers::pi) / 2);
  for (int n = 0; n < 6; ++n)
    EXPECT_NEAR(table[static_cast<std::size_t>(n)], std::tgamma(n + 0.5) / 2, 1e-15 * std::tgamma(n + 0.5));
}

// One primitive pair of kinds (first, second) on A and B, density weights D, its expansion centre
// at C. The far field of its moments against the exact potential integrals of the same charge.
struct PrimitivePair {
  int first_kind;
  int second_kind;
  double alpha, beta;
  Vec A, B, C;
  std::vector<double> density;  // D(mu, nu), mu fastest, 6 x 6

  double exponent() const { return alpha + beta; }
  Vec centre() const {
    Vec p;
    for (std::size_t i = 0; i < 3; ++i) p[i] = (alpha * A[i] + beta * B[i]) / exponent();
    return p;
  }
  FarFieldItem item() const {
    FarFieldItem item;
    const Vec P = centre();
    double r2 = 0;
    for (std::size_t i = 0; i < 3; ++i) {
      item.shift[i] = C[i] - P[i];
      item.from_first[i] = P[i] - A[i];
      item.from_second[i] = P[i] - B[i];
      r2 += (A[i] - B[i]) * (A[i] - B[i]);
    }
    const double prefactor = 2 * std::numbers::pi / exponent() * std::exp(-alpha * beta / exponent() * r2);
    for (std::size_t k = 0; k < 36; ++k) item.weights[k] = prefactor * density[k];
    item.inverse_root_exponent = 1 / std::sqrt(exponent());
    return item;
  }
  double exact(const Vec& X) const {
    double sum = 0;
    const auto first = kind_components(first_kind);
    const auto second = kind_components(second_kind);
    for (std::size_t nu = 0; nu < second.size(); ++nu)
      for (std::size_t mu = 0; mu < first.size(); ++mu)
        sum += density[mu + 6 * nu] * reference::nuclear_attraction(first[mu], alpha, A, second[nu], beta, B,
                                                                    X, reference::boys_exact);
    return sum;
  }
};

/// The far field of `pair` at the points, through the moment arrays and the block evaluation.
std::vector<double> far_field(const PrimitivePair& pair, std::span<const Vec> points) {
  const MultipoleTerms terms = MULTMAP(6);
  FarFieldMoments moments(terms.count(), 1, 1, 1);
  item_moments(terms, gamma_half_table(std::sqrt(std::numbers::pi) / 2), pair.first_kind, pair.second_kind,
               pair.item(), moments.two_centre(1, 1, 1, 1));
  ADDBINS(moments, 1);
  std::vector<double> x, y, z;
  for (const Vec& p : points) {
    x.push_back(p[0]);
    y.push_back(p[1]);
    z.push_back(p[2]);
  }
  const std::vector<int> max_degree{4};
  FarFieldEvaluation evaluation{&terms, max_degree, 0.0, 0};
  BlockPotential potential(1, 1, 1);
  std::vector<double> cutoffs(1);
  const std::array<Vec, 1> centres{pair.C};
  DRVMPL(evaluation, moments, centres, FarFieldBlock{x, y, z}, cutoffs, potential);
  std::vector<double> values;
  for (std::size_t k = 0; k < points.size(); ++k) values.push_back(potential.pot(static_cast<int>(k), 1, 1));
  return values;
}

/// Points at distance r from c in scattered directions.
std::vector<Vec> shell_of_points(const Vec& c, double r) {
  std::vector<Vec> points;
  const auto v = testing::random_values(30, 11);
  for (std::size_t k = 0; k < 10; ++k) {
    Vec d{v[3 * k], v[3 * k + 1], v[3 * k + 2]};
    const double n = std::hypot(d[0], d[1], d[2]);
    points.push_back({c[0] + r * d[0] / n, c[1] + r * d[1] / n, c[2] + r * d[2] / n});
  }
  return points;
}

PrimitivePair make_pair(int first, int second, double alpha, double beta, Vec A, Vec B, Vec offset,
                        unsigned seed) {
  PrimitivePair pair{first, second, alpha, beta, A, B, {}, testing::random_values(36, seed)};
  const Vec P = pair.centre();
  for (std::size_t i = 0; i < 3; ++i) pair.C[i] = P[i] + offset[i];
  return pair;
}

// Every kind pair up to d-d with the centre on the pair centre: the expansion holds every moment of
// the charge, so it is exact but for erfc(sqrt(p) R), nothing at 6 bohr.
TEST(FarField, CentredPairsAreExact) {
  for (int first = 1; first <= 4; ++first)
    for (int second = 1; second <= 4; ++second) {
      const auto pair = make_pair(first, second, 1.3, 0.7, {0.1, -0.2, 0.3}, {0.9, 0.4, -0.5}, {0, 0, 0},
                                  static_cast<unsigned>(10 * first + second));
      const auto points = shell_of_points(pair.C, 6.0);
      const auto far = far_field(pair, points);
      for (std::size_t k = 0; k < points.size(); ++k) {
        const double exact = pair.exact(points[k]);
        EXPECT_NEAR(far[k], exact, 1e-12 * std::abs(exact) + 1e-15) << first << second;
      }
    }
}

// The expansion about a centre 0.4 bohr off is truncated at order 6: the remainder is the order-7
// term of the shift, so the relative error is about 3e-5 at 5 bohr and falls as (5/R)^7.
TEST(FarField, ShiftedCentreConverges) {
  const Vec offset{0.4 * 0.6, -0.4 * 0.48, 0.4 * 0.64};
  for (const double distance : {5.0, 10.0, 20.0}) {
    const double tolerance = 4e-5 * std::pow(5.0 / distance, 7);
    double worst = 0;
    for (int first = 1; first <= 4; ++first)
      for (int second = 1; second <= 4; ++second) {
        const auto pair = make_pair(first, second, 0.9, 1.6, {0.2, 0.1, -0.3}, {-0.7, 0.8, 0.5}, offset,
                                    static_cast<unsigned>(first * 7 + second));
        const auto points = shell_of_points(pair.C, distance);
        const auto far = far_field(pair, points);
        double scale = 0;
        for (const Vec& p : points) scale = std::max(scale, std::abs(pair.exact(p)));
        for (std::size_t k = 0; k < points.size(); ++k)
          worst = std::max(worst, std::abs(far[k] - pair.exact(points[k])) / scale);
      }
    EXPECT_LT(worst, tolerance) << distance;
  }
}

}  // namespace
}  // namespace torvex

namespace torvex {
namespace {

// The bin and recorded distance of a block from its nearest point: truncated, 0 inside 1 bohr,
// capped at 20 beyond; the reciprocals keep the true distance. GRDCENT finds the same, and GRIDCEN
// records it per centre.
TEST(FarFieldBlocks, BinsAndRecordedDistances) {
  for (const auto& [nearest, bin, recorded] :
       std::vector<std::tuple<double, int, double>>{{0.6, 0, 0.0}, {7.9, 7, 7.9}, {25.3, 20, 20.0}}) {
    const std::vector<double> x{nearest + 0.2, nearest + 3.0, nearest}, y{0.1, 0.0, 0.0}, z{0.0, 0.0, 0.0};
    const BlockGeometry g = GRDMPL({x, y, z}, {0.0, 0.0, 0.0});
    EXPECT_EQ(g.bin, bin);
    EXPECT_DOUBLE_EQ(g.recorded_distance, recorded);
    EXPECT_DOUBLE_EQ(g.inverse_nearest, 1 / nearest);
    EXPECT_DOUBLE_EQ(g.bounds[3], 1 / (nearest * nearest));
    const BlockGeometry c = GRDCENT({x, y, z}, {0.0, 0.0, 0.0});
    EXPECT_EQ(c.bin, bin);
    EXPECT_EQ(c.recorded_distance, g.recorded_distance);
    EXPECT_EQ(c.inverse_nearest, g.inverse_nearest);
    const std::array<std::array<double, 3>, 2> centres{{{0.0, 0.0, 0.0}, {nearest + 3.0, -0.4, 0.0}}};
    std::vector<double> cutoffs(2, -1.0);
    GRIDCEN(centres, {x, y, z}, cutoffs);
    EXPECT_EQ(cutoffs[0], g.recorded_distance);
    EXPECT_DOUBLE_EQ(cutoffs[1], 0.0);  // 0.4 bohr from the second point
  }
}

// A term whose bound times moment sum equals the threshold is skipped; with one density chosen
// only that one is accumulated, while the test still looks at both.
TEST(FarFieldBlocks, TermThresholdAndChosenDensity) {
  const MultipoleTerms terms = MULTMAP(0);
  FarFieldMoments moments(terms.count(), 1, 1, 2);
  moments.two_centre(1, 1, 1, 1)[0] = 0.0;
  moments.two_centre(1, 1, 1, 2)[0] = 3.0;
  ADDBINS(moments, 1);
  ADDBINS(moments, 2);
  const std::vector<double> x{2.0}, y{0.0}, z{0.0};
  const std::vector<int> max_degree{4};
  const std::array<std::array<double, 3>, 1> centres{{{0.0, 0.0, 0.0}}};
  std::vector<double> cutoffs(1);
  BlockPotential potential(1, 1, 2);
  DRVMPL({&terms, max_degree, 1.5, 1}, moments, centres, {x, y, z}, cutoffs, potential);  // 3 * 1/2 = 1.5
  EXPECT_EQ(potential.pot(0, 1, 2), 0.0);
  DRVMPL({&terms, max_degree, 1.4, 1}, moments, centres, {x, y, z}, cutoffs, potential);
  EXPECT_EQ(potential.pot(0, 1, 1), 0.0);
  EXPECT_EQ(potential.pot(0, 1, 2), 0.0);  // density 2 is not the chosen one
  FarFieldTimes times;
  times.potential.user = -1.0;  // the steps' seconds are added to what the pairs hold
  DRVMPL({&terms, max_degree, 1.4, 2, &times}, moments, centres, {x, y, z}, cutoffs, potential);
  EXPECT_DOUBLE_EQ(potential.pot(0, 1, 2), 1.5);
  EXPECT_DOUBLE_EQ(cutoffs[0], 2.0);
  EXPECT_GE(times.geometry.user, 0.0);
  EXPECT_GE(times.potential.user, -1.0);
  EXPECT_LT(times.potential.user, 0.0);
}

}  // namespace
}  // namespace torvex
