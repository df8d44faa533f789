/*
 * Checks density matrices, Fock operators and orbital energies against sums written out by hand.
 * The fixture puts random orbitals under label 6 of the job's store and gives the two open
 * orbitals different shell weights, so a mixed-up shell changes the numbers. The density test then
 * reuses the orbitals and the density from its earlier calls to check the atom rows, while the
 * Fock test stores its own operators first and combines them by label.
 */
#include "molecule/densities.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/expect_fatal.hpp"
#include "support/strip_store_job.hpp"

namespace torvex {
namespace {

class Densities : public testing::StripStoreJob {
 protected:
  static constexpr int nbf = 5, nc = 2, no = 4;
  void SetUp() override {
    StripStoreJob::SetUp();
    prepare(nbf);
    JobState& job = *job_;
    job.orbital_counts.core = nc;
    job.orbital_counts.occupied = no;
    job.gvb_shell_tables.orbital_shell(3) = 1;
    job.gvb_shell_tables.orbital_shell(4) = 2;
    job.shell_coupling.f(1) = 0.5;
    job.shell_coupling.f(2) = 0.25;
    // The orbitals stay in memory as well as under label 6, so the tests can compare what was read
    // back and rebuild each density without the store.
    C_ = random_matrix(nbf, no);
    store(6, no, C_);
  }
  // scale (sum closed c c^T + sum open w c c^T), by hand.
  double expected(int i, int j, double scale, double w3, double w4) const {
    // The first nc = 2 orbitals are closed and have weight 1. With scale 2 and weights 0.5 and
    // 0.25, orbitals 3 and 4 enter the total density with factors 1.0 and 0.5.
    const double w[no] = {1.0, 1.0, w3, w4};
    double d = 0;
    for (int k = 0; k < no; ++k) d += w[k] * C_[i + nbf * k] * C_[j + nbf * k];
    return scale * d;
  }
  std::vector<double> C_;
};

TEST_F(Densities, ClosedAndOpenShellDensitiesAndTheirAtomRows) {
  std::vector<double> D(nbf * nbf), C(nbf * no);
  DENTAL(*job_, 2.0, MatrixView(D.data(), nbf, nbf), MatrixView(C.data(), nbf, no));
  EXPECT_EQ(C, C_);
  for (int i = 0; i < nbf; ++i)
    for (int j = 0; j < nbf; ++j) EXPECT_NEAR(D[i + nbf * j], expected(i, j, 2.0, 0.5, 0.25), 1e-14);

  std::vector<double> Da(nbf * nbf), Db(nbf * nbf);
  // The shell weights play no part here: the first matrix holds the closed orbitals alone, the
  // second all four with weight 1.
  DENTALB(*job_, MatrixView(Da.data(), nbf, nbf), MatrixView(Db.data(), nbf, nbf),
          MatrixView(C.data(), nbf, no));
  for (int i = 0; i < nbf; ++i)
    for (int j = 0; j < nbf; ++j) {
      EXPECT_NEAR(Da[i + nbf * j], expected(i, j, 1.0, 0.0, 0.0), 1e-14);
      EXPECT_NEAR(Db[i + nbf * j], expected(i, j, 1.0, 1.0, 1.0), 1e-14);
    }

  // Two atoms of 2 and 3 functions: their rows, one below the other, are the whole density.
  JobState& job = *job_;
  job.derivative_counts.max_atom_functions = 7;
  job.basis_indices.naf(1) = 2;
  job.basis_indices.nast(1) = 0;
  job.basis_indices.naf(2) = 3;
  job.basis_indices.nast(2) = 2;
  const int ld = 7;
  for (int atom : {1, 2}) {
    // The leading dimension 7 exceeds both atoms' row counts, and the fill of -1 shows whether a
    // row below the atom's own block was written.
    std::vector<double> rows(ld * nbf, -1.0);
    DENTALA(job, atom, 2.0, MatrixView(rows.data(), ld, nbf), ConstMatrixView(C.data(), nbf, no));
    const int offset = atom == 1 ? 0 : 2, count = atom == 1 ? 2 : 3;
    for (int i = 0; i < count; ++i)
      for (int j = 0; j < nbf; ++j) EXPECT_NEAR(rows[i + ld * j], D[offset + i + nbf * j], 1e-14);
    EXPECT_EQ(rows[count], -1.0);
  }
}

TEST_F(Densities, FockOperatorsFromStoredCoulombAndExchange) {
  JobState& job = *job_;
  job.sizes.density_count = 2;
  // With base 30, shell k has its Coulomb matrix under 30 + 2k - 1 and its exchange matrix under
  // 30 + 2k, so shell 2 uses 33 and 34.
  job.fock_counts.jk_label_base = 30;
  const auto H = random_matrix(nbf, nbf), J1 = random_matrix(nbf, nbf), K1 = random_matrix(nbf, nbf),
             J2 = random_matrix(nbf, nbf), K2 = random_matrix(nbf, nbf);
  store(17, nbf, H);
  store(31, nbf, J1);
  store(32, nbf, K1);
  store(33, nbf, J2);
  store(34, nbf, K2);
  const std::vector<int> shells{1, 2};
  job.shell_coupling.a(1, 1) = 0.5;
  job.shell_coupling.b(1, 1) = -0.25;
  job.shell_coupling.a(1, 2) = 0.75;
  job.shell_coupling.b(1, 2) = -0.125;
  std::vector<double> F(nbf * nbf), W(nbf * nbf);
  auto fock = [&](int ish, int hs) {
    job.hamiltonian_switches.iurohf = hs;
    GETFOCK(job, ish, shells, MatrixView(F.data(), nbf, nbf), MatrixView(W.data(), nbf, nbf));
  };
  // With the switch at 1, each shell's Coulomb matrix enters whole and only shell ish - 1 loses
  // its exchange: 2 subtracts K1, 3 subtracts K2.
  fock(2, 1);
  for (int i = 0; i < nbf * nbf; ++i) EXPECT_NEAR(F[i], H[i] + J1[i] - K1[i] + J2[i], 1e-14);
  fock(3, 1);
  for (int i = 0; i < nbf * nbf; ++i) EXPECT_NEAR(F[i], H[i] + J1[i] + J2[i] - K2[i], 1e-14);
  // With the switch at 0, operator 1 scales H by f(1) = 0.5 and takes row 1 of a and b as the
  // Coulomb and exchange factors.
  fock(1, 0);
  for (int i = 0; i < nbf * nbf; ++i)
    EXPECT_NEAR(F[i], 0.5 * H[i] + 0.5 * J1[i] - 0.25 * K1[i] + 0.75 * J2[i] - 0.125 * K2[i], 1e-14);
  // Operator 0 uses 2f and -f instead: 1.0 and -0.5 for shell 1, 0.5 and -0.25 for shell 2.
  fock(0, 0);
  for (int i = 0; i < nbf * nbf; ++i)
    EXPECT_NEAR(F[i], H[i] + 1.0 * J1[i] - 0.5 * K1[i] + 0.5 * J2[i] - 0.25 * K2[i], 1e-14);
  EXPECT_FATAL(fock(-1, 0));
  EXPECT_FATAL(fock(4, 1));

  std::vector<double> e(no), X(nbf * no);
  DIANERG(job, 17, e, MatrixView(W.data(), nbf, nbf), MatrixView(X.data(), nbf, no),
          ConstMatrixView(C_.data(), nbf, no));
  for (int k = 0; k < no; ++k) {
    double s = 0;
    for (int i = 0; i < nbf; ++i)
      for (int j = 0; j < nbf; ++j) s += C_[i + nbf * k] * H[i + nbf * j] * C_[j + nbf * k];
    EXPECT_NEAR(e[k], s, 1e-14);
  }
}

}  // namespace
}  // namespace torvex
