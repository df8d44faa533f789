/*
 * Checks three density averaging routines against mixtures of new and old densities built by hand.
 * The first three tests sum weighted orbital projectors into a dense matrix and run the routine
 * through averaged(), which verifies that the returned orbitals diagonalise that matrix; the tests
 * then examine the occupations. The old orbitals reach the routines through label 23, filled once
 * in SetUp, while the new ones go in through U. The last test builds no mixture and looks directly
 * at the column of a removed function.
 */
#include "scf/density_averaging.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "numerics/blas.hpp"
#include "scf_fixture.hpp"

namespace torvex {
namespace {

using testing::OrthogonalBasisJob;

// Takes the matrix by value because SSYEV overwrites it. SSYEV returns eigenvalues in ascending
// order, so reading w backwards gives the order expected of the occupations.
std::vector<double> descending_eigenvalues(std::vector<double> a, int n) {
  std::vector<double> w(static_cast<std::size_t>(n)), work(static_cast<std::size_t>(10 * n));
  int info = 0;
  SSYEV('N', 'U', n, a.data(), n, w.data(), work.data(), static_cast<int>(work.size()), info);
  return {w.rbegin(), w.rend()};
}

// New orbitals in U and old ones under label 23; the averaged step must return the natural
// orbitals of the mixture, their occupations the mixture's eigenvalues, most occupied first.
class DensityAveraging : public OrthogonalBasisJob {
 protected:
  static constexpr int n = 6, nocc = 3;
  void SetUp() override {
    OrthogonalBasisJob::SetUp();
    prepare_orthogonal(n, nocc);
    job_->sizes.natoms = 2;
    job_->atom_geometry.atomic_number(1) = 8;
    job_->atom_geometry.atomic_number(2) = 1;
    fresh_ = random_orthogonal(n);
    old_ = random_orthogonal(n);
    store(23, n, old_);
  }

  /// sum over the first m columns of C of w c c^T, added to D.
  static void add_density(std::vector<double>& D, const std::vector<double>& C, int m, double w) {
    // Adds to D without clearing it, so callers start from zeros and can count a column twice by
    // calling again.
    for (int k = 0; k < m; ++k)
      for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) D[i + n * j] += w * C[i + n * k] * C[j + n * k];
  }

  /// Runs `average` on U = the new orbitals; checks U^T M U = diag(occupations) and returns them.
  template <class Average>
  std::vector<double> averaged(Average average, const std::vector<double>& mixture) {
    // The routine overwrites U, so it works on a copy and fresh_ stays valid for the next case.
    std::vector<double> U = fresh_, Dold(n * n), T(n * nocc), occ(n);
    std::vector<std::int32_t> types(n);
    average(MatrixView(U.data(), n, n), MatrixView(Dold.data(), n, n), MatrixView(T.data(), n, nocc), occ,
            std::span(types));
    for (int k = 0; k < n; ++k)
      for (int l = 0; l < n; ++l) {
        // Element (k, l) of U^T M U: zero off the diagonal, the occupation on it. The order of the
        // occupations is not tested here; callers do that.
        double m = 0;
        for (int i = 0; i < n; ++i)
          for (int j = 0; j < n; ++j) m += U[i + n * k] * mixture[i + n * j] * U[j + n * l];
        EXPECT_NEAR(m, k == l ? occ[k] : 0.0, 1e-12) << k << " " << l;
      }
    return occ;
  }

  std::vector<double> fresh_, old_;
};

TEST_F(DensityAveraging, TheDensityFunctionalWeightFollowsTheDiisErrorAndTheHeaviestAtom) {
  struct Case {
    const char* name;
    double error;
    int heavy_atom;  // atomic number of the second atom
    double weight;   // of the old density
  };
  // Atom 1 stays oxygen, so a second atom of 1 leaves 8 as the heaviest. At error 0.01 the weight
  // is sqrt(0.01) = 0.1, but with atom 26 it is the fourth root, about 0.316. The 0.7f and 0.6f
  // are widened floats: they differ from the double constants by about 1e-8, far above the 1e-12
  // tolerance.
  const Case cases[] = {
      {"large error", 1.0, 1, static_cast<double>(0.7f)},
      {"zinc", 1.0, 30, static_cast<double>(0.6f)},
      {"gallium", 1.0, 31, static_cast<double>(0.7f)},
      {"small error", 0.01, 1, 0.1},
      {"small error with a heavy atom", 0.01, 26, std::sqrt(0.1)},
      {"no error", 0.0, 57, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    job_->atom_geometry.atomic_number(2) = c.heavy_atom;
    run_.iteration.current_error = c.error;
    std::vector<double> mixture(n * n, 0.0);
    add_density(mixture, fresh_, nocc, 1.0 - c.weight);
    add_density(mixture, old_, nocc, c.weight);
    const std::vector<double> occ =
        averaged([&](MatrixView U, MatrixView Dold, MatrixView T, std::span<double> o,
                     std::span<std::int32_t> t) { DAVGDFT(*job_, run_, U, Dold, T, o, t); },
                 mixture);
    const std::vector<double> expected = descending_eigenvalues(mixture, n);
    for (int k = 0; k < n; ++k) EXPECT_NEAR(occ[k], expected[k], 1e-12) << k;
  }
}

TEST_F(DensityAveraging, OpenShellDensitiesCountTheCoreTwice) {
  job_->orbital_counts.core = 1;
  run_.iteration.current_error = 0.04;  // w = 0.2
  std::vector<double> mixture(n * n, 0.0);
  // With one core orbital, column 1 enters twice and columns 2 and 3 once, in both the new and the
  // old density.
  for (const auto& [C, w] : {std::pair{fresh_, 0.8}, std::pair{old_, 0.2}}) {
    add_density(mixture, C, 1, w);
    add_density(mixture, C, nocc, w);
  }
  const std::vector<double> occ =
      averaged([&](MatrixView U, MatrixView Dold, MatrixView T, std::span<double> o,
                   std::span<std::int32_t> t) { DAVGDFTAB(*job_, run_, U, Dold, T, o, t); },
               mixture);
  // The first new orbital alone contributes 0.8 * 2 = 1.6 along itself, so the largest eigenvalue
  // must be at least that.
  EXPECT_GT(occ[0], 1.0);  // the doubly counted core
}

TEST_F(DensityAveraging, HartreeFockAveragesOnlyAtTheStartWithShellWeights) {
  // Shell 2 (orbital 3) half occupied: its orbitals enter with the weight 0.5^(1/4).
  job_->gvb_shell_tables.orbital_shell(3) = 2;
  job_->shell_coupling.f(2) = 0.5;
  std::vector<double> mixture(n * n, 0.0);
  for (const auto& C : {fresh_, old_}) {
    add_density(mixture, C, 2, 0.5);
    // Column 3 is copied out because add_density counts from the first column. Its weight is 0.5 *
    // 0.5^(1/4), about 0.42.
    std::vector<double> third(C.begin() + 2 * n, C.begin() + 3 * n);
    add_density(mixture, third, 1, 0.5 * std::pow(0.5, 0.25));
  }
  const std::vector<double> occ =
      averaged([&](MatrixView U, MatrixView Dold, MatrixView T, std::span<double> o,
                   std::span<std::int32_t> t) { DAVGHF(*job_, U, Dold, T, o, t, 1); },
               mixture);
  const std::vector<double> expected = descending_eigenvalues(mixture, n);
  for (int k = 0; k < n; ++k) EXPECT_NEAR(occ[k], expected[k], 1e-12) << k;

  std::vector<double> U = fresh_, Dold(n * n), T(n * nocc), none(n);
  std::vector<std::int32_t> types(n);
  // The last argument is now 2 instead of 1, and U must come back bit for bit unchanged.
  DAVGHF(*job_, MatrixView(U.data(), n, n), MatrixView(Dold.data(), n, n), MatrixView(T.data(), n, nocc),
         none, types, 2);
  EXPECT_EQ(U, fresh_);
}

TEST_F(DensityAveraging, ARemovedFunctionEndsAsTheLeastOccupiedNaturalOrbital) {
  job_->orthogonalisation_state.overlap_eigenvalues(4) = 1e-9;
  std::vector<double> U = fresh_, Dold(n * n), T(n * nocc), occ(n);
  std::vector<std::int32_t> types(n);
  DAVGDFT(*job_, run_, MatrixView(U.data(), n, n), MatrixView(Dold.data(), n, n),
          MatrixView(T.data(), n, nocc), occ, types);
  // The mixture's own occupations cannot be negative, so this marker sorts last in descending
  // order.
  EXPECT_EQ(occ[n - 1], -20004.0);
  // Function 4 is index 3 here; the column must be its unit vector, with either sign.
  for (int i = 0; i < n; ++i) EXPECT_EQ(std::abs(U[i + n * (n - 1)]), i == 3 ? 1.0 : 0.0);
}

}  // namespace
}  // namespace torvex
