// The derivative passes of the correction mode with the three-centre class by the new path: against
// the old path, against half the reference derivative (J and K apart) by every route the chooser
// may take, forces summing to zero, and the multipole form against the exact derivative.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "two_electron/driver/aabc_cases.hpp"
#include "two_electron/driver/driver_fixture.hpp"
#include "two_electron/driver/fully_analytic.hpp"
#include "two_electron/three_centre/derivative_fixture.hpp"

namespace torvex {
namespace {

using namespace testing;
using namespace testing::aabc_cases;
using AabcDerivativePaths = DriverTest;

ConstMatrixView square(const std::vector<double>& m, int n) {
  return ConstMatrixView(m.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n));
}

/// Both derivative passes, the matrices exchanged: G(X, Y) + G(Y, X).
GradientParts both_passes(const AnalyticMolecule& molecule, const std::vector<double>& X,
                          const std::vector<double>& Y, int n, const CorrectionSettings& settings) {
  GradientParts parts;
  PARTLY(molecule, {square(X, n), square(Y, n), square(Y, n)}, table_boys(), settings, parts);
  PARTLY(molecule, {square(Y, n), square(X, n), square(X, n)}, table_boys(), settings, parts);
  return parts;
}

/// Both orders in one pass: what the gradient driver runs.
GradientParts one_pass(const AnalyticMolecule& molecule, const std::vector<double>& X,
                       const std::vector<double>& Y, int n, const CorrectionSettings& settings) {
  GradientParts parts;
  PARTLY(molecule, {square(X, n), square(Y, n), square(Y, n), true}, table_boys(), settings, parts);
  return parts;
}

/// A route chooser that always answers `route`, counting its calls.
RouteChooser always(int route, int& calls) {
  return [route, &calls](const RouteSizes&, int) {
    ++calls;
    return route;
  };
}

void expect_same(const Gradient& got, const Gradient& want, double tolerance, const char* what) {
  const std::vector<double> w(want.values.begin(), want.values.end());
  const double largest = largest_magnitude(w);
  double error = 0;
  for (std::size_t e = 0; e < w.size(); ++e) error = std::max(error, std::abs(got.values[e] - w[e]));
  EXPECT_LE(error, tolerance * std::max(largest, 1e-300)) << what << " largest " << largest;
}

/// Each direction's forces of a part summing to zero.
void expect_balanced(const Gradient& g, int atoms, const char* what) {
  double largest = 0;
  for (double v : g.values) largest = std::max(largest, std::abs(v));
  for (int x = 0; x < 3; ++x) {
    double total = 0;
    for (int a = 0; a < atoms; ++a) total += g(a, x);
    EXPECT_NEAR(total, 0.0, 1e-10 * std::max(largest, 1e-300)) << what << " direction " << x;
  }
}

const Gradient& coulomb_part(const GradientParts& p) {
  return p[GradientParts::class_part(1, false)];
}
const Gradient& exchange_part(const GradientParts& p) {
  return p[GradientParts::class_part(1, true)];
}

/// One molecule of the path comparisons with two random symmetric matrices X and Y.
struct PathCase {
  const Molecule& m;
  int natoms = 0, n = 0;
  const std::vector<double>& X;
  const std::vector<double>& Y;
};

/// Runs `check` on two atoms with s, sp and d shells, then on the larger molecules and `more`.
void for_each_path_case(unsigned seed, std::vector<std::function<void(Molecule&)>> more,
                        const std::function<void(const PathCase&)>& check) {
  std::vector<std::function<void(Molecule&)>> molecules = larger_molecules();
  molecules.insert(molecules.begin(), [](Molecule& m) { first_atoms(m, 2, 2, "two atoms, s sp d"); });
  molecules.insert(molecules.end(), more.begin(), more.end());
  for (const auto& build : molecules) {
    Molecule m;
    build(m);
    const int n = reference::function_count(m.shells.shells());
    const std::vector<double> X = symmetric_density(n, seed), Y = symmetric_density(n, seed + 1);
    check({m, m.shells.atoms(), n, X, Y});
  }
}

TEST_F(AabcDerivativePaths, NewPathEqualsOldPathByEveryRoute) {
  for_each_path_case(71u, {}, [](const PathCase& c) {
    const Molecule& m = c.m;
    const int natoms = c.natoms, n = c.n;
    const std::vector<double>&X = c.X, &Y = c.Y;
    const AnalyticMolecule molecule = m.view();
    for (const Levels v : {Levels{4, 0, false}, Levels{5, 2, false}, Levels{1, 2, false}, Levels{4, 2, true},
                           Levels{2, 2, false}, Levels{5, 1, true}}) {
      const NearPairFlags flags = near_flags(v, natoms);
      CorrectionSettings old_path = settings_of(v, flags, natoms);
      old_path.old_aabc_path = true;
      const GradientParts want = both_passes(molecule, X, Y, n, old_path);
      // DECISOR's choice, then routes 1, 2 and 4 forced (route 3 is not open to derivatives).
      for (const int route : {0, 1, 2, 4}) {
        SCOPED_TRACE(::testing::Message() << m.name << ": jcor " << v.jcor << " kcor " << v.kcor
                                          << " far pair " << v.far_pair << " route " << route);
        int calls = 0;
        CorrectionSettings new_path = settings_of(v, flags, natoms);
        if (route > 0) new_path.aabc_routes = always(route, calls);
        const GradientParts got = both_passes(molecule, X, Y, n, new_path);
        if (route > 0 && v.jcor >= 4 && !(v.far_pair && natoms == 2)) {
          EXPECT_GT(calls, 0);
        }
        expect_same(coulomb_part(got), coulomb_part(want), 1e-11, "J");
        expect_same(exchange_part(got), exchange_part(want), 1e-11, "K");
        expect_balanced(coulomb_part(got), natoms, "J");
        expect_balanced(exchange_part(got), natoms, "K");
        if (route != 0) continue;
        // One strip per atom: the same numbers.
        CorrectionSettings strips = new_path;
        for (int a = 0; a < natoms; ++a) strips.strip_last_atoms.push_back(a);
        const GradientParts by_atom = both_passes(molecule, X, Y, n, strips);
        expect_same(coulomb_part(by_atom), coulomb_part(got), 1e-12, "J by strips");
        expect_same(exchange_part(by_atom), exchange_part(got), 1e-12, "K by strips");
      }
    }
  });
}

// One pass in both orders forms each quartet's geometry once and contracts it with both
// matrices in each role: every class part is that of the two passes, to rounding. Exact and
// multipole forms, the old path and the new by every route.
TEST_F(AabcDerivativePaths, BothOrdersInOnePassAreTheTwoPasses) {
  for_each_path_case(79u, {far_atoms}, [](const PathCase& c) {
    const Molecule& m = c.m;
    const int natoms = c.natoms, n = c.n;
    const std::vector<double>&X = c.X, &Y = c.Y;
    const AnalyticMolecule molecule = m.view();
    for (const Levels v : {Levels{5, 2, false}, Levels{4, 2, true}}) {
      const NearPairFlags flags = near_flags(v, natoms);
      for (const int route : {-1, 0, 1, 2, 4})
        for (const bool far_form : {false, true}) {
          SCOPED_TRACE(::testing::Message()
                       << m.name << ": jcor " << v.jcor << " kcor " << v.kcor << " far pair " << v.far_pair
                       << " route " << route << " far form " << far_form);
          int calls = 0;
          CorrectionSettings s = settings_of(v, flags, natoms);
          s.old_aabc_path = route < 0;
          if (route > 0) s.aabc_routes = always(route, calls);
          if (far_form && route >= 0) s.far_form = aabc_far_form(1e-3);
          const GradientParts apart = both_passes(molecule, X, Y, n, s),
                              both = one_pass(molecule, X, Y, n, s);
          for (std::size_t p = 0; p < GradientParts::class_parts; ++p)
            expect_same(both.parts[p], apart.parts[p], 1e-13, "class part");
        }
    }
  });
}

// Every (aa|bc) quartet corrected (jcor 4, kcor 2, every pair near and of size class 2): the
// class's parts are half the derivative of the Coulomb and exchange sums over those quartets.
TEST_F(AabcDerivativePaths, AgainstHalfTheReferenceDerivative) {
  const ClassMolecule m = four_atoms(2);
  const int n = m.basis.functions();
  const std::vector<double> X = symmetric_density(n, 73u), Y = symmetric_density(n, 74u);
  const std::vector<int> elements{8, 1, 8, 1};
  const AnalyticMolecule molecule{m.basis.blocks(), m.kinds, m.centres, elements, 5.568327996831708};
  // One pair on one atom a, the other on two atoms b != c; the exchange is corrected only where a
  // is b or c.
  const auto aabc = [](int a, int b, int c, int d) { return (a == b && c != d) || (c == d && a != b); };
  const auto exchange_aabc = [&](int a, int b, int c, int d) {
    if (!aabc(a, b, c, d)) return false;
    return a == b ? (a == c || a == d) : (c == a || c == b);
  };
  const std::array<std::vector<double>, 2> want = restricted_gradient(m.shells(), X, Y, aabc, 4);
  const std::array<std::vector<double>, 2> want_k = restricted_gradient(m.shells(), X, Y, exchange_aabc, 4);
  NearPairFlags flags(4);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) flags(i, j) = 1;
  for (const int route : {1, 2, 4}) {
    SCOPED_TRACE(::testing::Message() << "route " << route);
    int calls = 0;
    CorrectionSettings s{{4, 2, 0}, flags};
    s.screening.estimate = [](int, int, int, int) { return 3.0; };
    s.screening.first_threshold = 1.0;
    s.screening.second_threshold = 2.0;
    s.aabc_routes = always(route, calls);
    const GradientParts got = both_passes(molecule, X, Y, n, s);
    EXPECT_GT(calls, 0);
    expect_part(coulomb_part(got), want[0], 4, "coulomb");
    expect_part(exchange_part(got), want_k[1], 4, "exchange");
  }
}

// Atoms far apart and a coarse multipole form: the new path takes far bc primitive pairs against
// the aa pairs' outer primitive products through their moments. Its derivative differs from the
// exact one by the multipole error (as the energy does, well within 1e-7 here), and its forces
// still balance: the multipole form depends on P - A alone. Every route of the chooser gives the
// same numbers.
TEST_F(AabcDerivativePaths, MultipoleFormAgainstTheExactDerivative) {
  Molecule m;
  far_atoms(m);
  const int n = reference::function_count(m.shells.shells());
  const std::vector<double> X = symmetric_density(n, 75u), Y = symmetric_density(n, 76u);
  const AnalyticMolecule molecule = m.view();
  const NearPairFlags flags = near_flags({5, 2, false}, 4);
  const CorrectionSettings exact = settings_of({5, 2, false}, flags, 4);
  const GradientParts want = both_passes(molecule, X, Y, n, exact);
  std::vector<double> first_route;
  for (const int route : {0, 1, 2, 4}) {
    SCOPED_TRACE(::testing::Message() << "route " << route);
    int calls = 0;
    CorrectionSettings multipole = exact;
    multipole.far_form = aabc_far_form(1e-3);
    if (route > 0) multipole.aabc_routes = always(route, calls);
    const GradientParts got = both_passes(molecule, X, Y, n, multipole);
    expect_same(coulomb_part(got), coulomb_part(want), 1e-7, "J");
    expect_same(exchange_part(got), exchange_part(want), 1e-7, "K");
    expect_balanced(coulomb_part(got), 4, "J");
    expect_balanced(exchange_part(got), 4, "K");
    // Some steps are classical: the numbers differ from the exact ones at all.
    double difference = 0;
    for (std::size_t e = 0; e < 12; ++e)
      difference = std::max(difference, std::abs(coulomb_part(got).values[e] - coulomb_part(want).values[e]));
    EXPECT_GT(difference, 0.0);
    const std::vector<double> values(coulomb_part(got).values.begin(), coulomb_part(got).values.end());
    if (first_route.empty()) first_route = values;
    for (std::size_t e = 0; e < values.size(); ++e)
      EXPECT_NEAR(values[e], first_route[e], 1e-11 * largest_magnitude(first_route)) << e;
  }
}

// Three hydrogen atoms (one three-primitive s shell each), two 1.4 bohr apart and the third 4 bohr
// from their midpoint, with the multipole form: the sub-lists of the distant atom have no all-exact
// entry, but their mixed steps read the far products' bra coefficients. Were those left unfilled
// the gradient would take the trunk's NaN; it must be finite and close to the exact one.
TEST_F(AabcDerivativePaths, DistantHydrogenReadsFilledFarCoefficients) {
  Molecule m;
  m.elements = {1, 1, 1};
  m.shells.centres = {{0.1, 0.2, -0.3},
                      {0.1 + 1.4 * 0.6, 0.2 + 1.4 * 0.8, -0.3},
                      {0.1 + 0.42 + 4 * 0.48, 0.2 + 0.56 - 4 * 0.36, -0.3 + 4 * 0.8}};
  m.shells.kinds = {0, 0, 0};
  const std::vector<double> exponents{3.43, 0.62, 0.17}, raw{0.15432897, 0.53532814, 0.44463454};
  std::vector<double> coefficients;
  for (std::size_t i = 0; i < 3; ++i)
    coefficients.push_back(raw[i] * std::pow(2 * exponents[i] / std::numbers::pi, 0.75));
  for (int atom = 0; atom < 3; ++atom) m.shells.basis.add(atom, 0, exponents, coefficients);
  const std::vector<double> X = symmetric_density(3, 77u), Y = symmetric_density(3, 78u);
  const AnalyticMolecule molecule = m.view();
  const NearPairFlags flags = near_flags({4, 0, false}, 3);
  CorrectionSettings exact{{4, 0, 0}, flags};
  exact.screening.estimate = [](int, int, int, int) { return 1.5; };  // mode 2: ss aa pairs
  exact.screening.first_threshold = 1.0;
  exact.screening.second_threshold = 2.0;
  const GradientParts want = both_passes(molecule, X, Y, 3, exact);
  CorrectionSettings multipole = exact;
  multipole.far_form = aabc_far_form(1e-3);
  const GradientParts got = both_passes(molecule, X, Y, 3, multipole);
  double difference = 0;
  for (std::size_t e = 0; e < 9; ++e) {
    ASSERT_TRUE(std::isfinite(coulomb_part(got).values[e]));
    difference = std::max(difference, std::abs(coulomb_part(got).values[e] - coulomb_part(want).values[e]));
  }
  EXPECT_GT(difference, 0.0);  // some products were taken classically
  expect_same(coulomb_part(got), coulomb_part(want), 1e-7, "J");
  expect_balanced(coulomb_part(got), 3, "J");
}

}  // namespace
}  // namespace torvex
