/*
 * Checks the density and response routines of the LMP2 gradient on small random jobs, mostly by
 * comparing one routine's result with the same quantity put together another way. A fixture
 * prepares the job, the pair file and a few stored matrices; tests then call routines that leave
 * results under numbered labels of the job and read those labels back. Order matters, as later
 * routines read what earlier ones stored: the Fock build ZFOCKBOY comes before the pair densities.
 * Many comparisons are paired with a check that the result is not zero, so that two empty answers
 * cannot pass as agreement.
 */
#include <gtest/gtest.h>

#include <array>
#include <limits>
#include <vector>

#include "lmp2/jk_densities.hpp"
#include "lmp2/pair_density.hpp"
#include "lmp2/projected_response.hpp"
#include "lmp2/weighted_densities.hpp"
#include "lmp2/zvector_densities.hpp"
#include "lmp2_job.hpp"

namespace torvex {
namespace {

using lmp2::Matrix;

// Adds to the LMP2 job what the densities need beyond the orbitals: the open pair file, model
// integrals for the J/K builds, a Z-vector under label 59 and a random matrix under label 50.
// Tests call start themselves because each picks its own shape.
class DensityJob : public testing::Lmp2Job {
 protected:
  void start(const testing::Lmp2Shape& shape) {
    prepare_lmp2(shape);
    LMPIOLMP2G(shape.record_length);
    pairs_ = std::make_unique<PairFile>(*tables_);
    integrals_ = std::make_unique<testing::FactorisedIntegrals>(n_, 2, random_);
    Matrix z = testing::random_matrix(n_, shape.occupied, random_);
    // The Z-vector has no occupied-occupied part, so its first o rows are cleared and only the
    // rows from o on carry random values.
    for (int i = 0; i < shape.occupied; ++i)
      for (int r = 0; r < shape.occupied; ++r) z(r, i) = 0.0;
    torvex::store(*job_, 59, z);
    torvex::store(*job_, 50, testing::random_matrix(n_, shape.occupied, random_));
  }
  // Reads a stored matrix as n_ rows by the given number of columns; the caller must know the
  // width, for example 2 for N under label 53 and n_ for a density.
  Matrix label(int l, int columns) { return torvex::stored(*job_, l, n_, columns); }

  std::unique_ptr<PairFile> pairs_;
  std::unique_ptr<testing::FactorisedIntegrals> integrals_;
};

TEST_F(DensityJob, PairDensityIsSymmetricAndNGoesThroughLabel53) {
  start(testing::offset_shape());
  ZFOCKBOY(*job_);
  const Matrix local = label(54, n_);
  for (int j = 0; j < n_; ++j)
    for (int i = 0; i < n_; ++i) EXPECT_NEAR(local(i, j), i < 3 && j < 3 ? local(j, i) : 0.0, 1e-15);
  const Matrix p = ZWDENFRD12(*job_, *tables_, *pairs_);
  EXPECT_LT(testing::largest_difference(p, lmp2::transposed(p)), 1e-15);
  EXPECT_GT(lmp2::dot(p, p), 1e-4);
  const Matrix stored_n = label(53, 2);
  // N is 2 x 2 for the two correlated orbitals but is stored in columns of length n_, so the rows
  // from 2 on must be zero padding. RDNIK gives back the small matrix.
  for (int c = 0; c < 2; ++c)
    for (int r = 2; r < n_; ++r) EXPECT_EQ(stored_n(r, c), 0.0);
  const Matrix n = RDNIK(*job_, 2);
  EXPECT_EQ(n(1, 0), stored_n(1, 0));
  // Made of the stored pairs alone, P is twice the symmetric Fock density of all ordered pairs:
  // P . F = 2 E_F.
  Matrix d = A2FROMF1(*job_, *pairs_);
  // The second Fock term enters with a minus sign. Symmetrising takes the mean of D and its
  // transpose, so the factor 2 afterwards makes D + D^T, which is what P holds.
  lmp2::add(d, A2FROMF2(*job_, *tables_), -1.0);
  lmp2::symmetrise(d);
  lmp2::scale(d, 2.0);
  EXPECT_LT(testing::largest_difference(p, d), 1e-14);
}

// The loops over orbital triples apply each pair's factors once per pair: the coupling matrix
// must still be the sum of its terms, N(l, k) = sum_j RNIK, and the two Fock-coupled forms are
// one sum.
class TripleLoops : public DensityJob, public ::testing::WithParamInterface<testing::Lmp2Shape> {};

TEST_P(TripleLoops, AgreeWithTheirTerms) {
  start(GetParam());
  ZFOCKBOY(*job_);
  const ProjectedMatrices space = read_projected_space(*job_);
  const Matrix n = coupling_matrix(space.view(), *pairs_);
  const int nc = pairs_->correlated();
  Matrix terms(nc, nc);
  for (int k = 1; k <= nc; ++k)
    for (int j = 1; j <= nc; ++j)
      for (int l = 1; l <= nc; ++l) {
        // Pairs are fetched with orbital numbers from 1, while matrix elements count from 0, hence
        // the l - 1 and k - 1 of the target. The inner index j is summed by the += alone.
        const PairMatrix jl = pairs_->fetch(j, l);
        terms(l - 1, k - 1) += RNIK(space.view(), pairs_->fetch(k, j), jl, CTRAN(jl.amplitudes));
      }
  EXPECT_LT(testing::largest_difference(n, terms), 1e-14);
  EXPECT_GT(lmp2::dot(n, n), 1e-4);

  const Matrix overlap = label(2, n_), fock = label(4, n_), canonical = label(1003, n_);
  const Matrix local = correlated_fock(*job_, *tables_);
  const ResponseInputs inputs{overlap, fock, lmp2::column_block(canonical, 0, 3), space.view(), local};
  const ResponseTerm a = BUIFRVD3A(inputs, *pairs_);
  const ResponseTerm b = BUIFRVD3B(inputs, *pairs_);
  // Both forms must agree in W and in G, but a W of zero would agree as well; this bound rules
  // that out.
  EXPECT_GT(lmp2::dot(a.w, a.w), 1e-4);
  EXPECT_LT(testing::largest_difference(a.w, b.w), 1e-14);
  EXPECT_LT(testing::largest_difference(a.g, b.g), 1e-14);

  // 3A triple by triple: R = C_jk f S~[L2, L1] T-_ik + C_jk^T f S~[L2, L1] T~_ik,
  // X += OS[:, L2] R E1, G += S[:, L1] (OS[:, L2] R)^T + SP[:, L2] R SC[L1, :]; W = C_o X.
  // W_3 triple by triple, through its own routine.
  const SpaceProducts p = USUS(inputs);
  // The Fock-coupled terms have no use for the F Pv product, so USUS called with these inputs must
  // leave it empty.
  EXPECT_EQ(p.fp.rows(), 0);
  Matrix x(3, n_), g(n_, 3), w3(n_, n_);
  for (int i = 1; i <= nc; ++i)
    for (int k = 1; k <= nc; ++k) {
      const PairMatrix ik = pairs_->fetch(i, k);
      const PairMatrix ki = pairs_->fetch(k, i);
      // These factors depend on the domain L1 of pair ik alone, so they are made once outside the
      // j loop: the selection E1, the columns S[:, L1] and the rows SC[L1, :].
      const DomainFactors one = GSUS(ik.domain, p.sc, overlap);
      for (int j = 1; j <= nc; ++j) {
        const PairMatrix jk = pairs_->fetch(j, k);
        // S~[L2, L1] has the domain of jk as its rows and that of ik as its columns, so it links
        // amplitudes of two pairs whose domains may differ in size or be empty.
        const Matrix b21 = lmp2::select(space.overlap, jk.domain, ik.domain);
        const double f = local(i - 1, j - 1);
        Matrix r = lmp2::product(jk.amplitudes, lmp2::product(b21, CTRANSP(ik.amplitudes)));
        lmp2::add(r,
                  lmp2::product(lmp2::transposed(jk.amplitudes), lmp2::product(b21, CTRAN(ik.amplitudes))));
        lmp2::scale(r, f);
        // OS[:, L2] R is needed by X and, transposed, by G. It has 3 rows and one column for each
        // function of L1.
        const Matrix q = lmp2::product(lmp2::select_columns(p.os, jk.domain), r);
        lmp2::add(x, lmp2::product(q, one.selection));
        lmp2::add(g, lmp2::product(one.s, lmp2::N, q, lmp2::T));
        lmp2::add(g, lmp2::product(lmp2::select_columns(p.sp, jk.domain), lmp2::product(r, one.sc)));
        // W_3 takes the pair ki, not ik, and FCSC adds to w3, so the matrix must start at zero and
        // gather the triples over the whole loop.
        FCSC(space.view(), f, jk, ki, CTRAN(ki.amplitudes), w3);
      }
    }
  EXPECT_LT(testing::largest_difference(a.w, lmp2::product(inputs.occupied, x)), 1e-14);
  EXPECT_LT(testing::largest_difference(a.g, g), 1e-14);
  const Matrix gathered = A2FROMS23(space.view(), local, *pairs_);
  EXPECT_GT(lmp2::dot(gathered, gathered), 1e-4);
  EXPECT_LT(testing::largest_difference(gathered, w3), 1e-14);
}

// An orbital with an empty domain gives pairs of no members next to full ones.
INSTANTIATE_TEST_SUITE_P(Domains, TripleLoops,
                         ::testing::Values(testing::skewed(testing::full_shape()),
                                           testing::skewed({{3, 2, 2}, {{1, 2, 4}, {}, {3, 7}}, 3, 0, 5})));

TEST(DomainRuns, ConsecutiveFunctionsInListOrderMakeOneRun) {
  struct Case {
    std::vector<int> list;
    std::vector<std::array<std::size_t, 3>> runs;  // first (0-based), position, length
  };
  // Functions count from 1 in the list and from 0 in a run. In {3, 4, 5, 9, 10, 2} the step from 5
  // to 9 starts a run at position 3 with first = 8, and the 2 starts another at position 5. In {5,
  // 4, 6, 7} the list covers 4 to 7 without a gap but still gives three runs, since only a step of
  // +1 extends one.
  const std::vector<Case> cases{
      {{}, {}},
      {{4}, {{3, 0, 1}}},
      {{3, 4, 5, 9, 10, 2}, {{2, 0, 3}, {8, 3, 2}, {1, 5, 1}}},
      {{5, 4, 6, 7}, {{4, 0, 1}, {3, 1, 1}, {5, 2, 2}}},
  };
  for (const Case& c : cases) {
    const std::vector<lmp2::Run> found = lmp2::runs(c.list);
    ASSERT_EQ(found.size(), c.runs.size());
    for (std::size_t r = 0; r < found.size(); ++r) {
      EXPECT_EQ(found[r].first, c.runs[r][0]);
      EXPECT_EQ(found[r].position, c.runs[r][1]);
      EXPECT_EQ(found[r].length, c.runs[r][2]);
    }
  }
}

TEST_F(DensityJob, NoCorrelatedOrbitalsGiveZeroTerms) {
  start({{3, 2, 2}, {}, 3, 0, 5});
  ZFOCKBOY(*job_);
  const Matrix p = ZWDENFRD12(*job_, *tables_, *pairs_);
  EXPECT_EQ(lmp2::dot(p, p), 0.0);
  EXPECT_EQ(RDNIK(*job_, 0).rows(), 0);
  // With label 30 zero, nothing read from it can make labels 55 and 58 differ from zero; what
  // remains would have to come from pairs, and there are none.
  torvex::store(*job_, 30, Matrix(n_, 3));
  BUIFRVB(*job_, *tables_, *pairs_);
  const Matrix w = label(55, n_);
  const Matrix y = label(58, 3);
  EXPECT_EQ(lmp2::dot(w, w), 0.0);
  EXPECT_EQ(lmp2::dot(y, y), 0.0);
  // Then label 52 is the symmetrised Z-vector term alone.
  TOTWDENFORKENAI(*job_, *tables_, *pairs_);
  Matrix expected = ZWDEN1FRZ(*job_);
  lmp2::symmetrise(expected);
  EXPECT_EQ(testing::largest_difference(label(52, n_), expected), 0.0);
}

TEST_F(DensityJob, ZvectorDensitiesLeaveTheZvectorAlone) {
  start(testing::full_shape());
  const Matrix z = label(59, 3);
  Matrix plain = ZWDEN1FRZ(*job_);
  const Matrix symmetric = ZWDEN1FRZG(*job_);
  lmp2::symmetrise(plain);
  EXPECT_EQ(testing::largest_difference(plain, symmetric), 0.0);
  // Built from the job's own orbital energies, before they are overwritten below, and kept for the
  // comparison at the end of that step.
  const Matrix weighted = ZWDEN2FRZ(*job_);
  EXPECT_EQ(testing::largest_difference(label(59, 3), z), 0.0);
  // Z eps C_o^T: with all occupied energies equal it is eps times the plain density.
  for (int k = 1; k <= 3; ++k) job_->hf_saved_state.orbital_energies(to_size(k)) = -0.75;
  Matrix scaled = ZWDEN2FRZ(*job_);
  lmp2::scale(scaled, 1.0 / -0.75);
  EXPECT_LT(testing::largest_difference(scaled, symmetric), 1e-14);
  // After the division the equal-energy matrix is the plain density, so the one built from the
  // original energies must be clearly different from it.
  EXPECT_GT(testing::largest_difference(weighted, scaled), 1e-3);
  // The valence density and the energy-weighted one.
  const Matrix occupied = occupied_of(canonical_);
  EXPECT_LT(testing::largest_difference(DENFORM1(*job_), lmp2::product(occupied, lmp2::N, occupied, lmp2::T)),
            1e-15);
  Matrix energy_weighted = DENFORM2(*job_);
  lmp2::scale(energy_weighted, 1.0 / -0.75);
  EXPECT_LT(testing::largest_difference(energy_weighted, DENVALENCE(*job_)), 1e-14);
}

TEST_F(DensityJob, EnergyWeightedDensityStartsFromTheStoredOne) {
  start(testing::full_shape());
  ZFOCKBOY(*job_);
  MKNIK(*job_, *tables_, *pairs_);
  torvex::store(*job_, 55, testing::random_symmetric(n_, random_));
  // TOTWDENFORS adds to label 51, so it has to start from zero here for the first result to be a
  // single contribution. The second call then doubles it, provided the first left its inputs
  // unchanged.
  torvex::store(*job_, 51, Matrix(n_, n_));
  TOTWDENFORS(*job_, integrals_->builder(), *tables_, *pairs_);
  const Matrix once = label(51, n_);
  EXPECT_EQ(testing::largest_difference(once, lmp2::transposed(once)), 0.0);
  TOTWDENFORS(*job_, integrals_->builder(), *tables_, *pairs_);
  Matrix twice = label(51, n_);
  lmp2::scale(twice, 0.5);
  EXPECT_LT(testing::largest_difference(twice, once), 1e-14);
  // The last build was that of the symmetrised Z-vector density.
  const CoulombExchange jk = (*integrals_)(ZWDEN1FRZG(*job_));
  EXPECT_LT(testing::largest_difference(label(1002, n_), lmp2::Matrix(jk.exchange_view())), 1e-14);
}

TEST_F(DensityJob, RowsOfOneAtomAndTheSmallUtilities) {
  start(testing::full_shape());
  job_->sizes.natoms = 3;
  // Atom 2 starts after function 3 and has 2 functions, so rows 3 and 4 of the density go to rows
  // 0 and 1 of out: out(1, 5) is 2.0 * d(4, 5). Rows of out beyond these two keep their values.
  job_->basis_indices.nast(2) = 3, job_->basis_indices.naf(2) = 2;
  const Matrix d = testing::random_symmetric(n_, random_);
  torvex::store(*job_, 52, d);
  Matrix out(4, n_);
  out(3, 0) = 9.0;
  ZWDENFORKENAI(*job_, 2, 2.0, out);
  EXPECT_EQ(out(1, 5), 2.0 * d(4, 5));
  EXPECT_EQ(out(3, 0), 9.0);
  // Five functions cannot fit into the four rows of out, and the call must end in a fatal error.
  job_->basis_indices.naf(2) = 5;
  fatal_output([&] { ZWDENFORKENAI(*job_, 2, 2.0, out); });

  Matrix one(1, 1);
  one(0, 0) = 3.0;
  TRANSPO1(one);
  EXPECT_EQ(one(0, 0), 3.0);
  Matrix a = testing::random_matrix(3, 3, random_);
  const Matrix kept = a;
  ZTRANSPO1(a);
  EXPECT_EQ(testing::largest_difference(a, lmp2::transposed(kept)), 0.0);
  const SavedOrbitalCounts saved = VIRTSAVE(*job_);
  job_->orbital_counts.occupied = 1;
  VIRTREAD(*job_, saved);
  EXPECT_EQ(job_->orbital_counts.occupied, 3);
}

// The block utilities act on the rows and columns of their first operand and nothing else.
TEST_F(DensityJob, BlockUtilitiesKeepToTheirBlock) {
  start(testing::offset_shape());
  const Matrix b = testing::random_matrix(4, 5, random_);
  Matrix a = testing::random_matrix(4, 5, random_);
  const Matrix kept = a;
  // The corner is a view, so what is done to it shows in a itself. Its 2 x 3 size sets the range,
  // although b is 4 x 5.
  MatrixView corner = a.view().block(0, 0, 2, 3);
  DENGENADD(corner, b);
  EXPECT_EQ(a(1, 2), kept(1, 2) + b(1, 2));
  DENGENMINUS(corner, b);
  EXPECT_NEAR(a(1, 2), kept(1, 2), 1e-15);
  // A NaN survives multiplication by zero, so this passes only if ZEROGEN assigns zeros.
  a(0, 0) = std::numeric_limits<double>::quiet_NaN();
  ZEROGEN(corner);
  EXPECT_EQ(a(0, 0), 0.0);
  EXPECT_EQ(a(2, 2), kept(2, 2));
  EXPECT_EQ(a(1, 3), kept(1, 3));

  // Y(:, c0 + c) += T(:, c): columns before c0 and after c0 + m keep their values.
  Matrix y = testing::random_matrix(4, 5, random_);
  const Matrix y_kept = y;
  const Matrix t = testing::random_matrix(4, 2, random_);
  // With c0 = 2 and two columns in T, columns 2 and 3 of Y change while 1 and 4 are the nearest
  // ones that must not.
  ADDYMI(y, 2, t);
  for (int r = 0; r < 4; ++r) {
    EXPECT_EQ(y(r, 1), y_kept(r, 1));
    EXPECT_EQ(y(r, 3), y_kept(r, 3) + t(r, 1));
    EXPECT_EQ(y(r, 4), y_kept(r, 4));
  }

  // F_a is the correlated block of label 54, SETHFORB the first o columns.
  ZFOCKBOY(*job_);
  const Matrix f_loc = label(54, 3);
  const Matrix f_a = RDFOCKBOY(f_loc, tables_->offset(), tables_->correlated());
  ASSERT_EQ(f_a.rows(), tables_->correlated());
  EXPECT_EQ(f_a(1, 0), f_loc(tables_->offset() + 1, tables_->offset()));
  const Matrix h = label(1003, n_);
  const Matrix h_o = SETHFORB(h, 3);
  EXPECT_EQ(h_o.columns(), 3);
  EXPECT_EQ(h_o(n_ - 1, 2), h(n_ - 1, 2));

  // SYMNIK forms the plain sum M + M^T without a factor of one half. It needs a square matrix,
  // hence the 4 x 4 part of b.
  const Matrix m = SYMNIK(Matrix(b.view().block(0, 0, 4, 4)));
  EXPECT_EQ(m(1, 3), b(1, 3) + b(3, 1));
  const Matrix g = testing::random_matrix(n_, 3, random_);
  EXPECT_EQ(testing::largest_difference(YMIFRV(*job_, g), lmp2::product(h, lmp2::T, g, lmp2::N)), 0.0);
}

}  // namespace
}  // namespace torvex
