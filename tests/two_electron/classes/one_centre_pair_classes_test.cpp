#include "two_electron/classes/one_centre_pair_classes.hpp"

#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "support/expect_fatal.hpp"
#include "two_electron/classes/class_fixture.hpp"

namespace torvex {
namespace {

using testing::ClassAssembly;
using testing::ClassMolecule;

// Tolerances: with the interpolated Boys table on both sides the kernels and the reference differ
// only in rounding (1e-11 of the largest element); against the exact Boys function the table's
// interpolation error of about 1e-7 relative shows, larger for the high orders of d and f.

struct ClassRun {
  ClassMolecule molecule;
  PairBasis basis;
  AtomPairLists lists;
  std::vector<double> trunk;

  explicit ClassRun(ClassMolecule m, std::size_t trunk_words = 3'000'000)
      : molecule(std::move(m)),
        basis(molecule.basis.basis(molecule.kinds)),
        lists(ATPR(basis)),
        trunk(trunk_words) {}

  OneCentrePairData data() const {
    return {basis, lists, molecule.centres, testing::table_boys(), {}, 0, molecule.atoms() - 1};
  }
};

void expect_matches(const std::vector<double>& got, const std::vector<double>& expected, double relative,
                    const char* what) {
  const double tolerance = relative * testing::largest_magnitude(expected);
  ASSERT_GT(testing::largest_magnitude(expected), 0.0) << what;
  for (std::size_t e = 0; e < got.size(); ++e)
    ASSERT_NEAR(got[e], expected[e], tolerance) << what << " " << e;
}

// s, p, an sp block, d and f on one atom; contractions of 1 to 3 primitives.
void add_mixed_shells(ClassMolecule& m, int atom) {
  m.basis.add(atom, 0, {5.0, 1.2, 0.35}, {0.3, 0.5, 0.4});
  m.basis.add(atom, 1, {1.7, 0.4}, {0.6, 0.5});
  m.basis.add(atom, 1, {1.1, 0.3}, {0.4, 0.7}, {0.55, 0.6});  // sp
  m.basis.add(atom, 2, {0.9, 0.3}, {0.7, 0.5});
  m.basis.add(atom, 3, {0.6}, {1.0});
}

TEST(OneCentreClass, JAndKOfEveryQuartetOnOneAtom) {
  ClassMolecule m;
  add_mixed_shells(m, 0);
  m.centres = {{0.3, -0.2, 0.1}};
  m.kinds = {0};
  ClassRun run(m);
  const int nbf = m.basis.functions();
  ClassAssembly assembly(run.molecule, testing::symmetric_density(nbf, 5), {1, 1, 0});
  TrunkArena arena(run.trunk);
  AAAA(run.data(), arena, assembly.consumer(JkConsumer::aaaa));
  EXPECT_EQ(arena.used(), 0u);
  const auto expected = reference::coulomb_exchange(run.molecule.shells(), assembly.density,
                                                    reference::table_boys(testing::table_boys()));
  expect_matches(assembly.symmetrised_result(0), expected.coulomb, 1e-11, "J");
  expect_matches(assembly.symmetrised_result(1), expected.exchange, 1e-11, "K");
}

// Four atoms of two kinds, off the axes: every (aa|bb) quartet against the reference restricted
// to that pattern, with the table and with the exact Boys function.
ClassMolecule four_atoms() {
  ClassMolecule m;
  for (int atom = 0; atom < 4; ++atom) {
    if (atom % 2 == 0) {
      add_mixed_shells(m, atom);
    } else {
      m.basis.add(atom, 0, {3.0, 0.6}, {0.5, 0.6});
      m.basis.add(atom, 1, {0.8}, {1.0});
    }
  }
  m.centres = {{0.2, 0.1, -0.3}, {1.6, -0.9, 0.8}, {-1.1, 1.4, 0.5}, {0.7, 1.9, -1.3}};
  m.kinds = {0, 1, 0, 1};
  return m;
}

bool two_centre_pattern(int a, int b, int c, int d) {
  return a == b && c == d && a != c;
}

TEST(TwoCentreClass, JAndKOfFourAtomsAgainstTheReference) {
  ClassRun run(four_atoms());
  const int nbf = run.molecule.basis.functions();
  ClassAssembly assembly(run.molecule, testing::symmetric_density(nbf, 11), {2, 2, 0});
  TrunkArena arena(run.trunk);
  const IntegralConsumer consume = assembly.consumer(JkConsumer::aabb);
  AABB(
      run.data(),
      [&](const OneCentrePairData& d, const PairQuartetBatch& b, TrunkArena& a) { MKAABB(d, b, a, consume); },
      GTAABB, arena);
  const auto shells = run.molecule.shells();
  const auto table = testing::restricted_jk(shells, assembly.density, two_centre_pattern,
                                            reference::table_boys(testing::table_boys()));
  expect_matches(assembly.symmetrised_result(0), table.coulomb, 1e-11, "J");
  expect_matches(assembly.symmetrised_result(1), table.exchange, 1e-11, "K");
  const auto exact =
      testing::restricted_jk(shells, assembly.density, two_centre_pattern, reference::exact_boys());
  expect_matches(assembly.symmetrised_result(0), exact.coulomb, 1e-5, "J exact");
  expect_matches(assembly.symmetrised_result(1), exact.exchange, 1e-5, "K exact");
}

// The (aa|bb) class of `molecule` through the consumers, with a trunk of `trunk_words`; the sizes of
// the batches that reached the builder are appended to `batch_sizes`.
std::array<std::vector<double>, 2> two_centre_jk(const ClassMolecule& molecule, std::size_t trunk_words,
                                                 std::vector<int>* batch_sizes = nullptr,
                                                 AtomPairSymmetry symmetry = {}) {
  ClassRun run(molecule, trunk_words);
  ClassAssembly assembly(run.molecule, testing::symmetric_density(molecule.basis.functions(), 11), {2, 2, 0});
  TrunkArena arena(run.trunk);
  const IntegralConsumer consume = assembly.consumer(JkConsumer::aabb);
  OneCentrePairData data = run.data();
  data.symmetry = symmetry;
  AABB(
      data,
      [&](const OneCentrePairData& d, const PairQuartetBatch& b, TrunkArena& a) {
        if (batch_sizes) batch_sizes->push_back(static_cast<int>(b.quartets.size()));
        MKAABB(d, b, a, consume);
        EXPECT_LE(a.peak(), a.capacity());
      },
      GTAABB, arena);
  EXPECT_EQ(arena.used(), 0u);
  return {assembly.symmetrised_result(0), assembly.symmetrised_result(1)};
}

// Six atoms of three uncontracted s blocks: 15 atom pairs of 36 (ss|ss) quartets in one class.
ClassMolecule many_s_quartets() {
  ClassMolecule m;
  for (int atom = 0; atom < 6; ++atom) {
    m.basis.add(atom, 0, {2.5}, {1.0});
    m.basis.add(atom, 0, {0.9}, {1.0});
    m.basis.add(atom, 0, {0.3}, {1.0});
    m.centres.push_back({0.4 * atom - 0.3, 1.1 * (atom % 3) + 0.2, -0.7 * (atom % 2) + 0.1 * atom});
    m.kinds.push_back(0);
  }
  return m;
}

TEST(TwoCentreClass, ClassesBeyondOneBatchAndSmallTrunks) {
  const ClassMolecule m = many_s_quartets();
  std::vector<int> full, small;
  const auto big = two_centre_jk(m, 3'000'000, &full);
  ASSERT_EQ(full.size(), 5u);  // 540 quartets
  EXPECT_EQ(full.front(), 128);
  EXPECT_EQ(full.back(), 540 - 4 * 128);
  // Room for seven (ss|ss) quartets only: the same class in 78 batches, the same J and K.
  const std::size_t seven = one_centre_pair_areas(QuartetClass{0, 0, 1, 1}).words(7);
  const auto tight = two_centre_jk(m, seven + 5, &small);
  EXPECT_EQ(*std::max_element(small.begin(), small.end()), 7);
  EXPECT_EQ(std::accumulate(small.begin(), small.end(), 0), 540);
  for (std::size_t r = 0; r < 2; ++r)
    for (std::size_t e = 0; e < big[r].size(); ++e)
      ASSERT_NEAR(tight[r][e], big[r][e], 1e-13 * std::abs(big[r][e]) + 1e-15);
  const auto shells = m.shells();
  const auto expected =
      testing::restricted_jk(shells, testing::symmetric_density(m.basis.functions(), 11), two_centre_pattern,
                             reference::table_boys(testing::table_boys()));
  expect_matches(big[0], expected.coulomb, 1e-11, "J");
  expect_matches(big[1], expected.exchange, 1e-11, "K");
  // s shells only: the table's interpolation of the low orders stays within 1e-6.
  const auto exact = testing::restricted_jk(shells, testing::symmetric_density(m.basis.functions(), 11),
                                            two_centre_pattern, reference::exact_boys());
  expect_matches(big[0], exact.coulomb, 1e-6, "J exact");
  expect_matches(big[1], exact.exchange, 1e-6, "K exact");
}

TEST(TwoCentreClass, AnSpBlockEqualsItsSAndPParts) {
  ClassMolecule joined, split;
  for (int atom = 0; atom < 2; ++atom) {
    joined.basis.add(atom, 1, {1.4, 0.35}, {0.5, 0.6}, {0.45, 0.7});
    joined.basis.add(atom, 2, {0.8}, {1.0});
    split.basis.add(atom, 0, {1.4, 0.35}, {0.5, 0.6});
    split.basis.add(atom, 1, {1.4, 0.35}, {0.45, 0.7});
    split.basis.add(atom, 2, {0.8}, {1.0});
  }
  joined.centres = split.centres = {{0.1, 0.3, -0.2}, {1.3, -0.8, 0.9}};
  joined.kinds = split.kinds = {0, 0};
  const auto a = two_centre_jk(joined, 3'000'000), b = two_centre_jk(split, 3'000'000);
  for (std::size_t r = 0; r < 2; ++r)
    for (std::size_t e = 0; e < a[r].size(); ++e)
      ASSERT_NEAR(a[r][e], b[r][e], 1e-13 * testing::largest_magnitude(b[r]));
}

TEST(TwoCentreClass, SymmetrySkipsImagesAndWeightsRepresentatives) {
  ClassMolecule m;
  for (int atom = 0; atom < 3; ++atom) m.basis.add(atom, 0, {1.1}, {1.0});
  m.centres = {{0.1, 0.2, 0.3}, {1.2, -0.4, 0.6}, {-0.5, 0.9, 1.4}};
  m.kinds = {0, 0, 0};
  // Pair (1, 0) is an image; pair (2, 0) stands for two pairs, (2, 1) for itself.
  const std::vector<std::int32_t> orbit{0, -1, 1, -1, 0, 1, 1, 1, 0};
  const std::vector<double> factor{0, 1, 2, 1, 0, 1, 2, 1, 0};
  const auto plain = two_centre_jk(m, 3'000'000);
  const auto weighted = two_centre_jk(m, 3'000'000, nullptr, AtomPairSymmetry{true, 3, orbit, factor});
  // J of atom 0's function: (00|11) D11 + (00|22) D22 in the plain class; 2 (00|22) D22 weighted.
  const std::vector<double> D = testing::symmetric_density(3, 11);
  const auto shells = m.shells();
  const auto eri = [&](int a, int c) {
    return reference::quartet(shells[static_cast<std::size_t>(a)], shells[static_cast<std::size_t>(a)],
                              shells[static_cast<std::size_t>(c)], shells[static_cast<std::size_t>(c)],
                              reference::table_boys(testing::table_boys()))[0];
  };
  EXPECT_NEAR(plain[0][0], eri(0, 1) * D[4] + eri(0, 2) * D[8], 1e-13);
  EXPECT_NEAR(weighted[0][0], 2 * eri(0, 2) * D[8], 1e-13);
  EXPECT_NEAR(weighted[0][4], eri(1, 2) * D[8], 1e-13);  // (11|00) is not built
}

TEST(OneCentrePairSizer, RefusesClassesBeyondTheTrunkOrTheBoysTable) {
  EXPECT_EQ(GTAABB(QuartetClass{0, 0, 1, 1}, testing::table_boys(), 3'000'000), 128);
  EXPECT_FATAL(GTAABB(QuartetClass{5, 5, 4, 4}, testing::table_boys(), 100));
  EXPECT_EQ(GTAABB(QuartetClass{14, 13, 1, 1}, testing::table_boys(), 3'000'000) > 0, true);
  EXPECT_FATAL(GTAABB(QuartetClass{14, 14, 1, 1}, testing::table_boys(), 3'000'000));  // (gg|gg): order 16
}

TEST(OneCentreClass, OneAtomHasNoTwoCentreQuartets) {
  ClassMolecule m;
  add_mixed_shells(m, 0);
  m.centres = {{0.3, -0.2, 0.1}};
  m.kinds = {0};
  std::vector<int> sizes;
  const auto jk = two_centre_jk(m, 3'000'000, &sizes);
  EXPECT_TRUE(sizes.empty());
  EXPECT_EQ(testing::largest_magnitude(jk[0]), 0.0);
}

}  // namespace
}  // namespace torvex
