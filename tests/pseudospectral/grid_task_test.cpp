#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "pseudospectral/grid_jk.hpp"
#include "pseudospectral/grid_test_molecule.hpp"
#include "pseudospectral/pair_potentials.hpp"
#include "support/output_capture.hpp"

// The steps of the grid build one at a time on one block image, each against its formula applied
// to what the step before it left: the values against the primitive sums, the density products,
// the potential and the exchange intermediates against dense sums over the pair potentials, and
// the increments of J and K against sums over the task's own Q, R, u and O.
namespace torvex {
namespace {

using Molecule = test::GridTestMolecule;

struct TaskRig {
  const test::GridTestSetup setup;
  PointSetPairPotentials potentials{setup.shells, setup.rig.settings};
  test::DistortedQ q;
  GridJkBuild build{setup.basis, 0.0,        GridBlockLayout::basis_only({{0, 0, 0}, {1, 1}, {0, 1}}),
                    q,           potentials, 40};
  const std::vector<GridBlockRecord> blocks = test::random_grid_blocks(43, true);
  const int n = Molecule::functions;
  const std::vector<double> d = test::random_symmetric(n, 9);
  std::vector<double> j = std::vector<double>(to_size(n * n), 0.0), k = j;
  const std::vector<GridJkSlot> slots = {GridJkSlot::energy(ConstMatrixView(d.data(), to_size(n), to_size(n)),
                                                            MatrixView(j.data(), to_size(n), to_size(n)),
                                                            MatrixView(k.data(), to_size(n), to_size(n)))};
  const GridBlockRecord& image = blocks[0];

  /// The task of the image with the steps up to the potentials run.
  GridTask through_potentials() {
    GridTask task = build.begin_task(image, slots);
    build.values(task);
    build.density_products(task);
    build.potentials(task);
    return task;
  }
  /// Every (atom, block) with its first function, in function order.
  template <class Visit>
  void for_each_block(Visit visit) const {
    for (int a = 0; a < 3; ++a)
      for (int b = 0; b < static_cast<int>(setup.molecule.atoms[to_size(a)].blocks.size()); ++b)
        visit(a, b, setup.molecule.atoms[to_size(a)].blocks[to_size(b)]);
  }
  /// R (or Q) of every function at point g from the task's blocks; 0 where a block has none.
  std::vector<double> task_values(const GridTask& task, bool fitting, int g) const {
    std::vector<double> v(to_size(n), 0.0);
    for_each_block([&](int a, int b, const Block& block) {
      const ConstMatrixView x = fitting ? build.q_values(task, a, b) : build.r_values(task, a, b);
      for (std::size_t c = 0; c < x.columns(); ++c) v[to_size(block.first_function) + c] = x(to_size(g), c);
    });
    return v;
  }
};

double largest(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::abs(x));
  return m;
}

TEST(GridTask, TheValuesAreThePrimitiveSumsOfEveryBlockThatReachesThePoints) {
  TaskRig rig;
  GridTask task = rig.build.begin_task(rig.image, rig.slots);
  rig.build.values(task);
  EXPECT_EQ(task.npts(), rig.image.npts);
  for (int g = 0; g < task.npts(); ++g) {
    const std::vector<double> plain = test::plain_values(
        rig.setup.molecule, {rig.image.x[to_size(g)], rig.image.y[to_size(g)], rig.image.z[to_size(g)]});
    const std::vector<double> r = rig.task_values(task, false, g);
    ASSERT_EQ(r.size(), plain.size());
    for (std::size_t f = 0; f < plain.size(); ++f)
      ASSERT_NEAR(r[f], plain[f], 1e-13 * (1 + std::abs(plain[f]))) << g;
  }
  // Every block has values somewhere on the points of this image, and is said to reach it.
  rig.for_each_block([&](int a, int b, const Block&) { EXPECT_TRUE(task.reaches(a, b)) << a << " " << b; });
  rig.build.end_task(task);
}

TEST(GridTask, TheDensityProductsPotentialAndIntermediatesAreTheirSums) {
  TaskRig rig;
  const int n = rig.n;
  GridTask task = rig.through_potentials();
  const std::vector<double> a = test::dense_integrals(rig.setup.molecule, rig.image, rig.potentials);
  // dense_integrals moved the potentials on: the task's sums were formed before.
  const std::span<const double> u = rig.build.potential_of(task, 0);
  double scale = 0;
  for (int g = 0; g < task.npts(); ++g) {
    const std::vector<double> r = rig.task_values(task, false, g);
    std::vector<double> y(to_size(n), 0.0);
    double plain_u = 0;
    for (int p = 0; p < n; ++p)
      for (int s = 0; s < n; ++s) {
        y[to_size(p)] += rig.d[to_size(p + n * s)] * r[to_size(s)];
        plain_u += rig.d[to_size(p + n * s)] * a[to_size(p + n * (s + n * g))];
      }
    scale = std::max({scale, std::abs(plain_u), largest(y)});
    EXPECT_NEAR(u[to_size(g)], plain_u, 1e-12 * (1 + std::abs(plain_u))) << g;
    rig.for_each_block([&](int at, int b, const Block& block) {
      const ConstMatrixView products = rig.build.products_of(task, 0, at, b);
      const ConstMatrixView intermediates = rig.build.intermediates_of(task, 0, at, b);
      ASSERT_GT(products.columns(), 0u);
      for (int c = 0; c < block.type; ++c) {
        const int l = block.first_function + c;
        double o = 0;
        for (int p = 0; p < n; ++p) o += a[to_size(l + n * (p + n * g))] * y[to_size(p)];
        EXPECT_NEAR(products(to_size(g), to_size(c)), y[to_size(l)], 1e-13 * (1 + std::abs(y[to_size(l)])));
        EXPECT_NEAR(intermediates(to_size(g), to_size(c)), o, 1e-12 * (1 + std::abs(o)));
      }
    });
  }
  EXPECT_GT(scale, 1e-3);
  rig.build.end_task(task);
}

TEST(GridTask, TheProductsAddQuRAndQOToTheHalfFormOfJAndK) {
  TaskRig rig;
  const int n = rig.n;
  GridTask task = rig.through_potentials();
  // The products negate u and O in place: keep what they read.
  const std::span<const double> potential = rig.build.potential_of(task, 0);
  const std::vector<double> u(potential.begin(), potential.end());
  std::vector<double> o(to_size(n * task.npts()), 0.0);
  rig.for_each_block([&](int a, int b, const Block& block) {
    const ConstMatrixView x = rig.build.intermediates_of(task, 0, a, b);
    for (int c = 0; c < block.type; ++c)
      for (int g = 0; g < task.npts(); ++g)
        o[to_size(block.first_function + c + n * g)] = x(to_size(g), to_size(c));
  });
  std::vector<int> sets;
  rig.for_each_block([&](int a, int b, const Block& block) {
    const std::vector<std::vector<int>> by_block = {{0, 0, 0}, {1, 1}, {0, 1}};
    for (int c = 0; c < block.type; ++c) sets.push_back(by_block[to_size(a)][to_size(b)]);
  });
  std::vector<double> plain_j(to_size(n * n), 0.0), plain_k(plain_j);
  for (int g = 0; g < task.npts(); ++g) {
    const std::vector<double> r = rig.task_values(task, false, g), q = rig.task_values(task, true, g);
    for (int kk = 0; kk < n; ++kk)
      for (int l = 0; l < n; ++l) {
        if (sets[to_size(kk)] < sets[to_size(l)]) continue;
        plain_j[to_size(kk + n * l)] += q[to_size(kk)] * u[to_size(g)] * r[to_size(l)];
        plain_k[to_size(kk + n * l)] += q[to_size(kk)] * o[to_size(l + n * g)];
      }
  }
  rig.build.products(task);
  rig.build.end_task(task);
  const double scale = std::max(largest(plain_j), largest(plain_k));
  ASSERT_GT(scale, 1e-3);
  for (std::size_t e = 0; e < plain_j.size(); ++e) {
    EXPECT_NEAR(rig.j[e], plain_j[e], 1e-13 * scale) << e;
    EXPECT_NEAR(rig.k[e], plain_k[e], 1e-13 * scale) << e;
  }
}

// Run atom by atom, a slot of J alone takes no exchange terms and no exchange products, yet the
// block sums read its intermediates: after an image whose exchange filled the block memory, they
// sum to zero.
class GridTaskPrint : public testing::OutputTest {};

TEST_F(GridTaskPrint, TheBlockSumsOfASlotWithoutExchangeAreZeroAfterAnImageWithIt) {
  TaskRig rig;
  rig.build.print_block_sums(2, 14);
  rig.build.add_block(rig.image, rig.slots);
  std::vector<GridJkSlot> coulomb_only = rig.slots;
  coulomb_only[0].exchange = MatrixView();
  GridTask task = rig.build.begin_task(rig.image, coulomb_only);
  rig.build.values(task);
  rig.build.density_products(task);
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j <= i; ++j)
      rig.build.atom_terms(task, {.i = i, .j = j, .coulomb = true, .exchange = false});
  rig.build.products(task);
  rig.build.end_task(task);
  // The totals of each image by kind: the first image's, then the second's.
  std::istringstream lines(printed());
  std::vector<double> intermediates;
  for (std::string line; std::getline(lines, line);)
    if (const auto at = line.find(" sum gbybl-tot "); at != std::string::npos) {
      std::istringstream fields(line.substr(at + 15));
      int kind = 0;
      double sum = 0;
      fields >> kind >> sum;
      if (kind == 9) intermediates.push_back(sum);
    }
  ASSERT_EQ(intermediates.size(), 2u);
  EXPECT_GT(intermediates[0], 0.0);
  EXPECT_EQ(intermediates[1], 0.0);
}

}  // namespace
}  // namespace torvex
