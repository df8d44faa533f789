#include "orthogonal_basis/orbital_types.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>

#include "molecule/strip_store_fixture.hpp"
#include "orthogonal_basis/orthogonal_basis.hpp"
#include "records/process_exit.hpp"
#include "state/fixed_table.hpp"
#include "symmetry/basis_fixture.hpp"
#include "symmetry/folding.hpp"
#include "symmetry/point_group.hpp"
#include "symmetry/symmetry_file.hpp"

namespace torvex {
namespace {

using namespace testing;

// The orthogonal basis of water (C2v) and methane (Td) through the program step, then the
// symmetry types of matrices and orbitals on it.
class OrbitalTypes : public StripStoreJob {
 protected:
  void build(SymmetryFile (*file)(), const std::vector<FileAtom>& atoms, const TestBasis& basis) {
    set_atoms(*job_, atoms);
    set_component_tables(*job_);
    set_basis(*job_, basis);
    nbf_ = job_->sizes.nbf;
    prepare(nbf_);
    job_->keycut_settings(20) = 1e-7;
    job_->keycut_settings(3) = 1e-9;
    job_->int_options(173) = 1;
    std::ofstream("symtry.lis") << symmetry_file_text(atoms, file());
    RDSYM(*job_, 1);
    job_->symmetry_control.isymm = 5;
    for (std::size_t k = 1; k <= 3; ++k)
      job_->zmatrix_state.symmetry_reference_point(k) = 0.3 * static_cast<double>(k) + 0.1;
    SETSYM0(*job_);
    store(2, nbf_, overlap_matrix(atoms, basis));
    ZCANORTH(*job_);
    X_ = stored(1, nbf_);
  }

  /// The SO range of type t (0-based first, count).
  std::pair<int, int> range(int t) {
    int first = 0;
    for (int u = 1; u < t; ++u) first += job_->orbital_symmetry_tables.nsybf(to_size(u));
    return {first, job_->orbital_symmetry_tables.nsybf(to_size(t))};
  }

  int nbf_ = 0;
  std::vector<double> X_;
};

const TestBasis water_basis{{{{0, 5.0}, {1, 1.2}, {2, 0.8}}, {{0, 1.1}, {1, 0.7}}, {{0, 1.1}, {1, 0.7}}}};
const TestBasis methane_basis{{{{0, 3.0}, {1, 1.0}, {2, 0.8}},
                               {{0, 1.0}, {1, 0.9}},
                               {{0, 1.0}, {1, 0.9}},
                               {{0, 1.0}, {1, 0.9}},
                               {{0, 1.0}, {1, 0.9}}}};

// A matrix with the molecule's symmetry couples no two types on the SO basis, so SYMZERO removes
// nothing from it; its eigenvectors are orbitals of one type each, which GETMOSY finds.
TEST_F(OrbitalTypes, SymmetricOperatorsKeepToTheirTypes) {
  struct Case {
    const char* name;
    SymmetryFile (*file)();
    std::vector<FileAtom> atoms;
    const TestBasis* basis;
  };
  for (const Case& c : {Case{"water", c2v_file, water(), &water_basis},
                        Case{"methane", td_file, methane(), &methane_basis}}) {
    SCOPED_TRACE(c.name);
    job_ = make_job_state();
    build(c.file, c.atoms, *c.basis);
    const ScfSymmetry scf = SYMSCF(*job_);
    std::vector<double> H = random_matrix(nbf_, nbf_);
    for (int i = 0; i < nbf_; ++i) {
      for (int j = 0; j < i; ++j) H[to_size(i + nbf_ * j)] = H[to_size(j + nbf_ * i)];
    }
    FOLDMAT(*job_, scf, -1, H);
    const std::vector<double> F = product(nbf_, X_, true, product(nbf_, H, false, X_, false), false);
    store(30, nbf_, F);
    std::vector<double> f(to_size(nbf_ * nbf_));
    EXPECT_LT(SYMZERO(*job_, 30, f), 1e-12);

    // An unsymmetric matrix loses exactly its couplings between types.
    const std::vector<double> R = random_matrix(nbf_, nbf_);
    store(30, nbf_, R);
    EXPECT_GT(SYMZERO(*job_, 30, f), 0.0);
    const std::vector<double> kept = stored(30, nbf_);
    for (int i = 0; i < nbf_; ++i) {
      for (int j = 0; j < nbf_; ++j) {
        const auto ti = job_->orbital_symmetry_tables.isosy(to_size(i + 1)),
                   tj = job_->orbital_symmetry_tables.isosy(to_size(j + 1));
        EXPECT_EQ(kept[to_size(i + nbf_ * j)], ti == tj ? R[to_size(i + nbf_ * j)] : 0.0) << i << " " << j;
      }
    }

    // Orbitals: F's per-type blocks mixed within their type, one type per orbital.
    std::vector<double> C(to_size(nbf_ * nbf_), 0.0);
    for (int t = 1; t <= job_->point_group_tables.nsytyp; ++t) {
      const auto [first, count] = range(t);
      for (int k = first; k < first + count; ++k) {
        for (int r = first; r < first + count; ++r)
          C[to_size(r + nbf_ * k)] = (r == k ? 1.0 : 0.0) + 0.3 * F[to_size(r + nbf_ * k)];
      }
    }
    const SymmetryDeviation pure =
        GETMOSY(*job_, 1, nbf_, ConstMatrixView(C.data(), to_size(nbf_), to_size(nbf_)));
    for (int m = 1; m <= nbf_; ++m)
      EXPECT_EQ(job_->orbital_symmetry_tables.imosy(to_size(m)),
                job_->orbital_symmetry_tables.isosy(to_size(m)));
    // Only zero coefficients lie outside the types.
    EXPECT_EQ(pure.largest, 0.0);

    // A small admixture of the last SO's type into orbital 2 is the deviation.
    const int last_type = job_->orbital_symmetry_tables.isosy(to_size(nbf_));
    ASSERT_NE(last_type, job_->orbital_symmetry_tables.isosy(2));
    C[to_size(nbf_ - 1 + nbf_)] = 0.05;
    const SymmetryDeviation mixed =
        GETMOSY(*job_, 2, 3, ConstMatrixView(C.data(), to_size(nbf_), to_size(nbf_)));
    EXPECT_DOUBLE_EQ(mixed.largest, 0.05 * 0.05);
    EXPECT_EQ(mixed.orbital, 2);
    EXPECT_EQ(mixed.type, last_type);
  }
}

// A dropped SO carries type -1; an orbital without any component stops the run.
TEST_F(OrbitalTypes, DroppedAndEmptyOrbitals) {
  build(c2v_file, water(), water_basis);
  std::vector<double> C(to_size(nbf_ * 2), 0.0);
  C[0] = 1;
  job_->orthogonalisation_state.overlap_eigenvalues(1) = 1e-9;
  GETMOSY(*job_, 1, 1, ConstMatrixView(C.data(), to_size(nbf_), 2));
  EXPECT_EQ(job_->orbital_symmetry_tables.imosy(1), -1);
  EXPECT_THROW(GETMOSY(*job_, 2, 2, ConstMatrixView(C.data(), to_size(nbf_), 2)), ProcessExit);
}

// Populations by type round half up; a new reference never warns, a changed count does.
TEST_F(OrbitalTypes, PopulationCountsRoundAndWarnOnChange) {
  build(c2v_file, water(), water_basis);
  const auto type1 = range(1);
  const auto type2 = range(2);
  ASSERT_GE(type1.second, 2);  // (first function, count)
  ASSERT_GE(type2.second, 1);
  const int first1 = type1.first, first2 = type2.first;
  job_->orbital_counts.occupied = 2;
  auto orbitals = [&](double share) {
    std::vector<double> C(to_size(nbf_ * 2), 0.0);
    C[to_size(first1)] = 1;  // orbital 1 wholly of type 1
    C[to_size(first1 + 1 + nbf_)] = std::sqrt(share);
    C[to_size(first2 + nbf_)] = std::sqrt(1 - share);
    store(23, 2, C);
  };
  SymmetryPopulation population;
  std::vector<double> c(to_size(nbf_ * 2));
  orbitals(0.5);
  EXPECT_FALSE(population.EVECNT(*job_, c, 0));
  EXPECT_EQ(population.counts()[0], 2);  // 1.5
  EXPECT_EQ(population.counts()[1], 1);  // 0.5
  orbitals(0.49);
  EXPECT_TRUE(population.EVECNT(*job_, c, 1));
  EXPECT_EQ(population.counts()[0], 1);  // 1.49
  EXPECT_EQ(population.counts()[1], 1);  // 0.51
  orbitals(0.5);
  EXPECT_FALSE(population.EVECNT(*job_, c, 0));
  EXPECT_FALSE(population.EVECNT(*job_, c, 1));
}

}  // namespace
}  // namespace torvex
