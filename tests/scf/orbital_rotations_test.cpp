/*
 * Checks the orbital rotation code against independently computed references: energies are rebuilt
 * from explicit density and integral sums, and gradients and denominators from finite differences
 * of that energy. The molecular tests load a molecule, set up its wavefunction, rotate the stored
 * orbitals (label 6) and then rebuild J and K, so an energy belongs to the orbitals stored at that
 * moment. The remaining tests use small matrices, occupations or schedules whose results can be
 * worked out by hand. Matrices are stored by columns; in AB the numerator A of a pair i > j lies
 * below the diagonal and its denominator B above it.
 */
#include "scf/orbital_rotations.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "gvb_fixture.hpp"
#include "support/expect_fatal.hpp"

namespace torvex {
namespace {

using testing::GvbJob;
using testing::hydrogen_centres;

// Three hydrogens off the axes (a doublet), two s functions each.
testing::SmallMolecule h3() {
  return hydrogen_centres({{0.1, -0.2, 0.05}, {1.55, 0.3, -0.1}, {0.7, 1.6, 0.4}}, {1.3, 0.25});
}
// Two hydrogens, two s functions each.
testing::SmallMolecule h2() {
  return hydrogen_centres({{0.05, 0.1, -0.02}, {0.9, 0.8, 0.35}}, {1.1, 0.3});
}

// The helpers take their sizes and occupations from job_, so a test must call load first, then
// set_up, and only then rotate or ask for an energy.
class RotationTest : public GvbJob {
 protected:
  /// Sets the wavefunction up, builds J and K, and returns AB over the occupied orbitals.
  std::vector<double> gradient_matrix() {
    // J and K depend on the orbitals. Without this rebuild, an energy taken after rotate would
    // combine new orbitals with the old operators.
    build_coulomb_exchange();
    const int nocc = job_->orbital_counts.occupied, n = job_->sizes.nbf;
    std::vector<double> ab(to_size(nocc * nocc)), w(to_size(n * n));
    ROTALL(*job_, run_, MatrixView(ab.data(), to_size(nocc), to_size(nocc)),
           MatrixView(w.data(), to_size(n), to_size(n)));
    return ab;
  }
  // The energy is left in run_ while the gradient is built, so the matrix itself is dropped here.
  double energy() {
    gradient_matrix();
    return run_.energy;
  }
  /// c_j = cos t c_j + sin t c_i, c_i = cos t c_i - sin t c_j (1-based i > j).
  void rotate(int i, int j, double t) {
    const int n = job_->sizes.nbf;
    std::vector<double> c = stored(6, n);
    for (int r = 0; r < n; ++r) {
      // Both old values are read before either column is written, because each new value needs
      // both of them.
      const double ci = c[to_size(r + n * (i - 1))], cj = c[to_size(r + n * (j - 1))];
      c[to_size(r + n * (j - 1))] = std::cos(t) * cj + std::sin(t) * ci;
      c[to_size(r + n * (i - 1))] = std::cos(t) * ci - std::sin(t) * cj;
    }
    store(6, n, c);
  }
  /// First and second derivatives of the energy along the rotation (i, j), by central differences.
  std::pair<double, double> derivatives(int i, int j) {
    const double h = 1e-3;
    const double e0 = energy();
    rotate(i, j, h);
    const double ep = energy();
    // Goes from +h straight to -h. Rotations in one plane add their angles, so the closing
    // rotation by +h brings the orbitals back to the start, up to rounding.
    rotate(i, j, -2 * h);
    const double em = energy();
    rotate(i, j, h);
    // Dividing by h * h = 1e-6 magnifies rounding in the energies a million times, so the second
    // derivative is the less accurate one and is compared with a looser tolerance.
    return {(ep - em) / (2 * h), (ep - 2 * e0 + em) / (h * h)};
  }
  void set_up(int multip, int pairs) {
    job_->gvb_counts.reported_2 = multip;
    job_->gvb_counts.npairs = pairs;
    pair_coefficient(*job_, 1, 1) = 0.95;
    pair_coefficient(*job_, 1, 2) = -0.31;
    // Comes last because the shells and couplings follow from the multiplicity and pair count set
    // above.
    SETHAMS(*job_, run_, 0);
  }
};

TEST_F(RotationTest, EnergyOfADoubletIsTheOpenShellDensityFormula) {
  const testing::SmallMolecule m = h3();
  load(m, 3);
  set_up(2, 0);
  // Disturb the starting orbitals so that nothing is canonical.
  rotate(4, 2, 0.3);
  // Orbital 1 is doubly and orbital 2 singly occupied, so mixing them changes the density, unlike
  // a rotation within one shell.
  rotate(2, 1, 0.2);
  const double e = energy();

  const int n = m.nbf;
  const std::vector<double> C = stored(6, n);
  std::vector<double> Da(to_size(n * n), 0.0), Db(Da.size(), 0.0);
  for (int b = 0; b < n; ++b)
    for (int a = 0; a < n; ++a) {
      // Column 0, the core orbital, enters both spin densities and column 1, the open orbital,
      // only alpha. Da + Db therefore holds two electrons in the first and one in the second.
      Db[to_size(a + n * b)] = C[to_size(a)] * C[to_size(b)];
      Da[to_size(a + n * b)] = Db[to_size(a + n * b)] + C[to_size(a + n)] * C[to_size(b + n)];
    }
  double expected = m.nuclear_repulsion;
  for (int a = 0; a < n; ++a)
    for (int b = 0; b < n; ++b) {
      const auto ab = to_size(a + n * b);
      expected += (Da[ab] + Db[ab]) * m.H[ab];
      for (int c = 0; c < n; ++c)
        for (int d = 0; d < n; ++d) {
          const auto cd = to_size(c + n * d);
          const double coulomb = (*m.eri)(a, b, c, d), exchange = (*m.eri)(a, c, b, d);
          // The factors 0.5 are there because the sums meet each pair of densities in both orders.
          // Exchange acts only between equal spins, so it takes Da with Da and Db with Db.
          expected += 0.5 * (Da[ab] + Db[ab]) * (Da[cd] + Db[cd]) * coulomb -
                      0.5 * (Da[ab] * Da[cd] + Db[ab] * Db[cd]) * exchange;
        }
    }
  EXPECT_NEAR(e, expected, 1e-12);
}

TEST_F(RotationTest, EnergyOfAPairIsTheShellFormulaOverOrbitalIntegrals) {
  const testing::SmallMolecule m = h2();
  load(m, 2);
  set_up(1, 1);
  // Orbital 3 is empty while the pair occupies 1 and 2, so this moves the pair out of its starting
  // space.
  rotate(3, 1, 0.25);
  const double e = energy();
  // E = sum_i 2 f_i h_ii + sum_ij [a_ij (ii|jj) + b_ij (ij|ij)] over the two pair orbitals.
  const int n = m.nbf;
  const std::vector<double> C = stored(6, n);
  // Transforms one integral (pq|rs) by brute force: with n = 4 that is 256 terms. Its orbital
  // indices count from 0, while shell_of_orbital counts from 1, hence the i + 1 below.
  auto mo = [&](int p, int q, int r, int s) {
    double v = 0;
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b)
        for (int c = 0; c < n; ++c)
          for (int d = 0; d < n; ++d)
            v += C[to_size(a + n * p)] * C[to_size(b + n * q)] * C[to_size(c + n * r)] *
                 C[to_size(d + n * s)] * (*m.eri)(a, b, c, d);
    return v;
  };
  const ShellCoupling& sc = job_->shell_coupling;
  double expected = m.nuclear_repulsion;
  for (int i = 0; i < 2; ++i) {
    const auto si = to_size(shell_of_orbital(*job_, i + 1));
    double h = 0;
    for (int a = 0; a < n; ++a)
      for (int b = 0; b < n; ++b)
        h += C[to_size(a + n * i)] * C[to_size(b + n * i)] * m.H[to_size(a + n * b)];
    expected += 2 * sc.f(si) * h;
    for (int j = 0; j < 2; ++j) {
      const auto sj = to_size(shell_of_orbital(*job_, j + 1));
      expected += sc.a(si, sj) * mo(i, i, j, j) + sc.b(si, sj) * mo(i, j, i, j);
    }
  }
  // The pair energy: c1^2 (2 h11 + J11) + c2^2 (2 h22 + J22) + 2 c1 c2 K12.
  EXPECT_NEAR(e, expected, 1e-12);
}

TEST_F(RotationTest, GradientAndDenominatorAreTheDerivativesOfTheEnergy) {
  struct Case {
    const char* name;
    int multip, pairs, electrons, i, j;
  };
  for (const Case c :
       {Case{"core-open of a doublet", 2, 0, 3, 2, 1}, Case{"the two pair orbitals", 1, 1, 2, 2, 1}}) {
    SCOPED_TRACE(c.name);
    const testing::SmallMolecule m = c.electrons == 3 ? h3() : h2();
    load(m, c.electrons);
    set_up(c.multip, c.pairs);
    rotate(4, 2, 0.2);
    rotate(3, 1, -0.15);
    rotate(c.i, c.j, 0.1);
    const int nocc = job_->orbital_counts.occupied;
    const std::vector<double> ab = gradient_matrix();
    // With two occupied orbitals and the pair (2, 1), A is ab[1] and B is ab[2]. Both are read at
    // the unshifted orbitals, the point about which derivatives takes its differences.
    const double a = ab[to_size((c.i - 1) + nocc * (c.j - 1))], b = ab[to_size((c.j - 1) + nocc * (c.i - 1))];
    const auto [first, second] = derivatives(c.i, c.j);
    // Keeps the comparison meaningful: at a stationary point both sides would vanish and a wrong
    // factor or sign would go unnoticed.
    EXPECT_GT(std::abs(a), 1e-3);
    EXPECT_NEAR(first, -4 * a, 1e-6);
    EXPECT_NEAR(second, 4 * b, 1e-4);
  }
}

TEST(MatrixSeries, ExponentialAndLogarithmAreInverseBelowHalfANorm) {
  // An antisymmetric 3 x 3 generator of norm about 0.45, and a 2 x 2 rotation.
  std::vector<double> x = {0, 0.2, -0.1, -0.2, 0, 0.3, 0.1, -0.3, 0};
  std::vector<double> y = x;
  // The view writes through to y, so EXPMTX and LNMTX both work in place while x keeps the
  // generator for the final comparison.
  MatrixView X(y.data(), 3, 3);
  EXPMTX(X);
  double orthogonality = 0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      double s = 0;
      for (int k = 0; k < 3; ++k) s += X(to_size(k), to_size(i)) * X(to_size(k), to_size(j));
      orthogonality = std::max(orthogonality, std::abs(s - (i == j ? 1.0 : 0.0)));
    }
  EXPECT_LT(orthogonality, 1e-14);
  LNMTX(X);
  for (std::size_t k = 0; k < x.size(); ++k) EXPECT_NEAR(y[k], x[k], 1e-12) << k;

  const double t = 0.9;
  // By columns, r[1] is row 2 of column 1, so a positive t there must give +sin t in the same
  // place.
  std::vector<double> r = {0, t, -t, 0};
  EXPMTX(MatrixView(r.data(), 2, 2));
  EXPECT_NEAR(r[0], std::cos(t), 1e-15);
  EXPECT_NEAR(r[1], std::sin(t), 1e-15);
  EXPECT_NEAR(r[2], -std::sin(t), 1e-15);
}

TEST(AveragedCoupling, ThreeOrbitalsCountTheHighSpinPairsOfPx) {
  // For p^x with alpha = min(x, 3) and beta = x - alpha electrons: n(n-1) A Coulomb pairs between
  // different orbitals, n (A + B) pairs in one orbital, -n(n-1) B pairs of equal spin.
  for (int x = 1; x <= 6; ++x) {
    SCOPED_TRACE(x);
    const AveragedCoupling c = AVGSAM(3, x);
    const int alpha = std::min(x, 3), beta = x - alpha;
    // For x = 4, alpha is 3 and beta 1: the three conditions give A = 5/6 and B = -1/2, hence 5 +
    // 1 = 6 pairs in all, one of them in a single orbital and three of equal spin.
    EXPECT_NEAR(6 * c.a + 3 * (c.a + c.b), x * (x - 1) / 2.0, 1e-14);
    EXPECT_NEAR(3 * (c.a + c.b), beta, 1e-14);
    EXPECT_NEAR(-6 * c.b, alpha * (alpha - 1) / 2.0 + beta * (beta - 1) / 2.0, 1e-14);
  }
}

class DenominatorTest : public GvbJob {
 protected:
  // Orbital 1 is the core, 2 and 3 share the second shell, and 4 lies beyond the occupied ones.
  void SetUp() override {
    GvbJob::SetUp();
    job_->orbital_counts.occupied = 3;
    job_->orbital_counts.core = 1;
    for (int i = 1; i <= 4; ++i) job_->orbital_symmetry_tables.imosy(to_size(i)) = 1;
    shell_of_orbital(*job_, 1) = 1;
    shell_of_orbital(*job_, 2) = 2;
    shell_of_orbital(*job_, 3) = 2;
  }
  // Must stay declared before AB, which takes its data pointer during construction, and must not
  // be resized afterwards.
  std::vector<double> ab_ = std::vector<double>(16, 0.0);
  MatrixView AB{ab_.data(), 4, 4};
  void pair(int i, int j, double a, double b) {
    AB(to_size(i - 1), to_size(j - 1)) = a;
    AB(to_size(j - 1), to_size(i - 1)) = b;
  }
};

TEST_F(DenominatorTest, CleaningShiftsEveryDenominatorUpToTheTarget) {
  pair(2, 1, 0.02, -0.2);
  pair(3, 1, 0.01, 0.5);
  pair(3, 2, 0.7, 0.4);  // the same shell
  pair(4, 1, 0.03, 0.3);
  pair(4, 2, 0.0, 0.0);
  job_->orbital_symmetry_tables.imosy(4) = 2;  // orbital 4 of another symmetry
  const DenominatorCheck check = CHCKROT(*job_, scf_.iteration, 0, AB);
  EXPECT_EQ(check.negative, 1);
  EXPECT_DOUBLE_EQ(check.minimum, -0.2);
  // The lowest denominator, -0.2, is lifted to 0.03, a shift of 0.23. The target is a
  // single-precision constant, so a plain 0.03 would miss the expected values by more than
  // EXPECT_DOUBLE_EQ allows.
  const double shift = static_cast<double>(0.03f) + 0.2;
  EXPECT_EQ(AB(2, 1), 0.0);
  EXPECT_DOUBLE_EQ(AB(1, 2), static_cast<double>(1.0e-16f) + shift);
  // A pair of different symmetry loses its numerator but keeps its denominator, which is shifted
  // like the others.
  EXPECT_EQ(AB(3, 0), 0.0);
  EXPECT_DOUBLE_EQ(AB(0, 3), 0.3 + shift);
  EXPECT_DOUBLE_EQ(AB(0, 1), -0.2 + shift);
  // The error is the largest |A/B| after the shift: 0.02 / 0.03, about 0.67, against 0.01 / 0.73
  // for the pair (3, 1).
  EXPECT_DOUBLE_EQ(scf_.iteration.current_error, 0.02 / static_cast<double>(0.03f));
}

TEST_F(DenominatorTest, AnglesAreHalvedWhileDiisHoldsAndCutToTheLargestRotation) {
  pair(2, 1, 0.5, 0.5);  // angle 1.0
  pair(3, 1, 0.1, 0.5);
  job_->real_options(135) = 10.0;  // SCLFCK leaves the denominators alone
  scf_.iteration.diis_hold = 1;
  const double largest = ROTDNM(*job_, scf_.iteration, 0, AB);
  EXPECT_DOUBLE_EQ(largest, 0.5);
  EXPECT_DOUBLE_EQ(AB(1, 0), 0.5);
  // The denominator's place now holds minus the angle, which makes the result antisymmetric.
  EXPECT_DOUBLE_EQ(AB(0, 1), -0.5);
  EXPECT_DOUBLE_EQ(AB(2, 0), 0.1);

  // ROTDNM has overwritten numerators and denominators with angles, so the matrix is filled
  // afresh. The ratio 0.5 / 0.5 = 1 exceeds 0.4, and the denominator has to grow to at least 1.25.
  std::fill(ab_.begin(), ab_.end(), 0.0);
  pair(2, 1, 0.5, 0.5);
  scf_.iteration.diis_hold = 0;
  job_->real_options(135) = 0.0;  // default 0.4: SCLFCK shifts until |A/B| <= 0.4
  ROTDNM(*job_, scf_.iteration, 0, AB);
  EXPECT_LE(AB(1, 0), static_cast<double>(0.4f) + 1e-15);
  EXPECT_DOUBLE_EQ(AB(0, 1), -AB(1, 0));
}

TEST(AveragingSchedule, PeriodStartAndSwitch) {
  const AveragingSchedule every_third{3, 5, 0};
  std::vector<int> on;
  for (int it = 1; it <= 13; ++it)
    if (SETDOAV(every_third, it) == 1) on.push_back(it);
  // Iterations before the start at 5 are all on; from there every third one is, beginning with 7.
  EXPECT_EQ(on, (std::vector<int>{1, 2, 3, 4, 7, 10, 13}));
  EXPECT_EQ(SETDOAV({1, 0, 0}, 8), 1);
  // The last field switches averaging off, even at iteration 2, which the first schedule has on.
  EXPECT_EQ(SETDOAV({3, 5, 1}, 2), 0);
}

}  // namespace
}  // namespace torvex
