/*
 * Fills small grid-point blocks from closed formulas, runs one column operation on them and
 * compares the outcome with the same sum written out in plain loops. Blocks live in a BlockMemory
 * under a first index, a block number counted from 1 and a kind; every test builds its own memory,
 * so the tests don't depend on each other's order. Whether a block is present matters as much as
 * its values: an absent input leaves work out, and an output that nothing feeds must not appear.
 * The contraction tests pass a callback that supplies the output storage, and so also learn which
 * block pairs were taken.
 */
#include "pseudospectral/block_columns.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <vector>

#include "two_atom_columns.hpp"

namespace torvex {
namespace {

// Far fewer points than the rows a block holds, so an operation that runs over the whole block
// instead of the points it is given changes a sum or a sign that the tests look at.
constexpr int npts = 5;
// The operations that read the basis values are not passed this kind, so the number must agree
// with the one they look up themselves.
constexpr int r_kind = 1;

// Block (i, j, kind) of ncol columns filled with value(g, k) over all 128 rows.
template <class Value>
MatrixView filled(BlockMemory& memory, int i, int j, int kind, int ncol, Value value) {
  // The block is made with all its rows and written in full, so the rows past npts hold real
  // values rather than zeros and an overrun shows up.
  const MatrixView block = memory.NEWBLK(i, j, kind, ncol, block_rows, false);
  for (std::size_t k = 0; k < block.columns(); ++k)
    for (std::size_t g = 0; g < block.rows(); ++g) block(g, k) = value(g, k);
  // Looked up again with npts rows: callers get the view an operation would see, while the values
  // beyond it stay in memory.
  return memory.find(i, j, kind, ncol, npts);
}

// All values are multiples of one quarter, which doubles hold exactly, so copies and small sums
// can be compared without a tolerance. For example element(4, 2) = 0.25 + 2 - 1.5 = 0.75.
double element(std::size_t g, std::size_t k) {
  return 0.25 + 0.5 * static_cast<double>(g) - 0.75 * k;
}

TEST(BlockColumns, AccumulatorColumnsAreNewAndClearedForEveryDensity) {
  BlockMemory memory(64, 2, 2);
  // Nonzero values are placed under one of the keys about to be made, so both the clearing and the
  // replacement of an existing column are put to the test.
  const MatrixView stale = filled(memory, 2, 1, 44, 1, element);
  CRPHACK(memory, 2, npts);
  for (int ih : {1, 2})
    for (int kind = 41; kind <= 50; ++kind) {
      const ConstMatrixView column = memory.find(ih, 1, kind, 1, npts);
      ASSERT_EQ(column.columns(), 1u) << ih << " " << kind;
      for (int g = 0; g < npts; ++g) EXPECT_EQ(column(to_size(g), 0), 0.0);
    }
  EXPECT_NE(memory.find(2, 1, 44, 1, npts).data(), stale.data());  // replaced, not reused
  // Kinds 40 and 51 lie just outside the range 41 to 50 and pin down both of its ends.
  EXPECT_FALSE(memory.has(1, 1, 40));
  EXPECT_FALSE(memory.has(1, 1, 51));

  BlockMemory small(64, 2, 2);
  // The small form makes the same ten kinds for the first density only, hence the absent key (2,
  // 1, 41) below.
  CRPHACKSMALL(small, npts);
  for (int kind = 41; kind <= 50; ++kind) EXPECT_TRUE(small.has(1, 1, kind));
  EXPECT_FALSE(small.has(2, 1, 41));
}

TEST(BlockColumns, MergesCopyIntoAbsentBlocksAndAddIntoPresentOnes) {
  BlockMemory memory(64, 4, 1);
  // Entry j - 1 is the width of block j, so the three blocks have 3, 1 and 6 columns and a mix-up
  // of block and width would show.
  const std::vector<int> functions{3, 1, 6};
  filled(memory, 2, 1, 7, 3, element);  // source only
  filled(memory, 2, 2, 7, 1, element);  // both
  filled(memory, 2, 2, 6, 1, [](std::size_t g, std::size_t) { return 10.0 + g; });
  filled(memory, 2, 3, 6, 6, [](std::size_t, std::size_t) { return -1.0; });  // destination only
  // Kind 7 is the source and kind 6 the destination, both under atom 2. Blocks 1, 2 and 3 cover
  // source only, both present and destination only.
  CPRC2(memory, 2, functions, npts, 7, 6);
  const ConstMatrixView copy = memory.find(2, 1, 6, 3, npts);
  const ConstMatrixView sum = memory.find(2, 2, 6, 1, npts);
  for (std::size_t g = 0; g < npts; ++g) {
    for (std::size_t k = 0; k < 3; ++k) EXPECT_EQ(copy(g, k), element(g, k));
    // At g = 4 this is 10 + 4 + 2.25 = 16.25; a copy in place of an addition would give 2.25.
    EXPECT_EQ(sum(g, 0), 10.0 + g + element(g, 0));
    EXPECT_EQ(memory.find(2, 3, 6, 6, npts)(g, 5), -1.0);
  }

  // The second density's products sit under atom + natom.
  filled(memory, 3 + 4, 1, 4, 3, element);
  // Atom 3 of 4 maps to first index 3 + 4 = 7 for source and destination alike, so nothing may
  // turn up under the plain index 3.
  CPRC2OP(memory, 3, 4, functions, npts, 4, 3);
  EXPECT_EQ(memory.find(7, 1, 3, 3, npts)(npts - 1, 2), element(npts - 1, 2));
  EXPECT_FALSE(memory.has(3, 1, 3));
}

TEST(BlockColumns, SumOfMagnitudesCoversThePointsAndTheGivenColumns) {
  BlockMemory memory(64, 2, 1);
  // The block does not exist yet; an absent block counts as zero rather than as an error.
  EXPECT_EQ(SUMAREC(memory, 1, 1, 51, 1, npts), 0.0);
  filled(memory, 1, 1, 51, 1, [](std::size_t g, std::size_t) { return -(1.0 + g); });
  EXPECT_EQ(SUMAREC(memory, 1, 1, 51, 1, npts), 15.0);  // 1 + 2 + 3 + 4 + 5, row 6 left out
  // Each of the first two columns gives 5 * 0.5 = 2.5, together 5.0. Signed summing would give
  // -5.0, and including the third column would add 500.
  filled(memory, 2, 3, 9, 3, [](std::size_t, std::size_t k) { return k == 2 ? 100.0 : -0.5; });
  EXPECT_EQ(SUMAREC(memory, 2, 3, 9, 2, npts), 5.0);  // the third column is not asked for
}

TEST(BlockColumns, ExchangeIntermediatesAreKeyedByAtomOrHamiltonian) {
  struct Case {
    ExchangeKeying keying;
    int atom, h, key;
  };
  // Layout 1 keys by atom and layout 2 by Hamiltonian; the third case tells them apart, since atom
  // 3 with Hamiltonian 1 gives key 1. With the flag set, the second Hamiltonian shifts the atom by
  // the atom count: 2 + 3 = 5.
  for (const Case& c : {Case{{1, false, 3}, 2, 2, 2}, Case{{2, false, 3}, 2, 2, 2},
                        Case{{2, false, 3}, 3, 1, 1}, Case{{1, true, 3}, 2, 2, 5}}) {
    EXPECT_EQ(c.keying.key(c.atom, c.h), c.key);
    BlockMemory memory(64, 6, 2);
    const std::vector<int> functions{1, 3};
    filled(memory, c.key, 2, 10, 3, element);
    CHSGNXA(memory, c.keying, c.atom, functions, npts, c.h, 10);  // block 1 is absent: skipped
    // Asked for with all rows, because a view of npts rows could not show what happened to the row
    // just past the points.
    const ConstMatrixView all = memory.find(c.key, 2, 10, 3, block_rows);
    EXPECT_EQ(all(npts - 1, 2), -element(npts - 1, 2));
    EXPECT_EQ(all(npts, 2), element(npts, 2)) << "rows past the points keep their sign";
    EXPECT_FALSE(memory.has(c.key, 1, 10));
  }
}

// The merge computes O(g, k) += 2 V(g) R(g, k), with V the single potential column of the density,
// and creates O where it is absent. A block takes part only if its level reaches the pass and its
// R block exists.
TEST(BlockColumns, MergedPotentialAddsTwiceItsProductWithTheBasisValues) {
  BlockMemory memory(64, 3, 1);
  const ExchangeKeying keying{1, false, 3};
  const std::vector<int> functions{3, 1, 6};
  const std::vector<int> levels{2, 1, 2};
  filled(memory, 1, 1, 56, 1, [](std::size_t g, std::size_t) { return 0.1 * (g + 1); });
  filled(memory, 2, 1, r_kind, 3, element);
  filled(memory, 2, 2, r_kind, 1, element);                                   // level 1: below the pass
  filled(memory, 2, 3, 12, 6, [](std::size_t, std::size_t) { return 1.0; });  // O without R: untouched
  // Pass 2 admits blocks 1 and 3 by level, but block 3 has no R values and keeps its ones; block 2
  // has level 1 and gets no output block.
  JKMERGE(memory, keying, 2, functions, levels, 1, 2, npts, 56, 12);
  const ConstMatrixView made = memory.find(2, 1, 12, 3, npts);
  ASSERT_EQ(made.columns(), 3u);
  for (std::size_t g = 0; g < npts; ++g)
    for (std::size_t k = 0; k < 3; ++k) EXPECT_DOUBLE_EQ(made(g, k), 2.0 * 0.1 * (g + 1) * element(g, k));
  EXPECT_FALSE(memory.has(2, 2, 12));
  EXPECT_EQ(memory.find(2, 3, 12, 6, npts)(0, 0), 1.0);

  JKMERGE(memory, keying, 2, functions, levels, 1, 1, npts, 56, 12);  // pass 1: block 2 joins, block 1 adds
  // Block 1 receives the same product a second time, so the factor 2 becomes 4. With V(4) = 0.1 *
  // 5 = 0.5 and element(4, 2) = 0.75 the result is 1.5.
  EXPECT_DOUBLE_EQ(memory.find(2, 1, 12, 3, npts)(4, 2), 4.0 * 0.5 * element(4, 2));
  EXPECT_DOUBLE_EQ(memory.find(2, 2, 12, 1, npts)(3, 0), 2.0 * 0.4 * element(3, 0));

  // Without a potential column the merge makes no output, even though the R values are there and
  // the level fits.
  BlockMemory no_potential(64, 3, 1);
  filled(no_potential, 2, 1, r_kind, 3, element);
  JKMERGE(no_potential, keying, 2, functions, levels, 1, 1, npts, 56, 12);
  EXPECT_FALSE(no_potential.has(2, 1, 12));
}

// The contraction gives -sum over g of R(g, mu) O(g, nu) for each admitted block pair. The target
// callback chooses where the pair goes, and into_first tells whether mu runs over the rows or the
// columns of that view.
TEST(BlockColumns, BasisValuesContractTheSecondClassIntermediates) {
  BlockMemory memory(64, 2, 1);
  const ExchangeKeying keying{1, false, 2};
  const std::vector<int> a_functions{3, 1}, b_functions{1, 3};
  const std::vector<int> a_levels{2, 1}, b_levels{2, 2};
  const std::vector<double> a_rmax{2.0, 2.0};
  filled(memory, 1, 1, r_kind, 3, element);
  filled(memory, 1, 2, r_kind, 1, element);  // level 1: no part
  filled(memory, 2, 1, 11, 1, [](std::size_t g, std::size_t) { return 1.0 + g * g; });
  filled(memory, 2, 2, 11, 3, [](std::size_t g, std::size_t k) { return std::cos(0.3 * g + k); });
  const AtomBlockColumns r_side{1, a_functions, a_levels, a_rmax, {}};
  const AtomBlockColumns intermediates{2, b_functions, b_levels, {}, {}};

  struct Case {
    bool into_first;
    std::vector<double> sizes;
    double cutoff;
    bool second_kept;
  };
  // The first two cases differ only in orientation. In the third, the size 0.01 of the second
  // block falls under the cutoff 0.5 while the first block, with size 1.0, stays.
  for (const Case& c : {Case{true, {1.0, 1.0}, 0.0, true}, Case{false, {1.0, 1.0}, 0.0, true},
                        Case{true, {1.0, 0.01}, 0.5, false}}) {
    // Both buffers start at zero, so the block of a refused pair must still be zero when it is
    // compared at the end.
    std::vector<double> k11(3, 0.0), k12(9, 0.0);
    int calls = 0;
    REXAT(memory, keying, r_side, intermediates, c.into_first, npts, 1, 11, c.sizes, c.cutoff,
          [&](int a, int b) {
            ++calls;
            EXPECT_EQ(a, 1);
            return b == 1 ? MatrixView(k11.data(), c.into_first ? 3 : 1, c.into_first ? 1 : 3)
                          : MatrixView(k12.data(), 3, 3);
          });
    // Counting the calls shows that storage is not even requested for a refused pair, which the
    // zero values alone could not prove.
    EXPECT_EQ(calls, c.second_kept ? 2 : 1);
    const ConstMatrixView o1 = memory.find(2, 1, 11, 1, npts), o2 = memory.find(2, 2, 11, 3, npts);
    for (std::size_t mu = 0; mu < 3; ++mu) {
      double expected = 0.0;
      for (std::size_t g = 0; g < npts; ++g) expected -= element(g, mu) * o1(g, 0);
      // One index serves both orientations here: with a single function on the other side, a 3 by
      // 1 and a 1 by 3 view place function mu at the same offset.
      EXPECT_NEAR(k11[mu], expected, 1e-12);
      for (std::size_t nu = 0; nu < 3; ++nu) {
        double pair = 0.0;
        for (std::size_t g = 0; g < npts; ++g) pair -= element(g, mu) * o2(g, nu);
        // Storage runs down the columns, so (mu, nu) sits at mu + 3 nu when the first side owns
        // the rows and at nu + 3 mu when transposed.
        const double got = c.into_first ? k12[mu + 3 * nu] : k12[nu + 3 * mu];
        EXPECT_NEAR(got, c.second_kept ? pair : 0.0, 1e-12);
      }
    }
  }
}

// Which block pairs the Q-side contractions take: QEXAT by class pass and block set, QJRAT by
// mode, choice of potential and the bound; each taken pair's product against the sum written out.
// GCC 12 reports the std::function of a case's potential choice as maybe used uninitialised when
// the cases are a braced list (they are all initialised); the report is off for this test only.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
TEST(BlockColumns, QSideContractionsTakeThePairsTheirTestsLetThrough) {
  BlockMemory memory(64, 2, 1);
  const std::vector<int> a_functions{1, 3}, b_functions{3, 1};
  const std::vector<int> a_levels{1, 2}, b_levels{1, 2}, a_sets{1, 0}, b_sets{0, 1};
  const std::vector<double> a_qmax{1.0, 1.0}, b_rmax{1.0, 1.0};
  const auto q_values = [](std::size_t g, std::size_t k) { return 0.5 + std::sin(0.3 * g + k); };
  const auto r_values = [](std::size_t g, std::size_t k) { return std::cos(0.2 * g - k); };
  const auto potential = [](int kind) {
    return [=](std::size_t g, std::size_t) { return 0.1 * kind + 0.05 * g; };
  };
  for (int a = 1; a <= 2; ++a) filled(memory, 1, a, 2, a_functions[to_size(a - 1)], q_values);
  for (int b = 1; b <= 2; ++b) filled(memory, 2, b, r_kind, b_functions[to_size(b - 1)], r_values);
  // The intermediates repeat the basis values, so one reference product serves the exchange runs,
  // which read kind 9, and the Coulomb runs, which read R.
  for (int b = 1; b <= 2; ++b) filled(memory, 2, b, 9, b_functions[to_size(b - 1)], r_values);  // O
  // The two potentials differ by 0.1 at every point, so a pair weighted with the wrong one misses
  // its reference value by far more than the tolerance.
  filled(memory, 1, 1, 56, 1, potential(56));
  filled(memory, 1, 1, 57, 1, potential(57));
  const AtomBlockColumns q_side{1, a_functions, a_levels, a_qmax, a_sets};
  const AtomBlockColumns r_side{2, b_functions, b_levels, b_rmax, b_sets};

  // The product of a pair's functions with a per-point weight (a potential's kind, or 0: none).
  const auto product = [&](int kind, std::size_t mu, std::size_t nu) {
    double sum = 0.0;
    for (std::size_t g = 0; g < npts; ++g)
      sum -= q_values(g, mu) * (kind == 0 ? 1.0 : potential(kind)(g, 0)) * r_values(g, nu);
    return sum;
  };
  using Taken = std::map<std::pair<int, int>, int>;  // pair -> potential kind (0 for exchange)
  // Runs a contraction and records the storage it asks for, keyed by block pair. A std::map keeps
  // its elements in place on insertion, so views handed out earlier stay valid. Asking twice for
  // one pair would clear the first result.
  const auto run = [&](auto contract, bool into_first) {
    std::map<std::pair<int, int>, std::vector<double>> out;
    contract([&](int a, int b) {
      std::vector<double>& block = out[{a, b}];
      const std::size_t na = to_size(a_functions[to_size(a - 1)]), nb = to_size(b_functions[to_size(b - 1)]);
      block.assign(na * nb, 0.0);
      return into_first ? MatrixView(block.data(), na, nb) : MatrixView(block.data(), nb, na);
    });
    return out;
  };
  // Equal counts plus the presence of each expected pair prove that the two sets of pairs are the
  // same. The assertions leave only this lambda when they fail, which is why it returns nothing.
  const auto check = [&](const auto& out, const Taken& taken, bool into_first) {
    ASSERT_EQ(out.size(), taken.size());
    for (const auto& [pair, kind] : taken) {
      ASSERT_TRUE(out.contains(pair)) << pair.first << " " << pair.second;
      const std::vector<double>& block = out.at(pair);
      const std::size_t na = to_size(a_functions[to_size(pair.first - 1)]);
      const std::size_t nb = to_size(b_functions[to_size(pair.second - 1)]);
      for (std::size_t mu = 0; mu < na; ++mu)
        for (std::size_t nu = 0; nu < nb; ++nu)
          EXPECT_NEAR(into_first ? block[mu + na * nu] : block[nu + nb * mu], product(kind, mu, nu), 1e-13);
    }
  };

  const ExchangeKeying keying{1, false, 2};
  const std::vector<double> sizes{1.0, 1.0};
  struct ExchangeCase {
    int c;
    double cutoff;
    Taken taken;
  };
  // Pass 1: block 1 of A (set 1) against both blocks of B (sets 0, 1); pass 2: block 2 of A (set 0)
  // only against block 1 of B (set 0; block 2, set 1, is refused), which is below the pass.
  for (const ExchangeCase& c :
       {ExchangeCase{1, 0.0, {{{1, 1}, 0}, {{1, 2}, 0}}}, ExchangeCase{2, 0.0, {}}, ExchangeCase{1, 2.0, {}}})
    for (const bool into_first : {true, false}) {
      // In the last case the cutoff 2.0 exceeds what the unit magnitudes and sizes can reach, so
      // both pairs that pass 1 would otherwise take are dropped.
      const auto out = run(
          [&](const ContractionTarget& target) {
            QEXAT(memory, keying, q_side, r_side, into_first, c.c, npts, 1, 9, sizes, c.cutoff, target);
          },
          into_first);
      check(out, c.taken, into_first);
    }

  struct CoulombCase {
    const char* name;
    PotentialChoice choice;
    double cutoff;
    Taken taken;
  };
  // Only pair (1, 1) gets the small estimate. With bounds 0.01 and 0.1, 0.05 lies between them and
  // selects potential 57, while 0.5 selects 56; with bounds 0.1 and 0.2, 0.05 is below both and
  // the pair is left out.
  const auto estimate = [](int a, int b) { return a == 1 && b == 1 ? 0.05 : 0.5; };
  const std::vector<int> flag_b1{1, 0}, none{0, 0};
  // Mode 0 gives every pair the first potential, mode 1 decides by the estimate and mode -1 by the
  // flags of the blocks, here block 1 of the second side. A scale of 0.001 under the cutoff 0.01,
  // or a potential kind that is not stored, leaves no pairs.
  for (const CoulombCase& c :
       {CoulombCase{"mode 0", {0, {}, none, none, 56, 57, 1.0, 1.0, 0, 0}, 0.0, {{{1, 1}, 56}, {{1, 2}, 56}}},
        CoulombCase{"mode 1",
                    {1, estimate, none, none, 56, 57, 1.0, 1.0, 0.01, 0.1},
                    0.0,
                    {{{1, 1}, 57}, {{1, 2}, 56}}},
        CoulombCase{"mode 1, below the first",
                    {1, estimate, none, none, 56, 57, 1.0, 1.0, 0.1, 0.2},
                    0.0,
                    {{{1, 2}, 56}}},
        CoulombCase{
            "mode -1", {-1, {}, none, flag_b1, 56, 57, 1.0, 1.0, 0, 0}, 0.0, {{{1, 1}, 57}, {{1, 2}, 56}}},
        CoulombCase{"scale below the bound", {0, {}, none, none, 56, 57, 1e-3, 1.0, 0, 0}, 0.01, {}},
        CoulombCase{"no such potential", {0, {}, none, none, 58, 57, 1.0, 1.0, 0, 0}, 0.0, {}}}) {
    SCOPED_TRACE(c.name);
    for (const bool into_first : {true, false}) {
      const auto out = run(
          [&](const ContractionTarget& target) {
            QJRAT(memory, q_side, r_side, into_first, 1, npts, 1, c.choice, c.cutoff, target);
          },
          into_first);
      check(out, c.taken, into_first);
    }
  }
}

// The exchange pair loop against the sums written out: O_s(g, mu) = sum over the pairs that feed
// shell s of sum_nu A_mu,nu(g) X_t(g, nu), and the same on the J side with the transposed pair.
#pragma GCC diagnostic pop

TEST(BlockColumns, ExchangePairLoopFeedsEachShellFromItsPartners) {
  const std::vector<int> functions_a{1, 3, 3}, functions_b{3, 1};  // a's third block a derivative one
  const std::vector<int> levels_a{1, 2, 2}, levels_b{2, 2};
  // The atom and shell shift the phase, so taking input from the wrong partner changes the sums.
  const auto input = [](int atom, int s) {
    return [=](std::size_t g, std::size_t k) { return std::sin(0.7 * g + 1.3 * k + atom + 0.5 * s); };
  };
  const auto integral = [](int s, int t, std::size_t g, std::size_t c) {
    return std::cos(0.2 * g + 0.9 * c + s - 0.4 * t);
  };
  struct Case {
    const char* name;
    bool same_atom;
    int layout;
    ExchangePass pass;
  };
  // The third block of a has level 2 and lies past its two basis blocks, so the class word decides
  // about it: 2 lets it in, 3 keeps it out, and the last flag admits it regardless of the word.
  for (const Case& c :
       {Case{"two atoms", false, 1, {false, 1, 2, false}}, Case{"one atom", true, 1, {false, 1, 2, false}},
        Case{"two atoms, keyed by Hamiltonian", false, 2, {false, 1, 2, false}},
        Case{"second pass", false, 1, {true, 1, 2, false}},
        Case{"derivative blocks only at level L", false, 1, {false, 1, 3, false}},
        Case{"every derivative block", false, 1, {false, 1, 3, true}}}) {
    SCOPED_TRACE(c.name);
    BlockMemory memory(64, 4, 1);
    const ExchangeKeying keying{c.layout, false, 4};
    const AtomShellLevels a{2, functions_a, levels_a, 2};
    const AtomShellLevels b = c.same_atom ? a : AtomShellLevels{3, functions_b, levels_b, 2};
    // In the one-atom case a and b are the same, and the second round just writes the same values
    // under the same keys.
    for (const AtomShellLevels& atom : {a, b})
      for (int s = 1; s <= static_cast<int>(atom.functions.size()); ++s)
        filled(memory, atom.atom, s, 3, atom.functions[to_size(s - 1)], input(atom.atom, s));
    // A present output block of a's second shell that the loop adds to.
    const int xa = keying.key(a.atom, 1), xb = keying.key(b.atom, 1);
    filled(memory, xa, 2, 9, 3, [](std::size_t, std::size_t) { return 1.0; });

    // The views returned below point into these inner vectors. Growing the outer vector moves them
    // without moving their buffers, so earlier views remain valid.
    std::vector<std::vector<double>> store;
    const auto potentials = [&](int s, int t) {
      if (s == 1 && t == 2) return ConstMatrixView();  // a pair without integrals
      const std::size_t n = to_size(a.functions[to_size(s - 1)] * b.functions[to_size(t - 1)]);
      store.emplace_back(block_rows * n);
      for (std::size_t k = 0; k < n; ++k)
        for (std::size_t g = 0; g < block_rows; ++g) store.back()[g + block_rows * k] = integral(s, t, g, k);
      // Only npts rows are exposed, but columns lie block_rows apart, so the stride must be given
      // separately from the row count.
      return ConstMatrixView(store.back().data(), npts, n, block_rows);
    };
    KGUTS(memory, keying, c.pass, a, b, 1, npts, 3, 3, 9, 9, potentials);

    // Restates the admission rule: the level must reach the pass, and a block beyond the basis
    // blocks also needs the class word's level unless every derivative block is wanted.
    const auto joins = [&](const AtomShellLevels& atom, int s) {
      const int level = atom.levels[to_size(s - 1)];
      return level >= c.pass.c &&
             (c.pass.every_derivative_block || s <= atom.basis_blocks || level == c.pass.class_word);
    };
    // Expected O of (atom side, shell): start from the present block, add every feeding pair.
    for (const bool i_side : {true, false}) {
      const AtomShellLevels& out_atom = i_side ? a : b;
      const int key = i_side ? xa : xb;
      for (int u = 1; u <= static_cast<int>(out_atom.functions.size()); ++u) {
        const std::size_t nu = to_size(out_atom.functions[to_size(u - 1)]);
        std::vector<double> expected(npts * nu, (i_side && u == 2) ? 1.0 : 0.0);
        bool fed = i_side && u == 2;
        // On one atom only pairs with t <= s are visited, because each off-diagonal pair serves
        // both of its shells.
        for (int s = 1; s <= static_cast<int>(a.functions.size()); ++s)
          for (int t = 1; t <= (c.same_atom ? s : static_cast<int>(b.functions.size())); ++t) {
            if (!joins(a, s) || !joins(b, t) || (s == 1 && t == 2)) continue;
            // In the second pass a shell whose level equals the pass still acts as a source but
            // receives nothing.
            const bool feeds_i = !(c.pass.second && a.levels[to_size(s - 1)] == c.pass.c);
            // The J side is skipped for two atoms under layout 2, where both outputs share a key,
            // and for a diagonal pair, which would otherwise count twice. On one atom, pair (2, 1)
            // feeds shells 2 and 1, while (2, 2) feeds shell 2 once.
            const bool feeds_j = !(c.layout == 2 && !c.same_atom) &&
                                 !(c.pass.second && b.levels[to_size(t - 1)] == c.pass.c) &&
                                 !(c.same_atom && s == t);
            const std::size_t nfs = to_size(a.functions[to_size(s - 1)]),
                              nft = to_size(b.functions[to_size(t - 1)]);
            const bool here_i = i_side && s == u && feeds_i;
            // On one atom both sides write the same blocks.
            const bool here_j = (c.same_atom || !i_side) && t == u && feeds_j;
            for (std::size_t g = 0; g < npts; ++g) {
              if (here_i)
                for (std::size_t mu = 0; mu < nfs; ++mu)
                  for (std::size_t n = 0; n < nft; ++n)
                    expected[g + npts * mu] += integral(s, t, g, mu + nfs * n) * input(b.atom, t)(g, n);
              if (here_j)
                for (std::size_t n = 0; n < nft; ++n)
                  for (std::size_t mu = 0; mu < nfs; ++mu)
                    expected[g + npts * n] += integral(s, t, g, mu + nfs * n) * input(a.atom, s)(g, mu);
            }
            fed = fed || here_i || here_j;
          }
        // On one atom, and under layout 2 (both keys the Hamiltonian), the I side's check covers both.
        if ((c.same_atom || c.layout == 2) && !i_side) continue;
        const ConstMatrixView o = memory.find(key, u, 9, static_cast<int>(nu), npts);
        // Presence has to match as well: in the second pass shell 1 of a, at level 1, is fed by no
        // pair and must have no output block.
        ASSERT_EQ(o.columns() > 0, fed) << i_side << " " << u;
        for (std::size_t k = 0; k < o.columns(); ++k)
          for (std::size_t g = 0; g < npts; ++g)
            EXPECT_NEAR(o(g, k), expected[g + npts * k], 1e-13) << i_side << " " << u << " " << k;
      }
    }
  }
}

// The one-density form reads its inputs under atom + off and keys its outputs by density; the
// intermediates are those of the plain loop.
TEST(BlockColumns, OneDensityPairLoopMovesOnlyTheKeys) {
  // Inputs go under atom + 3 and outputs under (2 - 1) * 3 + atom, so atoms 2 and 3 use first
  // indices 5 and 6 for both, kept apart by the kinds 3 and 9.
  constexpr int natoms = 3, off = 3, ih = 2;
  const std::vector<int> functions_a{1, 3}, functions_b{3};
  const std::vector<int> levels_a{1, 1}, levels_b{1};
  const AtomShellLevels a{2, functions_a, levels_a, 2}, b{3, functions_b, levels_b, 1};
  const auto input = [](int atom, int s) {
    return [=](std::size_t g, std::size_t k) { return std::sin(0.7 * g + 1.3 * k + atom + 0.5 * s); };
  };
  // Nine columns suffice for the widest pair, 3 by 3 functions; the narrower pair reads the first
  // three of the same storage.
  std::vector<double> integrals(block_rows * 9);
  for (std::size_t e = 0; e < integrals.size(); ++e) integrals[e] = std::cos(0.37 * e);
  const auto potentials = [&](int s, int) {
    return ConstMatrixView(integrals.data(), npts, to_size(3 * functions_a[to_size(s - 1)]), block_rows);
  };
  BlockMemory plain(64, natoms, ih), one(64, natoms, ih);
  for (const AtomShellLevels& atom : {a, b})
    for (int s = 1; s <= static_cast<int>(atom.functions.size()); ++s) {
      filled(plain, atom.atom, s, 3, atom.functions[to_size(s - 1)], input(atom.atom, s));
      filled(one, atom.atom + off, s, 3, atom.functions[to_size(s - 1)], input(atom.atom, s));
    }
  KGUTS(plain, {1, false, natoms}, {}, a, b, 1, npts, 3, 3, 9, 9, potentials);
  KGUTSOP(one, 1, natoms, {}, a, b, ih, off, npts, 3, 3, 9, 9, potentials);
  for (const AtomShellLevels& atom : {a, b})
    for (int s = 1; s <= static_cast<int>(atom.functions.size()); ++s) {
      const int n = atom.functions[to_size(s - 1)];
      const ConstMatrixView expected = plain.find(atom.atom, s, 9, n, npts);
      const ConstMatrixView got = one.find((ih - 1) * natoms + atom.atom, s, 9, n, npts);
      // Rules out a comparison that passes because both forms produced nothing.
      ASSERT_GT(expected.columns(), 0u);
      ASSERT_EQ(got.columns(), expected.columns());
      // Equality is exact: both forms should carry out the same arithmetic on the same numbers,
      // with only the keys changed.
      for (std::size_t k = 0; k < got.columns(); ++k)
        for (std::size_t g = 0; g < npts; ++g) EXPECT_EQ(got(g, k), expected(g, k));
    }
}

// The density products of one atom against the sums written out: atom 1 with an s block of the
// first class and a p block of the second, atom 2 with an s block of the second class.
TEST(BlockColumns, DensityProductsOfAnAtomSplitByClassAndSource) {
  const testing::TwoAtomColumns columns(npts);
  const std::vector<std::vector<int>>&functions = columns.functions, &first = columns.first;
  const std::vector<std::vector<int>> levels{{1, 2}, {2}};
  const GridBlockColumns &r = columns.r, &q = columns.q;
  constexpr std::size_t nbf = testing::TwoAtomColumns::nbf;
  const std::vector<double>& d = columns.d;
  const ConstMatrixView density = columns.density();
  const DensityProductImage image{r, q, functions, first, levels, 2};
  // Atoms and blocks count from 0 in these tables, whereas block numbers in the memory count from
  // 1, hence the h + 1 in the lookup below.
  const auto fn = [&](int atom, int block) { return to_size(first[to_size(atom)][to_size(block)]); };

  // sum over the source blocks (atom, block) that `take` accepts of f X_mu(g) D(mu, nu).
  const auto expected = [&](const GridBlockColumns& x, int h, std::size_t g, std::size_t nu, auto take) {
    double sum = 0;
    for (int b = 0; b < 2; ++b)
      for (int e = 0; e < static_cast<int>(functions[to_size(b)].size()); ++e) {
        const double f = take(b, e);
        for (std::size_t m = 0; f != 0.0 && m < to_size(functions[to_size(b)][to_size(e)]); ++m)
          sum += f * x.get(b, e)(g, m) * d[fn(b, e) + m + nbf * (fn(0, h) + nu)];
      }
    return sum;
  };
  for (const bool small : {false, true}) {
    SCOPED_TRACE(small);
    BlockMemory memory(64, 2, 2);
    // Atom 1 of 2 writes under first index 1 + 2 = 3. With small set, the products fed by the
    // other atom, kinds 3 and 4, must be missing.
    SIGMASOP(memory, image, density, 1, small, npts);  // under atom 1 + natom
    for (int h = 0; h < 2; ++h) {
      const int nh = functions[0][to_size(h)];
      const int lh = levels[0][to_size(h)];
      // A kind is described by the weight it gives each source block, zero for no part, and by the
      // basis columns it multiplies. The weights capture lh and small by reference and are used
      // within the same iteration.
      struct Kind {
        int kind;
        std::function<double(int, int)> take;
        const GridBlockColumns* x;
      };
      // R products split by the lower level of source and target. For the p block, level 2, the
      // atom's own s block feeds kind 6, its p block kind 7 and the other atom kind 4. Q products
      // take level 1 sources only, doubled when the target has level 2.
      const std::vector<Kind> kinds{
          {6, [&](int b, int e) { return b == 0 && std::min(levels[0][to_size(e)], lh) == 1 ? 1.0 : 0.0; },
           &r},
          {7, [&](int b, int e) { return b == 0 && std::min(levels[0][to_size(e)], lh) == 2 ? 1.0 : 0.0; },
           &r},
          {3,
           [&](int b, int e) {
             return !small && b == 1 && std::min(levels[1][to_size(e)], lh) == 1 ? 1.0 : 0.0;
           },
           &r},
          {4,
           [&](int b, int e) {
             return !small && b == 1 && std::min(levels[1][to_size(e)], lh) == 2 ? 1.0 : 0.0;
           },
           &r},
          {5, [&](int b, int e) { return levels[to_size(b)][to_size(e)] == 1 ? (lh == 2 ? 2.0 : 1.0) : 0.0; },
           &q},
          {8,
           [&](int b, int e) { return b == 0 && levels[0][to_size(e)] == 1 ? (lh == 2 ? 2.0 : 1.0) : 0.0; },
           &q}};
      for (const Kind& k : kinds) {
        // If no source block has weight, the product must be absent rather than zero: the s block
        // has level 1, so the lower level is never 2 and kinds 4 and 7 do not exist for it.
        bool any = false;
        for (int b = 0; b < 2; ++b)
          for (int e = 0; e < static_cast<int>(functions[to_size(b)].size()); ++e)
            any = any || k.take(b, e) != 0.0;
        const ConstMatrixView y = memory.find(3, h + 1, k.kind, nh, npts);
        ASSERT_EQ(y.columns() > 0, any) << "block " << h << " kind " << k.kind;
        for (std::size_t nu = 0; nu < y.columns(); ++nu)
          for (std::size_t g = 0; g < npts; ++g)
            EXPECT_NEAR(y(g, nu), expected(*k.x, h, g, nu, k.take), 1e-13) << h << " " << k.kind;
      }
    }
    // Nothing may be written under the plain atom index, which belongs to the first density.
    EXPECT_FALSE(memory.has(1, 1, 6));
  }
}

}  // namespace
}  // namespace torvex
