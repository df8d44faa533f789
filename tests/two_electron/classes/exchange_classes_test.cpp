#include "two_electron/classes/exchange_classes.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "support/expect_fatal.hpp"
#include "two_electron/classes/class_fixture.hpp"
#include "two_electron/classes/pair_orientation.hpp"

namespace torvex {
namespace {

using testing::ClassAssembly;
using testing::ClassMolecule;

// With the interpolated Boys table on both sides the builders and the reference differ only in
// rounding (1e-11 of the largest element); with the exact function the table's interpolation shows
// (about 1e-6 relative for s and p, more for the high orders of d and f).

struct ExchangeRun {
  ClassMolecule molecule;
  std::vector<int> elements;
  std::vector<ExchangeAtom> atoms;
  PrimitivePairCutoffs cutoffs;
  std::vector<double> trunk;

  ExchangeRun(ClassMolecule m, std::vector<int> z, bool derivative = false)
      : molecule(std::move(m)), elements(std::move(z)), cutoffs(2, 40), trunk(3'000'000) {
    atoms = exchange_atoms(molecule.basis.blocks(), elements, molecule.kinds, molecule.centres, derivative);
    // Every primitive pair survives.
    for (int e = 0; e < 2; ++e)
      for (int l = 0; l < 2; ++l)
        for (int u = 0; u < 40; ++u)
          for (int v = 0; v < 40; ++v) cutoffs(e, u, l, v) = 1e30;
  }
  ExchangeClassInput input(const NearPairFlags* near) const {
    ExchangeClassInput in{
        atoms, cutoffs,  near, {}, testing::table_boys(), 5.568327996831708, 0, molecule.atoms() - 1,
        false, 3'000'000};
    return in;
  }
};

void add_shells(ClassMolecule& m, int atom, bool heavy) {
  m.basis.add(atom, 0, {4.0, 0.9}, {0.5, 0.6});
  m.basis.add(atom, 1, {1.1, 0.3}, {0.4, 0.7}, {0.55, 0.6});  // sp
  if (heavy) {
    m.basis.add(atom, 1, {1.7}, {1.0});
    m.basis.add(atom, 2, {0.9, 0.3}, {0.7, 0.5});
    m.basis.add(atom, 3, {0.6}, {1.0});
  }
}

ClassMolecule three_atoms() {
  ClassMolecule m;
  add_shells(m, 0, true);
  add_shells(m, 1, false);
  add_shells(m, 2, true);
  m.centres = {{0.2, 0.1, -0.3}, {1.4, -0.9, 0.8}, {-0.9, 1.2, 0.6}};
  m.kinds = {0, 1, 0};
  return m;
}

void expect_matches(const std::vector<double>& got, const std::vector<double>& expected, double relative,
                    const char* what) {
  const double tolerance = relative * testing::largest_magnitude(expected);
  ASSERT_GT(testing::largest_magnitude(expected), 0.0) << what;
  for (std::size_t e = 0; e < got.size(); ++e)
    ASSERT_NEAR(got[e], expected[e], tolerance) << what << " " << e;
}

std::array<std::vector<double>, 2> exchange_jk(ExchangeRun& run, bool every_pair) {
  ClassAssembly assembly(run.molecule, testing::symmetric_density(run.molecule.basis.functions(), 7),
                         {5, 2, 0});
  TrunkArena arena(run.trunk);
  const IntegralConsumer consume = assembly.consumer(JkConsumer::abab);
  const ExchangeClassInput input = run.input(&assembly.near);
  const ExchangeBuilder builder = [&](const ExchangeBatch& b) { MKABAB(b, input.boys, arena, consume); };
  if (every_pair)
    ABCD(input, GTABAB, builder, arena);
  else
    ABAB(input, GTABAB, builder, arena);
  EXPECT_EQ(arena.used(), 0u);
  return {assembly.symmetrised_result(0), assembly.symmetrised_result(1)};
}

bool same_atom_pair(int a, int b, int c, int d) {
  return a != b && ((c == a && d == b) || (c == b && d == a));
}
bool two_atom_pairs(int a, int b, int c, int d) {
  return a != b && c != d;
}

TEST(ExchangeClass, SameAtomPairQuartetsAgainstTheReference) {
  ExchangeRun run(three_atoms(), {6, 1, 8});
  const auto jk = exchange_jk(run, false);
  const auto shells = run.molecule.shells();
  const std::vector<double> D = testing::symmetric_density(run.molecule.basis.functions(), 7);
  const auto table =
      testing::restricted_jk(shells, D, same_atom_pair, reference::table_boys(testing::table_boys()));
  expect_matches(jk[0], table.coulomb, 1e-11, "J");
  expect_matches(jk[1], table.exchange, 1e-11, "K");
  const auto exact = testing::restricted_jk(shells, D, same_atom_pair, reference::exact_boys());
  expect_matches(jk[0], exact.coulomb, 1e-5, "J exact");
  expect_matches(jk[1], exact.exchange, 1e-5, "K exact");
}

TEST(ExchangeClass, FourCentreQuartetsAgainstTheReference) {
  ExchangeRun run(three_atoms(), {6, 1, 8});
  const auto jk = exchange_jk(run, true);
  const auto shells = run.molecule.shells();
  const std::vector<double> D = testing::symmetric_density(run.molecule.basis.functions(), 7);
  const auto table =
      testing::restricted_jk(shells, D, two_atom_pairs, reference::table_boys(testing::table_boys()));
  expect_matches(jk[0], table.coulomb, 1e-11, "J");
  expect_matches(jk[1], table.exchange, 1e-11, "K");
}

}  // namespace
}  // namespace torvex
