/*
 * Checks the exchange class drivers by building J and K for small molecules and comparing them
 * with plain sums over the same shell quartets. An ExchangeRun holds the molecule, cutoffs and
 * trunk; its input goes to ABAB or ABCD, which hand batches to a builder lambda, which calls
 * MKABAB, which hands integrals to a consumer that adds them into a ClassAssembly. The reference
 * applies the matching atom pattern and must use the same density as the assembly. Further tests
 * count batches and scratch file records, read header records back word by word, and provoke the
 * fatal exits. The scratch unit and the FORT96 variable are shared by the whole process, so tests
 * that spool close the unit and restore the variable.
 */
#include "two_electron/classes/exchange_classes.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <numeric>
#include <sstream>
#include <vector>

#include "records/units.hpp"

#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "two_electron/classes/class_fixture.hpp"
#include "two_electron/classes/pair_orientation.hpp"

namespace torvex {
namespace {

using testing::ClassAssembly;
using testing::ClassMolecule;

// With the interpolated Boys table on both sides the builders and the reference differ only in
// rounding (1e-11 of the largest element); with the exact function the table's interpolation shows
// (about 1e-6 relative for s and p, more for the high orders of d and f).

// Each test spools its units to a file of its own.
class ExchangeClassFile : public testing::PairScratchUnitTest {};

// One molecule with everything a driver call needs besides the consumer. The trunk is owned here,
// and each test lays its own TrunkArena over it, so two arenas over one run must not be in use at
// the same time.
struct ExchangeRun {
  ClassMolecule molecule;
  std::vector<int> elements;
  std::vector<ExchangeAtom> atoms;
  PrimitivePairCutoffs cutoffs;
  std::vector<double> trunk;

  // Words granted to the chunk setup, separate from the size of the trunk. Tests lower it after
  // construction to force more chunks (120, 64) or a fatal exit (7); input() copies the value, so
  // it must be changed before input() is called.
  std::size_t setup_words = 3'000'000;

  // The cutoffs are sized for 40 primitives on either side, and the loops below fill all 2 x 2 x
  // 40 x 40 = 6400 entries. A shell set that needs larger indices needs a larger table and larger
  // loop bounds together.
  ExchangeRun(ClassMolecule m, std::vector<int> z, std::size_t trunk_words = 3'000'000)
      : molecule(std::move(m)), elements(std::move(z)), cutoffs(2, 40), trunk(trunk_words) {
    atoms = exchange_atoms(molecule.basis.blocks(), elements, molecule.kinds, molecule.centres, false);
    // Every primitive pair survives.
    for (int e = 0; e < 2; ++e)
      for (int l = 0; l < 2; ++l)
        for (int u = 0; u < 40; ++u)
          for (int v = 0; v < 40; ++v) cutoffs(e, u, l, v) = 1e30;
  }
  // The near flags go in as a pointer and may be null, as several tests do; otherwise they must
  // outlive the input. The symmetry member stays empty here, so a test of symmetry sets it on the
  // returned input.
  ExchangeClassInput input(const NearPairFlags* near) const {
    ExchangeClassInput in{
        atoms, cutoffs,    near, {}, testing::table_boys(), 5.568327996831708, 0, molecule.atoms() - 1,
        false, setup_words};
    return in;
  }
};

// A light atom has 1 + 4 = 5 functions, s and sp. A heavy one adds a p, a Cartesian d and a
// Cartesian f shell, so it has 5 + 3 + 6 + 10 = 24. The second coefficient list is what turns a
// type 1 shell into an sp shell.
void add_shells(ClassMolecule& m, int atom, bool heavy) {
  m.basis.add(atom, 0, {4.0, 0.9}, {0.5, 0.6});
  m.basis.add(atom, 1, {1.1, 0.3}, {0.4, 0.7}, {0.55, 0.6});  // sp
  if (heavy) {
    m.basis.add(atom, 1, {1.7}, {1.0});
    m.basis.add(atom, 2, {0.9, 0.3}, {0.7, 0.5});
    m.basis.add(atom, 3, {0.6}, {1.0});
  }
}

// Atoms 0 and 2 share kind 0 and must therefore carry the same shells; atom 1 is the light kind.
// The molecule has 24 + 5 + 24 = 53 functions, and its centres lie off the axes so that no
// component vanishes by symmetry.
ClassMolecule three_atoms() {
  ClassMolecule m;
  add_shells(m, 0, true);
  add_shells(m, 1, false);
  add_shells(m, 2, true);
  m.centres = {{0.2, 0.1, -0.3}, {1.4, -0.9, 0.8}, {-0.9, 1.2, 0.6}};
  m.kinds = {0, 1, 0};
  return m;
}

// The tolerance is absolute, scaled by the largest reference element, so that tiny elements are
// not held to a relative error they cannot meet. The loop runs over `got`, so `expected` must be
// at least as long. A failed ASSERT returns from this function and the calling test goes on.
void expect_matches(const std::vector<double>& got, const std::vector<double>& expected, double relative,
                    const char* what) {
  const double tolerance = relative * testing::largest_magnitude(expected);
  // A zero reference would mean that the pattern selected no quartets, and two zero matrices would
  // then agree without testing anything.
  ASSERT_GT(testing::largest_magnitude(expected), 0.0) << what;
  for (std::size_t e = 0; e < got.size(); ++e)
    ASSERT_NEAR(got[e], expected[e], tolerance) << what << " " << e;
}

// Runs one driver over the whole molecule and returns J and K, each as A + A^T. The density is
// made here with seed 7, so a caller's reference must use the same seed. `batches` is added to and
// not reset, so the caller starts it at zero.
std::array<std::vector<double>, 2> exchange_jk(ExchangeRun& run, bool every_pair, int* batches = nullptr,
                                               SpHanding handing = SpHanding::by_parts) {
  ClassAssembly assembly(run.molecule, testing::symmetric_density(run.molecule.basis.functions(), 7),
                         {5, 2, 0});
  TrunkArena arena(run.trunk);
  const IntegralConsumer consume = assembly.consumer(JkConsumer::abab);
  const ExchangeClassInput input = run.input(&assembly.near);
  const ExchangeBuilder builder = [&](const ExchangeBatch& b) {
    if (batches) ++*batches;
    MKABAB(b, input.boys, arena, consume, handing);
  };
  if (every_pair)
    ABCD(input, GTABAB, builder, arena);
  else
    ABAB(input, GTABAB, builder, arena);
  // Whatever the driver and MKABAB took from the arena must have been given back by the end; a
  // block left behind would shrink the room of a later call on the same arena.
  EXPECT_EQ(arena.used(), 0u);
  return {assembly.symmetrised_result(0), assembly.symmetrised_result(1)};
}

// Holds for ordered quartets, so (0 1|0 1), (0 1|1 0), (1 0|0 1) and (1 0|1 0) all count, as the
// reference sums over every order. (0 0|0 0) and (0 1|0 2) do not.
bool same_atom_pair(int a, int b, int c, int d) {
  return a != b && ((c == a && d == b) || (c == b && d == a));
}
// Only one-centre pairs are excluded. Quartets whose two pairs share an atom, (0 1|0 2), or are
// the same pair, (0 1|0 1), count too, since the ABCD runs are compared with the sum over all of
// them.
bool two_atom_pairs(int a, int b, int c, int d) {
  return a != b && c != d;
}

// The order matters where the array is indexed: results stored at position 0 are by parts, at
// position 1 whole.
constexpr std::array<SpHanding, 2> handings{SpHanding::by_parts, SpHanding::whole};

TEST_F(ExchangeClassFile, SameAtomPairQuartetsAgainstTheReference) {
  ExchangeRun run(three_atoms(), {6, 1, 8});
  const auto shells = run.molecule.shells();
  // The same size and seed as in exchange_jk; with another density the two sides would be
  // contracted with different matrices.
  const std::vector<double> D = testing::symmetric_density(run.molecule.basis.functions(), 7);
  const auto table =
      testing::restricted_jk(shells, D, same_atom_pair, reference::table_boys(testing::table_boys()));
  // The second reference does not share the interpolated table with the builders, so an error in
  // that table, which would cancel in the first comparison, shows here. The looser 1e-5 below
  // leaves room for the interpolation.
  const auto exact = testing::restricted_jk(shells, D, same_atom_pair, reference::exact_boys());
  for (SpHanding handing : handings) {
    SCOPED_TRACE(handing == SpHanding::whole ? "sp shells whole" : "sp shells by parts");
    const auto jk = exchange_jk(run, false, nullptr, handing);
    expect_matches(jk[0], table.coulomb, 1e-11, "J");
    expect_matches(jk[1], table.exchange, 1e-11, "K");
    expect_matches(jk[0], exact.coulomb, 1e-5, "J exact");
    expect_matches(jk[1], exact.exchange, 1e-5, "K exact");
  }
}

// A kind pair waits on the atom pair scratch file for the later kind pairs of its chunk; the last
// one meets none later and is never written, so one present kind leaves no file at all. Each chunk
// starts the file anew: the last chunk's records are what it holds at the end.
TEST_F(ExchangeClassFile, EveryKindPairButTheLastWaitsOnTheScratchFile) {
  ClassMolecule hydrogens;
  for (int atom = 0; atom < 3; ++atom) {
    hydrogens.basis.add(atom, 0, {1.2, 0.3}, {0.6, 0.5});
    hydrogens.centres.push_back({0.7 * atom - 0.2, 0.4 * atom * atom, 0.1 * atom});
    hydrogens.kinds.push_back(0);
  }
  // The first round has s shells alone and so a single kind; the second has several. The ASSERT on
  // `present` below makes sure that the molecules really give these two situations.
  for (bool one_kind : {true, false}) {
    ExchangeRun run = one_kind ? ExchangeRun(hydrogens, {1, 1, 1}) : ExchangeRun(three_atoms(), {6, 1, 8});
    ClassAssembly assembly(run.molecule, testing::symmetric_density(run.molecule.basis.functions(), 7),
                           {5, 2, 0});
    const ExchangeClassInput input = run.input(&assembly.near);
    const ExchangeSetup setup = exchange_setup(input, PairListing::strip_near_pairs);
    ASSERT_FALSE(setup.chunks.empty());
    ASSERT_EQ(setup.present.size() == 1, one_kind);
    TrunkArena arena(run.trunk);
    int batches = 0;
    // The builder merely counts, because the scratch file is written by the driver and does not
    // depend on any integral being made.
    ABAB(
        input, GTABAB, [&](const ExchangeBatch&) { ++batches; }, arena);
    EXPECT_GT(batches, 0);
    Unit& scratch = unit(atom_pair_scratch_unit);
    if (one_kind) {
      EXPECT_FALSE(scratch.is_open());
      EXPECT_FALSE(std::filesystem::exists(directory_ / "fort.96"));
      continue;
    }
    // The unit stands where the driver left it, so it must be rewound before its records can be
    // counted from the first.
    scratch.rewind();
    std::vector<std::byte> record;
    std::size_t records = 0;
    while (scratch.try_read_record(record).ok()) ++records;
    // Unordered pairs of kinds, a kind with itself included, less the last one. Three kinds, for
    // example, would make 3 x 4 / 2 = 6 pairs and 5 records.
    const std::size_t kinds = setup.present.size();
    EXPECT_EQ(records, kinds * (kinds + 1) / 2 - 1);
  }
}

// Four atoms of two rows off the axes, the heavy ones with d and f shells.
ClassMolecule four_atoms() {
  // Adds a second light atom, so each kind occurs twice: 53 + 5 = 58 functions and six atom pairs,
  // three of which are disjoint from another of the six in each way of splitting the four atoms.
  ClassMolecule m = three_atoms();
  add_shells(m, 3, false);
  m.centres.push_back({0.8, 1.7, -1.2});
  m.kinds.push_back(1);
  return m;
}

// Atom pairs that share no atom exist from four atoms on, so this is the smallest molecule that
// reaches true four-centre quartets.
TEST_F(ExchangeClassFile, FourCentreQuartetsAgainstTheReference) {
  ExchangeRun run(four_atoms(), {6, 1, 8, 1});
  const auto shells = run.molecule.shells();
  const std::vector<double> D = testing::symmetric_density(run.molecule.basis.functions(), 7);
  const auto table =
      testing::restricted_jk(shells, D, two_atom_pairs, reference::table_boys(testing::table_boys()));
  for (SpHanding handing : handings) {
    SCOPED_TRACE(handing == SpHanding::whole ? "sp shells whole" : "sp shells by parts");
    const auto jk = exchange_jk(run, true, nullptr, handing);
    expect_matches(jk[0], table.coulomb, 1e-11, "J");
    expect_matches(jk[1], table.exchange, 1e-11, "K");
  }
}

// Every integral of a batch by its four functions, each pair's two functions in ascending order.
using IntegralsByFunction = std::map<std::array<int, 4>, double>;

// Walks a batch in its storage order: the quartet runs fastest, then the functions of b, a, d and
// last c. Element e is n + N (bj + size_b (a + size_a (d + size_d c))); with N = 2, n = 1, bj = 1
// and the others 0 it is 3. The loops must keep this nesting, as e is just counted up.
void add_integrals(const IntegralBatch& b, IntegralsByFunction& into) {
  const QuartetShape& q = b.shape;
  const auto N = static_cast<std::size_t>(q.quartets);
  std::size_t e = 0;
  for (int c = 0; c < q.sizes[2]; ++c)
    for (int d = 0; d < q.sizes[3]; ++d)
      for (int a = 0; a < q.sizes[0]; ++a)
        for (int bj = 0; bj < q.sizes[1]; ++bj)
          for (std::size_t n = 0; n < N; ++n, ++e) {
            const int fi = b.first[0][n] + a, fj = b.first[1][n] + bj;
            const int fk = b.first[2][n] + c, fl = b.first[3][n] + d;
            // Sorting within each pair makes the key independent of how a builder oriented the
            // pair: functions (7 3|2 9) become {3, 7, 2, 9}. Bra and ket are not exchanged, so
            // (ij|kl) and (kl|ij) stay separate keys.
            const std::array<int, 4> key{std::min(fi, fj), std::max(fi, fj), std::min(fk, fl),
                                         std::max(fk, fl)};
            // emplace keeps the first value and returns false for a key already present, which
            // reports an integral that was delivered twice.
            EXPECT_TRUE(into.emplace(key, b.integrals[e]).second) << "twice: " << fi << fj << fk << fl;
          }
}

// Collects the integrals themselves instead of J and K, since a misplaced element could be hidden
// by the contraction. Each driver gets fresh maps, one for each handing.
TEST_F(ExchangeClassFile, WholeSpShellsHoldEveryPartsIntegralInItsPlace) {
  ExchangeRun run(four_atoms(), {6, 1, 8, 1});
  const ExchangeClassInput input = run.input(nullptr);
  for (bool every_pair : {false, true}) {
    std::array<IntegralsByFunction, 2> seen;
    int four_component_shells = 0;
    for (std::size_t h = 0; h < handings.size(); ++h) {
      TrunkArena arena(run.trunk);
      const IntegralConsumer collect = [&](const IntegralBatch& b, std::span<double>) {
        // The other shells have 1, 3, 6 or 10 functions and an sp shell by parts is 1 and 3, so a
        // size of 4 can come only from an sp shell handed whole. The count shows that the whole
        // path was really taken.
        four_component_shells += static_cast<int>(std::count(b.shape.sizes.begin(), b.shape.sizes.end(), 4));
        add_integrals(b, seen[h]);
      };
      const ExchangeBuilder builder = [&](const ExchangeBatch& b) {
        MKABAB(b, input.boys, arena, collect, handings[h]);
      };
      every_pair ? ABCD(input, GTABAB, builder, arena) : ABAB(input, GTABAB, builder, arena);
    }
    EXPECT_GT(four_component_shells, 0);
    // Map equality compares the sets of keys and the values with ==, without a tolerance, so a
    // missing integral fails as well as one that differs in its last bit.
    EXPECT_EQ(seen[0], seen[1]);  // the same kernels: the same words
  }
}

TEST_F(ExchangeClassFile, SmallTrunksGiveMoreChunksAndBatchesAndTheSameJAndK) {
  ExchangeRun full(three_atoms(), {6, 1, 8});
  int full_batches = 0, small_batches = 0;
  const auto a = exchange_jk(full, true, &full_batches);
  // One atom pair per chunk, and room for a few quartets per batch.
  ExchangeRun small(three_atoms(), {6, 1, 8}, 1'500'000);
  // Two limits are lowered in this run: the setup words, which cut the chunks, and the trunk, half
  // the usual size, which cuts the batches.
  small.setup_words = 120;
  const auto b = exchange_jk(small, true, &small_batches);
  EXPECT_GT(small_batches, full_batches);
  // A small tolerance is needed instead of equality because other chunks and batches add the same
  // integrals in another order, which rounds differently.
  for (std::size_t r = 0; r < 2; ++r)
    for (std::size_t e = 0; e < a[r].size(); ++e)
      ASSERT_NEAR(b[r][e], a[r][e], 1e-12 * testing::largest_magnitude(a[r]));
  // The strip listing gets the same check through ABAB, here with small chunks but a full-sized
  // trunk.
  ExchangeRun strip(three_atoms(), {6, 1, 8});
  strip.setup_words = 120;
  const auto c = exchange_jk(strip, false), d = exchange_jk(full, false);
  for (std::size_t r = 0; r < 2; ++r)
    for (std::size_t e = 0; e < c[r].size(); ++e)
      ASSERT_NEAR(c[r][e], d[r][e], 1e-12 * testing::largest_magnitude(d[r]));
}

TEST_F(ExchangeClassFile, AClassBeyondOneBatch) {
  // Two atoms of twelve s shells: 144 shell pairs in one class, 10440 quartets of the triangle.
  ClassMolecule m;
  // The exponents are 0.2 to 2.4 on atom 0 and 0.3 to 2.5 on atom 1, so no shell equals another
  // and a mix-up of shell pairs changes J and K.
  for (int atom = 0; atom < 2; ++atom)
    for (int s = 0; s < 12; ++s) m.basis.add(atom, 0, {0.2 * (s + 1) + 0.1 * atom}, {1.0});
  m.centres = {{0.1, 0.2, -0.1}, {1.0, -0.6, 0.7}};
  m.kinds = {0, 1};
  ExchangeRun run(m, {6, 8});
  ClassAssembly assembly(run.molecule, testing::symmetric_density(24, 5), {5, 2, 0});
  TrunkArena arena(run.trunk);
  std::vector<int> sizes;
  const IntegralConsumer consume = assembly.consumer(JkConsumer::abab);
  const ExchangeClassInput input = run.input(&assembly.near);
  ABAB(
      input, GTABAB,
      [&](const ExchangeBatch& b) {
        // Sizes are noted per builder call. The sum then proves that no quartet was lost or
        // repeated at a batch boundary, and the maximum that a batch is filled up to 128: 10440 is
        // 81 full batches and 72 more quartets.
        sizes.push_back(static_cast<int>(b.quartets.size()));
        MKABAB(b, input.boys, arena, consume);
      },
      arena);
  EXPECT_EQ(std::accumulate(sizes.begin(), sizes.end(), 0), 144 * 145 / 2);
  EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), 128);
  const auto expected = testing::restricted_jk(run.molecule.shells(), assembly.density, same_atom_pair,
                                               reference::table_boys(testing::table_boys()));
  expect_matches(assembly.symmetrised_result(0), expected.coulomb, 1e-11, "J");
  expect_matches(assembly.symmetrised_result(1), expected.exchange, 1e-11, "K");
}

// With one sp shell on each atom there is one shell pair and one quartet, so the number of
// consumer calls depends on the handing alone. By parts each of the four positions is s or p,
// which gives 2^4 = 16 calls.
TEST_F(ExchangeClassFile, SpShellsGoThroughEveryVariantOnceOrWhole) {
  ClassMolecule m;
  for (int atom = 0; atom < 2; ++atom) m.basis.add(atom, 1, {1.3, 0.4}, {0.5, 0.6}, {0.45, 0.7});
  m.centres = {{0.1, 0.2, -0.1}, {1.2, -0.7, 0.9}};
  m.kinds = {0, 0};
  ExchangeRun run(m, {6, 6});
  // One quartet (sp sp|sp sp): by parts 16 batches of the consumer, whole one of 4 x 4 x 4 x 4;
  // in a trunk that holds only what the parts need, whole goes by parts.
  struct Case {
    SpHanding handing;
    bool parts_trunk;
    int calls;
  };
  for (const Case& c : {Case{SpHanding::by_parts, false, 16}, Case{SpHanding::whole, false, 1},
                        Case{SpHanding::whole, true, 16}}) {
    ClassAssembly assembly(run.molecule, testing::symmetric_density(8, 3), {5, 2, 0});
    TrunkArena arena(run.trunk);
    int calls = 0, batches = 0;
    const IntegralConsumer consume = [&](const IntegralBatch& b, std::span<double> v) {
      ++calls;
      // In the tight trunk the request for whole shells falls back to parts, whose shapes are
      // smaller, so the shape is checked only where the trunk has room.
      if (c.handing == SpHanding::whole && !c.parts_trunk) {
        EXPECT_EQ(b.shape.sizes, (std::array<int, 4>{4, 4, 4, 4}));
      }
      consume_batch(JkConsumer::abab, b, v, 0, assembly.context);
    };
    const ExchangeClassInput input = run.input(&assembly.near);
    const ExchangeBuilder builder = [&](const ExchangeBatch& b) {
      ++batches;
      if (!c.parts_trunk) return MKABAB(b, input.boys, arena, consume, c.handing);
      // The words the parts took at most, measured in a trunk of their own.
      std::vector<double> words(run.trunk.size());
      TrunkArena measure(words);
      // The trial run has an empty consumer, so it raises neither `calls` nor J and K; it serves
      // to set the arena's peak.
      MKABAB(b, input.boys, measure, [](const IntegralBatch&, std::span<double>) {});
      // The peak must be read before the words are cut down to it. The second arena then has
      // exactly enough for the parts, and the four-function blocks of the whole shells do not fit.
      words.resize(measure.peak());
      TrunkArena tight(words);
      MKABAB(b, input.boys, tight, consume, c.handing);
    };
    ABAB(input, GTABAB, builder, arena);
    EXPECT_EQ(batches, 1);
    EXPECT_EQ(calls, c.calls);
    const auto expected = testing::restricted_jk(run.molecule.shells(), assembly.density, same_atom_pair,
                                                 reference::table_boys(testing::table_boys()));
    expect_matches(assembly.symmetrised_result(0), expected.coulomb, 1e-11, "J");
    expect_matches(assembly.symmetrised_result(1), expected.exchange, 1e-11, "K");
  }
}

TEST_F(ExchangeClassFile, SymmetryTakesRepresentativePairsWeightedByTheirOrbits) {
  ExchangeRun run(three_atoms(), {6, 1, 8});
  // Pair (2, 0) is an image; (1, 0) stands for two pairs, (2, 1) for itself.
  const std::vector<std::int32_t> orbit{0, 1, -1, 1, 0, 1, -1, 1, 0};
  // Both tables are symmetric 3 x 3 matrices, so the order of the two atom indices does not
  // matter. The factor of the image pair (2, 0) is 1 and not 0, so its absence from the result
  // must come from the negative orbit entry.
  const std::vector<double> factor{0, 2, 1, 2, 0, 1, 1, 1, 0};
  ClassAssembly assembly(run.molecule, testing::symmetric_density(run.molecule.basis.functions(), 7),
                         {5, 2, 0});
  TrunkArena arena(run.trunk);
  const IntegralConsumer consume = assembly.consumer(JkConsumer::abab);
  ExchangeClassInput input = run.input(&assembly.near);
  // The tables are made up, and the centres have no such symmetry. The test therefore checks the
  // selection and the weights, not a symmetrised physical matrix.
  input.symmetry = AtomPairSymmetry{true, 3, orbit, factor};
  ABAB(
      input, GTABAB, [&](const ExchangeBatch& b) { MKABAB(b, input.boys, arena, consume); }, arena);
  const auto shells = run.molecule.shells();
  // Needs j > i, as the larger atom is compared with j and the smaller with i; on_pair(0, 1) would
  // select nothing.
  const auto on_pair = [&](int j, int i) {
    return testing::restricted_jk(
        shells, assembly.density,
        [=](int a, int b, int c, int d) {
          return same_atom_pair(a, b, c, d) && std::max(a, b) == j && std::min(a, b) == i;
        },
        reference::table_boys(testing::table_boys()));
  };
  const auto p10 = on_pair(1, 0), p21 = on_pair(2, 1);
  std::vector<double> J(p10.coulomb.size()), K(J.size());
  for (std::size_t e = 0; e < J.size(); ++e) {
    J[e] = 2 * p10.coulomb[e] + p21.coulomb[e];
    K[e] = 2 * p10.exchange[e] + p21.exchange[e];
  }
  expect_matches(assembly.symmetrised_result(0), J, 1e-11, "J");
  expect_matches(assembly.symmetrised_result(1), K, 1e-11, "K");
}

// A unit of one atom pair with `shells` shell pairs in class 1 and nothing else.
KindPairUnit one_class_unit(int shells) {
  // Fills the counts that batchers, sizers and header records use and leaves the rest at its
  // defaults. Class tables are indexed by the class number itself, hence entry 1.
  KindPairUnit u;
  u.kinds = {ShellKind::s, ShellKind::s};
  u.atom_pairs = 1;
  u.class_capacity = 1;
  u.smallest_class = u.largest_class = 1;
  u.pair_class_count = {shells};
  u.class_shell_pairs[1] = shells;
  return u;
}

TEST(ExchangeBatchers, QuartetsOfOneAtomPair) {
  const KindPairUnit three = one_class_unit(3), two = one_class_unit(2);
  std::vector<ExchangeQuartet> seen;
  const ExchangeBuilder collect = [&](const ExchangeBatch& b) {
    seen.insert(seen.end(), b.quartets.begin(), b.quartets.end());
  };
  // The flag `true` says that bra and ket are the same atom pair of the same unit, so the triangle
  // is listed: (0,0), then two quartets of bra 1, then three of bra 2. The third entry is thus the
  // diagonal (1,1).
  KEMU(ExchangeClass{three, three, 1, 1}, 128, true, collect);
  ASSERT_EQ(seen.size(), 6u);  // 1 + 2 + 3
  EXPECT_EQ(seen[2].bra_shell_pair, 1);
  EXPECT_EQ(seen[2].ket_shell_pair, 1);
  seen.clear();
  // `collect` appends batch after batch, so the total of six shows that the cut at four drops
  // nothing.
  KEMU(ExchangeClass{three, two, 1, 1}, 4, false, collect);
  EXPECT_EQ(seen.size(), 6u);  // 3 x 2, in batches of 4 and 2
  seen.clear();
  ABU(ExchangeClass{three, two, 1, 1}, 128, true, collect);
  EXPECT_TRUE(seen.empty());  // no earlier atom pair
  // A limit of zero quartets per batch could never make progress and is refused.
  EXPECT_FATAL(KEMU(ExchangeClass{three, two, 1, 1}, 0, false, collect));
}

TEST(ExchangeSetup, RowGroupsSortedAndCutIntoChunks) {
  // Five hydrogens: ten pairs of one row group; a trunk that takes four pairs a chunk cuts them 2, 4, 4.
  ClassMolecule m;
  for (int atom = 0; atom < 5; ++atom) {
    m.basis.add(atom, 0, {1.0}, {1.0});
    // The quadratic x gives ten different distances, so the sorted order is unambiguous; evenly
    // spaced atoms would give ties.
    m.centres.push_back({0.9 * atom * atom - 0.2, 0.3 * atom, 0.1});
    m.kinds.push_back(0);
  }
  ExchangeRun run(m, {1, 1, 1, 1, 1});
  run.setup_words = 64;
  const ExchangeSetup setup = exchange_setup(run.input(nullptr), PairListing::every_pair);
  ASSERT_EQ(setup.chunks.size(), 3u);
  EXPECT_EQ(setup.chunks[0].pair_count, 2u);
  EXPECT_EQ(setup.chunks[1].pair_count, 4u);
  // The third chunk starts after the 2 + 4 pairs before it. Chunks refer to consecutive stretches
  // of the sorted pair list.
  EXPECT_EQ(setup.chunks[2].first_pair, 6u);
  EXPECT_TRUE(std::is_sorted(setup.distance2.begin(), setup.distance2.end()));
  for (const auto& p : setup.pairs) EXPECT_GT(p[0], p[1]);
  // Too few words for even one pair: the setup ends the program instead of returning an empty
  // chunk.
  run.setup_words = 7;
  EXPECT_FATAL(exchange_setup(run.input(nullptr), PairListing::every_pair));
  // The values sit at the edges of the rows: 2 and 10 close the first and second, 11 opens the
  // third. Element 103 belongs to the seventh period but still gives 4.
  EXPECT_EQ(element_row(2), 1);
  EXPECT_EQ(element_row(10), 2);
  EXPECT_EQ(element_row(11), 3);
  EXPECT_EQ(element_row(103), 4);
}

TEST(ExchangeSetup, UnknownShellSizesAreFatal) {
  ClassMolecule m;
  m.basis.add(0, 5, {1.0}, {1.0});  // an h shell: 21 functions
  m.centres = {{0.0, 0.1, 0.2}};
  m.kinds = {0};
  EXPECT_FATAL(exchange_atoms(m.basis.blocks(), std::vector<int>{6}, m.kinds, m.centres, false));
}

TEST(ExchangeSetup, HeapSortCarriesItsCompanions) {
  std::vector<double> key{3.0, 1.0, 2.0, 5.0, 4.0};
  std::vector<int> a{30, 10, 20, 50, 40}, b{3, 1, 2, 5, 4};
  // The companions hold ten times the key and the key itself, so an entry that did not move along
  // with its key would show at once.
  SORTPC(key, a, b);
  EXPECT_EQ(key, (std::vector<double>{1, 2, 3, 4, 5}));
  EXPECT_EQ(a, (std::vector<int>{10, 20, 30, 40, 50}));
  EXPECT_EQ(b, (std::vector<int>{1, 2, 3, 4, 5}));
}

// The records of unit 96 land in the test's own folder.
using ExchangeClassRecords = testing::OutputTest;

// Copies the bytes instead of casting the pointer, which avoids alignment and aliasing trouble.
// Bytes beyond the last full integer are dropped: 10 bytes give two values.
std::vector<std::int32_t> integers_of(const std::vector<std::byte>& payload) {
  std::vector<std::int32_t> values(payload.size() / sizeof(std::int32_t));
  std::memcpy(values.data(), payload.data(), values.size() * sizeof(std::int32_t));
  return values;
}

TEST_F(ExchangeClassRecords, ChunkHeaderRecordsCarryTheTablesOfEveryKindPairMadeSoFar) {
  ExchangeRun run(three_atoms(), {8, 1, 8});
  const ExchangeClassInput input = run.input(nullptr);
  const ExchangeSetup setup = exchange_setup(input, PairListing::every_pair);
  ASSERT_GE(setup.present.size(), 2u);
  const KindPairUnit first = kind_pair_unit(input, setup, setup.chunks[0], 1, 0);
  const KindPairUnit second = kind_pair_unit(input, setup, setup.chunks[0], 1, 1);
  ASSERT_GT(first.shell_pairs(), 0);
  // The tables gather over the loop. Each unit must be recorded before its header is written, or
  // the header would lack its own kind pair.
  KindPairTables tables;
  for (const KindPairUnit* u : {&first, &second}) {
    tables.record(*u);
    write_chunk_header_record(*u, tables);
  }

  // npr, the 1-based kind positions, six 6 x 6 count tables, three 6 x 6 x 169 class tables.
  Unit& file = unit(atom_pair_scratch_unit);
  file.rewind();
  std::vector<std::byte> payload;
  ASSERT_TRUE(file.try_read_record(payload).ok());
  std::vector<std::int32_t> record = integers_of(payload);
  // 3 + 216 + 18252 = 18471 integers, whatever the number of kinds present.
  ASSERT_EQ(record.size(), 3u + 6 * 36 + 3 * 36 * 169);
  EXPECT_EQ(record[0], first.atom_pairs);
  EXPECT_EQ(record[1], 2);
  EXPECT_EQ(record[2], 1);
  // The pair of positions (1, 0) lies at 1 and (1, 1) at 7. The count tables come one after
  // another, 36 integers each, so count_at(3, 1) is 3 + 108 + 1 = 112.
  const std::size_t kp10 = 1, kp11 = 1 + 6;  // kind pair (i, j) at i + 6 j
  const auto count_at = [](std::size_t table, std::size_t kp) { return 3 + 36 * table + kp; };
  // The class runs slowest within a table and starts at 1 while the storage starts at 0, hence c -
  // 1. For table 2, kind pair 1 and class 1 the position is 3 + 216 + 12168 + 1 = 12388.
  const auto class_at = [](std::size_t table, std::size_t kp, int c) {
    return 3 + 6 * 36 + 36 * 169 * table + kp + 36 * static_cast<std::size_t>(c - 1);
  };
  EXPECT_EQ(record[count_at(0, kp10)], first.smallest_class);
  EXPECT_EQ(record[count_at(1, kp10)], first.largest_class);
  EXPECT_EQ(record[count_at(2, kp10)], first.primitive_pairs());
  EXPECT_EQ(record[count_at(3, kp10)], first.shell_pairs());
  EXPECT_EQ(record[count_at(4, kp10)], first.class_capacity);
  EXPECT_EQ(record[count_at(5, kp10)],
            7 + (first.kinds[0] == ShellKind::sp) + (first.kinds[1] == ShellKind::sp));
  EXPECT_EQ(record[count_at(3, kp11)], 0);  // not made yet
  const int c = first.smallest_class;
  EXPECT_EQ(record[class_at(0, kp10, c)], 1);  // the 1-based first shell pair of the first class
  // This table holds an offset counted from 0, unlike the 1-based shell pair index in the table
  // before it.
  EXPECT_EQ(record[class_at(1, kp10, c)], 0);
  EXPECT_EQ(record[class_at(2, kp10, c)], first.class_shell_pairs[static_cast<std::size_t>(c)]);

  // The second record holds both kind pairs; reading it back gives the second unit's header.
  file.rewind();
  KindPairTables ket;
  // The first read is needed just to move past the first record; its tables are replaced by those
  // of the second, which contain both kind pairs.
  read_chunk_header_record(ket, setup.present);
  const KindPairUnit back = read_chunk_header_record(ket, setup.present);
  EXPECT_EQ(back.kind_index, second.kind_index);
  EXPECT_EQ(back.kinds, second.kinds);
  EXPECT_EQ(back.atom_pairs, second.atom_pairs);
  EXPECT_EQ(back.class_capacity, second.class_capacity);
  EXPECT_EQ(back.smallest_class, second.smallest_class);
  EXPECT_EQ(back.largest_class, second.largest_class);
  EXPECT_EQ(back.shell_pairs(), second.shell_pairs());
  EXPECT_EQ(back.primitive_pairs(), second.primitive_pairs());
  for (int k = second.smallest_class; k <= second.largest_class; ++k) {
    const auto ks = static_cast<std::size_t>(k);
    EXPECT_EQ(back.class_first_shell_pair[ks], second.class_first_shell_pair[ks]) << k;
    EXPECT_EQ(back.class_prim_offset[ks], second.class_prim_offset[ks]) << k;
    EXPECT_EQ(back.class_shell_pairs[ks], second.class_shell_pairs[ks]) << k;
  }
  // The counts of the first kind pair came back through the second record, so a reader needs just
  // the latest header to know all pairs made up to it.
  EXPECT_EQ(ket.counts[3][kp10], first.shell_pairs());
}

// Atoms with element 0 take part in no pair, so the single remaining atom gives neither driver
// anything to do.
TEST_F(ExchangeClassRecords, OneAtomWithAnElementMakesNoUnitAndLeavesTheScratchFileAlone) {
  ExchangeRun run(three_atoms(), {8, 0, 0});
  int batches = 0;
  TrunkArena arena(run.trunk);
  const ExchangeBuilder count = [&](const ExchangeBatch&) { ++batches; };
  ABCD(run.input(nullptr), GTABAB, count, arena);
  ABAB(run.input(nullptr), GTABAB, count, arena);
  EXPECT_EQ(batches, 0);
  EXPECT_FALSE(std::filesystem::exists("fort.96"));
  // With a second such atom the pairs are there, and the four-centre class spools them.
  ExchangeRun two(three_atoms(), {8, 0, 8});
  ABCD(two.input(nullptr), GTABAB, count, arena);
  EXPECT_GT(batches, 0);
  // Closing the unit first makes sure that buffered records reach the file before the test looks
  // for it.
  close_unit(atom_pair_scratch_unit);
  EXPECT_TRUE(std::filesystem::exists("fort.96"));
}

TEST_F(ExchangeClassRecords, FailuresOfTheClassesPrintTheirOwnLines) {
  // Each body must end in a fatal exit, and its printed text is searched for the fragments.
  // Fragments are used because the width and spacing of the printed numbers between them are not
  // part of the check.
  struct Case {
    const char* what;
    std::function<void()> body;
    std::vector<std::string> lines;  // fragments of one printed line, in order
  };
  ClassMolecule h;
  h.basis.add(0, 5, {1.0}, {1.0});  // an h shell: 21 functions
  h.centres = {{0.0, 0.1, 0.2}};
  h.kinds = {0};
  const std::vector<Case> cases{
      {"a header record beyond the end of unit 96",
       [] {
         KindPairTables tables;
         const std::array<ShellKind, 1> present{ShellKind::s};
         read_chunk_header_record(tables, present);
       },
       {" Error reading from unit 96 in subr abcd"}},
      {"a unit's arrays beyond the end of unit 96",
       [] {
         KindPairUnit u = one_class_unit(1);
         RDAB(u);
       },
       {" Error reading from unit iodrvab in subr rdab"}},
      {"a block of 21 functions",
       [&] { exchange_atoms(h.basis.blocks(), std::vector<int>{6}, h.kinds, h.centres, false); },
       {"Unknown nblkf value:", "21"}},
      {"a trunk without room for one (aa|bb) quartet",
       [] {
         GTAABB(QuartetClass{0, 0, 1, 1}, testing::table_boys(), 5);
       },
       {"egads."}},
      {"an (fs|ss) class of the derivative (aa|bb) builder",
       [] {
         GTDAABB(QuartetClass{6, 0, 1, 1}, testing::table_boys(), 3'000'000);
       },
       {"invalid type", "6", " in dassem."}},
      {"a (ds|fs) class of the derivative exchange builder",
       [] {
         KindPairUnit bra = one_class_unit(1), ket = one_class_unit(1);
         bra.kinds = {ShellKind::d, ShellKind::s};
         ket.kinds = {ShellKind::f, ShellKind::s};
         GTDABAB(ExchangeClass{bra, ket, 1, 1}, testing::table_boys(), 3'000'000);
       },
       {"invalid type", "6", " in dassem."}},
      {"a trunk without room for one derivative (aa|bb) quartet",
       [] {
         GTDAABB(QuartetClass{1, 0, 1, 1}, testing::table_boys(), 5);
       },
       {"egads."}},
  };
  // Whether one printed line holds every fragment, in order.
  const auto on_one_line = [](const std::string& text, const std::vector<std::string>& fragments) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      std::size_t at = 0;
      bool all = true;
      for (const std::string& f : fragments) {
        at = line.find(f, at);
        if (at == std::string::npos) {
          all = false;
          break;
        }
        at += f.size();
      }
      if (all) return true;
    }
    return false;
  };
  for (const Case& c : cases) {
    // Starts each case with a fresh unit, so the two reading cases meet the end of the file at
    // once and not records left by another case.
    close_unit(atom_pair_scratch_unit, true);
    const std::string text = fatal_output(c.body);
    EXPECT_TRUE(on_one_line(text, c.lines)) << c.what << "\n" << text;
  }
  // A unit 96 on a full device: both writers name themselves. (Records beyond the layer's 64 KB
  // buffer go out at once; a header record always does.)
  ::setenv("FORT96", "/dev/full", 1);
  // Its 20,000 counts take 80,000 bytes at four bytes each, more than the 65,536 of the buffer, so
  // the write reaches the device during WRTAB itself. The counts are zero, so no shell pair data
  // is needed.
  KindPairUnit u = one_class_unit(0);
  u.atom_pairs = 20'000;
  u.pair_class_count.assign(20'000, 0);
  const std::vector<Case> full{
      {"the arrays of a unit", [&] { WRTAB(u); }, {" Error writing to unit 96 in subr wrtab"}},
      {"a header record",
       [&] { write_chunk_header_record(u, KindPairTables{}); },
       {" Error writing to unit 96 in subr abcd"}},
  };
  for (const Case& c : full) {
    // The open unit still belongs to the earlier path or case; closing it lets the next write open
    // the device now named in FORT96.
    close_unit(atom_pair_scratch_unit);
    const std::string text = fatal_output(c.body);
    EXPECT_TRUE(on_one_line(text, c.lines)) << c.what << "\n" << text;
  }
  // The unit is closed while the variable is still set, and the variable is then removed so that
  // later tests in this process do not write to the full device.
  close_unit(atom_pair_scratch_unit);
  ::unsetenv("FORT96");
}

// A (gg|gg) class has a total angular momentum of 16 and is refused however large the trunk is. An
// (ss|ss) class gets the full 128 quartets in a large trunk, and ends fatally when not even one
// quartet fits.
TEST(ExchangeSizer, RefusesClassesBeyondTheBoysTable) {
  KindPairUnit g = one_class_unit(1);
  g.kinds = {ShellKind::g, ShellKind::g};
  EXPECT_FATAL(GTABAB(ExchangeClass{g, g, 1, 1}, testing::table_boys(), 3'000'000));
  KindPairUnit s = one_class_unit(1);
  EXPECT_EQ(GTABAB(ExchangeClass{s, s, 1, 1}, testing::table_boys(), 3'000'000), 128);
  EXPECT_FATAL(GTABAB(ExchangeClass{s, s, 1, 1}, testing::table_boys(), 5));
}

TEST(PairOrientation, OrderAndVectorSigns) {
  std::vector<double> v{1.0, 2.0, 3.0, 4.0, 5.0, 6.0};
  // Two quartets by three axes, stored by columns: the vector of quartet n has its component x at
  // v[n + 2 x].
  const MatrixView V(v.data(), 2, 3);
  bool swapped = false;
  PairOrder o = ORDERLL({2, 0}, swapped, V);
  EXPECT_EQ(o.pair_type, 3);  // ds
  EXPECT_FALSE(swapped);
  EXPECT_EQ(v[0], 1.0);
  // `swapped` carries the present sign of V from call to call, so flag and vectors must stay
  // together. Here (0, 2) is out of order: the vectors are negated and the flag set, and the next
  // call, in order again, finds the flag and turns them back. The pair type is that of the ordered
  // momenta, 2 x 3 / 2 + 0 = 3.
  o = ORDERLL({0, 2}, swapped, V);
  EXPECT_EQ(o.pair_type, 3);
  EXPECT_TRUE(o.swapped());
  EXPECT_EQ(v[5], -6.0);
  o = ORDERLL({2, 2}, swapped, V);  // equal momenta: ordered, negated back
  EXPECT_EQ(o.pair_type, 5);
  EXPECT_EQ(v[5], 6.0);
  std::vector<double> d(2 * 3 * 3, 0.0);
  // Repeats each quartet's vector over three columns, with the quartet fastest, then the column,
  // then the axis. Element 0 + 2 (2 + 3) = 10 is y of quartet 0, v[2] = 3, and element 1 + 2 (1 +
  // 6) = 15 is z of quartet 1, v[5] = 6.
  DUPDMC(V, 3, d);
  EXPECT_EQ(d[0 + 2 * (2 + 3 * 1)], 3.0);  // quartet 0, column 2, y
  EXPECT_EQ(d[1 + 2 * (1 + 3 * 2)], 6.0);
}

}  // namespace
}  // namespace torvex
