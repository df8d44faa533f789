// The correction mode with the three-centre class by the new path against the same build by the
// old path: over the levels, two to four atoms, s, p, sp and d shells, and column strips.

#include <gtest/gtest.h>
#include <functional>

#include "two_electron/driver/aabc_cases.hpp"
#include "two_electron/driver/driver_fixture.hpp"
#include "two_electron/driver/fully_analytic.hpp"

namespace torvex {
namespace {

using namespace testing;
using namespace testing::aabc_cases;
using AabcPaths = DriverTest;

// Two atoms of different kinds: s, p and d on the first, s and sp on the second.
void two_atoms(Molecule& m) {
  m.name = "two atoms";
  m.elements = {8, 1};
  m.shells.centres = {{0.1, -0.2, 0.3}, {1.2, 1.0, -0.6}};
  m.shells.kinds = {0, 1};
  m.shells.basis.add(0, 0, {2.4, 0.5}, {0.7, 0.5});
  m.shells.basis.add(0, 1, {1.3, 0.4}, {0.6, 0.5});
  m.shells.basis.add(0, 2, {0.8}, {1.0});
  m.shells.basis.add(1, 0, {1.9, 0.45}, {0.8, 0.4});
  m.shells.basis.add(1, 1, {1.0, 0.35}, {0.7, 0.5}, {0.6, 0.45});
}

void expect_same(const std::vector<double>& got, const std::vector<double>& want, double tolerance,
                 const char* what) {
  const double largest = largest_magnitude(want);
  double error = 0;
  for (std::size_t e = 0; e < got.size(); ++e) error = std::max(error, std::abs(got[e] - want[e]));
  EXPECT_LE(error, tolerance * std::max(largest, 1e-300)) << what << " largest " << largest;
}

TEST_F(AabcPaths, NewPathEqualsOldPathInCorrectionMode) {
  std::vector<std::function<void(Molecule&)>> molecules = larger_molecules();
  molecules.insert(molecules.begin(), two_atoms);
  for (const auto& build : molecules) {
    Molecule m;
    build(m);
    const int natoms = m.shells.atoms();
    const int n = reference::function_count(m.shells.shells());
    const std::vector<double> density = symmetric_density(n, 41u);
    const AnalyticMolecule molecule = m.view();
    const ConstMatrixView d(density.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n));
    for (const Levels v : {Levels{4, 0, false}, Levels{5, 2, false}, Levels{1, 2, false}, Levels{4, 2, true},
                           Levels{2, 2, false}, Levels{5, 1, true}}) {
      SCOPED_TRACE(::testing::Message()
                   << m.name << ": jcor " << v.jcor << " kcor " << v.kcor << " far pair " << v.far_pair);
      const NearPairFlags flags = near_flags(v, natoms);
      // The route chooser counts the new path's Coulomb steps: none on the old path.
      int steps = 0;
      const RouteChooser counting = [&steps](const RouteSizes& sizes, int previous) {
        ++steps;
        return DECISOR(sizes, previous);
      };
      CorrectionSettings old_path = settings_of(v, flags, natoms);
      old_path.old_aabc_path = true;
      old_path.aabc_routes = counting;
      CorrectionSettings new_path = settings_of(v, flags, natoms);
      new_path.aabc_routes = counting;
      const CoulombExchange want = PARTLY(molecule, d, table_boys(), old_path);
      EXPECT_EQ(steps, 0);
      const CoulombExchange got = PARTLY(molecule, d, table_boys(), new_path);
      if (v.jcor >= 4 && !(v.far_pair && natoms == 2)) {  // two atoms, far: no ket pair left
        EXPECT_GT(steps, 0);
      }
      expect_same(got.coulomb, want.coulomb, 1e-11, "J");
      expect_same(got.exchange, want.exchange, 1e-11, "K");
      // One strip per atom: the same numbers.
      CorrectionSettings strips = new_path;
      for (int a = 0; a < natoms; ++a) strips.strip_last_atoms.push_back(a);
      const CoulombExchange by_atom = PARTLY(molecule, d, table_boys(), strips);
      expect_same(by_atom.coulomb, got.coulomb, 1e-12, "J by strips");
      expect_same(by_atom.exchange, got.exchange, 1e-12, "K by strips");
    }
  }
}

// Atoms far apart, a coarse multipole form on: the old path takes bra and ket primitive pairs
// classically beyond their radii, the new one keeps its bra pairs exact within a fixed 120 sigma,
// so the two differ by the old path's classical error (about 1e-8 here), within 1e-7.
TEST_F(AabcPaths, WithTheFarFormBothPathsAgree) {
  Molecule m;
  far_atoms(m);
  const int n = reference::function_count(m.shells.shells());
  const std::vector<double> density = symmetric_density(n, 43u);
  const AnalyticMolecule molecule = m.view();
  const ConstMatrixView d(density.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n));
  NearPairFlags flags(4);
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j) flags(i, j) = 1;
  for (const Levels v : {Levels{4, 0, false}, Levels{5, 2, false}}) {
    CorrectionSettings new_path = settings_of(v, flags, 4);
    new_path.far_form = aabc_far_form(1e-3);
    CorrectionSettings old_path = new_path;
    old_path.old_aabc_path = true;
    const CoulombExchange want = PARTLY(molecule, d, table_boys(), old_path);
    const CoulombExchange got = PARTLY(molecule, d, table_boys(), new_path);
    expect_same(got.coulomb, want.coulomb, 1e-7, "J");
    expect_same(got.exchange, want.exchange, 1e-7, "K");
  }
}

}  // namespace
}  // namespace torvex
