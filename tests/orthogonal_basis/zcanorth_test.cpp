/*
 * Runs the orthogonalisation as a program step whose matrices pass through the strip store under
 * numbered labels, instead of through arguments. The first test stores the overlap under label 2,
 * calls ZCANORTH and reads the results back; the second does the same with SYMMET on a small
 * matrix that is symmetrised in place.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "molecule/strip_store_fixture.hpp"
#include "orthogonal_basis/orthogonal_basis.hpp"
#include "symmetry/basis_fixture.hpp"
#include "symmetry/fock_symmetry.hpp"
#include "symmetry/point_group.hpp"
#include "symmetry/symmetry_file.hpp"

namespace torvex {
namespace {

using namespace testing;

class ProgramStep : public StripStoreJob {};

// The program step through the strip store: X under label 1, X^T under 3, X^T S X = 1 on the used
// columns; at level 8 the overlap is folded first.
TEST_F(ProgramStep, OrthogonalBasisGoesToTheStripStore) {
  const auto atoms = water();
  const TestBasis basis{{{{0, 5.0}, {1, 1.2}, {2, 0.8}}, {{0, 1.1}, {1, 0.7}}, {{0, 1.1}, {1, 0.7}}}};
  set_atoms(*job_, atoms);
  set_component_tables(*job_);
  set_basis(*job_, basis);
  const int nbf = job_->sizes.nbf;
  // Opens the store for matrices of this dimension, so it has to wait until set_basis has fixed
  // nbf.
  prepare(nbf);
  job_->keycut_settings(20) = 1e-7;
  job_->keycut_settings(3) = 1e-9;
  job_->int_options(173) = 1;
  std::ofstream("symtry.lis") << symmetry_file_text(atoms, c2v_file());
  RDSYM(*job_, 1);
  job_->symmetry_control.isymm = 8;
  for (std::size_t k = 1; k <= 3; ++k)
    job_->zmatrix_state.symmetry_reference_point(k) = 0.3 * static_cast<double>(k) + 0.1;
  SETSYM0(*job_);
  const std::vector<double> S = overlap_matrix(atoms, basis);
  store(2, nbf, S);
  ZCANORTH(*job_);
  const std::vector<double> X = stored(1, nbf), Xt = stored(3, nbf);
  const auto n = static_cast<std::size_t>(nbf);
  for (std::size_t i = 0; i < n; ++i) {
    // The second matrix is a plain transposed copy, so equality is exact.
    for (std::size_t j = 0; j < n; ++j) EXPECT_EQ(Xt[i + n * j], X[j + n * i]);
  }
  for (std::size_t i = 0; i < n; ++i) {
    if (job_->orbital_symmetry_tables.isosy(i + 1) < 0) continue;
    for (std::size_t j = 0; j < n; ++j) {
      if (job_->orbital_symmetry_tables.isosy(j + 1) < 0) continue;
      double p = 0;
      for (std::size_t k = 0; k < n; ++k) {
        // S is the overlap as computed, not as folded. The check therefore also needs the folding
        // to leave an already symmetric overlap unchanged within the tolerance.
        for (std::size_t l = 0; l < n; ++l) p += X[k + n * i] * S[k + n * l] * X[l + n * j];
      }
      EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-10);
    }
  }
  EXPECT_EQ(job_->orbital_counts.total, nbf);
}

// Within a superblock the triangles are averaged, across two they are summed.
TEST_F(ProgramStep, TrianglesMeetBySuperblock) {
  prepare(3);
  job_->block_set_tables.function_superblock(1) = 1;
  job_->block_set_tables.function_superblock(2) = 1;
  job_->block_set_tables.function_superblock(3) = 2;
  // Stored by columns: a[1] is (2,1), a[3] is (1,2), a[2] is (3,1) and a[6] is (1,3).
  const std::vector<double> a{1, 0.4, 0.3, 0.2, 2, 0.1, 0.2, 0.6, 3};
  store(7, 3, a);
  std::vector<double> w(9);
  SYMMET(*job_, 7, w);
  const std::vector<double> b = stored(7, 3);
  EXPECT_DOUBLE_EQ(b[1], 0.3);  // (2,1) and (1,2) share a superblock: (0.4 + 0.2) / 2
  EXPECT_DOUBLE_EQ(b[3], 0.3);
  EXPECT_DOUBLE_EQ(b[2], 0.5);  // (3,1) and (1,3): 0.3 + 0.2
  EXPECT_DOUBLE_EQ(b[6], 0.5);
  // A diagonal element keeps its value.
  EXPECT_DOUBLE_EQ(b[4], 2);
}

}  // namespace
}  // namespace torvex
