/*
 * Checks the orthonormal orbitals built from an overlap matrix, mainly by building them along two
 * routes and comparing. A case names a molecule, its symmetry file and its shells; prepare turns
 * it into a job state and the overlap S_, build_orthogonal_basis returns X and fills tables in
 * that state, and used_eigenvalues tests X against S_ before it hands back the spectrum. Expected
 * orbital counts come from a character reduction that does not use X. The last two tests skip the
 * build and call CANORTH, EVALSYM and RMSMALLE on hand-made data for two functions.
 */
#include "orthogonal_basis/orthogonal_basis.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "support/output_capture.hpp"
#include "symmetry/basis_fixture.hpp"
#include "symmetry/point_group.hpp"
#include "symmetry/shell_rotations.hpp"
#include "symmetry/symmetry_file.hpp"

namespace torvex {
namespace {

using namespace testing;

// The tables below fill this by position, so a new member belongs at the end, with a default that
// leaves the shorter entries valid.
struct BasisCase {
  const char* name;
  SymmetryFile (*file)();
  std::vector<FileAtom> atoms;
  TestBasis basis;
  int d_components = 6;
  double cut = 1e-7;
  int dropped = 0;  // small-eigenvalue orbitals expected; -1: some
};

// job_ and S_ belong together and are both replaced by prepare. The checks read the types and
// eigenvalues of the latest build from job_, so they must run before the next prepare.
class OrthogonalBasisTest : public OutputTest {
 protected:
  // Starts from a new job state, so an option that a test wants to change has to be set after this
  // call and before the build. Here the number of functions and the symmetry tables are settled as
  // well.
  void prepare(const BasisCase& c, bool symmetric) {
    job_ = make_job_state();
    set_atoms(*job_, c.atoms);
    set_component_tables(*job_);
    set_basis(*job_, c.basis);
    // The smallest overlap eigenvalue that still counts as independent; columns below it are
    // dropped.
    job_->keycut_settings(20) = c.cut;
    job_->keycut_settings(3) = 1e-9;
    job_->int_options(173) = 1;
    if (symmetric) {
      // Gives 0.4, 0.7 and 1.0, three different coordinates.
      for (std::size_t k = 1; k <= 3; ++k)
        job_->zmatrix_state.symmetry_reference_point(k) = 0.3 * static_cast<double>(k) + 0.1;
      // The file has to be on disk before RDSYM, and SETSYM0 comes last because it works with the
      // symmetry level and the reference point set above.
      write_file("symtry.lis", symmetry_file_text(c.atoms, c.file()));
      RDSYM(*job_, 1);
      job_->symmetry_control.isymm = 5;
      SETSYM0(*job_);
    } else {
      SYMMOFF(*job_);
    }
    S_ = overlap_matrix(c.atoms, c.basis);
  }

  /// The used overlap eigenvalues, ascending, after checking X^T S X = 1 on the used columns.
  std::vector<double> used_eigenvalues(const OrthogonalBasis& basis) {
    const int nbf = job_->sizes.nbf;
    std::vector<double> e;
    std::vector<double> SX(static_cast<std::size_t>(nbf * nbf), 0.0);
    // Matrices are stored by columns, element (i, j) at i + nbf * j. Forming S X first leaves a
    // single sum over k for each element of X^T S X below.
    for (int i = 0; i < nbf; ++i) {
      for (int j = 0; j < nbf; ++j) {
        for (int k = 0; k < nbf; ++k)
          SX[static_cast<std::size_t>(i + nbf * j)] +=
              S_[static_cast<std::size_t>(i + nbf * k)] * basis.X[static_cast<std::size_t>(k + nbf * j)];
      }
    }
    for (int j = 0; j < nbf; ++j) {
      // A negative type marks a dropped column. It has no unit norm to test and its eigenvalue is
      // not part of the spectrum, so it is left out both as row and as column.
      const bool used = job_->orbital_symmetry_tables.isosy(static_cast<std::size_t>(j + 1)) >= 0;
      if (used)
        e.push_back(job_->orthogonalisation_state.overlap_eigenvalues(static_cast<std::size_t>(j + 1)));
      for (int i = 0; i < nbf; ++i) {
        if (job_->orbital_symmetry_tables.isosy(static_cast<std::size_t>(i + 1)) < 0) continue;
        double p = 0;
        for (int k = 0; k < nbf; ++k)
          p += basis.X[static_cast<std::size_t>(k + nbf * i)] * SX[static_cast<std::size_t>(k + nbf * j)];
        if (used) {
          EXPECT_NEAR(p, i == j ? 1.0 : 0.0, 1e-10) << i << " " << j;
        }
      }
    }
    // The two routes may number their columns differently, by type or by eigenvalue, so only
    // sorted lists can be compared element by element.
    std::sort(e.begin(), e.end());
    return e;
  }

  /// The character of the kept components: over the atoms an operation leaves in place, the trace
  /// of each shell's Cartesian rotation less that of its r^2 part that is not kept.
  double kept_character(const BasisCase& c, int op) {
    const OperationRotations r = operation_rotations(*job_, op, atom_shell_layout(*job_));
    auto trace = [&](int t) {
      double s = 0;
      // In an m by m matrix the diagonal elements lie m + 1 apart: 0, 4 and 8 for a p shell with m
      // = 3.
      for (int i = 0; i < r.sizes[static_cast<std::size_t>(t)]; ++i)
        s += r.matrices[static_cast<std::size_t>(t)]
                       [static_cast<std::size_t>(i * (r.sizes[static_cast<std::size_t>(t)] + 1))];
      return s;
    };
    double chi = 0;
    for (std::size_t a = 1; a <= c.atoms.size(); ++a) {
      // An atom that the operation moves has its functions sent to another centre, so they add
      // nothing to the trace.
      if (job_->symmetry_tables.iopmap(a, static_cast<std::size_t>(op)) != static_cast<int>(a)) continue;
      for (const auto& shell : c.basis.shells[a - 1]) {
        // The rotation tables count shells from 1, s being 1 and p being 2, hence l + 1.
        chi += trace(shell.l + 1);
        // r^2 is the same after any rotation and so has trace 1. At the identity the d shell gives
        // 6 - 1 = 5.
        if (shell.l == 2 && c.d_components == 5) chi -= 1;
        // The parts r^2 x, r^2 y and r^2 z turn like a p shell, whose trace is taken away. At the
        // identity this leaves 10 - 3 = 7, whatever d_components says.
        if (shell.l == 3) chi -= trace(2);
      }
    }
    return chi;
  }

  std::vector<double> S_;
};

std::vector<BasisCase> cases() {
  const TestBasis water_basis{
      {{{0, 5.0}, {1, 1.2}, {2, 0.8}, {3, 0.6}}, {{0, 1.1}, {1, 0.7}}, {{0, 1.1}, {1, 0.7}}}};
  const TestBasis ammonia_basis{
      {{{0, 4.0}, {1, 1.0}, {2, 0.9}}, {{0, 1.0}, {1, 0.8}}, {{0, 1.0}, {1, 0.8}}, {{0, 1.0}, {1, 0.8}}}};
  const TestBasis c3_basis{{{{0, 4.0}, {1, 1.3}, {2, 0.9}, {3, 0.7}},
                            {{0, 1.0}, {2, 0.8}},
                            {{0, 1.0}, {2, 0.8}},
                            {{0, 1.0}, {2, 0.8}}}};
  const TestBasis methane_basis{{{{0, 3.0}, {1, 1.0}, {2, 0.8}, {3, 0.7}},
                                 {{0, 1.0}, {1, 0.9}},
                                 {{0, 1.0}, {1, 0.9}},
                                 {{0, 1.0}, {1, 0.9}},
                                 {{0, 1.0}, {1, 0.9}}}};
  // Each atom has two s shells that are almost the same (1.0 beside 1.05, 1.1 beside 1.15), so
  // some overlap eigenvalues fall below this case's larger cut of 1e-3.
  const TestBasis dependent{{{{0, 1.0}, {0, 1.05}, {1, 1.2}}, {{0, 1.1}, {0, 1.15}}, {{0, 1.1}, {0, 1.15}}}};
  return {
      {"C2v 6d", c2v_file, water(), water_basis},
      {"C2v 5d", c2v_file, water(), water_basis, 5},
      {"C3v", c3v_file, ammonia(), ammonia_basis},
      {"C3 complex pair", c3_file, ammonia(), c3_basis, 5},
      {"Td 6d", td_file, methane(), methane_basis},
      {"Td 5d", td_file, methane(), methane_basis, 5},
      {"nearly dependent", c2v_file, water(), dependent, 6, 1e-3, -1},
      {"single atom", td_file, {{{0, 0, 0}, 12}}, {{{{0, 2.0}, {1, 1.0}, {2, 0.7}, {3, 0.5}}}}, 5},
  };
}

// X^T S X = 1 on the used columns; the symmetry changes neither the overlap eigenvalues nor their
// number, and each type holds as many orbitals as the character reduction of the basis says.
TEST_F(OrthogonalBasisTest, SameSpectrumWithAndWithoutSymmetry) {
  for (const BasisCase& c : cases()) {
    SCOPED_TRACE(c.name);
    OrthogonalBasisOptions options;
    options.d_components = c.d_components;
    prepare(c, true);
    OrthogonalBasis with;
    // A fatal stop inside the build arrives as ProcessExit. Catching it reports the program's own
    // output under the case name and lets the remaining cases run.
    try {
      with = build_orthogonal_basis(*job_, S_, options);
    } catch (const ProcessExit&) {
      ADD_FAILURE() << printed();
      continue;
    }
    if (c.dropped >= 0) {
      EXPECT_EQ(with.small_dropped, c.dropped);
    } else {
      EXPECT_GT(with.small_dropped, 0);
    }
    const std::vector<double> e_with = used_eigenvalues(with);
    // The character reduction of the kept components, type by type.
    const auto& pg = job_->point_group_tables;
    const int n = job_->basis_label_tables.nsymop;
    // Row of the character table, counted apart from the type t because a complex pair takes two
    // rows, the real part and then the imaginary part.
    int row = 1;
    int expected_total = 0;
    for (int t = 1; t <= pg.nsytyp; ++t) {
      double s1 = 0, s2 = 0;
      for (int op = 1; op <= n; ++op) {
        const double chi_r = job_->symmetry_tables.character_table(static_cast<std::size_t>(row),
                                                                   static_cast<std::size_t>(op));
        const double chi_i = pg.nsyimg(static_cast<std::size_t>(t)) == 2
                                 ? job_->symmetry_tables.character_table(static_cast<std::size_t>(row + 1),
                                                                         static_cast<std::size_t>(op))
                                 : 0.0;
        // Projects the basis character on the type's row; s1 / s2 is then the number of times the
        // type occurs. A single s shell on a fixed atom has character 1 under all four C2v
        // operations, which gives 4 / 4 = 1 for the totally symmetric row and 0 / 4 for the
        // others.
        s1 += kept_character(c, op) * chi_r;
        s2 += chi_r * chi_r + chi_i * chi_i;
      }
      // The quotient is a whole number up to rounding error, so lround recovers it. A complex pair
      // contributes two orbitals for each occurrence.
      const int count = static_cast<int>(std::lround(s1 / s2)) * pg.nsyimg(static_cast<std::size_t>(t));
      expected_total += count;
      // The reduction counts orbitals before the cut. Once some are dropped it cannot tell which
      // type lost them, so only the total is compared, with the dropped ones added back.
      if (c.dropped == 0) {
        EXPECT_EQ(job_->orbital_symmetry_tables.nsybf(static_cast<std::size_t>(t)), count) << "type " << t;
      }
      row += pg.nsyimg(static_cast<std::size_t>(t));
    }
    EXPECT_EQ(with.canonical_orbitals + with.small_dropped, expected_total);

    // This replaces the job state that pg refers into, so pg must not be read from here on; e_with
    // is a copy and stays valid.
    prepare(c, false);
    const OrthogonalBasis without = build_orthogonal_basis(*job_, S_, options);
    const std::vector<double> e_without = used_eigenvalues(without);
    // Stops on unequal lengths, since the loop indexes both lists by the first one's size.
    ASSERT_EQ(e_with.size(), e_without.size());
    for (std::size_t k = 0; k < e_with.size(); ++k) EXPECT_NEAR(e_with[k], e_without[k], 1e-11);
    EXPECT_EQ(without.canonical_orbitals, with.canonical_orbitals);
    EXPECT_EQ(without.small_dropped, with.small_dropped);
  }
}

// The older construction builds its orbitals over the working functions, normalised there; for s and
// p shells that is the normalisation of the unit shells, and the spectrum is the same.
TEST_F(OrthogonalBasisTest, OlderPathGivesTheSameSpectrum) {
  const TestBasis sp3{{{{0, 5.0}, {1, 1.2}, {0, 0.4}}, {{0, 1.1}, {1, 0.7}}, {{0, 1.1}, {1, 0.7}}}};
  const TestBasis sp4{
      {{{0, 4.0}, {1, 1.0}}, {{0, 1.0}, {1, 0.8}}, {{0, 1.0}, {1, 0.8}}, {{0, 1.0}, {1, 0.8}}}};
  const TestBasis sp5{{{{0, 3.0}, {1, 1.0}},
                       {{0, 1.0}, {1, 0.9}},
                       {{0, 1.0}, {1, 0.9}},
                       {{0, 1.0}, {1, 0.9}},
                       {{0, 1.0}, {1, 0.9}}}};
  const std::vector<BasisCase> older{{"C2v", c2v_file, water(), sp3},
                                     {"C3v", c3v_file, ammonia(), sp4},
                                     {"C3 complex pair", c3_file, ammonia(), sp4},
                                     {"Td", td_file, methane(), sp5}};
  for (const BasisCase& c : older) {
    SCOPED_TRACE(c.name);
    prepare(c, true);
    const std::vector<double> e_new = used_eigenvalues(build_orthogonal_basis(*job_, S_));
    // A fresh state keeps the first build's types and eigenvalues out of the second, and it also
    // resets the options, so the switch to the older path has to follow it.
    prepare(c, true);
    job_->int_options(127) = 1;
    const std::vector<double> e_old = used_eigenvalues(build_orthogonal_basis(*job_, S_));
    ASSERT_EQ(e_new.size(), e_old.size());
    for (std::size_t k = 0; k < e_new.size(); ++k) EXPECT_NEAR(e_new[k], e_old[k], 1e-11);
  }
}

// A shell given as two working blocks (the second repeating the first's true functions): the unit
// shells merge them, and the older path drops the orbitals of the copy, which leaves unused
// columns inside the type blocks of a degenerate group.
TEST_F(OrthogonalBasisTest, RepeatedBlocksMergeOnBothPaths) {
  const TestBasis repeated{
      {{{0, 4.0}, {1, 1.0}}, {{0, 1.0}, {0, 1.0}}, {{0, 1.0}, {0, 1.0}}, {{0, 1.0}, {0, 1.0}}}};
  const BasisCase c{"C3v", c3v_file, ammonia(), repeated};
  for (int older = 0; older <= 1; ++older) {
    SCOPED_TRACE(older);
    prepare(c, true);
    auto& tables = job_->orbital_symmetry_tables;
    // Functions 5..10: per hydrogen one s block and its copy; true functions 1..4 on N, 5, 6, 7.
    int next = 5;
    // Works through f = 5, 7, 9 with next = 5, 6, 7. Function 5 stands for true function 5 and
    // function 6 gets -5, the minus sign marking the repeat; likewise 7 and 8 get 6 and -6, 9 and
    // 10 get 7 and -7. Both copies carry the factor 0.5.
    for (int f = 5; f <= 10; f += 2) {
      tables.ifbtru(static_cast<std::size_t>(f)) = next;
      tables.ifbtru(static_cast<std::size_t>(f + 1)) = -next;
      tables.dcn_factor(static_cast<std::size_t>(f)) = tables.dcn_factor(static_cast<std::size_t>(f + 1)) =
          0.5;
      ++next;
    }
    // Ten working functions, less the three repeats.
    tables.nfbtru = 7;
    job_->int_options(127) = older;
    const OrthogonalBasis basis = build_orthogonal_basis(*job_, S_);
    EXPECT_EQ(basis.canonical_orbitals, 7);
    // Called for the orthonormality checks inside it; the spectrum itself is not needed.
    used_eigenvalues(basis);
    int sum = 0;
    for (int t = 1; t <= job_->point_group_tables.nsytyp; ++t)
      sum += tables.nsybf(static_cast<std::size_t>(t));
    EXPECT_EQ(sum, 7);
  }
}

// A linearly dependent pair: its zero eigenvalue gets a zero column, never a NaN, and the cut drops it.
TEST_F(OrthogonalBasisTest, ZeroEigenvaluesGiveZeroColumns) {
  job_->sizes.nbf = 2;
  job_->point_group_tables.nsytyp = 1;
  job_->orbital_symmetry_tables.isosy(1) = job_->orbital_symmetry_tables.isosy(2) = 1;
  job_->keycut_settings(20) = 1e-6;
  // S has the eigenvalues 2 and 0. X enters as the unit matrix, the starting orbitals, and leaves
  // as the orthonormalised ones.
  std::vector<double> S{1, 1, 1, 1}, X{1, 0, 0, 1};
  const std::vector<double> e = CANORTH(*job_, ConstMatrixView(S.data(), 2, 2), MatrixView(X.data(), 2, 2));
  for (double x : X) EXPECT_TRUE(std::isfinite(x));
  // CANORTH returns the eigenvalues, while RMSMALLE judges the columns by the table in the job
  // state, so they are carried over between the two calls.
  std::ranges::copy(e, job_->orthogonalisation_state.overlap_eigenvalues.values.begin());
  EXPECT_EQ(RMSMALLE(*job_, MatrixView(X.data(), 2, 2)), 1);
  EXPECT_EQ(job_->orbital_symmetry_tables.nsybf(1), 1);
  EXPECT_EQ(job_->orbital_symmetry_tables.isosy(2), unused_column);
  EXPECT_NEAR(job_->orthogonalisation_state.overlap_eigenvalues(1), 2.0, 1e-14);
  // The sign of an eigenvector is arbitrary, so the square of the coefficient 1/2 is tested.
  EXPECT_NEAR(X[0] * X[0] * 4, 1.0, 1e-14);  // (1, 1)/2 has S-norm 1
}

// An eigenvalue equal to the cut is kept; partners of a complex pair may differ by 1e-6.
TEST_F(OrthogonalBasisTest, CutAndDegeneracyTolerances) {
  job_->sizes.nbf = 2;
  job_->point_group_tables.nsytyp = 1;
  // One type that is a complex pair, so the two columns are partners and have to share an
  // eigenvalue.
  job_->point_group_tables.nsyimg(1) = 2;
  job_->point_group_tables.nsyirr(1) = 1;
  job_->symmetry_state.irrep_count = 1;
  job_->symmetry_state.irrep_dimension(1) = 1;
  job_->orbital_symmetry_tables.isosy(1) = job_->orbital_symmetry_tables.isosy(2) = 1;
  // The partners differ by 5e-7 here, which passes; the second value below makes it 2e-6, which is
  // fatal.
  std::vector<double> e{0.5, 0.5000005};
  EVALSYM(*job_, e);
  e[1] = 0.500002;
  const std::string text = fatal_output([&] { EVALSYM(*job_, e); });
  EXPECT_NE(text.find(" Different eigenvalue in evalsym "), std::string::npos);
  // 0.25 is exact in binary, so the first column meets the cut with true equality and 0.2499 falls
  // just below it.
  job_->keycut_settings(20) = 0.25;
  job_->orthogonalisation_state.overlap_eigenvalues(1) = 0.25;
  job_->orthogonalisation_state.overlap_eigenvalues(2) = 0.2499;
  std::vector<double> X{1, 0, 0, 1};
  EXPECT_EQ(RMSMALLE(*job_, MatrixView(X.data(), 2, 2)), 1);
  EXPECT_EQ(job_->orbital_symmetry_tables.isosy(1), 1);
}

}  // namespace
}  // namespace torvex
