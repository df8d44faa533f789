/*
 * Runs the DIIS for open shells and GVB pairs to convergence on small hydrogen clusters and
 * compares the energy with an independent open-shell solver or with the rotation steps. The
 * fixture's load writes the integrals and start orbitals, set_up describes the shells, and
 * converge then alternates J and K, the pair CI, the energy and GVBDIIS4. The orbitals at label 6
 * link these steps: a change there makes the stored J and K out of date. Two further tests give
 * FCKERR and ORTHZ small matrices whose results can be worked out by hand.
 */
#include "scf/gvb_diis.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gvb_fixture.hpp"
#include "scf/diis.hpp"
#include "scf/gvb_steps.hpp"
#include "scf/orbital_rotations.hpp"
#include "storage/strip_labels.hpp"

namespace torvex {
namespace {

using testing::GvbJob;
using testing::hydrogen_centres;

class GvbDiis : public GvbJob {
 protected:
  // Call it after load, which supplies the electron count that SETHAMS divides into shells. The
  // pair coefficients are only a start, with 0.99^2 + 0.14^2 = 0.9997; ZCICOEF replaces them in
  // the first iteration.
  void set_up(int multip, int pairs) {
    job_->gvb_counts.reported_2 = multip;
    job_->gvb_counts.npairs = pairs;
    job_->point_group_tables.nsytyp = 1;
    job_->diis_settings.max_vectors = 8;
    pair_coefficient(*job_, 1, 1) = 0.99;
    pair_coefficient(*job_, 1, 2) = -0.14;
    SETHAMS(*job_, run_, 0);
    DIINIT(*job_, scf_, 0.05);
  }
  double energy() {
    // J and K are rebuilt from the current orbitals, so the energy is right even directly after a
    // rotation. ROTALL leaves it in run_.energy; ab and w are scratch space.
    build_coulomb_exchange();
    const int nocc = job_->orbital_counts.occupied, n = job_->sizes.nbf;
    std::vector<double> ab(to_size(nocc * nocc)), w(to_size(n * n));
    ROTALL(*job_, run_, MatrixView(ab.data(), to_size(nocc), to_size(nocc)),
           MatrixView(w.data(), to_size(n), to_size(n)));
    return run_.energy;
  }
  /// GVBDIIS4 iterations (with the pair CI first) until the energy settles to 1e-12, then the
  /// energy of the final orbitals with their CI coefficients.
  double converge(bool& used_diis) {
    used_diis = false;
    double previous = 0;
    for (int iter = 1; iter <= 100; ++iter) {
      build_coulomb_exchange();
      // The CI needs J and K of the present orbitals, and the energy below needs the new
      // coefficients, which fixes this order.
      if (job_->gvb_counts.npairs > 0) ZCICOEF(*job_, run_);
      job_->scf_energies.term1 = energy();
      // Leaving before GVBDIIS4 keeps the orbitals whose energy has just settled.
      if (std::abs(job_->scf_energies.term1 - previous) < 1e-12) break;
      previous = job_->scf_energies.term1;
      GVBDIIS4(*job_, scf_, run_, iter, 0);
      // Remembers DIIS use in any iteration, so that a test cannot pass on other steps alone.
      used_diis = used_diis || scf_.iteration.diis_in_use == 1;
    }
    return energy();
  }
};

TEST_F(GvbDiis, DoubletReachesTheOpenShellEnergy) {
  const testing::SmallMolecule m =
      hydrogen_centres({{0.1, -0.2, 0.05}, {1.55, 0.3, -0.1}, {0.7, 1.6, 0.4}}, {1.3, 0.25});
  // One closed and one open orbital hold the three electrons, matching multiplicity 2 below.
  const reference::RohfResult expected = reference::restricted_open_shell(m.reference_input(1, 1));
  load(m, 3);
  set_up(2, 0);
  bool used_diis = false;
  const double e = converge(used_diis);
  EXPECT_TRUE(used_diis);
  EXPECT_NEAR(e, expected.energy, 1e-8);
}

TEST_F(GvbDiis, TheEigenStepSavesTheFockMatrixForComparison) {
  const testing::SmallMolecule m =
      hydrogen_centres({{0.1, -0.2, 0.05}, {1.55, 0.3, -0.1}, {0.7, 1.6, 0.4}}, {1.3, 0.25});
  load(m, 3);
  job_->scf_sizes.convergence_method = 1;  // the SCF's DIIS, which the set-up makes the GVB DIIS
  set_up(2, 0);
  job_->carried.store_eigen_matrix = 1;
  bool used_diis = false;
  converge(used_diis);
  ASSERT_TRUE(used_diis);
  EXPECT_EQ(job_->scf_sizes.convergence_method, 4);
  EXPECT_GE(job_->strips.indnxn(strip::compared_fock), 0);
}

TEST_F(GvbDiis, OnePairReachesTheRotationStepsEnergy) {
  const testing::SmallMolecule m =
      hydrogen_centres({{0.0, 0.1, 0.0}, {1.5, -0.1, 0.2}, {1.6, 1.5, 0.1}, {0.1, 1.4, -0.3}}, {1.3, 0.25});
  load(m, 4);
  set_up(1, 1);
  double reference_energy = 0;
  for (int iter = 1; iter <= 200; ++iter) {
    build_coulomb_exchange();
    ZCICOEF(*job_, run_);
    HAMCONV(*job_, scf_, run_, iter, 0);
    if (scf_.iteration.current_error < 1e-10) break;
  }
  build_coulomb_exchange();
  ZCICOEF(*job_, run_);
  reference_energy = energy();

  // Loading again puts the start orbitals back, so DIIS does not begin from the converged ones.
  load(m, 4);
  set_up(1, 1);
  bool used_diis = false;
  const double e = converge(used_diis);
  EXPECT_TRUE(used_diis);
  EXPECT_NEAR(e, reference_energy, 1e-8);
}

TEST_F(GvbDiis, DiisFockAndErrorFromTheRotationMatrix) {
  // Three orbitals: orbital 1 the core (f = 1), 2 open (f = 0.5), 3 virtual (f = 0).
  job_->sizes.nbf = 3;
  job_->orbital_counts.occupied = 2;
  shell_of_orbital(*job_, 1) = 1;
  shell_of_orbital(*job_, 2) = 2;
  job_->orbital_occupations.occupations(1) = 1.0;
  job_->orbital_occupations.occupations(2) = 0.5;
  job_->int_options(38) = 1;       // d_i = i
  job_->real_options(135) = 10.0;  // no denominator shift
  // By columns, the lower triangle holds A and the upper one B: A_21 = f[1] = 0.2 and B_21 = f[3]
  // = 0.5, so F_21 = -0.4. FCKERR overwrites f with the result.
  std::vector<double> f = {0, 0.2, 0.3, 0.5, 0, 0.1, 0.6, 0.4, 0};
  std::vector<double> e(9);
  FCKERR(*job_, run_, MatrixView(f.data(), 3, 3), MatrixView(e.data(), 3, 3));
  // F_ij = (i - j)(-A_ij)/B_ij.
  EXPECT_DOUBLE_EQ(f[1], -0.2 / 0.5);
  EXPECT_DOUBLE_EQ(f[3], f[1]);
  EXPECT_DOUBLE_EQ(f[2], 2 * (-0.3) / 0.6);
  EXPECT_DOUBLE_EQ(f[4], 2.0);
  // The weight is a single-precision 0.6, about 2.4e-8 away from the double, which
  // EXPECT_DOUBLE_EQ would notice. For an occupation difference d both weights below fit c (2 - (1
  // - d)^10).
  const double c = static_cast<double>(0.6f);
  // Occupations 1 and 0.5 differ by 0.5: weight c (2 - 0.5^10); 1 and 0 differ by 1: weight 2c.
  EXPECT_DOUBLE_EQ(e[1], 0.2 / 0.5 * c * (2 - std::pow(0.5, 10)));
  EXPECT_DOUBLE_EQ(e[2], 0.3 / 0.6 * 2 * c);
  EXPECT_DOUBLE_EQ(e[5], 0.1 / 0.4 * c * (2 - std::pow(0.5, 10)));
  EXPECT_EQ(e[4], 0.0);
}

TEST_F(GvbDiis, GramSchmidtKeepsOrthonormalColumnsAndStopsOnEqualOnes) {
  std::vector<double> q = {1, 0, 0, 0, 0.6, 0.8, 0, -0.8, 0.6};
  const std::vector<double> before = q;
  ORTHZ(MatrixView(q.data(), 3, 3));
  for (std::size_t k = 0; k < q.size(); ++k) EXPECT_NEAR(q[k], before[k], 1e-15);
  // Taking the first column out of its twin leaves a vector of length zero, which cannot be
  // normalised. The message counts vectors from 1.
  std::vector<double> twins = {0.6, 0.8, 0.6, 0.8};
  const std::string text = fatal_output([&] { ORTHZ(MatrixView(twins.data(), 2, 2)); });
  EXPECT_NE(text.find(" orthd: vector no.  2 can't be renormalized"), std::string::npos) << text;
}

}  // namespace
}  // namespace torvex
