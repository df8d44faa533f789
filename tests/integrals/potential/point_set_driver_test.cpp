#include <gtest/gtest.h>

#include <cmath>

#include "integrals/potential/point_set_driver.hpp"
#include "potential_fixture.hpp"

namespace torvex::test {
namespace {

/// Two atoms with s, sp, d and s, p blocks, numbered one after the other, and the tables NAI
/// reads.
class PointSetDriver : public ::testing::Test {
 protected:
  TestAtom a = make_atom(0, {0.2, -0.1, 0.35},
                         {make_block(0, {3.0, 0.5}, {0.4, 0.7}),
                          make_block(0, {1.2, 0.3}, {0.2, 0.8}, {0.5, 0.6}), make_block(2, {0.7}, {1.0})});
  TestAtom b = make_atom(1, {-0.8, 1.0, -0.45},
                         {make_block(0, {0.9}, {1.0}), make_block(1, {1.5, 0.4}, {0.5, 0.6})}, 11);
  static constexpr int nbf = 15;
  PotentialRig rig{{&a, &b}};
  std::vector<AtomShells> shells{a.shells(), b.shells()};
  std::vector<int> flags{1, 1};
  std::vector<double> weights{1.0, 1.0};
  std::vector<int> pair_skip = std::vector<int>(200 * 200, 0);
  std::vector<double> pair_r2 = std::vector<double>(200 * 200, 0.0);
  PointSetBasis basis{shells, flags, weights, pair_skip, pair_r2};

  void SetUp() override {
    double r2 = 0;
    for (int d = 0; d < 3; ++d) r2 += std::pow(a.centre[d] - b.centre[d], 2);
    pair_r2[1] = pair_r2[200] = r2;
  }

  std::vector<double> run(const std::vector<std::array<double, 3>>& points, const std::vector<double>& q,
                          bool shortcut = false) {
    std::vector<double> xyz(3 * points.size());
    for (std::size_t k = 0; k < points.size(); ++k)
      for (int d = 0; d < 3; ++d) xyz[k + d * points.size()] = points[k][d];
    const PointSet set{static_cast<int>(points.size()), static_cast<int>(points.size()), xyz.data(),
                       q.data()};
    PointSetRequest request{basis,   PotentialFrame::molecular, rig.settings, 8, shortcut, {},
                            nullptr, ShellSet::basis,           nullptr};
    std::vector<double> h(nbf * nbf, 0.0);
    NAI(request, set, MatrixView(h.data(), nbf, nbf), rig.ints, rig.work);
    return h;
  }

  /// -sum_C q_C <mu|1/|r - C||nu> from the textbook integrals with the exact Boys function.
  std::vector<double> reference(const std::vector<std::array<double, 3>>& points,
                                const std::vector<double>& q) {
    struct Function {
      const TestAtom* atom;
      std::size_t block;
      int component;
    };
    std::vector<Function> functions;
    for (const TestAtom* t : {&a, &b})
      for (std::size_t bl = 0; bl < t->blocks.size(); ++bl)
        for (int c = 0; c < t->blocks[bl].type; ++c) functions.push_back({t, bl, c});
    const auto exact = [](int m, double T) { return reference::boys_exact(m, T); };
    std::vector<double> h(nbf * nbf, 0.0);
    for (int mu = 0; mu < nbf; ++mu) {
      for (int nu = 0; nu <= mu; ++nu) {
        const Function& f = functions[mu];
        const Function& g = functions[nu];
        double sum = 0;
        for (std::size_t k = 0; k < points.size(); ++k)
          sum -= q[k] * reference_integral(f.atom->owned[f.block], f.component, f.atom->centre,
                                           g.atom->owned[g.block], g.component, g.atom->centre, points[k],
                                           rig.sizes->tables.components, exact);
        h[mu + nbf * nu] = h[nu + nbf * mu] = sum;
      }
    }
    return h;
  }

  static std::vector<double> charges(std::size_t n) {
    std::vector<double> q(n);
    for (std::size_t k = 0; k < n; ++k) q[k] = 0.3 + 0.01 * static_cast<double>(k % 17) - 0.2 * (k % 3 == 0);
    return q;
  }
};

// 129 points make a full batch and one of a single point; 501 points take the far-range and
// scaled Boys forms. Both agree with the reference to the table's accuracy per unit charge, and
// the matrix is exactly symmetric.
TEST_F(PointSetDriver, MatchesTheReferenceOverSeveralBatches) {
  for (int n : {129, 501}) {
    auto points = scattered_points(n, n > 500 ? 9.0 : 2.5, 21);
    points[3] = a.centre;
    const auto q = charges(points.size());
    double total_charge = 0;
    for (double x : q) total_charge += std::abs(x);
    const auto h = run(points, q);
    const auto expected = reference(points, q);
    for (int mu = 0; mu < nbf; ++mu) {
      for (int nu = 0; nu < nbf; ++nu) {
        EXPECT_NEAR(h[mu + nbf * nu], expected[mu + nbf * nu], 1e-7 * total_charge)
            << n << " " << mu << "," << nu;
        EXPECT_EQ(h[mu + nbf * nu], h[nu + nbf * mu]);
      }
    }
  }
}

// A skipped atom pair and an atom left out contribute nothing; the rest is unchanged.
TEST_F(PointSetDriver, SkippedPairsAndAtomsContributeNothing) {
  const auto points = scattered_points(20, 2.0, 4);
  const auto q = charges(points.size());
  const auto full = run(points, q);
  pair_skip[1] = 1;  // (i = b, j = a): the only ordered pair of the loop j <= i
  auto h = run(points, q);
  for (int mu = 0; mu < nbf; ++mu) {
    for (int nu = 0; nu < nbf; ++nu) {
      const bool cross = (mu < 11) != (nu < 11);
      EXPECT_EQ(h[mu + nbf * nu], cross ? 0.0 : full[mu + nbf * nu]);
    }
  }
  pair_skip[1] = 0;
  flags[0] = 0;
  h = run(points, q);
  for (int mu = 0; mu < nbf; ++mu)
    for (int nu = 0; nu < nbf; ++nu)
      EXPECT_EQ(h[mu + nbf * nu], mu >= 11 && nu >= 11 ? full[mu + nbf * nu] : 0.0);
}

// The symmetry shortcut writes only the rows of atoms of positive weight, over all columns, with
// the charges times the weight; an atom of weight 0 still serves as second centre.
TEST_F(PointSetDriver, SymmetryShortcutWeightsTheRowsOfUniqueAtoms) {
  const auto points = scattered_points(20, 2.0, 4);
  const auto q = charges(points.size());
  const auto full = run(points, q);
  weights = {2.0, 0.0};
  const auto h = run(points, q, true);
  for (int mu = 0; mu < nbf; ++mu)
    for (int nu = 0; nu < nbf; ++nu)
      EXPECT_NEAR(h[mu + nbf * nu], mu < 11 ? 2.0 * full[mu + nbf * nu] : 0.0, 1e-14) << mu << "," << nu;
}

}  // namespace
}  // namespace torvex::test
