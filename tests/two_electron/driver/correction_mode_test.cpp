// The correction mode's J and K over a table of levels and near pairs against the reference sums
// restricted to the quartets each level corrects.

#include <gtest/gtest.h>

#include "two_electron/driver/correction_cases.hpp"
#include "two_electron/driver/driver_fixture.hpp"
#include "two_electron/driver/fully_analytic.hpp"

namespace torvex {
namespace {

using namespace testing;
using namespace testing::correction_cases;
using CorrectionMode = DriverTest;

/// What the levels correct, as the grid side expects it.
bool corrects_coulomb(const Levels& v, const Quartet& q) {
  switch (q.pattern) {
    case Pattern::aaaa:
      return v.jcor != 0;
    case Pattern::aabb:
      return v.jcor >= 2;
    case Pattern::aabc:
      return v.jcor >= 4 && !(v.screened && !near(v, q.first, q.second));
    case Pattern::abab:
      // Near pairs only; the class runs from jcor 5 or kcor 2, its J at jcor 5 or 2.
      return (v.jcor == 5 || (v.jcor == 2 && v.kcor >= 2)) && near(v, q.first, q.second);
    case Pattern::abcd:
      return false;
  }
  return false;
}

bool corrects_exchange(const Levels& v, const Quartet& q) {
  switch (q.pattern) {
    case Pattern::aaaa:
      return v.kcor != 0;
    case Pattern::aabb:
      return v.kcor >= 2 && near(v, q.first, q.second);
    case Pattern::aabc:
      return v.kcor >= 2 && (q.a == q.first || q.a == q.second) && near(v, q.first, q.second);
    case Pattern::abab:
      return v.kcor >= 2 && near(v, q.first, q.second);
    case Pattern::abcd:
      return false;
  }
  return false;
}

TEST_F(CorrectionMode, EachLevelCorrectsItsClassesAgainstTheMaskedReference) {
  const ClassMolecule m = four_atoms(2);
  const std::vector<int> elements{8, 1, 8, 1};
  const std::vector<reference::TwoElectronShell> shells = m.shells();
  const int n = reference::function_count(shells);
  const std::vector<double> density = symmetric_density(n, 29u);
  const AnalyticMolecule molecule{m.basis.blocks(), m.kinds, m.centres, elements, 5.568327996831708};
  const reference::BoysOrders boys = reference::table_boys(table_boys());
  // kcor = 2 with jcor <= 1 runs (aa|bb) for its exchange.
  for (const Levels v :
       {Levels{0, 0, false}, Levels{1, 1, false}, Levels{1, 0, false}, Levels{3, 1, false},
        Levels{1, 2, false}, Levels{4, 0, false}, Levels{4, 2, true}, Levels{5, 2, false}, Levels{5, 2, true},
        Levels{2, 2, false}, Levels{4, 2, true, true}, Levels{5, 0, true, true}}) {
    SCOPED_TRACE(::testing::Message() << "jcor " << v.jcor << " kcor " << v.kcor << " far pair " << v.far_pair
                                      << " screened " << v.screened);
    const NearPairFlags flags = near_flags(v);
    const CoulombExchange got = PARTLY(
        molecule, ConstMatrixView(density.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n)),
        table_boys(), settings_of(v, flags, {}));
    const auto masked = [&](bool (*corrects)(const Levels&, const Quartet&)) {
      return restricted_jk(
          shells, density, [&](int i, int j, int k, int l) { return corrects(v, classify(i, j, k, l)); },
          boys);
    };
    const std::vector<double> coulomb = masked(corrects_coulomb).coulomb;
    const std::vector<double> exchange = masked(corrects_exchange).exchange;
    for (const auto& [what, built, want] :
         {std::tuple{"J", &got.coulomb, &coulomb}, std::tuple{"K", &got.exchange, &exchange}}) {
      if (largest_magnitude(*want) == 0) {
        EXPECT_EQ(largest_magnitude(*built), 0.0) << what;
      } else {
        expect_close(*built, *want, what);
      }
    }
  }
}

// Column strips of whole atoms give the matrices of one strip.
TEST_F(CorrectionMode, SeveralStripsEqualOne) {
  const ClassMolecule m = four_atoms(2);
  const std::vector<int> elements{8, 1, 8, 1};
  const int n = reference::function_count(m.shells());
  const std::vector<double> density = symmetric_density(n, 31u);
  const AnalyticMolecule molecule{m.basis.blocks(), m.kinds, m.centres, elements, 5.568327996831708};
  const ConstMatrixView d(density.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n));
  for (const Levels v : {Levels{5, 2, false}, Levels{4, 2, true}, Levels{1, 2, false}}) {
    SCOPED_TRACE(::testing::Message() << "jcor " << v.jcor << " kcor " << v.kcor);
    const NearPairFlags flags = near_flags(v);
    const CoulombExchange whole = PARTLY(molecule, d, table_boys(), settings_of(v, flags, {}));
    const CoulombExchange strips = PARTLY(molecule, d, table_boys(), settings_of(v, flags, {0, 2, 3}));
    expect_close(strips.coulomb, whole.coulomb, "J");
    expect_close(strips.exchange, whole.exchange, "K");
  }
}

// A ket pair (atoms 1 and 2) about five bohr from atom 0, whose shells run to f: the ket's compact
// primitive pairs are far from 0 and meet 0's compact bra pairs in the multipole form. The (aa|bc) Coulomb
// then differs from the exact one, but by less than the far form's accuracy allows.
TEST_F(CorrectionMode, FarFormAtDistanceAgreesWithTheExactForm) {
  ClassMolecule m;
  m.centres = {{0.31, -0.22, 0.13}, {4.52, 0.74, -0.41}, {5.67, 1.83, 0.35}};
  m.kinds = {0, 1, 1};
  for (int atom : {0, 1, 2}) {
    m.basis.add(atom, 0, {38.0, 5.7, 0.62}, {0.1, 0.45, 0.65});
    m.basis.add(atom, 1, {4.1, 1.1, 0.3}, {0.2, 0.4, 0.7}, {0.15, 0.55, 0.6});  // sp
    if (atom == 0) m.basis.add(atom, 2, {2.9, 0.28}, {0.7, 0.5});
    if (atom == 0) m.basis.add(atom, 3, {1.9, 0.45}, {0.6, 0.5});
  }
  const std::vector<int> elements{8, 6, 6};
  const int n = reference::function_count(m.shells());
  const std::vector<double> density = symmetric_density(n, 37u);
  const AnalyticMolecule molecule{m.basis.blocks(), m.kinds, m.centres, elements, 5.568327996831708};
  const ConstMatrixView d(density.data(), static_cast<std::size_t>(n), static_cast<std::size_t>(n));
  NearPairFlags flags(3);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) flags(i, j) = 1;
  CorrectionSettings exact{{4, 0, 0}, flags};
  const CoulombExchange want = PARTLY(molecule, d, table_boys(), exact);
  const double largest = largest_magnitude(want.coulomb);
  const auto far_error = [&](double accuracy) {
    CorrectionSettings far = exact;
    far.far_form = aabc_far_form(accuracy);
    const CoulombExchange got = PARTLY(molecule, d, table_boys(), far);
    double error = 0;
    for (std::size_t e = 0; e < got.coulomb.size(); ++e)
      error = std::max(error, std::abs(got.coulomb[e] - want.coulomb[e]));
    return error / largest;
  };
  // Each far quartet errs by at most the accuracy eps of its size: summed over the ket pair's
  // quartets the matrices stay within 100 eps of the largest element. With a coarse eps the far
  // form reaches pairs close to their radius, where its error shows.
  const double fine = far_error(1e-10), coarse = far_error(1e-3);
  EXPECT_LE(fine, 1e-8);
  EXPECT_LE(coarse, 1e-1);
  EXPECT_GT(coarse, 1e-10);
}

}  // namespace
}  // namespace torvex
