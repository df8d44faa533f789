#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>

#include "state/fixed_table.hpp"
#include "support/output_capture.hpp"
#include "symmetry/basis_fixture.hpp"
#include "symmetry/point_group.hpp"
#include "symmetry/rwr_folding.hpp"
#include "symmetry/rwr_symmetry.hpp"
#include "symmetry/symmetry_file.hpp"

namespace torvex {
namespace {

using namespace testing;

// RwR shell lists on small symmetric molecules: a heavy atom with s, p and a pure or Cartesian d
// shell, hydrogens with s and p.
class RwrTest : public OutputTest {
 protected:
  void prepare(SymmetryFile (*file)(), std::vector<FileAtom> (*atoms)(), int d_code) {
    atoms_ = atoms();
    set_atoms(*job_, atoms_);
    set_component_tables(*job_);
    write_file("symtry.lis", symmetry_file_text(atoms_, file()));
    RDSYM(*job_, 1);
    job_->symmetry_control.isymm = 6;
    SETSYM0(*job_);
    shells_ = {{1, 1}, {1, 2}, {1, d_code}, {1, 1}};
    for (int a = 2; a <= static_cast<int>(atoms_.size()); ++a) {
      shells_.push_back({a, 1});
      shells_.push_back({a, 2});
    }
    nt_ = 0;
    for (const RwrShell& s : shells_) nt_ += rwr_shell_components(s.ll);
    counts_ = CNTRWR2(job_->sizes.natoms);
    classes_ = SYMRWR0(*job_, counts_);
  }

  /// (1/|ops|) sum over ops of D(g) M D(g)^T, D(g) carrying atom a's functions onto those of
  /// g a, rotated shell by shell; M full, column-major, order nt.
  std::vector<double> group_average(const RwrAtomTables& t, const std::vector<int>& ops,
                                    const std::vector<double>& M) {
    const int n = nt_;
    std::vector<double> average(M.size(), 0.0);
    std::vector<int> codes(t.ll.begin() + 1, t.ll.end());
    for (int op : ops) {
      const RwrRotations r = rwr_rotations(*job_, op, codes);
      std::vector<double> D(to_size(n * n), 0.0);
      for (int a = 1; a <= job_->sizes.natoms; ++a) {
        const int b = job_->symmetry_tables.iopmap(to_size(a), to_size(op));
        int row = t.nastrw[to_size(b)], column = t.nastrw[to_size(a)];
        for (int s = t.iasrwr[to_size(a)] + 1; s <= t.iasrwr[to_size(a)] + t.ncrwr[to_size(a)]; ++s) {
          const ShellBlockRotation shell = r.shell(t.ll[to_size(s)]);
          for (int i = 0; i < shell.n; ++i) {
            for (int j = 0; j < shell.n; ++j) {
              const double x =
                  shell.matrix == nullptr ? (i == j ? 1.0 : 0.0) : shell.matrix[i + shell.ld * j];
              D[to_size(row + i + n * (column + j))] = x;
            }
          }
          row += shell.n;
          column += shell.n;
        }
      }
      for (int i = 0; i < n; ++i) {
        for (int j = 0; j < n; ++j) {
          double s = 0;
          for (int k = 0; k < n; ++k) {
            for (int l = 0; l < n; ++l)
              s += D[to_size(i + n * k)] * M[to_size(k + n * l)] * D[to_size(j + n * l)];
          }
          average[to_size(i + n * j)] += s / static_cast<double>(ops.size());
        }
      }
    }
    return average;
  }

  std::vector<FileAtom> atoms_;
  std::vector<RwrShell> shells_;
  int nt_ = 0;
  RwrCounts counts_;
  RwrClasses classes_;
};

std::vector<double> random_symmetric(int n) {
  std::mt19937 engine(29);
  std::uniform_real_distribution<double> value(-1, 1);
  std::vector<double> M(to_size(n * n));
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) M[to_size(i + n * j)] = M[to_size(j + n * i)] = value(engine);
  }
  return M;
}

std::vector<double> pack(const std::vector<double>& M, int n) {
  std::vector<double> P;
  for (int r = 0; r < n; ++r) {
    for (int c = 0; c <= r; ++c) P.push_back(M[to_size(r + n * c)]);
  }
  return P;
}

// Folding a packed RwR matrix is the average over its folding operations, for the long-range
// matrix (the whole group) and for the short-range matrix of a unique atom (its site group), with
// Cartesian and pure d shells; a second fold changes nothing.
TEST_F(RwrTest, FoldEqualsTheGroupAverage) {
  struct Case {
    const char* name;
    SymmetryFile (*file)();
    std::vector<FileAtom> (*atoms)();
    int d_code;
    int nrwr;  // 0: the long-range matrix
  };
  for (const Case& c : {Case{"C2v", c2v_file, water, -3, 0}, Case{"C2v", c2v_file, water, 3, 2},
                        Case{"Td", td_file, methane, -3, 0}, Case{"Td", td_file, methane, 3, 2}}) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.nrwr));
    prepare(c.file, c.atoms, c.d_code);
    counts_.nrwr = c.nrwr == 0 ? counts_.count : c.nrwr;
    const RwrOperations ops = SYMRWR1(*job_, counts_, classes_);
    ASSERT_FALSE(ops.skip);
    const RwrAtomTables t = USEIBC(*job_, counts_.nrwr, nt_, shells_, 30);
    const std::vector<double> M = random_symmetric(nt_);
    std::vector<double> P = pack(M, nt_);
    FOLDRWR(*job_, ops.scf, t, P, nt_);
    const std::vector<double> expected = pack(group_average(t, ops.scf.ifoldop, M), nt_);
    double d = 0;
    for (std::size_t i = 0; i < P.size(); ++i) d = std::max(d, std::abs(P[i] - expected[i]));
    EXPECT_LT(d, 1e-13);
    std::vector<double> again = P;
    FOLDRWR(*job_, ops.scf, t, again, nt_);
    for (std::size_t i = 0; i < P.size(); ++i) EXPECT_NEAR(again[i], P[i], 1e-13);
  }
}

// Above print level 5 every block of the fold is traced: per representative pair its image blocks
// before and after the rotation and their average, per regenerated block its operation and whether
// it is set transposed (-1) or as it is (+1); the traces change nothing.
TEST_F(RwrTest, FoldTracesEveryBlockAboveLevelFive) {
  prepare(c2v_file, water, -3);
  counts_.nrwr = counts_.count;
  const RwrOperations ops = SYMRWR1(*job_, counts_, classes_);
  const RwrAtomTables t = USEIBC(*job_, counts_.nrwr, nt_, shells_, 30);
  const std::vector<double> M = random_symmetric(nt_);
  std::vector<double> quiet = pack(M, nt_), traced = quiet;
  FOLDRWR(*job_, ops.scf, t, quiet, nt_);
  const std::size_t before = printed().size();
  job_->print_levels(44) = 6;
  FOLDRWR(*job_, ops.scf, t, traced, nt_);
  EXPECT_EQ(traced, quiet);
  const std::string text = printed().substr(before);

  const auto& isympr = job_->point_group_tables.isympr;
  const auto& iopspr = job_->point_group_tables.iopspr;
  const int nat = job_->sizes.natoms;
  int representatives = 0, regenerated = 0;
  for (int ia = 1; ia <= nat; ++ia)
    for (int ib = 1; ib <= nat; ++ib) {
      if (isympr(to_size(ia), to_size(ib)) < 0) continue;
      ++representatives;
      for (int la = 1; la <= nat; ++la)
        for (int lb = 1; lb <= la; ++lb)
          regenerated += isympr(to_size(la), to_size(lb)) == -isympr(to_size(ia), to_size(ib));
    }
  ASSERT_GT(regenerated, 0);
  auto count = [&](const std::string& heading) {
    int n = 0;
    for (std::size_t at = text.find(heading); at != std::string::npos; at = text.find(heading, at + 1)) ++n;
    return n;
  };
  const int nfoldop = static_cast<int>(ops.scf.ifoldop.size());
  EXPECT_EQ(count(" Atom pair ia,ib"), representatives);
  EXPECT_EQ(count(" Fold for atom pair la,lb,iop"), representatives * nfoldop);
  EXPECT_EQ(count(" Frot for atom pair la,lb,iop"), representatives * nfoldop);
  EXPECT_EQ(count(" Fnew for atom pair ia,ib"), representatives);
  EXPECT_EQ(count(" Ftrs la,lb,iop,itrs,iopspr "), regenerated);
  const std::string heading = " Ftrs la,lb,iop,itrs,iopspr ";
  for (std::size_t at = text.find(heading); at != std::string::npos; at = text.find(heading, at + 1)) {
    // List-directed lines wrap: the five numbers run up to the next heading.
    const std::size_t end = text.find(" nafrwr(ia),nafrwr(ib) ", at);
    std::istringstream line(text.substr(at + heading.size(), end - at - heading.size()));
    int la = 0, lb = 0, op = 0, itrs = 0, sign = 0;
    line >> la >> lb >> op >> itrs >> sign;
    EXPECT_EQ(sign, iopspr(to_size(la), to_size(lb)));
    EXPECT_EQ(itrs, sign < 0 ? -1 : 1) << la << ", " << lb;
  }
}

// Methane: the carbon and the first hydrogen are unique; the other hydrogens are images of it.
TEST_F(RwrTest, MatricesOfEquivalentAtomsAreReducible) {
  prepare(td_file, methane, 3);
  const int n = counts_.count;
  EXPECT_EQ(classes_.irrwr[to_size(n)], 1);
  EXPECT_EQ(classes_.irrwr[1], 2);
  EXPECT_EQ(classes_.irrwr[2], 3);
  EXPECT_EQ(classes_.irreducible, (std::vector<int>{n, 1, 2}));
  EXPECT_EQ(job_->symmetry_group_tables.subgroup_size(to_size(classes_.irwrgr[to_size(n)])), 24);
  for (int k = 3; k <= 5; ++k) {
    EXPECT_EQ(classes_.irrwr[to_size(k)], -2);
    // The operation carries the source atom onto the atom of k.
    EXPECT_EQ(job_->symmetry_tables.iopmap(2, to_size(classes_.irwrop[to_size(k)])), k);
    EXPECT_EQ(job_->symmetry_group_tables.subgroup_size(to_size(classes_.irwrgr[to_size(k)])), 6);
  }
}

// The operation lists by level; at level 6 a unique atom's matrix folds over its own site group.
TEST_F(RwrTest, OperationListsFollowTheLevel) {
  prepare(td_file, methane, 3);
  struct Case {
    int isymm, nrwr, ngrdop, nfoldop;
    bool skip;
  };
  const int n = counts_.count;
  for (const Case& c :
       {Case{5, 2, 24, 1, false}, Case{6, 2, 24, 6, false}, Case{6, 3, 24, 1, true}, Case{7, n, 1, 24, false},
        Case{7, 2, 4, 6, false}, Case{8, 3, 1, 1, true}, Case{9, 3, 4, 6, false}}) {
    SCOPED_TRACE(std::to_string(c.isymm) + " " + std::to_string(c.nrwr));
    job_->symmetry_control.isymm = c.isymm;
    counts_.nrwr = c.nrwr;
    const RwrOperations ops = SYMRWR1(*job_, counts_, classes_);
    EXPECT_EQ(ops.skip, c.skip);
    EXPECT_EQ(job_->symmetry_control.ngrdop, c.ngrdop);
    EXPECT_EQ(job_->symmetry_control.nfoldop, c.nfoldop);
    ASSERT_EQ(static_cast<int>(ops.scf.ifoldop.size()), c.nfoldop);
    if (c.nrwr != n) {
      const int atom = c.nrwr;
      for (int op : ops.scf.ifoldop)
        EXPECT_EQ(job_->symmetry_tables.iopmap(to_size(atom), to_size(op)), atom);
    }
  }
}

TEST_F(RwrTest, ShellListsGiveAtomRanges) {
  prepare(c2v_file, water, -3);
  const RwrAtomTables t = USEIBC(*job_, 1, nt_, shells_, 30);
  EXPECT_EQ(t.nafrwr, (std::vector<int>{0, 10, 4, 4}));
  EXPECT_EQ(t.ncrwr, (std::vector<int>{0, 4, 2, 2}));
  EXPECT_EQ(t.iasrwr, (std::vector<int>{0, 0, 4, 6}));
  EXPECT_EQ(t.nastrw, (std::vector<int>{0, 0, 10, 14}));
  EXPECT_EQ(USEIB(*job_, 1, 0, std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 1, 21}),
            (std::vector<int>{1, 2, 3, 4, 1, 5}));
}

TEST_F(RwrTest, BadShellListsStop) {
  prepare(c2v_file, water, -3);
  struct Case {
    std::vector<RwrShell> shells;
    int nt, mxnafd;
    const char* message;
  };
  for (const Case& c :
       {Case{{{1, 1}, {1, 1}, {2, 1}, {1, 1}}, 4, 30, "Fatal error 1 in useibc"},
        Case{{{1, 1}, {1, -2}}, 4, 30, "illegal ll"}, Case{{{1, 1}, {2, 2}}, 5, 30, "Found  ntt <> nt(nrwr)"},
        Case{{{1, 3}, {2, 2}}, 9, 5, "useibc : fatal internal error 1"}}) {
    SCOPED_TRACE(c.message);
    const std::string text = fatal_output([&] { USEIBC(*job_, 1, c.nt, c.shells, c.mxnafd); });
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
  }
  RwrCounts two_long = counts_;
  two_long.count += 1;
  two_long.iarwr.push_back(two_long.count);
  EXPECT_NE(fatal_output([&] { SYMRWR0(*job_, two_long); }).find("Long range splitting disabled"),
            std::string::npos);
}

// Gathering a block and scattering it back leaves the packed matrix as it was, on, below and above
// the diagonal; the gathered block is the full matrix's block.
TEST_F(RwrTest, BlockExchangeRoundTrips) {
  prepare(c2v_file, water, -3);
  const RwrAtomTables t = USEIBC(*job_, 1, nt_, shells_, 30);
  const std::vector<double> M = random_symmetric(nt_);
  std::vector<double> P = pack(M, nt_);
  const std::vector<double> original = P;
  std::vector<double> b(30 * 30);
  MatrixView B(b.data(), 30, 30);
  for (auto [la, lb] : {std::pair{1, 1}, std::pair{3, 1}, std::pair{1, 3}, std::pair{2, 3}}) {
    EXCHRWR(P, t, B, -1, la, lb);
    for (int i = 0; i < t.nafrwr[to_size(la)]; ++i) {
      for (int k = 0; k < t.nafrwr[to_size(lb)]; ++k)
        EXPECT_EQ(B(to_size(i), to_size(k)),
                  M[to_size(t.nastrw[to_size(la)] + i + nt_ * (t.nastrw[to_size(lb)] + k))]);
    }
    std::fill(P.begin(), P.end(), 0.0);
    EXCHRWR(P, t, B, 1, la, lb);
    for (std::size_t i = 0; i < P.size(); ++i) {
      if (P[i] != 0) {
        EXPECT_EQ(P[i], original[i]);
      }
    }
    P = original;
  }
}

// Rotating a right-hand side block by an operation and then by its inverse gives it back (s and p
// shells rotate orthogonally); SYMRHS below level 8 only reports the difference and writes nothing.
TEST_F(RwrTest, RightHandSidesRotateAndMapOntoImageAtoms) {
  prepare(td_file, methane, 3);
  const RwrAtomTables t = USEIBC(*job_, 3, nt_, shells_, 30);
  const std::vector<int> ltyib{1, 2};
  std::mt19937 engine(5);
  std::uniform_real_distribution<double> value(-1, 1);
  std::vector<double> a(30 * 4), work(30 * 4);
  for (double& x : a) x = value(engine);
  const std::vector<double> original = a;
  const int nsymop = job_->basis_label_tables.nsymop;
  for (int op = 2; op <= nsymop; op += 5) {
    MatrixView A(a.data(), 30, 4), B(work.data(), 30, 4);
    ROTRHS(*job_, t, 2, ltyib, A.block(0, 0, 4, 4), B.block(0, 0, 4, 4), op);
    ROTRHS(*job_, t, 2, ltyib, A.block(0, 0, 4, 4), B.block(0, 0, 4, 4),
           job_->symmetry_group_tables.inverse_operation(to_size(op)));
    for (int j = 0; j < 4; ++j) {
      for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[to_size(i + 30 * j)], original[to_size(i + 30 * j)], 1e-13);
    }
  }

  job_->symmetry_control.isymm = 7;
  std::vector<double> rhs(to_size(nt_ * 4)), target(to_size(nt_ * 4), 7.0);
  for (double& x : rhs) x = value(engine);
  const double d =
      SYMRHS(*job_, 3, 2, classes_.irwrop[3], t, t, ltyib, ConstMatrixView(rhs.data(), to_size(nt_), 4),
             MatrixView(target.data(), to_size(nt_), 4));
  EXPECT_GT(d, 0.0);
  for (double x : target) EXPECT_EQ(x, 7.0);
  job_->symmetry_control.isymm = 8;
  EXPECT_DOUBLE_EQ(
      SYMRHS(*job_, 3, 2, classes_.irwrop[3], t, t, ltyib, ConstMatrixView(rhs.data(), to_size(nt_), 4),
             MatrixView(target.data(), to_size(nt_), 4)),
      d);
  EXPECT_NE(target[to_size(t.nastrw[3])], 7.0);
}

}  // namespace
}  // namespace torvex
