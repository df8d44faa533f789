// The derivative builders with the program's assembly and gradient contraction: one call with a
// reference density X and request matrices Y is no derivative of anything, but the sum of the calls
// with X and Y exchanged is: Coulomb parts 1/2 d/dR sum (ij|kl) X_ij Y_kl and exchange parts
// 1/2 d/dR sum (ij|kl) X_ik Y_jl over the class's quartets, and the forces of each part sum to zero.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "records/units.hpp"
#include "two_electron/classes/class_fixture.hpp"
#include "two_electron/classes/derivative_reference.hpp"
#include "two_electron/classes/gradient_bindings.hpp"

namespace torvex {
namespace {

using testing::ClassMolecule;

const ComponentNorms norms{std::sqrt(3.0), std::sqrt(5.0)};

using Pattern = testing::QuartetPattern;
using testing::DerivativeCall;
using testing::restricted_gradient;

void expect_gradient(const GradientParts& parts, GradientPart coulomb, GradientPart exchange,
                     const std::array<std::vector<double>, 2>& expected, int atoms) {
  // The order matches expected, whose entry 0 is the Coulomb part and entry 1 the exchange part,
  // each flattened as 3 * atom + direction.
  const std::array<GradientPart, 2> which{coulomb, exchange};
  for (std::size_t t = 0; t < 2; ++t) {
    const double largest = testing::largest_magnitude(expected[t]);
    // The largest value sets the tolerance below, and a reference that is practically zero would
    // make the comparison meaningless, so the check stops here.
    ASSERT_GT(largest, 1e-6);
    for (int x = 0; x < 3; ++x) {
      double total = 0;
      for (int a = 0; a < atoms; ++a) {
        EXPECT_NEAR(parts[which[t]](a, x), expected[t][static_cast<std::size_t>(3 * a + x)], 1e-11 * largest)
            << (t == 0 ? "coulomb" : "exchange") << " atom " << a << " x " << x;
        total += parts[which[t]](a, x);
      }
      // Moving the whole molecule changes no integral, so the forces along one direction cancel
      // over the atoms.
      EXPECT_NEAR(total, 0.0, 1e-11 * largest) << "forces of part " << t;
    }
  }
}

ClassMolecule molecule() {
  ClassMolecule m;
  for (int atom = 0; atom < 3; ++atom) {
    m.basis.add(atom, 0, {3.0, 0.6}, {0.5, 0.6});
    m.basis.add(atom, 1, {1.2, 0.4}, {0.6, 0.5});
    if (atom != 1) m.basis.add(atom, 2, {0.7}, {1.0});
  }
  // No two atoms share a coordinate, so no force component vanishes just because of the placement.
  m.centres = {{0.2, 0.1, -0.3}, {1.1, -0.9, 0.8}, {-0.8, 1.3, 0.4}};
  m.kinds = {0, 1, 0};
  return m;
}

TEST(DerivativeClasses, TwoCentreClassGradient) {
  const ClassMolecule m = molecule();
  const int nbf = m.basis.functions();
  // Different seeds keep X and Y distinct; with equal densities, exchanging them would test
  // nothing.
  const std::vector<double> X = testing::symmetric_density(nbf, 21), Y = testing::symmetric_density(nbf, 22);
  const PairBasis basis = m.basis.basis(m.kinds, true);
  const AtomPairLists lists = ATPR(basis);
  const OneCentrePairData data{basis, lists, m.centres, testing::table_boys(), {}, 0, 2};
  std::vector<double> trunk(3'000'000);
  // Declared outside the loop because the two calls add into it; only their sum can be compared
  // with the reference.
  GradientParts parts;
  for (const auto& [x, y] : {std::pair{&X, &Y}, std::pair{&Y, &X}}) {
    // Made anew for each order of the densities, and ahead of the consumer built from its context,
    // so that it outlives that consumer.
    DerivativeCall call(m, *x, *y, {2, 2, 0});
    TrunkArena arena(trunk);
    const OneAtomPairAssembly assemble = one_atom_pair_assembly(norms);
    const DerivativeIntegralConsumer gradient = aabb_gradient(call.assembly.context, parts);
    AABB(
        data,
        [&](const OneCentrePairData& d, const PairQuartetBatch& b, TrunkArena& a) {
          MKDAABB(d, b, a, assemble, gradient);
        },
        GTDAABB, arena);
  }
  // The pattern admits both orders of the two atoms: three atoms give six quartets, such as 0 0 2
  // 2 and 2 2 0 0.
  const auto expected = restricted_gradient(
      m.shells(), X, Y, [](int a, int b, int c, int d) { return a == b && c == d && a != c; }, 3);
  expect_gradient(parts, GradientPart::aabb_coulomb, GradientPart::aabb_exchange, expected, 3);
}

class ExchangeDerivativeClasses : public testing::PairScratchUnitTest {
 protected:
  // The flag picks the driver and the pattern picks the reference quartets. They must describe the
  // same set, because only totals per atom are compared and a quartet missing on one side shows up
  // merely as a wrong force.
  void run(bool every_pair, const Pattern& pattern) {
    const ClassMolecule m = molecule();
    const int nbf = m.basis.functions();
    const std::vector<double> X = testing::symmetric_density(nbf, 31),
                              Y = testing::symmetric_density(nbf, 32);
    const std::vector<int> elements{6, 1, 7};
    const std::vector<ExchangeAtom> atoms =
        exchange_atoms(m.basis.blocks(), elements, m.kinds, m.centres, true);
    PrimitivePairCutoffs cutoffs(2, 10);
    for (int e = 0; e < 2; ++e)
      for (int l = 0; l < 2; ++l)
        for (int u = 0; u < 10; ++u)
          for (int v = 0; v < 10; ++v) cutoffs(e, u, l, v) = 1e30;
    std::vector<double> trunk(3'000'000);
    GradientParts parts;
    for (const auto& [x, y] : {std::pair{&X, &Y}, std::pair{&Y, &X}}) {
      DerivativeCall call(m, *x, *y, {5, 2, 0});
      // Holds a pointer into call, so it has to be rebuilt in each pass, after call.
      const ExchangeClassInput input{
          atoms, cutoffs,  &call.assembly.near, {}, testing::table_boys(), 5.568327996831708, 0, 2,
          true,  3'000'000};
      TrunkArena arena(trunk);
      const TwoAtomPairAssembly assemble = two_atom_pair_assembly(norms);
      const CentreDerivativeConsumer gradient = abab_gradient(call.assembly.context, parts);
      // Captures the arena, assembly and consumer of this pass by reference and must not be kept
      // beyond it.
      const ExchangeBuilder builder = [&](const ExchangeBatch& b) {
        MKDABAB(b, input.boys, arena, assemble, gradient);
      };
      if (every_pair)
        ABCD(input, GTDABAB, builder, arena);
      else
        ABAB(input, GTDABAB, builder, arena);
    }
    // Both drivers go through the same consumer, so the four-centre results also arrive in the
    // abab parts.
    expect_gradient(parts, GradientPart::abab_coulomb, GradientPart::abab_exchange,
                    restricted_gradient(m.shells(), X, Y, pattern, 3), 3);
  }
};

TEST_F(ExchangeDerivativeClasses, SameAtomPairClassGradient) {
  // The ket may repeat the bra's atoms in either order, so 0 1 0 1 and 0 1 1 0 both count: six
  // ordered bra pairs with two kets each make twelve quartets.
  run(false, [](int a, int b, int c, int d) { return a != b && ((c == a && d == b) || (c == b && d == a)); });
}

TEST_F(ExchangeDerivativeClasses, FourCentreClassGradient) {
  // Only equal atoms within a pair are excluded. With three atoms that leaves 6 * 6 = 36 quartets,
  // among them the twelve of the same-pair test; the rest share exactly one atom between bra and
  // ket.
  run(true, [](int a, int b, int c, int d) { return a != b && c != d; });
}

}  // namespace
}  // namespace torvex
