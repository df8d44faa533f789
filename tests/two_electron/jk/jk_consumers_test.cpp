/*
 * Checks which Coulomb (J) and exchange (K) results the batch consumers form, and how levels, job
 * switches, near-pair flags, density kinds, weights, statistics and dumps steer them. Typically a
 * test sets up a Build, whose context refers to the Build's own vectors, passes it a batch through
 * consume_batch or a direct consumer call, and then looks at the result arrays, the square sums,
 * the fatal message or the dump file. Results add up inside a Build, so a case that must start
 * from zero takes a new one. After a change to the requests or the fixture's density, reset() has
 * to run before the next batch.
 */
#include "two_electron/jk/jk_consumers.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "support/output_capture.hpp"
#include "two_electron/jk/integral_dumps.hpp"
#include "two_electron/jk/jk_fixture.hpp"

namespace torvex {
namespace {

using testing::BatchHolder;
using testing::JkFixture;

// A build with a J and a K request over the fixture's density, all columns in one strip, and an
// aabb-shaped batch: (i, j) a p and an s shell of atom 0, (k, l) the d and p shell of atom 1.
struct Build {
  JkFixture fx;
  std::vector<JkRequest> requests{{jkty_density_matrix, JkKind::coulomb, 1001, 0, 0},
                                  {jkty_density_matrix, JkKind::exchange, 1002, 0, 0}};
  // Each scratch array has 200 x 225 = 45000 values, 225 being the 15 x 15 functions of the
  // largest pair type. The biggest batch used here has 129 quartets.
  std::vector<double> strip_results, atom_results, d = std::vector<double>(200 * 225), r = d;
  NearPairFlags near{JkFixture::atoms};
  ClassSquareSums sums;
  // Refers to near, sums and the vectors above, so a Build has to stay where it was constructed: a
  // copy's context would still point into the source object.
  JkBuildContext context;

  Build() {
    for (int i = 1; i <= JkFixture::atoms; ++i)
      for (int j = 1; j <= JkFixture::atoms; ++j) near(i, j) = 1;
    reset();
  }
  // Sizes and zeroes the results for the current requests and binds the context anew: 2 x 900
  // strip values and 2 x 300 atom-block values for the default two requests. It overwrites
  // context.densities, so orbitals must be set afterwards; levels, flags and weights stay as they
  // were.
  void reset() {
    strip_results.assign(requests.size() * fx.strip_density.size(), 0.0);
    atom_results.assign(requests.size() * fx.atom_density.size(), 0.0);
    context.requests = requests;
    context.layout = fx.layout;
    context.densities = fx.densities;
    context.strip_results = strip_results;
    context.strip_rows = JkFixture::nbf;
    context.strip_columns = JkFixture::nbf;
    context.atom_block_results = atom_results;
    context.near_pairs = &near;
    context.square_sums = &sums;
    context.scratch = {d, r};
  }
  // A request owns one slice of each array: with s = 900, request 1 is strip elements 900 to 1799.
  // Comparing with exact zero works because results start at 0.0 and sums over random values do
  // not cancel in practice.
  bool formed(std::size_t request) const {
    const std::size_t s = fx.strip_density.size(), a = fx.atom_density.size();
    for (std::size_t e = 0; e < s; ++e)
      if (strip_results[request * s + e] != 0) return true;
    for (std::size_t e = 0; e < a; ++e)
      if (atom_results[request * a + e] != 0) return true;
    return false;
  }
};

// Repeats one shell quartet, first functions 1, 0, 14 and 11, with other random integrals for each
// repeat. Pair types 1 and 4 have sizes (3, 1) and (6, 3), so a quartet carries 3 x 1 x 6 x 3 = 54
// integrals.
BatchHolder aabb_batch(int quartets, unsigned seed = 21) {
  std::array<std::vector<std::int32_t>, 4> first;
  for (int n = 0; n < quartets; ++n) {
    first[0].push_back(JkFixture::shell(0, 1));
    first[1].push_back(JkFixture::shell(0, 0));
    first[2].push_back(JkFixture::shell(1, 2));
    first[3].push_back(JkFixture::shell(1, 1));
  }
  // Constructed directly in the caller's object. The batch refers to the holder's own vectors, so
  // a copied holder would have a batch on the source's storage.
  return BatchHolder(quartet_shape(quartets, 1, 4), first, seed, 1, 4);
}

TEST(JkConsumers, PairSizesAndShapes) {
  // With the sizes 1, 3, 6, 10, 15 numbered from 0, the pair (a, b), a >= b, has type a(a + 1)/2 +
  // b: (6, 3) is a = 2, b = 1 and so type 4.
  const std::vector<std::array<int, 2>> sizes{{1, 1},  {3, 1},  {3, 3},  {6, 1},   {6, 3},
                                              {6, 6},  {10, 1}, {10, 3}, {10, 6},  {10, 10},
                                              {15, 1}, {15, 3}, {15, 6}, {15, 10}, {15, 15}};
  for (int t = 0; t < 15; ++t) {
    EXPECT_EQ(GETN1234(t).first, sizes[static_cast<std::size_t>(t)][0]);
    EXPECT_EQ(GETN1234(t).second, sizes[static_cast<std::size_t>(t)][1]);
  }
  EXPECT_EQ(quartet_shape(5, 4, 1).sizes, (std::array<int, 4>{6, 3, 3, 1}));
}

// Which of J and K each class forms, by the levels, the fully-analytic flag and the aabc code.
TEST(JkConsumers, SwitchTable) {
  struct Case {
    JkLevels levels;
    bool fully;
    int code;
    std::array<std::array<bool, 2>, 5> formed;  // aaaa, aabb, aabc, aabc_exchange, abab: J, K
  };
  // In the aabc column code 1 gives K alone, 2 gives J alone and 3 gives both; the fully-analytic
  // row expects both even with code 2 and levels of zero.
  const std::vector<Case> cases{
      {{1, 1, 0}, false, 3, {{{true, true}, {false, false}, {true, true}, {false, true}, {false, false}}}},
      {{3, 2, 0}, false, 1, {{{true, true}, {true, true}, {false, true}, {false, true}, {false, true}}}},
      {{2, 0, 0}, false, 2, {{{true, false}, {true, false}, {true, false}, {false, false}, {true, false}}}},
      {{0, 0, 0}, true, 2, {{{false, false}, {false, false}, {true, true}, {false, true}, {false, false}}}},
      {{-1, 1, 0}, false, 3, {{{true, true}, {true, false}, {true, true}, {false, true}, {true, false}}}},
      {{4, 1, 0}, false, 3, {{{true, true}, {true, false}, {true, true}, {false, true}, {false, false}}}},
  };
  const BatchHolder holder = aabb_batch(2);
  for (std::size_t c = 0; c < cases.size(); ++c)
    for (int consumer = 0; consumer < 5; ++consumer) {
      // A new Build and a new copy of the integrals for each case, because results add up and a
      // consumer may scale the integrals in place. The cast below relies on the enumerators
      // following the table's column order.
      Build b;
      b.context.levels = cases[c].levels;
      b.context.fully_analytic = cases[c].fully;
      std::vector<double> integrals = holder.integrals;
      consume_batch(static_cast<JkConsumer>(consumer), holder.batch, integrals, cases[c].code, b.context);
      EXPECT_EQ(b.formed(0), cases[c].formed[static_cast<std::size_t>(consumer)][0]) << c << " " << consumer;
      EXPECT_EQ(b.formed(1), cases[c].formed[static_cast<std::size_t>(consumer)][1]) << c << " " << consumer;
    }
}

// The aabb class adds exchange only for quartets on near atom pairs; Coulomb always.
TEST(JkConsumers, AabbExchangeOnlyForNearPairs) {
  Build b;
  b.context.levels = {3, 2, 0};
  // The flags count atoms from 1, so these are the batch's atoms 0 and 1. Both orders are cleared,
  // whichever one is looked up. With the flags set, the table above expects K at these levels.
  b.near(1, 2) = b.near(2, 1) = 0;
  BatchHolder holder = aabb_batch(2);
  consume_batch(JkConsumer::aabb, holder.batch, holder.integrals, 0, b.context);
  EXPECT_TRUE(b.formed(0));
  EXPECT_FALSE(b.formed(1));
}

// A one-orbital density: the same J as the density matrix c c^T of the request's first orbital.
TEST(JkConsumers, OneOrbitalRequestsUseTheFirstOrbital) {
  const int nbf = JkFixture::nbf;
  const std::vector<double> C = testing::random_values(static_cast<std::size_t>(nbf * 3), 8);
  Build orbital;
  // Orbital numbers count from 1: orbital 2 is the column of C that starts at element 30. The J
  // request spans 2 to 3, yet the matrix it is compared with comes from orbital 2 alone.
  orbital.requests = {{jkty_orbital_range, JkKind::coulomb, 1001, 2, 3},
                      {jkty_orbital_range, JkKind::exchange, 1002, 2, 2}};
  orbital.reset();
  // Has to follow reset(), which replaces context.densities with the fixture's.
  orbital.context.densities.orbitals = ConstMatrixView(C.data(), static_cast<std::size_t>(nbf), 3);
  orbital.context.levels = {5, 2, 0};
  Build matrix;
  for (int f = 0; f < nbf; ++f)
    for (int g = 0; g < nbf; ++g)
      matrix.fx.density[JkFixture::at(f, g)] =
          C[static_cast<std::size_t>(f + nbf)] * C[static_cast<std::size_t>(g + nbf)];
  // Copies the new density into the strip columns and atom blocks that the consumers read; without
  // it they would still see the fixture's random values.
  matrix.fx.set_strip(0, JkFixture::atoms - 1);
  matrix.reset();
  matrix.context.levels = {5, 2, 0};
  BatchHolder holder = aabb_batch(3);
  consume_batch(JkConsumer::abab, holder.batch, holder.integrals, 0, orbital.context);
  consume_batch(JkConsumer::abab, holder.batch, holder.integrals, 0, matrix.context);
  // Guards against comparing two all-zero results. The loop covers both requests, J in the first
  // 900 elements and K in the next 900.
  ASSERT_TRUE(matrix.formed(0) && matrix.formed(1));
  for (std::size_t e = 0; e < matrix.strip_results.size(); ++e)
    EXPECT_NEAR(orbital.strip_results[e], matrix.strip_results[e], 1e-14);
}

// The aabc consumers over an IQ(N, 4) array read their index columns from it, not the batch's.
TEST(JkConsumers, AabcIndexColumnsFromOneArray) {
  const BatchHolder holder = aabb_batch(3);
  // The four columns back to back, N = 3 entries each: 1 1 1, 0 0 0, 14 14 14, 11 11 11.
  std::vector<std::int32_t> iq;
  for (const std::vector<std::int32_t>& column : holder.first)
    iq.insert(iq.end(), column.begin(), column.end());
  // Only the copy's columns are redirected; holder.batch keeps the right ones. An array variant
  // that read the batch's columns would add to function 0 and its results would differ.
  IntegralBatch without = holder.batch;
  const std::vector<std::int32_t> elsewhere(3, 0);  // the s function of atom 0: a wrong element
  for (auto& column : without.first) column = elsewhere;
  for (bool exchange_only : {false, true}) {
    Build columns, array;
    columns.context.levels = array.context.levels = {5, 2, 0};
    std::vector<double> a = holder.integrals, b = holder.integrals;
    if (exchange_only) {
      AABCKFOK2(holder.batch, a, 3, columns.context);
      AABCKFOK(without, iq, b, 3, array.context);
    } else {
      AABCFOK2(holder.batch, a, 3, columns.context);
      AABCFOK(without, iq, b, 3, array.context);
    }
    EXPECT_EQ(columns.formed(0), !exchange_only);
    EXPECT_TRUE(columns.formed(1));
    EXPECT_EQ(array.strip_results, columns.strip_results);
    EXPECT_EQ(array.atom_results, columns.atom_results);
  }
}

TEST(JkConsumers, StatisticsByClassAndAnEmptyRequestList) {
  Build b;
  // Nothing is to be formed and both result arrays are empty, yet the squares must still be
  // summed.
  b.requests.clear();
  b.reset();
  b.context.statistics = true;
  BatchHolder holder = aabb_batch(2);
  double squares = 0;
  for (double x : holder.integrals) squares += x * x;
  consume_batch(JkConsumer::aabc, holder.batch, holder.integrals, 2, b.context);
  consume_batch(JkConsumer::abab, holder.batch, holder.integrals, 0, b.context);
  // Both batches hold the same integrals, so a cell fed by both would read twice this value. The
  // indices 1 and 4 below match the batch's bra and ket types.
  EXPECT_NEAR(b.sums.totals[1], squares, 1e-12);  // aabc Coulomb-only batches
  EXPECT_NEAR(b.sums.sums[5][1][4], squares, 1e-12);
  EXPECT_EQ(b.sums.totals[0], 0.0);
}

TEST(JkConsumers, SwitchesFromTheJob) {
  auto job = make_job_state();
  job->sizes.nbf = 4;
  job->print_levels[PrintLevel::strip_debug] = 2;
  job->print_levels[PrintLevel::aabc_integral_dump] = 3;
  job->jk_mode.fully_analytic = 1;
  JkBuildContext context;
  set_job_switches(*job, context);
  EXPECT_TRUE(context.statistics);
  EXPECT_EQ(context.dumps, (std::array<bool, 4>{false, false, true, false}));
  EXPECT_TRUE(context.fully_analytic);
  EXPECT_TRUE(context.gvb_weights.empty());
  // Filling the same context again brings in the weights, one for each of the 4 basis functions.
  job->carried.gvb_weight_switch = 1;
  set_job_switches(*job, context);
  EXPECT_EQ(context.gvb_weights.size(), 4u);
}

class JkConsumerOutput : public testing::OutputTest {};

TEST_F(JkConsumerOutput, BatchBoundIsFatalExceptForTheAbabClass) {
  Build b;
  b.context.levels = {5, 2, 0};
  BatchHolder big = aabb_batch(129), full = aabb_batch(128);
  const std::string text =
      fatal_output([&] { consume_batch(JkConsumer::aabb, big.batch, big.integrals, 0, b.context); });
  EXPECT_NE(text.find(" batch larger than mxbtaabc:"), std::string::npos);
  EXPECT_NE(text.find("129"), std::string::npos);
  consume_batch(JkConsumer::aabb, full.batch, full.integrals, 0, b.context);
  consume_batch(JkConsumer::abab, big.batch, big.integrals, 0, b.context);
  EXPECT_TRUE(b.formed(1));
}

TEST_F(JkConsumerOutput, UnsupportedDensityKind) {
  Build b;
  // Only the J request gets the unknown kind; the K request stays valid, so the exchange-only
  // consumer can run to its end.
  b.requests[0].jkty = 7;
  b.reset();
  b.context.levels = {5, 2, 0};
  BatchHolder holder = aabb_batch(1);
  // The exchange-only aabc consumer never looks at a J request.
  consume_batch(JkConsumer::aabc_exchange, holder.batch, holder.integrals, 3, b.context);
  const std::string text =
      fatal_output([&] { consume_batch(JkConsumer::aabb, holder.batch, holder.integrals, 0, b.context); });
  EXPECT_NE(text.find(" unsupported jkty in aabbfok"), std::string::npos);
  EXPECT_NE(text.find('7'), std::string::npos);
}

TEST_F(JkConsumerOutput, QuartetOnOneAtomHasNoNearPair) {
  Build b;
  b.context.levels = {3, 2, 0};
  // All four functions are the s function of one atom. The levels ask for exchange, which needs
  // two different atoms to look up a near-pair flag.
  std::array<std::vector<std::int32_t>, 4> first{{{0}, {0}, {0}, {0}}};
  BatchHolder holder(quartet_shape(1, 0, 0), first, 3);
  const std::string text =
      fatal_output([&] { consume_batch(JkConsumer::aabb, holder.batch, holder.integrals, 0, b.context); });
  EXPECT_NE(text.find(" this is a diatomic integral???"), std::string::npos);
}

TEST_F(JkConsumerOutput, GvbWeightsScaleTheOneCentreClassAndTheDumpSeesThem) {
  Build b;
  b.context.levels = {1, 1, 0};
  std::vector<double> weights(JkFixture::nbf, 1.0);
  weights[static_cast<std::size_t>(JkFixture::shell(0, 0))] = 3.0;  // the s function of shell j
  b.context.gvb_weights = weights;
  b.context.dumps[0] = true;
  BatchHolder holder = aabb_batch(1);
  // Only j's weight differs from 1, so each integral becomes 0.5 x 3 = 1.5. Unweighted, 0.5 would
  // miss the dump's |I| > 1 threshold, so the 54 lines also prove that weighting comes first.
  holder.integrals.assign(holder.integrals.size(), 0.5);
  consume_batch(JkConsumer::aaaa, holder.batch, holder.integrals, 0, b.context);
  for (double x : holder.integrals) EXPECT_EQ(x, 1.5);
  close_unit(integral_dump_unit);
  const std::string dump = read_file("fort.18");
  EXPECT_EQ(std::count(dump.begin(), dump.end(), '\n'), static_cast<long>(holder.integrals.size()));
  EXPECT_NE(dump.find("    2    1   15   12    0.15000000000000E+01\n"), std::string::npos);
}

// Dumps: |I| > 1 only, d components by the job's order, f as they stand.
TEST_F(JkConsumerOutput, IntegralDumps) {
  std::array<std::vector<std::int32_t>, 4> first{{{0}, {0}, {0}, {0}}};
  BatchHolder dd(quartet_shape(1, 5, 5), first, 4, 5, 5);
  // Assigning the same size keeps the storage that dd.batch refers to. An element's index is b + 6
  // (a + 6 (d + 6 c)), so 6 means a = 1 and 1 means b = 1.
  dd.integrals.assign(dd.integrals.size(), 0.0);
  dd.integrals[6] = 1.5;               // (xy, xx | xx, xx)
  dd.integrals[0] = 1.0;               // exactly 1: not dumped
  dd.integrals[1] = -1.0000000000001;  // (xx, xy | xx, xx)
  DMPINT(dd.batch);
  close_unit(integral_dump_unit);
  // Lines follow storage order, element 1 before element 6. The integrals' second component, xy,
  // prints as function 4, its place in the job's order.
  EXPECT_EQ(read_file("fort.18"),
            "    1    4    1    1   -0.10000000000001E+01\n"
            "    4    1    1    1    0.15000000000000E+01\n");
  // Removed so that the text read next holds only the f-shell dumps.
  std::filesystem::remove("fort.18");
  BatchHolder fs(quartet_shape(1, 6, 0), first, 4, 6, 0);
  fs.integrals.assign(10, 0.0);
  fs.integrals[4] = 2.0;  // component 5 of the f shell, not remapped
  DMPINT(fs.batch);
  DMPBTCH(fs.batch);
  close_unit(integral_dump_unit);
  const std::string text = read_file("fort.18");
  EXPECT_EQ(text.substr(0, 45), "    5    1    1    1    0.20000000000000E+01\n");
  // One line from DMPINT for the single value above 1, and ten from DMPBTCH, which writes the
  // zeros too.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 11);
  // Weights: all 1 leave the batch alone, a zero weight zeroes its function's integrals.
  std::vector<double> w(6, 1.0);
  std::vector<double> values(dd.integrals);
  DOMGVB(dd.batch.shape, dd.batch.first, values, w);
  EXPECT_EQ(values, dd.integrals);
  // Elements 6 and 1 have xy in one position and vanish; element 0 is xx in all four and keeps its
  // 1.0.
  w[3] = 0.0;  // function 4 of the job: the integrals' xy
  DOMGVB(dd.batch.shape, dd.batch.first, values, w);
  EXPECT_EQ(values[6], 0.0);
  EXPECT_EQ(values[1], 0.0);
  EXPECT_EQ(values[0], 1.0);
}

}  // namespace
}  // namespace torvex
