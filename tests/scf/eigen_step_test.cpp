#include "scf/eigen_step.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <vector>

#include "numerics/blas.hpp"
#include "scf/diis.hpp"
#include "scf_fixture.hpp"

namespace torvex {
namespace {

using testing::OrthogonalBasisJob;
using testing::product;

std::vector<double> eigenvalues_of(std::vector<double> a, int n) {
  std::vector<double> w(static_cast<std::size_t>(n)), work(static_cast<std::size_t>(10 * n));
  int info = 0;
  SSYEV('N', 'U', n, a.data(), n, w.data(), work.data(), static_cast<int>(work.size()), info);
  return w;
}

class EigenStep : public OrthogonalBasisJob {
 protected:
  static constexpr int n = 6, nocc = 2;
  void SetUp() override {
    OrthogonalBasisJob::SetUp();
    prepare_orthogonal(n, nocc);
    fock_ = random_symmetric(n);
    store(8, n, fock_);
    store(23, n, random_orthogonal(n));
  }
  std::vector<double> energies() const {
    return std::vector<double>(job_->orbital_energies.values.values.begin(),
                               job_->orbital_energies.values.values.begin() + n);
  }
  std::vector<double> fock_;
};

TEST_F(EigenStep, DiagonalisesTheFockMatrixAndBackTransformsTheOrbitals) {
  EIGSOL(*job_, run_, 1, 0);
  const std::vector<double> expected = eigenvalues_of(fock_, n);
  const std::vector<double> e = energies();
  const std::vector<double> U = stored(23, n);
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(e[k], expected[k], 1e-12);
    // F u = e u, and the first element above 1e-6 of u is positive.
    for (int i = 0; i < n; ++i) {
      double fu = 0;
      for (int j = 0; j < n; ++j) fu += fock_[i + n * j] * U[j + n * k];
      EXPECT_NEAR(fu, e[k] * U[i + n * k], 1e-12);
    }
    const auto first =
        std::find_if(U.begin() + n * k, U.begin() + n * (k + 1), [](double v) { return std::abs(v) > 1e-6; });
    EXPECT_GT(*first, 0.0);
  }
  const std::vector<double> C = stored(6, n), XU = product(n, X_, false, U, false);
  for (int x = 0; x < n * n; ++x) EXPECT_NEAR(C[x], XU[x], 1e-12);
}

TEST_F(EigenStep, WithOnlyTheOccupiedColumnsKeptTheBackTransformIsInMemory) {
  job_->orbital_counts.kept_orbitals = nocc;
  EIGSOL(*job_, run_, 1, 0);
  const std::vector<double> U = stored(23, nocc), C = stored(6, nocc);
  for (int k = 0; k < nocc; ++k)
    for (int i = 0; i < n; ++i) {
      double expected = 0;
      for (int j = 0; j < n; ++j) expected += X_[i + n * j] * U[j + n * k];
      EXPECT_NEAR(C[i + n * k], expected, 1e-12);
    }
}

TEST_F(EigenStep, TheLevelShiftLowersTheOccupiedSpaceByHalfTheShift) {
  // Label 23 holds the eigenvectors of F: the shifted step keeps them and lowers e1, e2 by s/2.
  EIGSOL(*job_, run_, 1, 0);
  const std::vector<double> plain = energies();
  store(8, n, fock_);
  job_->scf_iteration_state.level_shift = 0.6;
  EIGSOL(*job_, run_, 2, 0);
  std::vector<double> shifted = energies();
  for (int k = 0; k < n; ++k) EXPECT_NEAR(shifted[k], plain[k] - (k < nocc ? 0.3 : 0.0), 1e-12) << k;
  // A plain step, and a halved shift after int_options(128).
  store(8, n, fock_);
  EIGSOL(*job_, run_, 3, 1);
  for (int k = 0; k < n; ++k) EXPECT_NEAR(energies()[k], plain[k], 1e-12);
  job_->int_options(128) = 3;
  store(8, n, fock_);
  EIGSOL(*job_, run_, 3, 0);
  EXPECT_NEAR(energies()[0], plain[0] - 0.3, 1e-12);
  store(8, n, fock_);
  EIGSOL(*job_, run_, 4, 0);
  EXPECT_NEAR(energies()[0], plain[0] - 0.15, 1e-12);
}

TEST_F(EigenStep, OpenShellOrbitalsAreLoweredByAQuarterOfTheShift) {
  job_->orbital_counts.core = 1;
  EIGSOL(*job_, run_, 1, 0);
  const std::vector<double> plain = energies();
  store(8, n, fock_);
  job_->scf_iteration_state.level_shift = 0.8;
  EIGSOL(*job_, run_, 2, 0);
  EXPECT_NEAR(energies()[0], plain[0] - 0.4, 1e-12);
  EXPECT_NEAR(energies()[1], plain[1] - 0.2, 1e-12);
  EXPECT_NEAR(energies()[2], plain[2], 1e-12);
}

TEST_F(EigenStep, ARemovedFunctionEndsAtTheTopAlone) {
  job_->orthogonalisation_state.overlap_eigenvalues(3) = 1e-9;
  EIGSOL(*job_, run_, 1, 0);
  EXPECT_EQ(energies()[n - 1], 20003.0);
  const std::vector<double> U = stored(23, n);
  for (int i = 0; i < n; ++i) EXPECT_EQ(std::abs(U[i + n * (n - 1)]), i == 2 ? 1.0 : 0.0);
  // The other orbitals never touch it.
  for (int k = 0; k < n - 1; ++k) EXPECT_EQ(U[2 + n * k], 0.0);
}

TEST_F(EigenStep, LanczosTakesOverLateInTheRunAndAgreesWithTheFullSolution) {
  EIGSOL(*job_, run_, 1, 0);
  const std::vector<double> full = energies();
  job_->jk_print_settings.krylov_dimension = 6;
  job_->int_options(145) = 1;
  job_->int_options(146) = 1;
  job_->keycut_settings(26) = 1e-20;
  // Label 23 now holds the converged orbitals, slightly disturbed by a new Fock matrix.
  std::vector<double> f = fock_;
  for (int x = 0; x < n * n; ++x) f[x] += 1e-4 * ((x % n) == (x / n) ? 1.0 : 0.0) * (x % 3);
  store(8, n, f);
  EIGSOL(*job_, run_, 2, 0);
  const std::vector<double> expected = eigenvalues_of(f, n);
  for (int k = 0; k < nocc + 1; ++k) EXPECT_NEAR(energies()[k], expected[k], 1e-10) << k;
  EXPECT_EQ(energies()[nocc + 1], nocc + 2.0);  // not refined: its index
  (void)full;
}

TEST_F(EigenStep, APlainStepStoresTheDiisPairButDoesNotExtrapolate) {
  // A plain step, or the hold flag of the iteration, stores the pair and diagonalises the Fock
  // matrix as it stands; the first normal step after them extrapolates.
  job_->scf_sizes.convergence_method = 1;
  DIINIT(*job_, run_, 0.0);
  const auto step = [&](int iter, int hold) {
    const std::vector<double> f = random_symmetric(n);
    store(8, n, f);
    EIGSOL(*job_, run_, iter, hold);
    EXPECT_EQ(run_.diis.count, iter);
    return f;
  };
  for (int iter = 1; iter <= 3; ++iter) {
    SCOPED_TRACE(iter);
    run_.iteration.diis_hold = iter == 3 ? 1 : 0;
    const std::vector<double> f = step(iter, iter == 3 ? 0 : 1);
    const std::vector<double> expected = eigenvalues_of(f, n);
    for (int k = 0; k < n; ++k) EXPECT_NEAR(energies()[k], expected[k], 1e-12) << k;
    EXPECT_EQ(run_.iteration.diis_in_use, 0);
  }
  run_.iteration.diis_hold = 0;
  const std::vector<double> f = step(4, 0);
  EXPECT_EQ(run_.iteration.diis_in_use, 1);
  const std::vector<double> extrapolated = stored(8, n);
  EXPECT_GT(std::abs(extrapolated[1] - f[1]), 1e-6);
  const std::vector<double> expected = eigenvalues_of(extrapolated, n);
  for (int k = 0; k < n; ++k) EXPECT_NEAR(energies()[k], expected[k], 1e-12) << k;
}

TEST_F(EigenStep, TheComparisonCopyKeepsTheFockMatrixAsItCame) {
  // Two symmetry types: the step cleans label 8 of their couplings, the copy keeps them.
  job_->point_group_tables.nsytyp = 2;
  for (int k = 1; k <= n; ++k) job_->orbital_symmetry_tables.isosy(k) = 1 + k % 2;
  job_->carried.store_eigen_matrix = 1;
  EIGSOL(*job_, run_, 1, 0);
  EXPECT_EQ(stored(3104, n), fock_);
  const std::vector<double> cleaned = stored(8, n);
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) EXPECT_EQ(cleaned[i + n * j], (i - j) % 2 == 0 ? fock_[i + n * j] : 0.0);
}

TEST_F(EigenStep, BlockTypingGivesEachOrbitalTheNextLevelOfItsOwnType) {
  // Functions of types 1, 2, 1, 2, 1, 2 and orbitals asking for types 2, 1, 1, 2, 1, 2: orbital k
  // takes the lowest level of its type that no earlier orbital took, whatever the iteration and
  // even with the Lanczos refinement switched on.
  JobState& job = *job_;
  const std::vector<int> function_type{1, 2, 1, 2, 1, 2}, orbital_type{2, 1, 1, 2, 1, 2};
  job.symmetry_control.isymm = 8;
  job.jk_print_settings.block_typing = 1;
  job.jk_print_settings.krylov_dimension = 6;
  job.point_group_tables.nsytyp = 2;
  for (int k = 1; k <= n; ++k) {
    job.orbital_symmetry_tables.isosy(k) = function_type[k - 1];
    job.orbital_symmetry_tables.imosy(k) = orbital_type[k - 1];
  }
  std::vector<double> f = fock_;
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      if (function_type[i] != function_type[j]) f[i + n * j] = 0.0;
  store(8, n, f);
  std::array<std::vector<double>, 2> levels;  // the levels of each type's block, ascending
  for (int t = 1; t <= 2; ++t) {
    std::vector<double> block;
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        if (function_type[i] == t && function_type[j] == t) block.push_back(f[i + n * j]);
    levels[t - 1] = eigenvalues_of(block, 3);
  }
  std::vector<double> U(n * n);
  EISRS(job, run_, MatrixView(U.data(), n, n), 5, 0);
  std::array<int, 2> taken{};
  const std::vector<double> orbitals = stored(23, n);
  for (int k = 0; k < n; ++k) {
    const int t = orbital_type[k];
    EXPECT_NEAR(energies()[k], levels[t - 1][taken[t - 1]++], 1e-12) << k;
    for (int i = 0; i < n; ++i) {
      if (function_type[i] != t) {
        EXPECT_EQ(orbitals[i + n * k], 0.0) << k;
      }
    }
  }
  // A function without a type stops the step.
  job.orbital_symmetry_tables.isosy(4) = 0;
  store(8, n, f);
  const std::string text = fatal_output([&] { EISRS(job, run_, MatrixView(U.data(), n, n), 5, 0); });
  EXPECT_NE(text.find("  EISRS   : SO -> Symmetry type \n   isosy(i)=0 for  i=           4\n"),
            std::string::npos)
      << text;
}

TEST_F(EigenStep, DensityAveragingKeepsTheNaturalOrbitalsOfTheMixture) {
  // Hartree-Fock averaging at iteration 1: the occupied space of the result is that of the mixed
  // density D = (D_new + D_old) / 2, with the occupations as its eigenvalues.
  job_->scf_iteration_state.density_averaging = 1;
  const std::vector<double> old = stored(23, n);
  EIGSOL(*job_, run_, 1, 0);
  store(8, n, fock_);
  job_->scf_iteration_state.density_averaging = 0;
  store(23, n, old);
  EIGSOL(*job_, run_, 5, 0);
  const std::vector<double> fresh = stored(23, n);
  std::vector<double> mixed(n * n, 0.0);
  for (int k = 0; k < nocc; ++k)
    for (int j = 0; j < n; ++j)
      for (int i = 0; i < n; ++i)
        mixed[i + n * j] += 0.5 * (fresh[i + n * k] * fresh[j + n * k] + old[i + n * k] * old[j + n * k]);
  // Redo the averaged step and compare its natural orbitals with the mixture's eigenvectors.
  store(8, n, fock_);
  store(23, n, old);
  job_->scf_iteration_state.density_averaging = 1;
  EIGSOL(*job_, run_, 1, 0);
  const std::vector<double> natural = stored(23, n);
  const std::vector<double> occupations = eigenvalues_of(mixed, n);
  for (int k = 0; k < nocc; ++k) {
    // u^T D u is the occupation, largest first.
    double occupation = 0;
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) occupation += natural[i + n * k] * mixed[i + n * j] * natural[j + n * k];
    EXPECT_NEAR(occupation, occupations[n - 1 - k], 1e-12) << k;
  }
}

}  // namespace
}  // namespace torvex
