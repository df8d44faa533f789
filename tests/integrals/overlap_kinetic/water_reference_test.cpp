/*
 * Computes S and T for a water molecule through the job tables, the shell list and OLKE, and
 * compares their eigenvalues with stored reference values. Both matrices are first rescaled to
 * functions of norm 1, because the reference values assume that. Eigenvalues do not depend on the
 * order or sign of the basis functions, so the reference needs no agreement on either.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "integrals/overlap_kinetic/olke.hpp"
#include "integrals/overlap_kinetic/shell_list.hpp"
#include "numerics/blas.hpp"
#include "support/derivative_basis_fixture.hpp"

namespace torvex {
namespace {

// Water in 6-31G** (6 d), distorted and turned off the axes, against eigenvalues computed outside
// this project from exact integrals over Cartesian functions of norm 1.
constexpr double bohr = 0.529177210903;

// Positions are given in angstrom and divided by bohr to get atomic units. Oxygen has 1 + 4 + 4 +
// 6 = 15 functions and each hydrogen 1 + 1 + 3 = 5, which makes 25.
std::vector<fixture::AtomInput> water() {
  auto at = [](double x, double y, double z) { return std::array<double, 3>{x / bohr, y / bohr, z / bohr}; };
  const std::vector<fixture::ShellSpec> oxygen{
      {1,
       {5484.6717, 825.23495, 188.04696, 52.9645, 16.89757, 5.7996353},
       {0.0018311, 0.0139501, 0.0684451, 0.2327143, 0.470193, 0.3585209},
       {}},
      {4,
       {15.539616, 3.5999336, 1.0137618},
       {-0.1107775, -0.1480263, 1.130767},
       {0.0708743, 0.3397528, 0.7271586}},
      {4, {0.2700058}, {1}, {1}},
      {6, {0.8}, {1}, {}}};
  const std::vector<fixture::ShellSpec> hydrogen{
      {1, {18.731137, 2.8253937, 0.6401217}, {0.0334946, 0.23472695, 0.81375733}, {}},
      {1, {0.1612778}, {1}, {}},
      {3, {1.1}, {1}, {}}};
  return {{at(-0.296912, -0.296981, -0.305095), oxygen},
          {at(-0.646809, -0.713236, -1.089637), hydrogen},
          {at(-0.818123, 0.487314, -0.244309), hydrogen}};
}

// The matrix is taken by value because dsyev overwrites it. Only the upper triangle is read, and
// the eigenvalues come back in ascending order.
std::vector<double> eigenvalues(std::vector<double> a, int n) {
  std::vector<double> w(static_cast<std::size_t>(n));
  int lwork = -1, info = 0;
  double query = 0;
  // With lwork = -1 this call only reports the best workspace size in query; the second call does
  // the work. The two trailing ones are the lengths of the character arguments.
  dsyev_("N", "U", &n, a.data(), &n, w.data(), &query, &lwork, &info, 1, 1);
  lwork = static_cast<int>(query);
  std::vector<double> work(static_cast<std::size_t>(lwork));
  dsyev_("N", "U", &n, a.data(), &n, w.data(), work.data(), &lwork, &info, 1, 1);
  EXPECT_EQ(info, 0);
  return w;
}

TEST(WaterReference, OverlapAndKineticEigenvalues) {
  // Both lists ascend, as dsyev's result does, so entry k is compared with entry k. These values
  // add up to 25, the trace of a 25 x 25 overlap matrix with ones on its diagonal.
  const std::vector<double> overlap_want{
      0.02157668018, 0.06427184367, 0.09965116793, 0.15137851601, 0.26802338335, 0.32755586654, 0.36691527765,
      0.37630353998, 0.39686519213, 0.45859508778, 0.49574602012, 0.56274977653, 0.7778527161,  0.99104171471,
      1.00593102169, 1.06518056662, 1.15069730444, 1.23517325361, 1.34985524051, 1.38051482009, 1.4837279748,
      1.78342810149, 1.95566367419, 2.36292149378, 4.86837976609};
  const std::vector<double> kinetic_want{
      0.03277331852, 0.05973698039, 0.18291646677, 0.31518702369, 0.37025895756, 0.5512999454,  0.82975787961,
      0.97630117708, 1.24292362207, 1.5210825133,  1.70596170992, 1.81837857225, 1.86897508651, 1.95193720857,
      2.54416942798, 2.74841163617, 3.02919872701, 3.170209356,   3.44006432785, 3.68226377965, 3.82210210299,
      4.36019892273, 4.81616112255, 5.03513398177, 29.73682025736};
  auto job = fixture::make_basis_job(water());
  const int n = job->sizes.nbf;
  // A different count would make the loops below run past the reference lists or compare unrelated
  // values.
  ASSERT_EQ(n, 25);
  OverlapShellList list;
  GETOLBS(*job, list);
  const auto xyz = atom_coordinates(*job);
  const ComponentTables components = job_component_tables(*job);
  std::vector<double> s(static_cast<std::size_t>(n * n)), t = s;
  OLKE({list, xyz, components, overlap_kinetic_settings(*job)}, MatrixView(s.data(), n, n),
       MatrixView(t.data(), n, n), {0, 2}, {0, 2}, true);
  // The factors are all taken before the scaling starts, since scaling overwrites the diagonal
  // they come from. A diagonal element of 4 gives the factor 1/2, and 4 * 1/2 * 1/2 = 1. T must
  // get the same factors as S.
  std::vector<double> norm(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    norm[static_cast<std::size_t>(i)] = 1 / std::sqrt(s[static_cast<std::size_t>(i + n * i)]);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const double f = norm[static_cast<std::size_t>(i)] * norm[static_cast<std::size_t>(j)];
      s[static_cast<std::size_t>(i + n * j)] *= f;
      t[static_cast<std::size_t>(i + n * j)] *= f;
    }
  const auto ws = eigenvalues(s, n), wt = eigenvalues(t, n);
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(ws[static_cast<std::size_t>(k)], overlap_want[static_cast<std::size_t>(k)], 1e-9) << k;
    EXPECT_NEAR(wt[static_cast<std::size_t>(k)], kinetic_want[static_cast<std::size_t>(k)], 1e-9) << k;
  }
}

}  // namespace
}  // namespace torvex
