// The direct MP2 transformation against the plain sums over the whole integral list of a small
// basis (s, p and d shells on three centres), with made-up orbitals and energies: in one pass and
// in one pass per occupied orbital. And the pair-energy gradient against five-point differences
// of its own energy with the shells of one atom moved.

#include <gtest/gtest.h>

#include <cmath>

#include "small_basis.hpp"
#include "standin/direct_mp2.hpp"
#include "support/random_values.hpp"

namespace torvex::standin {
namespace {

using lmp2::Matrix;

constexpr auto& centres = small_basis_centres;

// Takes the centres as an argument so that the gradient test can rebuild the same shells around
// displaced atoms.
GaussianBasis small_basis(const std::array<std::array<double, 3>, 3>& at) {
  return small_test_basis(at, true);
}

Matrix random_matrix(int rows, int columns, unsigned seed) {
  Matrix m(rows, columns);
  const std::vector<double> values = testing::random_values(to_size(rows * columns), seed);
  std::copy(values.begin(), values.end(), m.data());
  return m;
}

// Members initialise in declaration order, and n needs basis, v needs n and o, and the matrices
// need all three, so the order must stay.
struct Fixture {
  GaussianBasis basis = small_basis(centres);
  int n = basis.nbf, o = 3, v = n - o;
  Matrix occupied = random_matrix(n, o, 3), virtuals = random_matrix(n, v, 4);
  std::vector<double> energies;
  Fixture() {
    // Occupied energies (-1.5, -1.2, -0.9) come first and virtual ones start at 0.2, so virtual a
    // sits at index o + a. No denominator comes nearer to zero than 2 (-0.9) - 2 (0.2) = -2.2.
    for (int j = 0; j < o; ++j) energies.push_back(-1.5 + 0.3 * j);
    for (int a = 0; a < v; ++a) energies.push_back(0.2 + 0.1 * a);
  }
};

TEST(DirectMp2, MatchesThePlainSumsInOneAndInManyPasses) {
  const Fixture f;
  const int n = f.n, o = f.o, v = f.v;
  const ElectronRepulsion all(f.basis);
  // (p q|r s) over orbitals by plain sums: mo(x, y, z, w) with x, z occupied or any.
  auto transformed = [&](const Matrix& c1, int p, const Matrix& c2, int q, const Matrix& c3, int r,
                         const Matrix& c4, int s) {
    double sum = 0;
    for (int d = 0; d < n; ++d)
      for (int c = 0; c < n; ++c)
        for (int b = 0; b < n; ++b)
          for (int a = 0; a < n; ++a) sum += c1(a, p) * c2(b, q) * c3(c, r) * c4(d, s) * all(a, b, c, d);
    return sum;
  };
  // With the identity in place of coefficients an index stays in the basis: transformed(unit, m,
  // ...) gives (m q|r s) for basis function m.
  Matrix unit(n, n);
  for (int m = 0; m < n; ++m) unit(m, m) = 1.0;
  std::vector<double> iajb(to_size(o * v * o * v));
  // j runs fastest, then a, l and b: with o = 3, at(1, 2, 0, 1) is element 1 + 3 (2 + 3v) = 7 +
  // 9v.
  auto at = [&](int j, int a, int l, int b) -> double& {
    return iajb[to_size(j + o * (a + v * (l + o * b)))];
  };
  for (int b = 0; b < v; ++b)
    for (int l = 0; l < o; ++l)
      for (int a = 0; a < v; ++a)
        for (int j = 0; j < o; ++j)
          at(j, a, l, b) = transformed(f.occupied, j, f.virtuals, a, f.occupied, l, f.virtuals, b);
  auto denominator = [&](int j, int l, int a, int b) {
    return f.energies[to_size(j)] + f.energies[to_size(l)] - f.energies[to_size(o + a)] -
           f.energies[to_size(o + b)];
  };
  // The closed-shell combination: swapping a and b gives the exchange integral, and summing
  // (ja|lb) tau over all ordered pairs j, l gives the energy.
  auto tau = [&](int j, int l, int a, int b) {
    return (2 * at(j, a, l, b) - at(j, b, l, a)) / denominator(j, l, a, b);
  };
  double e2 = 0;
  // At fixed orbital energies g and h are the derivatives of e2 by the occupied and virtual
  // coefficients. The energy is quadratic in the integrals (a factor 2) and each orbital enters on
  // either electron (another 2), hence the 4.
  Matrix g(n, o), h(n, v);
  for (int b = 0; b < v; ++b)
    for (int l = 0; l < o; ++l)
      for (int a = 0; a < v; ++a)
        for (int j = 0; j < o; ++j) {
          e2 += at(j, a, l, b) * tau(j, l, a, b);
          for (int m = 0; m < n; ++m) {
            g(m, j) +=
                4 * tau(j, l, a, b) * transformed(unit, m, f.virtuals, a, f.occupied, l, f.virtuals, b);
            h(m, a) +=
                4 * tau(j, l, a, b) * transformed(unit, m, f.occupied, j, f.occupied, l, f.virtuals, b);
          }
        }
  const ShellQuartets quartets(f.basis, false);
  const CanonicalOrbitals orbitals{f.occupied, f.virtuals, f.energies};
  // The reference sums do not depend on the pass size, so splitting the work must leave every
  // result unchanged.
  for (const std::size_t pass_words : {std::size_t{1}, std::size_t{1} << 30}) {
    const CanonicalMp2 mp2 = canonical_mp2(quartets, orbitals, pass_words, nullptr);
    EXPECT_NEAR(mp2.energy, e2, 1e-12 * std::abs(e2));
    for (int j = 0; j < o; ++j)
      for (int l = 0; l < o; ++l) {
        // The amplitude is the plain integral over its denominator, not tau; rows belong to j's
        // virtual, columns to l's, so a transposed result would fail for j != l.
        const Matrix t = mp2.amplitude(j, l);
        for (int b = 0; b < v; ++b)
          for (int a = 0; a < v; ++a) EXPECT_NEAR(t(a, b), at(j, a, l, b) / denominator(j, l, a, b), 1e-12);
      }
    for (int m = 0; m < n; ++m) {
      for (int j = 0; j < o; ++j)
        EXPECT_NEAR(mp2.virtual_sum(m, j), g(m, j), 1e-12 * (1 + std::abs(g(m, j))));
      for (int a = 0; a < v; ++a)
        EXPECT_NEAR(mp2.occupied_sum(m, a), h(m, a), 1e-12 * (1 + std::abs(h(m, a))));
    }
  }
}

// E_K at fixed Gamma over the displaced basis, differenced; each pair's tau made up.
TEST(DirectMp2, PairEnergyGradientMatchesDifferencesOfItsEnergy) {
  const Fixture f;
  const int nc = 2, v = 4;
  const Matrix correlated = random_matrix(f.n, nc, 7), virtuals = random_matrix(f.n, v, 8);
  // Only pairs i >= k are stored, at i (i + 1) / 2 + k: (0,0), (1,0), (1,1), each a 4 by 4 block,
  // 48 values in all.
  VirtualPairs pairs{correlated, virtuals, testing::random_values(to_size(nc * (nc + 1) / 2 * v * v), 9)};
  // A pair's mirror is its transpose, so the diagonal pairs are symmetric.
  for (int i = 0; i < nc; ++i) {
    double* t = pairs.tau.data() + to_size(i * (i + 1) / 2 + i) * to_size(v * v);
    for (int b = 0; b < v; ++b)
      for (int a = 0; a < b; ++a) t[b + v * a] = t[a + v * b];
  }
  const std::vector<int> atoms{0, 0, 1, 1, 2, 2};
  // Only the integrals follow the basis passed in; coefficients and tau stay fixed, so the
  // differences contain no orbital response.
  auto energy = [&](const GaussianBasis& basis) {
    const ShellQuartets quartets(basis, true);
    return pair_energy_gradient(quartets, atoms, 3, pairs, nullptr);
  };
  const PairEnergyGradient at_rest = energy(f.basis);
  // E_K = 2 sum Gamma (mu nu|la si) by the whole list.
  const ElectronRepulsion all(f.basis);
  const int n = f.n;
  double want = 0;
  for (int i = 0; i < nc; ++i)
    for (int k = 0; k < nc; ++k) {
      // For i < k the stored pair (k, i) is read transposed: (0,1) takes the block at offset 16
      // with a and b swapped.
      const double* t =
          pairs.tau.data() + to_size(i >= k ? i * (i + 1) / 2 + k : k * (k + 1) / 2 + i) * to_size(v * v);
      Matrix tik(v, v);
      for (int b = 0; b < v; ++b)
        for (int a = 0; a < v; ++a) tik(a, b) = i >= k ? t[a + v * b] : t[b + v * a];
      // Both virtual indices go back to the basis, x = V tik V^T, leaving nu and si to meet the
      // integral list.
      const Matrix x = lmp2::product(lmp2::product(virtuals, tik), lmp2::N, virtuals, lmp2::T);
      for (int si = 0; si < n; ++si)
        for (int la = 0; la < n; ++la)
          for (int nu = 0; nu < n; ++nu)
            for (int mu = 0; mu < n; ++mu)
              want += 2 * correlated(mu, i) * correlated(la, k) * x(nu, si) * all(mu, nu, la, si);
    }
  EXPECT_NEAR(at_rest.energy, want, 1e-11 * std::abs(want));
  constexpr double h = 1e-3;
  for (std::size_t atom = 0; atom < 3; ++atom)
    for (std::size_t x = 0; x < 3; ++x) {
      auto moved = [&](double step) {
        // A fresh copy for each step, so displacements never add up.
        std::array<std::array<double, 3>, 3> at = centres;
        at[atom][x] += step;
        return energy(small_basis(at)).energy;
      };
      // The weights 8 and -1 cancel the cubic term (for x^3, 8 * 2h^3 - 16h^3 = 0), leaving an
      // error of order h^4, about 1e-12 times the fifth derivative at most.
      const double derivative = (8 * (moved(h) - moved(-h)) - (moved(2 * h) - moved(-2 * h))) / (12 * h);
      EXPECT_NEAR(at_rest.gradient[atom][x], derivative, 1e-8 * (1 + std::abs(derivative)))
          << "atom " << atom << " axis " << x;
    }
}

}  // namespace
}  // namespace torvex::standin
