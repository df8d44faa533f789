#include "scf/atomic_space.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "numerics/blas.hpp"
#include "support/strip_store_job.hpp"

namespace torvex {
namespace {

using testing::product;

/// A molecule whose atoms own the given numbers of functions, with a random overlap S (label 2),
/// a core Hamiltonian (17), each atom's canonical orbitals X_aa (24, X_aa^T S_aa X_aa = 1) and
/// norb guess orbitals (25).
class AtomicSpaceTest : public testing::StripStoreJob {
 protected:
  void molecule(const std::vector<int>& functions, int norb) {
    n_ = 0;
    for (const int f : functions) n_ += f;
    prepare(n_);
    JobState& job = *job_;
    job.sizes.natoms = static_cast<int>(functions.size());
    job.orbital_counts.occupied = norb;
    int offset = 0;
    for (std::size_t a = 1; a <= functions.size(); ++a) {
      job.basis_indices.nast(a) = offset;
      job.basis_indices.naf(a) = functions[a - 1];
      job.orbital_symmetry_tables.natmco(a) = functions[a - 1];
      job.atom_table.table(a, 1) = 1;
      offset += functions[a - 1];
    }
    for (int k = 1; k <= n_; ++k) job.orbital_symmetry_tables.imosy(k) = 1;
    S_ = random_matrix(n_, n_);
    S_ = product(n_, S_, false, S_, true);
    for (double& s : S_) s *= 0.2 / n_;
    for (int k = 0; k < n_; ++k) S_[at(k, k)] += 1.0;
    H0_ = random_matrix(n_, n_);
    for (int j = 0; j < n_; ++j)
      for (int i = 0; i < j; ++i) H0_[at(i, j)] = H0_[at(j, i)];
    X_.assign(S_.size(), 0.0);
    for (int a = 1; a <= job.sizes.natoms; ++a) canonical_block(a);
    c_ = random_matrix(n_, norb);
    store(2, n_, S_);
    store(17, n_, H0_);
    store(24, n_, X_);
    store(25, norb, c_);
  }
  /// X_aa = U s^-1/2 from S_aa = U s U^T.
  void canonical_block(int a) {
    const auto [first, count] = range(a);
    std::vector<double> u(to_size(count) * to_size(count)), s(to_size(count)), work(64 * to_size(count));
    for (int j = 0; j < count; ++j)
      for (int i = 0; i < count; ++i) u[to_size(i + count * j)] = S_[at(first + i, first + j)];
    int info = 0;
    SSYEV('V', 'U', count, u.data(), count, s.data(), work.data(), static_cast<int>(work.size()), info);
    for (int j = 0; j < count; ++j)
      for (int i = 0; i < count; ++i)
        X_[at(first + i, first + j)] = u[to_size(i + count * j)] / std::sqrt(s[to_size(j)]);
  }
  std::pair<int, int> range(int a) const {
    return {job_->basis_indices.nast(to_size(a)), job_->basis_indices.naf(to_size(a))};
  }
  std::size_t at(int i, int j) const { return to_size(i) + to_size(n_) * to_size(j); }

  /// x^T M y over the rows of atom a, x and y columns of an n x n matrix.
  double form(const std::vector<double>& C, int x, const std::vector<double>& M, int y, int a) const {
    const auto [first, count] = range(a);
    double sum = 0;
    for (int i = first; i < first + count; ++i)
      for (int j = first; j < first + count; ++j) sum += C[at(i, x)] * M[at(i, j)] * C[at(j, y)];
    return sum;
  }
  /// The guess density sum_k w_k c_k c_k^T, w = 4 for the first `inner` orbitals and 1 for the others.
  std::vector<double> guess_density(int nocc, int inner) const {
    std::vector<double> D(S_.size(), 0.0);
    for (int k = 0; k < nocc; ++k)
      for (int j = 0; j < n_; ++j)
        for (int i = 0; i < n_; ++i) D[at(i, j)] += (k < inner ? 4.0 : 1.0) * c_[at(i, k)] * c_[at(j, k)];
    return D;
  }
  /// S_aa D_aa S_aa in the diagonal block of every flagged atom; the other blocks as D has them.
  std::vector<double> atom_weighted(const std::vector<double>& D) const {
    std::vector<double> result = D;
    for (int a = 1; a <= job_->sizes.natoms; ++a) {
      if (job_->atom_table.table(to_size(a), 1) == 0) continue;
      const auto [first, count] = range(a);
      for (int j = first; j < first + count; ++j)
        for (int i = first; i < first + count; ++i) {
          double sum = 0;
          for (int k = first; k < first + count; ++k)
            for (int l = first; l < first + count; ++l) sum += S_[at(i, k)] * D[at(k, l)] * S_[at(l, j)];
          result[at(i, j)] = sum;
        }
    }
    return result;
  }

  int n_ = 0;
  std::vector<double> S_, H0_, X_, c_;
};

TEST_F(AtomicSpaceTest, BlockTransformTouchesOnlyTheDiagonalBlocksOfFlaggedAtoms) {
  molecule({3, 2, 2}, 2);
  job_->atom_table.table(3, 1) = 0;
  std::vector<double> T = random_matrix(n_, n_), D = random_matrix(n_, n_);
  std::vector<double> result = D;
  XFRMAA(*job_, ConstMatrixView(T.data(), to_size(n_), to_size(n_)),
         MatrixView(result.data(), to_size(n_), to_size(n_)));
  auto atom_of = [&](int i) { return i < 3 ? 1 : i < 5 ? 2 : 3; };
  for (int j = 0; j < n_; ++j)
    for (int i = 0; i < n_; ++i) {
      const int a = atom_of(i);
      if (a != atom_of(j) || a == 3) {
        EXPECT_EQ(result[at(i, j)], D[at(i, j)]) << i << ", " << j;
        continue;
      }
      // Within one block T_aa^T D_aa T_aa: the full product with T's other blocks zeroed.
      const auto [first, count] = range(a);
      double sum = 0;
      for (int k = first; k < first + count; ++k)
        for (int l = first; l < first + count; ++l) sum += T[at(k, i)] * D[at(k, l)] * T[at(l, j)];
      EXPECT_NEAR(result[at(i, j)], sum, 1e-13) << i << ", " << j;
    }
}

TEST_F(AtomicSpaceTest, NaturalOrbitalsOfEachAtomValenceFirstAndTheRestCanonicalInH0) {
  // Atom 1: one inner-shell and one valence orbital; atom 2: three valence orbitals, of which the
  // rank-2 density occupies two; atom 3 has no basis flag and keeps its canonical orbitals.
  molecule({4, 3, 2}, 3);
  job_->atom_table.table(3, 1) = 0;
  AtomicOrbitalCounts counts{{1, 0, 0}, {2, 3, 0}, 1, 5, {}};
  const int nocc = 2;
  const AtomicSpace space = ATSPC1(*job_, counts, nocc);
  EXPECT_EQ(counts.inner_valence, (std::vector<int>{2, 2, 0}));
  EXPECT_EQ(space.valence, (std::vector<int>{1, 2, 0}));

  // Label 5: the guess density with the inner-shell orbital weighted 4, atom blocks S D S.
  const std::vector<double> D = guess_density(nocc, 1);
  const std::vector<double> weighted = atom_weighted(D), stored5 = stored(5, n_);
  for (std::size_t k = 0; k < weighted.size(); ++k) EXPECT_NEAR(stored5[k], weighted[k], 1e-12);

  const std::vector<double> A = stored(7, n_);
  for (int a = 1; a <= 3; ++a) {
    const auto [first, count] = range(a);
    for (int x = first; x < first + count; ++x) {
      // Every column lives on its own atom and the atom's columns are orthonormal in S_aa.
      for (int i = 0; i < n_; ++i) {
        if (i < first || i >= first + count) {
          EXPECT_EQ(A[at(i, x)], 0.0);
        }
      }
      for (int y = first; y < first + count; ++y)
        EXPECT_NEAR(form(A, x, S_, y, a), x == y ? 1.0 : 0.0, 1e-12) << a << ": " << x << ", " << y;
    }
  }
  for (int x = 7; x < n_; ++x)  // atom 3 unflagged: label 24's columns
    for (int i = 0; i < n_; ++i) EXPECT_EQ(A[at(i, x)], X_[at(i, x)]);
  // Atom 1: valence (column 0) then inner shell (column 1), both natural orbitals of S D S with
  // the inner one the more occupied; columns 2 and 3 the rest, canonical in H0 and empty.
  EXPECT_GT(space.occupations[1], space.occupations[0]);
  EXPECT_GT(space.occupations[0], 0.001);
  for (const auto& [a, kept, rest] : {std::tuple{1, 2, 2}, std::tuple{2, 2, 1}}) {
    const int first = range(a).first;
    for (int x = first; x < first + kept + rest; ++x)
      for (int y = first; y < first + kept + rest; ++y) {
        const bool same = x == y;
        EXPECT_NEAR(form(A, x, weighted, y, a), same ? space.occupations[to_size(x)] : 0.0, 1e-11);
        if (x >= first + kept && y >= first + kept) {
          EXPECT_NEAR(form(A, x, H0_, y, a), same ? space.energies[to_size(x)] : 0.0, 1e-11);
        }
      }
    for (int x = first + kept; x < first + kept + rest; ++x)
      EXPECT_NEAR(space.occupations[to_size(x)], 0.0, 1e-12);
  }
  EXPECT_LT(space.energies[2], space.energies[3]);

  // The reduced counts stay: a second call keeps them.
  ATSPC1(*job_, counts, nocc);
  EXPECT_EQ(counts.inner_valence, (std::vector<int>{2, 2, 0}));
}

TEST_F(AtomicSpaceTest, KeptNaturalOrbitalsLeaveTheEnergiesUnset) {
  molecule({3, 2}, 2);
  job_->int_options(131) = 1;
  job_->print_levels(131) = 4;
  AtomicOrbitalCounts counts{{0, 0}, {2, 1}, 0, 3, {}};
  const AtomicSpace space = ATSPC1(*job_, counts, 2);
  EXPECT_TRUE(space.energies.empty());
  const std::string text = printed();
  for (const char* line :
       {" +++++ Project atomic vectors ", " Trace(S*D) ", " Xa*(S*D*S)*Xa ", " Atomic Space Orbitals "})
    EXPECT_NE(text.find(line), std::string::npos) << line;
  EXPECT_EQ(text.find(" Ta*H0*Ta "), std::string::npos);
  // All of atom 1's columns are natural orbitals, occupations descending after the valence.
  const std::vector<double> A = stored(7, n_), weighted = atom_weighted(guess_density(2, 0));
  for (int x = 0; x < 3; ++x)
    for (int y = 0; y < 3; ++y)
      EXPECT_NEAR(form(A, x, weighted, y, 1), x == y ? space.occupations[to_size(x)] : 0.0, 1e-11);
  EXPECT_GE(space.occupations[0], space.occupations[1]);
  EXPECT_GE(space.occupations[1], space.occupations[2]);
}

TEST_F(AtomicSpaceTest, ValenceOrbitalsDiagonaliseTheirOverlapThroughTheOtherAtoms) {
  molecule({4, 3, 2}, 3);
  AtomicOrbitalCounts counts{{1, 0, 0}, {3, 3, 2}, 1, 8, {}};
  const int nocc = 3;
  AtomicSpace space = ATSPC1(*job_, counts, nocc);
  const std::vector<double> before = stored(7, n_);
  ATSPC2(*job_, space, nocc);
  const std::vector<double> after = stored(7, n_);
  for (int a = 1; a <= 3; ++a) {
    const auto [first, count] = range(a);
    const int nv = space.valence[to_size(a - 1)];
    ASSERT_GT(nv, 0);
    // W = c_occ^T S' V with S' the overlap of the other atoms' functions with atom a's.
    std::vector<double> W(to_size(nocc) * to_size(nv), 0.0);
    for (int k = 0; k < nocc; ++k)
      for (int v = 0; v < nv; ++v)
        for (int i = 0; i < n_; ++i) {
          if (i >= first && i < first + count) continue;
          for (int l = first; l < first + count; ++l)
            W[to_size(k + nocc * v)] += c_[at(i, k)] * S_[at(i, l)] * after[at(l, first + v)];
        }
    for (int v = 0; v < nv; ++v)
      for (int w = 0; w < nv; ++w) {
        double m = 0;
        for (int k = 0; k < nocc; ++k) m += W[to_size(k + nocc * v)] * W[to_size(k + nocc * w)];
        EXPECT_NEAR(m, v == w ? space.energies[to_size(first + v)] : 0.0, 1e-11)
            << a << ": " << v << ", " << w;
      }
    for (int v = 1; v < nv; ++v)
      EXPECT_LE(space.energies[to_size(first + v - 1)], space.energies[to_size(first + v)]);
    // A rotation among the valence orbitals: still orthonormal, and the other columns unchanged.
    for (int x = first; x < first + count; ++x)
      for (int y = first; y < first + count; ++y)
        EXPECT_NEAR(form(after, x, S_, y, a), x == y ? 1.0 : 0.0, 1e-12);
    for (int x = first + nv; x < first + count; ++x)
      for (int i = 0; i < n_; ++i) EXPECT_EQ(after[at(i, x)], before[at(i, x)]);
  }
}

TEST_F(AtomicSpaceTest, ASingleAtomHasNoOverlapWithOtherAtoms) {
  molecule({4}, 2);
  AtomicOrbitalCounts counts{{0}, {2}, 0, 2, {}};
  AtomicSpace space = ATSPC1(*job_, counts, 2);
  ATSPC2(*job_, space, 2);
  EXPECT_EQ(space.energies[0], 0.0);
  EXPECT_EQ(space.energies[1], 0.0);
}

TEST_F(AtomicSpaceTest, AtomsBeyondTheBlockBuffersAreRefusedBeforeAnythingIsWritten) {
  molecule({3, 2}, 2);
  AtomicOrbitalCounts counts{{0, 0}, {1, 1}, 0, 2, {}};
  job_->basis_indices.naf(2) = 63;
  const std::string text = fatal_output([&] { ATSPC1(*job_, counts, 2); });
  EXPECT_NE(text.find("too many basis functions on atom"), std::string::npos) << text;
  EXPECT_LT(job_->strips.indnxn(5), 0);
  EXPECT_LT(job_->strips.indnxn(7), 0);
  job_->basis_indices.naf(2) = 2;
  EXPECT_NE(fatal_output([&] { ATSPC1(*job_, counts, 3); }).find("bad number of guess orbitals"),
            std::string::npos);
}

TEST_F(AtomicSpaceTest, GuessPopulationsCountTheElectronsOfEachGuessOrbital) {
  // Orbitals orthonormal in S: C = U s^-1/2 of the whole overlap. Two closed shells and one open
  // orbital (f = 1/2) put 2, 2 and 1 electrons into themselves when they are the guess orbitals.
  molecule({3, 2}, 3);
  JobState& job = *job_;
  std::vector<double> C = S_, s(to_size(n_)), work(64 * to_size(n_));
  int info = 0;
  SSYEV('V', 'U', n_, C.data(), n_, s.data(), work.data(), static_cast<int>(work.size()), info);
  for (int j = 0; j < n_; ++j)
    for (int i = 0; i < n_; ++i) C[at(i, j)] /= std::sqrt(s[to_size(j)]);
  store(6, n_, C);
  store(30, n_, C);
  job.gvb_shell_tables.nshells = 2;
  job.shell_coupling.f(1) = 1.0;
  job.shell_coupling.f(2) = 0.5;
  for (int i = 1; i <= 3; ++i) job.gvb_shell_tables.orbital_shell(to_size(i)) = i < 3 ? 1 : 2;
  job.atom_labels.symbol[0].assign("C1");
  job.atom_labels.symbol[1].assign("H2");
  const GuessOrbitals guess{{3, 2}, {1, 5, 7, 1, 16}, 30, 5};
  const std::vector<double> pop = ZGSSPOP(job, guess);
  const std::vector<double> expected{2.0, 2.0, 1.0, 0.0, 0.0};
  for (std::size_t j = 0; j < pop.size(); ++j) EXPECT_NEAR(pop[j], expected[j], 1e-12) << j;
  const std::string text = printed();
  EXPECT_NE(text.find(" Atomic Initial Guess Orbitals"), std::string::npos);
  EXPECT_NE(text.find("\nC1   S      XX-YY   3ZZ-R2"), std::string::npos) << text;
  EXPECT_NE(text.find(" 2.00000 2.00000 1.00000\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nH2   S      "), std::string::npos) << text;

  // All guess orbitals on the first atom: the second prints its label alone.
  EXPECT_EQ(ZGSSPOP(job, GuessOrbitals{{5, 0}, {1, 2, 3, 4, 9}, 30, 5}), pop);
  EXPECT_NE(printed().find("\nH2  \n"), std::string::npos);

  for (const GuessOrbitals& bad :
       {GuessOrbitals{{3, 1}, {1, 5, 7, 1, 16}, 30, 5}, GuessOrbitals{{3, 2}, {1, 5, 17, 1, 16}, 30, 5}}) {
    const std::string refused = fatal_output([&] { ZGSSPOP(job, bad); });
    EXPECT_NE(refused.find("atomic guess orbital"), std::string::npos) << refused;
  }
}

}  // namespace
}  // namespace torvex
