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
#include "two_electron/classes/gradient_bindings.hpp"

namespace torvex {
namespace {

using testing::ClassAssembly;
using testing::ClassMolecule;

const ComponentNorms norms{std::sqrt(3.0), std::sqrt(5.0)};

using Pattern = std::function<bool(int, int, int, int)>;

// 1/2 d/dR_A sum over the quartets of the pattern, element 3 A + x.
std::array<std::vector<double>, 2> restricted_gradient(const std::vector<reference::TwoElectronShell>& shells,
                                                       const std::vector<double>& X,
                                                       const std::vector<double>& Y, const Pattern& take,
                                                       int atoms) {
  const int n = reference::function_count(shells);
  std::vector<int> first;
  for (int f = 0; const auto& s : shells) {
    first.push_back(f);
    f += s.functions();
  }
  std::array<std::vector<double>, 2> g{std::vector<double>(static_cast<std::size_t>(3 * atoms), 0.0),
                                       std::vector<double>(static_cast<std::size_t>(3 * atoms), 0.0)};
  const auto at = [n](int i, int j) { return static_cast<std::size_t>(i + n * j); };
  for (std::size_t a = 0; a < shells.size(); ++a)
    for (std::size_t b = 0; b < shells.size(); ++b)
      for (std::size_t c = 0; c < shells.size(); ++c)
        for (std::size_t d = 0; d < shells.size(); ++d) {
          const std::array<std::size_t, 4> s{a, b, c, d};
          if (!take(shells[a].atom, shells[b].atom, shells[c].atom, shells[d].atom)) continue;
          const auto deriv = reference::quartet_derivatives(shells[a], shells[b], shells[c], shells[d],
                                                            reference::table_boys(testing::table_boys()));
          const int na = shells[a].functions(), nb = shells[b].functions(), nc = shells[c].functions();
          for (int l = 0; l < shells[d].functions(); ++l)
            for (int k = 0; k < nc; ++k)
              for (int j = 0; j < nb; ++j)
                for (int i = 0; i < na; ++i) {
                  const std::size_t e = static_cast<std::size_t>(i + na * (j + nb * (k + nc * l)));
                  const int I = first[a] + i, J = first[b] + j, K = first[c] + k, L = first[d] + l;
                  const double coulomb = 0.5 * X[at(I, J)] * Y[at(K, L)],
                               exchange = 0.5 * X[at(I, K)] * Y[at(J, L)];
                  for (std::size_t sh = 0; sh < 4; ++sh)
                    for (std::size_t x = 0; x < 3; ++x) {
                      const auto row = static_cast<std::size_t>(3 * shells[s[sh]].atom) + x;
                      g[0][row] += coulomb * deriv[3 * sh + x][e];
                      g[1][row] += exchange * deriv[3 * sh + x][e];
                    }
                }
        }
  return g;
}

// The context of one derivative call: reference density X, request matrices Y (J and K requests).
struct DerivativeCall {
  ClassAssembly assembly;
  DerivativeCall(const ClassMolecule& m, const std::vector<double>& X, const std::vector<double>& Y,
                 JkLevels levels)
      : assembly(m, X, levels) {
    const auto n = static_cast<std::size_t>(assembly.nbf), mm = static_cast<std::size_t>(assembly.block);
    const std::size_t slab = assembly.atom_density.size();
    for (std::size_t r = 0; r < 2; ++r) {
      std::copy(Y.begin(), Y.end(), assembly.strip_results.begin() + static_cast<std::ptrdiff_t>(r * n * n));
      for (int t = 0; t < assembly.natoms; ++t) {
        const int f0 = assembly.first_of_atom[static_cast<std::size_t>(t)];
        for (int q = 0; q < assembly.functions_of_atom[static_cast<std::size_t>(t)]; ++q)
          for (int p = 0; p < assembly.functions_of_atom[static_cast<std::size_t>(t)]; ++p)
            assembly.atom_results[r * slab + static_cast<std::size_t>(p) +
                                  mm * (static_cast<std::size_t>(q) + mm * static_cast<std::size_t>(t))] =
                Y[static_cast<std::size_t>(f0 + p) + n * static_cast<std::size_t>(f0 + q)];
      }
    }
  }
};

void expect_gradient(const GradientParts& parts, GradientPart coulomb, GradientPart exchange,
                     const std::array<std::vector<double>, 2>& expected, int atoms) {
  const std::array<GradientPart, 2> which{coulomb, exchange};
  for (std::size_t t = 0; t < 2; ++t) {
    const double largest = testing::largest_magnitude(expected[t]);
    ASSERT_GT(largest, 1e-6);
    for (int x = 0; x < 3; ++x) {
      double total = 0;
      for (int a = 0; a < atoms; ++a) {
        EXPECT_NEAR(parts[which[t]](a, x), expected[t][static_cast<std::size_t>(3 * a + x)], 1e-11 * largest)
            << (t == 0 ? "coulomb" : "exchange") << " atom " << a << " x " << x;
        total += parts[which[t]](a, x);
      }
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
  m.centres = {{0.2, 0.1, -0.3}, {1.1, -0.9, 0.8}, {-0.8, 1.3, 0.4}};
  m.kinds = {0, 1, 0};
  return m;
}

TEST(DerivativeClasses, TwoCentreClassGradient) {
  const ClassMolecule m = molecule();
  const int nbf = m.basis.functions();
  const std::vector<double> X = testing::symmetric_density(nbf, 21), Y = testing::symmetric_density(nbf, 22);
  const PairBasis basis = m.basis.basis(m.kinds, true);
  const AtomPairLists lists = ATPR(basis);
  const OneCentrePairData data{basis, lists, m.centres, testing::table_boys(), {}, 0, 2};
  std::vector<double> trunk(3'000'000);
  GradientParts parts;
  for (const auto& [x, y] : {std::pair{&X, &Y}, std::pair{&Y, &X}}) {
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
  const auto expected = restricted_gradient(
      m.shells(), X, Y, [](int a, int b, int c, int d) { return a == b && c == d && a != c; }, 3);
  expect_gradient(parts, GradientPart::aabb_coulomb, GradientPart::aabb_exchange, expected, 3);
}

class ExchangeDerivativeClasses : public testing::PairScratchUnitTest {
 protected:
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
      const ExchangeClassInput input{
          atoms, cutoffs,  &call.assembly.near, {}, testing::table_boys(), 5.568327996831708, 0, 2,
          true,  3'000'000};
      TrunkArena arena(trunk);
      const TwoAtomPairAssembly assemble = two_atom_pair_assembly(norms);
      const CentreDerivativeConsumer gradient = abab_gradient(call.assembly.context, parts);
      const ExchangeBuilder builder = [&](const ExchangeBatch& b) {
        MKDABAB(b, input.boys, arena, assemble, gradient);
      };
      if (every_pair)
        ABCD(input, GTDABAB, builder, arena);
      else
        ABAB(input, GTDABAB, builder, arena);
    }
    expect_gradient(parts, GradientPart::abab_coulomb, GradientPart::abab_exchange,
                    restricted_gradient(m.shells(), X, Y, pattern, 3), 3);
  }
};

TEST_F(ExchangeDerivativeClasses, SameAtomPairClassGradient) {
  run(false, [](int a, int b, int c, int d) { return a != b && ((c == a && d == b) || (c == b && d == a)); });
}

TEST_F(ExchangeDerivativeClasses, FourCentreClassGradient) {
  run(true, [](int a, int b, int c, int d) { return a != b && c != d; });
}

}  // namespace
}  // namespace torvex
