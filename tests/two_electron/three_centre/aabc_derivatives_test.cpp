// The old path's derivative builder through the class driver: the sum of the calls with X and Y
// exchanged is 1/2 d/dR of the Coulomb and exchange sums over the (aa|bc) quartets, in both pair
// orders, and each part's forces sum to zero.

#include "two_electron/three_centre/aabc_derivatives.hpp"

#include <gtest/gtest.h>

#include "support/expect_fatal.hpp"
#include "two_electron/pairs/pair_cutoffs.hpp"
#include "two_electron/three_centre/aabc_class.hpp"
#include "two_electron/three_centre/derivative_fixture.hpp"

namespace torvex {
namespace {

using namespace testing;

const ComponentNorms norms{std::sqrt(3.0), std::sqrt(5.0)};

bool three_centre(int a, int b, int c, int d) {
  return (a == b && c != d) || (c == d && a != b);
}

struct Molecule {
  const char* name;
  int atoms;  // two: every (aa|bc) quartet is an (aa|ab) one
  int highest_l;
};

ClassMolecule molecule(const Molecule& shape) {
  ClassMolecule m;
  const std::vector<std::array<double, 3>> centres{
      {0.21, -0.13, 0.34}, {1.31, 0.72, -0.45}, {-0.64, 1.18, 0.57}};
  for (int atom = 0; atom < shape.atoms; ++atom) {
    m.basis.add(atom, 0, {2.9, 0.55}, {0.5, 0.6});
    if (shape.highest_l >= 1) m.basis.add(atom, 1, {1.3, 0.35}, {0.6, 0.5});
    if (shape.highest_l >= 2 && atom != 1) m.basis.add(atom, 2, {0.8}, {1.0});
    m.centres.push_back(centres[static_cast<std::size_t>(atom)]);
    m.kinds.push_back(atom == 1 ? 1 : 0);
  }
  return m;
}

std::array<Gradient, 2> class_gradient(const ClassMolecule& m, const std::vector<double>& X,
                                       const std::vector<double>& Y) {
  const PairBasis basis = m.basis.basis(m.kinds, true);
  const AtomPairLists lists = ATPR(basis);
  PrimitivePairCutoffs cutoffs = SETAPCUT(0.0, basis);
  EQUIVAP(cutoffs, basis, lists);
  std::vector<int> elements(static_cast<std::size_t>(m.atoms()), 6);
  std::vector<double> trunk(3'000'000);
  GradientParts parts;
  for (const auto& [x, y] : {std::pair{&X, &Y}, std::pair{&Y, &X}}) {
    DerivativeCall call(m, *x, *y, {5, 2, 0});
    const AabcClassInput input{basis,     lists,
                               m.centres, elements,
                               cutoffs,   call.assembly.near,
                               {},        {},
                               {5, 2, 0}, AteiMode::derivative,
                               0,         m.atoms() - 1};
    const AabcDerivativeConsumer gradient = aabc_gradient(call.assembly.context, parts);
    AABC(
        input,
        [&](const AabcGroup& group, const AabcItems& items, const AabcBra& bra, std::span<double> free) {
          MKDAABC(group, items, bra, table_boys(), norms, free, gradient);
        },
        trunk);
  }
  return {parts[GradientPart::aabc_coulomb], parts[GradientPart::aabc_exchange]};
}

TEST(AabcDerivatives, ClassGradientAgainstTheReference) {
  for (const Molecule shape : {Molecule{"aa|ab s", 2, 0}, Molecule{"aa|ab sp d", 2, 2}, Molecule{"s p", 3, 1},
                               Molecule{"s p d", 3, 2}}) {
    SCOPED_TRACE(shape.name);
    const ClassMolecule m = molecule(shape);
    const int n = m.basis.functions();
    const std::vector<double> X = symmetric_density(n, 41), Y = symmetric_density(n, 42);
    expect_gradient(class_gradient(m, X, Y), restricted_gradient(m.shells(), X, Y, three_centre, m.atoms()),
                    m.atoms());
  }
}

}  // namespace
}  // namespace torvex
