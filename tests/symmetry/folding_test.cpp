/*
 * Checks matrix folding, the symmetry error and the run-level lists on small symmetric molecules,
 * using references computed here by plain loops. The fixture's prepare() fills the shared job_
 * with atoms, basis and symmetry tables, and the helpers and the functions under test then read
 * that job, so it has to run first. operation_matrix() builds one operation over the whole basis,
 * group_average() sums these into the expected projection, and largest_difference() compares it
 * with the folded matrix. Two tests at the end need no job and cover rounding, pair indices and
 * polar angles.
 */
#include "symmetry/folding.hpp"

#include <gtest/gtest.h>

#include <random>

#include "support/output_capture.hpp"
#include "symmetry/basis_fixture.hpp"
#include "symmetry/point_group.hpp"
#include "symmetry/shell_rotations.hpp"
#include "symmetry/symmetry_checks.hpp"
#include "symmetry/symmetry_file.hpp"

namespace torvex {
namespace {

using namespace testing;

struct FoldCase {
  const char* name;
  SymmetryFile (*file)();
  std::vector<FileAtom> (*atoms)();
  TestBasis basis;
};

class FoldingTest : public OutputTest {
 protected:
  // May be called repeatedly on the same job_, as the loops over cases and run levels do; the
  // per-atom tables then describe the latest case. The run level isymm is set after the symmetry
  // file is read and before SETSYM0 and SYMSCF, so the lists in the returned ScfSymmetry belong to
  // that level.
  ScfSymmetry prepare(const FoldCase& c, int isymm = 5) {
    atoms_ = c.atoms();
    set_atoms(*job_, atoms_);
    set_component_tables(*job_);
    set_basis(*job_, c.basis);
    write_file("symtry.lis", symmetry_file_text(atoms_, c.file()));
    RDSYM(*job_, 1);
    job_->symmetry_control.isymm = isymm;
    SETSYM0(*job_);
    return SYMSCF(*job_);
  }

  /// The whole-basis matrix of an operation: block (op a, a) is the rotation of atom a's shells.
  std::vector<double> operation_matrix(int op) {
    const int nbf = job_->sizes.nbf;
    const AtomShellLayout layout = atom_shell_layout(*job_);
    const OperationRotations r = operation_rotations(*job_, op, layout);
    std::vector<double> P(static_cast<std::size_t>(nbf * nbf), 0.0);
    for (int a = 1; a <= job_->sizes.natoms; ++a) {
      // b is the 1-based atom onto which op carries atom a. The rotated shells of a therefore fill
      // the rows of b and the columns of a, and everything outside these blocks stays zero.
      const int b = job_->symmetry_tables.iopmap(static_cast<std::size_t>(a), static_cast<std::size_t>(op));
      int row = layout.offsets[static_cast<std::size_t>(b - 1)],
          column = layout.offsets[static_cast<std::size_t>(a - 1)];
      for (int t : layout.types[static_cast<std::size_t>(a - 1)]) {
        const int n = r.sizes[static_cast<std::size_t>(t)];
        for (int i = 0; i < n; ++i) {
          for (int j = 0; j < n; ++j)
            P[static_cast<std::size_t>(row + i + nbf * (column + j))] =
                r.matrices[static_cast<std::size_t>(t)][static_cast<std::size_t>(i + n * j)];
        }
        // Row and column advance by the same n, which relies on atoms a and b having identical
        // shell lists.
        row += n;
        column += n;
      }
    }
    return P;
  }

  /// (1/n) sum over the group of P(g) A P(g)^T.
  std::vector<double> group_average(const std::vector<double>& A) {
    // The sum runs over all nsymop operations whatever run level was prepared, so it is a fair
    // reference only for a fold over the full group.
    const int nbf = job_->sizes.nbf, n = job_->basis_label_tables.nsymop;
    std::vector<double> average(A.size(), 0.0);
    for (int op = 1; op <= n; ++op) {
      const auto P = operation_matrix(op);
      for (int i = 0; i < nbf; ++i) {
        for (int j = 0; j < nbf; ++j) {
          double s = 0;
          // The double sum inside the double loop costs nbf^4 per operation. With the 74 functions
          // of the large water case that is about 30 million terms, four times over.
          for (int k = 0; k < nbf; ++k) {
            for (int l = 0; l < nbf; ++l)
              s += P[static_cast<std::size_t>(i + nbf * k)] * A[static_cast<std::size_t>(k + nbf * l)] *
                   P[static_cast<std::size_t>(j + nbf * l)];
          }
          average[static_cast<std::size_t>(i + nbf * j)] += s / n;
        }
      }
    }
    return average;
  }

  std::vector<double> random_symmetric(int nbf) {
    // The fixed seed makes a failure repeatable: the same nbf gives the same matrix on every run.
    std::mt19937 engine(17);
    std::uniform_real_distribution<double> value(-1, 1);
    std::vector<double> A(static_cast<std::size_t>(nbf * nbf));
    for (int i = 0; i < nbf; ++i) {
      for (int j = 0; j <= i; ++j)
        A[static_cast<std::size_t>(i + nbf * j)] = A[static_cast<std::size_t>(j + nbf * i)] = value(engine);
    }
    return A;
  }

  std::vector<FileAtom> atoms_;
};

// Maximum norm over the elements of a; b must have at least as many.
double largest_difference(const std::vector<double>& a, const std::vector<double>& b) {
  double d = 0;
  for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
  return d;
}

const std::vector<FoldCase>& fold_cases() {
  static const std::vector<FoldCase> cases{
      {"C2v",
       c2v_file,
       water,
       {{{{0, 5.0}, {1, 1.2}, {2, 0.8}, {3, 0.6}}, {{0, 1.1}, {1, 0.7}}, {{0, 1.1}, {1, 0.7}}}}},
      {"C3v",
       c3v_file,
       ammonia,
       {{{{0, 4.0}, {1, 1.0}, {2, 0.9}}, {{0, 1.0}, {1, 0.8}}, {{0, 1.0}, {1, 0.8}}, {{0, 1.0}, {1, 0.8}}}}},
      {"C3",
       c3_file,
       ammonia,
       {{{{0, 4.0}, {2, 0.9}, {3, 0.7}}, {{0, 1.0}, {2, 0.8}}, {{0, 1.0}, {2, 0.8}}, {{0, 1.0}, {2, 0.8}}}}},
      {"Td",
       td_file,
       methane,
       {{{{0, 3.0}, {1, 1.0}, {2, 0.8}, {3, 0.7}},
         {{0, 1.0}, {1, 0.9}},
         {{0, 1.0}, {1, 0.9}},
         {{0, 1.0}, {1, 0.9}},
         {{0, 1.0}, {1, 0.9}}}}},
  };
  return cases;
}

// Folding is the projection onto the totally symmetric part: it equals the brute-force group
// average over whole-basis operation matrices, a second fold changes nothing, and the exact
// overlap matrix of a symmetric molecule is already folded.
TEST_F(FoldingTest, FoldEqualsTheGroupAverageAndIsIdempotent) {
  for (const auto& c : fold_cases()) {
    SCOPED_TRACE(c.name);
    const ScfSymmetry scf = prepare(c);
    const int nbf = job_->sizes.nbf;
    std::vector<double> A = random_symmetric(nbf);
    // Computed before the fold, because FOLDMAT overwrites A in place.
    const std::vector<double> expected = group_average(A);
    FOLDMAT(*job_, scf, -1, A);
    EXPECT_LT(largest_difference(A, expected), 1e-13);
    std::vector<double> again = A;
    FOLDMAT(*job_, scf, -1, again);
    EXPECT_LT(largest_difference(again, A), 1e-13);

    // A symmetry operation of the molecule leaves its overlap integrals unchanged, so the
    // projection must return S itself up to rounding.
    const std::vector<double> S = overlap_matrix(atoms_, c.basis);
    std::vector<double> folded = S;
    FOLDMAT(*job_, scf, -1, folded);
    EXPECT_LT(largest_difference(folded, S), 1e-12);
    // Regenerating the classes from their representatives leaves an exact overlap as it is.
    std::vector<double> repaired = S;
    EXPECT_LT(SYMMAT(*job_, -1, 0, repaired), 1e-10);
    EXPECT_LT(largest_difference(repaired, S), 1e-12);
  }
}

// More than 62 functions on one atom: the scratch blocks follow the basis.
TEST_F(FoldingTest, LargeAtomsFoldToo) {
  const FoldCase big{"C2v",
                     c2v_file,
                     water,
                     {{{{0, 5.0}, {1, 1.2}, {2, 0.8}, {3, 0.6}, {4, 0.5}, {4, 1.5}, {3, 1.3}, {2, 2.1}},
                       {{0, 1.1}, {1, 0.7}},
                       {{0, 1.1}, {1, 0.7}}}}};
  const ScfSymmetry scf = prepare(big);
  // The first atom has 1+3+6+10+15+15+10+6 = 66 functions. The check keeps the case above the
  // limit if the basis is edited.
  EXPECT_GT(atom_shell_layout(*job_).max_functions, 62);
  const int nbf = job_->sizes.nbf;
  std::vector<double> A = random_symmetric(nbf);
  const std::vector<double> expected = group_average(A);
  FOLDMAT(*job_, scf, -1, A);
  EXPECT_LT(largest_difference(A, expected), 1e-12);
}

// Only the identity: each lower block is kept and the upper triangle becomes its mirror.
TEST_F(FoldingTest, IdentityAloneMirrorsTheLowerTriangle) {
  const ScfSymmetry scf = prepare(fold_cases()[0], 1);
  ASSERT_EQ(scf.ifoldop.size(), 1u);
  const int nbf = job_->sizes.nbf;
  std::vector<double> A(static_cast<std::size_t>(nbf * nbf));
  // Deliberately not symmetric, so a mirror taken in the wrong direction shows. With nbf = 28,
  // element (1,0) is 1 - 3.5 + 0.01 = -2.49 while (0,1), at index 28, is 0 - 3.5 + 0.28 = -3.22.
  for (std::size_t i = 0; i < A.size(); ++i)
    A[i] = static_cast<double>(i % 7) - 3.5 + 0.01 * static_cast<double>(i);
  const std::vector<double> input = A;
  FOLDMAT(*job_, scf, -1, A);
  const AtomShellLayout layout = atom_shell_layout(*job_);
  for (int i = 0; i < nbf; ++i) {
    for (int j = 0; j < nbf; ++j) {
      // Atom blocks: within a diagonal block both triangles are kept.
      auto atom_of = [&](int f) {
        // Finds the last atom whose offset does not exceed f. With offsets 0, 20, 24, function 21
        // belongs to atom 1.
        int a = 0;
        while (a + 1 < static_cast<int>(layout.offsets.size()) &&
               layout.offsets[static_cast<std::size_t>(a + 1)] <= f)
          ++a;
        return a;
      };
      const bool same_atom = atom_of(i) == atom_of(j);
      // Between different atoms the expected value comes from the element whose row lies on the
      // later atom: (2,21) is read from (21,2). The comparison is exact, as mirroring only copies
      // values.
      const int si = same_atom ? i : (atom_of(i) > atom_of(j) ? i : j);
      const int sj = same_atom ? j : (atom_of(i) > atom_of(j) ? j : i);
      EXPECT_EQ(A[static_cast<std::size_t>(i + nbf * j)], input[static_cast<std::size_t>(si + nbf * sj)]);
    }
  }
}

// The symmetry error vanishes for an exact overlap and grows with the square of a deviation.
TEST_F(FoldingTest, SymmetryErrorIsABlockSumOfSquares) {
  const FoldCase& c = fold_cases()[3];
  prepare(c);
  const int nbf = job_->sizes.nbf;
  std::vector<double> S = overlap_matrix(atoms_, c.basis);
  // The bound applies to squares, so 1e-24 corresponds to deviations of about 1e-12.
  EXPECT_LT(SYMERR(*job_, 0,
                   ConstMatrixView(S.data(), static_cast<std::size_t>(nbf), static_cast<std::size_t>(nbf))),
            1e-24);
  std::vector<double> D = S;
  for (double& x : D) x *= 0.7;  // a density-like matrix of the same symmetry
  EXPECT_LT(SYMERR(*job_, 1,
                   ConstMatrixView(D.data(), static_cast<std::size_t>(nbf), static_cast<std::size_t>(nbf))),
            1e-24);
  const std::size_t element = static_cast<std::size_t>(nbf - 1);  // a diagonal element of the last hydrogen
  S[element + static_cast<std::size_t>(nbf) * element] += 1e-3;
  const double small = SYMERR(
      *job_, 0, ConstMatrixView(S.data(), static_cast<std::size_t>(nbf), static_cast<std::size_t>(nbf)));
  // The deviation is now 2e-3 in total, since the first change is still in S. Its square is 4e-6
  // against 1e-6, hence the ratio of 4 below.
  S[element + static_cast<std::size_t>(nbf) * element] += 1e-3;
  const double large = SYMERR(
      *job_, 0, ConstMatrixView(S.data(), static_cast<std::size_t>(nbf), static_cast<std::size_t>(nbf)));
  EXPECT_GT(small, 0.9e-6);
  EXPECT_NEAR(large / small, 4.0, 1e-6);
}

// Levels 1 and 2 classify the pairs under the identity alone; 4 gives grid images, no folding.
TEST_F(FoldingTest, RunLevelsChooseTheOperationLists) {
  ScfSymmetry scf = prepare(fold_cases()[0], 1);
  // A reference into the job, so the checks after each later prepare() see the refilled tables.
  const auto& pg = job_->point_group_tables;
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j) {
      EXPECT_EQ(scf.pair_symmetry_factor(i, j), 1);
      EXPECT_EQ(pg.iopspr(static_cast<std::size_t>(i), static_cast<std::size_t>(j)), i >= j ? 1 : -1);
    }
  }
  scf = prepare(fold_cases()[0], 4);
  EXPECT_EQ(job_->symmetry_control.ngrdop, 4);
  EXPECT_EQ(job_->symmetry_control.nfoldop, 1);
  EXPECT_EQ(scf.igrdop, (std::vector<int>{1, 2, 3, 4}));
  // Folding over the group: the two hydrogens' diagonal pairs form one class of two.
  scf = prepare(fold_cases()[0], 3);
  // The magnitude 3 is the packed index of pair (2,2), 2*1/2 + 2, in the numbering that IJM
  // decodes.
  EXPECT_EQ(pg.isympr(3, 3), -3);
  // The representative (2,2) carries the weight of both members and (3,3) gets 0, so a weighted
  // sum counts the class once. Exchanging the hydrogens turns (3,2) into itself with its indices
  // swapped, so it stands alone with weight 1.
  EXPECT_EQ(scf.pair_symmetry_factor(2, 2), 2);
  EXPECT_EQ(scf.pair_symmetry_factor(3, 3), 0);
  EXPECT_EQ(scf.pair_symmetry_factor(3, 2), 1);
}

// std::round would give 3 and -3 for the two ties, and plain truncation would give 1 for
// 1.9999995; neither can replace NEARINT.
TEST(NearestInteger, TiesKeepTheTruncatedValue) {
  struct Case {
    double x;
    int n;
  };
  for (const Case c :
       {Case{2.5, 2}, Case{-2.5, -2}, Case{1.9999995, 2}, Case{2.6, 3}, Case{-0.4, 0}, Case{7.0, 7}}) {
    EXPECT_EQ(NEARINT(c.x), c.n) << c.x;
  }
}

// A positive index is i(i-1)/2 + j with 1 <= j <= i, so 4 = 3 + 1 decodes to (3,1); a negative
// sign swaps the two.
TEST(PairIndex, DecodesBothOrders) {
  EXPECT_EQ(IJM(3), (std::array<int, 2>{2, 2}));
  EXPECT_EQ(IJM(4), (std::array<int, 2>{3, 1}));
  EXPECT_EQ(IJM(-4), (std::array<int, 2>{1, 3}));
  // Covers every index from 1 to 20100 without gaps, including both ends of each row, j = 1 and j
  // = i.
  for (int i = 1; i <= 200; ++i) {
    for (int j = 1; j <= i; ++j) EXPECT_EQ(IJM(i * (i - 1) / 2 + j), (std::array<int, 2>{i, j}));
  }
  const auto [theta, phi] = RTOPOL({0, -1, 0});
  EXPECT_NEAR(theta, std::numbers::pi / 2, 1e-15);
  EXPECT_NEAR(phi, std::numbers::pi / 2, 1e-15);
}

}  // namespace
}  // namespace torvex
