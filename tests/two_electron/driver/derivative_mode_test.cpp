// The derivative mode of both driving modes: two passes with the reference density and the request
// matrices exchanged give half the derivative of the Coulomb and exchange sums over the quartets
// the mode builds, J and K apart, with forces summing to zero.

#include <gtest/gtest.h>

#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "two_electron/driver/correction_cases.hpp"
#include "two_electron/driver/driver_fixture.hpp"
#include "two_electron/driver/fully_analytic.hpp"
#include "two_electron/three_centre/derivative_fixture.hpp"

namespace torvex {
namespace {

using namespace testing;
using namespace testing::correction_cases;
using DerivativeMode = DriverTest;

const std::vector<int> elements{8, 1, 8, 1};

// The view is built on the data pointer of `m`, which must hold n * n values and outlive the view.
ConstMatrixView square(const std::vector<double>& m, int n) {
  return ConstMatrixView(m.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n));
}

/// The Coulomb (parts 1, 3, 5) and exchange (2, 4, 6) sums of the class parts.
std::array<Gradient, 2> summed(const GradientParts& parts) {
  // Adds the three classes into element 0 for Coulomb and element 1 for exchange. The grid parts
  // are not included, so a test has to look at them separately.
  std::array<Gradient, 2> out{};
  for (int c = 0; c < 3; ++c)
    for (std::size_t t = 0; t < 2; ++t)
      for (std::size_t e = 0; e < out[t].values.size(); ++e)
        out[t].values[e] += parts[GradientParts::class_part(c, t == 1)].values[e];
  return out;
}

// The four atoms with an s and a plain p shell each.
ClassMolecule s_and_p_atoms() {
  // Only the geometry and the kinds of the four atoms are kept. The basis is emptied first, since
  // the new shells would otherwise join those already there.
  ClassMolecule m = four_atoms(0);
  m.basis = {};
  for (int atom = 0; atom < 4; ++atom) {
    m.basis.add(atom, 0, {3.4, 0.62}, {0.45, 0.65});
    m.basis.add(atom, 1, {0.95, 0.27}, {0.5, 0.6});
  }
  return m;
}

// Runs `pass` twice into the same parts, with X and Y changing places as density and request. The
// pass must add to what it finds: one that overwrote would leave only the second order, and the
// sum could not match the reference.
template <class Pass>
GradientParts both_passes(const std::vector<double>& X, const std::vector<double>& Y, int n,
                          const Pass& pass) {
  GradientParts parts;
  pass(DerivativeMatrices{square(X, n), square(Y, n), square(Y, n)}, parts);
  pass(DerivativeMatrices{square(Y, n), square(X, n), square(X, n)}, parts);
  return parts;
}

// The mask lets every quartet through, including those on four different atoms, because this mode
// leaves no class out. A highest_l of -1 is no angular momentum but selects the s and plain p
// atoms.
TEST_F(DerivativeMode, FullyAnalyticAgainstHalfTheReferenceDerivative) {
  // "p": s and plain p shells (the sp case splits its sp shells into s and p blocks of one exponent set).
  for (const Case c : {Case{"s", 0}, Case{"p", -1}, Case{"sp", 1}, Case{"d", 2}}) {
    SCOPED_TRACE(c.name);
    const ClassMolecule m = c.highest_l < 0 ? s_and_p_atoms() : four_atoms(c.highest_l);
    const int n = m.basis.functions();
    const std::vector<double> X = symmetric_density(n, 51), Y = symmetric_density(n, 52);
    const AnalyticMolecule molecule{m.basis.blocks(), m.kinds, m.centres, elements, 5.568327996831708};
    GradientParts parts = both_passes(X, Y, n, [&](const DerivativeMatrices& d, GradientParts& p) {
      FULLY(molecule, d, table_boys(), {}, p);
    });
    expect_gradient(summed(parts),
                    restricted_gradient(
                        m.shells(), X, Y, [](int, int, int, int) { return true; }, 4),
                    4);
    // The passes add: a third one doubles what the second added.
    const GradientParts before = parts;
    // The pass runs once onto the filled parts and once onto empty ones; the first result must
    // equal the earlier contents plus the second. Adding to a filled total rounds differently than
    // starting from zero, so the tolerance grows with the size of both terms.
    FULLY(molecule, {square(Y, n), square(X, n), square(X, n)}, table_boys(), {}, parts);
    GradientParts second;
    FULLY(molecule, {square(Y, n), square(X, n), square(X, n)}, table_boys(), {}, second);
    for (std::size_t p = 0; p < GradientParts::class_parts; ++p)
      for (std::size_t e = 0; e < parts.parts[p].values.size(); ++e)
        EXPECT_NEAR(parts.parts[p].values[e], before.parts[p].values[e] + second.parts[p].values[e],
                    1e-13 * (1 + std::abs(before.parts[p].values[e]) + std::abs(second.parts[p].values[e])));
    // The passes write class parts only, so the two grid parts must still be exactly zero.
    for (const GradientPart grid : {GradientPart::grid_coulomb, GradientPart::grid_exchange})
      EXPECT_EQ(largest_magnitude(std::vector<double>(parts[grid].values.begin(), parts[grid].values.end())),
                0.0);
  }
}

using DerivativeStop = OutputTest;

// The basis also holds lower shells whose classes could run, so finding all parts zero after the
// stop shows that the shell types are checked before any work is added. One matrix serves in all
// three roles because no gradient is compared.
TEST_F(DerivativeStop, ShellsBeyondDStopBeforeAnyClass) {
  const ClassMolecule m = four_atoms(3);
  const int n = m.basis.functions();
  const std::vector<double> X = symmetric_density(n, 53);
  const AnalyticMolecule molecule{m.basis.blocks(), m.kinds, m.centres, elements, 5.568327996831708};
  GradientParts parts;
  EXPECT_FATAL(FULLY(molecule, {square(X, n), square(X, n), square(X, n)}, table_boys(), {}, parts));
  const std::string text = printed();
  EXPECT_NE(text.find("invalid type "), std::string::npos);
  EXPECT_NE(text.find(" 6 in dassem."), std::string::npos) << text;
  for (const Gradient& g : parts.parts)
    EXPECT_EQ(largest_magnitude(std::vector<double>(g.values.begin(), g.values.end())), 0.0);
}

// The derivative passes of the correction mode build what its energy mode corrects, but never the
// one-centre class; the (ab|ab) Coulomb part only at jcor 5.
bool corrects_coulomb(const Levels& v, const Quartet& q) {
  // No near-pair condition applies to aabb, unlike in the exchange below. One-centre quartets fall
  // to the default: moving all four functions together leaves the integral unchanged, so they have
  // no derivative.
  switch (q.pattern) {
    case Pattern::aabb:
      return v.jcor >= 2;
    case Pattern::aabc:
      // Screening drops a ket pair only if it is also not near: in the screened run that is atoms
      // 0 and 3, for every one-atom pair.
      return v.jcor >= 4 && !(v.screened && !near(v, q.first, q.second));
    case Pattern::abab:
      return v.jcor == 5 && near(v, q.first, q.second);
    default:
      return false;
  }
}

bool corrects_exchange(const Levels& v, const Quartet& q) {
  switch (q.pattern) {
    case Pattern::aabb:
    case Pattern::abab:
      return v.kcor >= 2 && near(v, q.first, q.second);
    case Pattern::aabc:
      // The one-atom pair must share its atom with the two-atom pair. Quartet (0 0 | 0 1)
      // classifies as a = 0, first = 0, second = 1 and is corrected when 0 and 1 are near; (0 0 |
      // 1 2) is not corrected at any level.
      return v.kcor >= 2 && (q.a == q.first || q.a == q.second) && near(v, q.first, q.second);
    default:
      return false;
  }
}

// Checks the gradient of each run against the reference summed over just the quartets its levels
// correct.
TEST_F(DerivativeMode, CorrectionModeAgainstTheMaskedReferenceDerivative) {
  const ClassMolecule m = four_atoms(2);
  const std::vector<reference::TwoElectronShell> shells = m.shells();
  const int n = m.basis.functions();
  const std::vector<double> X = symmetric_density(n, 61), Y = symmetric_density(n, 62);
  const AnalyticMolecule molecule{m.basis.blocks(), m.kinds, m.centres, elements, 5.568327996831708};
  struct Run {
    Levels levels;
    std::vector<int> strips;
  };
  // Strips are given by their last atoms: {0, 2, 3} means atom 0, atoms 1 and 2, then atom 3, and
  // an empty list means one strip. Several runs switch one part off entirely, such as exchange at
  // kcor 1 or Coulomb at jcor 1.
  for (const Run& r : {Run{{3, 1, false}, {}}, Run{{1, 2, true}, {}}, Run{{4, 2, true}, {0, 2, 3}},
                       Run{{5, 2, true}, {}}, Run{{5, 0, false}, {1, 3}}, Run{{4, 2, true, true}, {}}}) {
    const Levels& v = r.levels;
    SCOPED_TRACE(::testing::Message() << "jcor " << v.jcor << " kcor " << v.kcor << " far pair " << v.far_pair
                                      << " screened " << v.screened << " strips " << r.strips.size());
    const NearPairFlags flags = near_flags(v);
    const CorrectionSettings settings = settings_of(v, flags, r.strips);
    const GradientParts parts = both_passes(X, Y, n, [&](const DerivativeMatrices& d, GradientParts& p) {
      PARTLY(molecule, d, table_boys(), settings, p);
    });
    const auto masked = [&](bool (*corrects)(const Levels&, const Quartet&)) {
      return restricted_gradient(
          shells, X, Y, [&](int i, int j, int k, int l) { return corrects(v, classify(i, j, k, l)); }, 4);
    };
    // Coulomb and exchange have different masks, so the reference is computed twice and only the
    // matching half of each result is kept.
    const std::array<std::vector<double>, 2> want{masked(corrects_coulomb)[0], masked(corrects_exchange)[1]};
    const std::array<Gradient, 2> got = summed(parts);
    for (std::size_t t = 0; t < 2; ++t) {
      // When the mask keeps no quartet there is no scale for a relative comparison, and the driver
      // must then have added exactly nothing.
      if (largest_magnitude(want[t]) > 0) {
        expect_part(got[t], want[t], 4, t == 0 ? "coulomb" : "exchange");
      } else {
        EXPECT_EQ(largest_magnitude(std::vector<double>(got[t].values.begin(), got[t].values.end())), 0.0)
            << t;
      }
    }
  }
}

}  // namespace
}  // namespace torvex
