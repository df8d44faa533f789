#include "scf/gvb_steps.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gvb_fixture.hpp"
#include "scf/orbital_rotations.hpp"

namespace torvex {
namespace {

using testing::GvbJob;
using testing::hydrogen_centres;

class GvbConvergence : public GvbJob {
 protected:
  /// Iterates J/K, (the pair CI,) HAMCONV until the largest rotation is below 1e-8; returns the
  /// energy of the final orbitals.
  double converge(int max_iterations) {
    iterations_ = 0;
    for (int iter = 1; iter <= max_iterations; ++iter) {
      build_coulomb_exchange();
      if (job_->gvb_counts.npairs > 0) ZCICOEF(*job_, run_);
      HAMCONV(*job_, scf_, run_, iter, 0);
      iterations_ = iter;
      if (scf_.iteration.current_error < 1e-8) break;
    }
    build_coulomb_exchange();
    const int nocc = job_->orbital_counts.occupied, n = job_->sizes.nbf;
    std::vector<double> ab(to_size(nocc * nocc)), w(to_size(n * n));
    ROTALL(*job_, run_, MatrixView(ab.data(), to_size(nocc), to_size(nocc)),
           MatrixView(w.data(), to_size(n), to_size(n)));
    return run_.energy;
  }
  void set_up(int multip, int pairs) {
    job_->gvb_counts.reported_2 = multip;
    job_->gvb_counts.npairs = pairs;
    pair_coefficient(*job_, 1, 1) = 0.99;
    pair_coefficient(*job_, 1, 2) = -0.14;
    SETHAMS(*job_, run_, 0);
  }
  int iterations_ = 0;
};

TEST_F(GvbConvergence, HighSpinDoubletAndTripletEqualTheIndependentSolver) {
  struct Case {
    const char* name;
    std::vector<std::array<double, 3>> centres;
    int electrons, multip, closed, open;
  };
  const Case cases[] = {
      {"doublet H3", {{0.1, -0.2, 0.05}, {1.55, 0.3, -0.1}, {0.7, 1.6, 0.4}}, 3, 2, 1, 1},
      // No core orbitals: Hamiltonian 1 is the empty core's.
      {"triplet H2", {{0.05, 0.1, -0.02}, {0.9, 0.8, 0.35}}, 2, 3, 0, 2},
      {"triplet H4", {{0.0, 0.1, 0.0}, {1.5, -0.1, 0.2}, {1.6, 1.5, 0.1}, {0.1, 1.4, -0.3}}, 4, 3, 1, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::SmallMolecule m = hydrogen_centres(c.centres, {1.3, 0.25});
    const reference::RohfResult expected =
        reference::restricted_open_shell(m.reference_input(c.closed, c.open));
    ASSERT_TRUE(expected.converged);
    load(m, c.electrons);
    set_up(c.multip, 0);
    ASSERT_EQ(shell_of_hamiltonian(*job_, 1), 1);
    const double e = converge(200);
    EXPECT_LT(scf_.iteration.current_error, 1e-8) << iterations_;
    EXPECT_NEAR(e, expected.energy, 1e-8);
  }
}

TEST_F(GvbConvergence, OnePairOfH2InTwoFunctionsIsTheFullCi) {
  const testing::SmallMolecule m = hydrogen_centres({{0.05, 0.1, -0.02}, {0.9, 0.8, 0.35}}, {0.8});
  const double full_ci = reference::two_electron_full_ci(m.reference_input(1, 0));
  load(m, 2);
  set_up(1, 1);
  const double e = converge(100);
  EXPECT_NEAR(e, full_ci, 1e-10);
  EXPECT_GT(pair_coefficient(*job_, 1, 1), 0.0);
  EXPECT_LT(pair_coefficient(*job_, 1, 2), 0.0);
}

TEST_F(GvbConvergence, PairWithoutExchangeGoesWhollyIntoItsLowerOrbital) {
  const testing::SmallMolecule m = hydrogen_centres({{0.05, 0.1, -0.02}, {0.9, 0.8, 0.35}}, {0.8});
  load(m, 2);
  set_up(1, 1);
  build_coulomb_exchange();
  // The exchange matrices of the pair's Hamiltonians set to zero: K12 = 0.
  const int n = m.nbf;
  const std::vector<double> zero(to_size(n * n), 0.0);
  for (int k = 1; k <= hamiltonian_count(*job_); ++k) store(1000 + 2 * k, n, zero);
  ZCICOEF(*job_, run_);
  const double c1 = pair_coefficient(*job_, 1, 1), c2 = pair_coefficient(*job_, 1, 2);
  EXPECT_TRUE((c1 == 1.0 && c2 == 0.0) || (c1 == 0.0 && c2 == -1.0)) << c1 << " " << c2;
  EXPECT_DOUBLE_EQ(job_->shell_coupling.f(to_size(shell_of_orbital(*job_, 1))), c1 * c1);
}

TEST_F(GvbConvergence, AnOccupiedOrbitalWithoutHamiltonianCorruptsTheVirtualMixing) {
  const testing::SmallMolecule m =
      hydrogen_centres({{0.1, -0.2, 0.05}, {1.55, 0.3, -0.1}, {0.7, 1.6, 0.4}}, {1.3});
  load(m, 3);
  set_up(2, 0);
  build_coulomb_exchange();
  // The core orbital belongs to no Hamiltonian, so the open Hamiltonian would take it as a virtual
  // one: one orbital more than its own and the virtual ones.
  hamiltonian_of_orbital(*job_, 1) = 0;
  const std::string text = fatal_output([&] { HAMCONV(*job_, scf_, run_, 1, -2); });
  EXPECT_NE(text.find(" virtmix: orbital mapping corrupted"), std::string::npos) << text;
  EXPECT_NE(text.find(" jham,nsma,nsm            2           2           3"), std::string::npos) << text;
  // indx after the selection: the types of orbitals 1, 2, 3, and what the compaction left.
  EXPECT_NE(text.find(" indx \n    1    1    1\n"), std::string::npos) << text;
  EXPECT_NE(text.find(" ifew2all \n    1    2    3\n"), std::string::npos) << text;
}

TEST(VirtualRotationStatistics, NegativeDenominatorsReplaceOnlyTheUpperCoupling) {
  auto job = make_job_state();
  // One occupied orbital (energy 0.5) and two virtual ones (0.2 below it, 1.5 above it).
  std::vector<double> f = {0.5, 0.3, 0.1, -0.3, 0.2, 0.0, 0.1, 0.0, 1.5};
  f[3] = 0.3;  // F(0,1) upper
  f[1] = 0.7;  // F(1,0) lower, left alone
  const VirtualRotation r = ROTINFO(*job, 1, 1, MatrixView(f.data(), 3, 3));
  EXPECT_DOUBLE_EQ(f[3], static_cast<double>(0.04f));
  EXPECT_DOUBLE_EQ(f[1], 0.7);
  EXPECT_DOUBLE_EQ(f[6], 0.1);
  const double q = (0.1 / 1.0) * (0.1 / 1.0);
  EXPECT_DOUBLE_EQ(r.largest, std::sqrt(q));
  EXPECT_DOUBLE_EQ(r.per_orbital[2], q);
}

}  // namespace
}  // namespace torvex
