#include "two_electron/classes/one_centre_pair_classes.hpp"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace torvex
