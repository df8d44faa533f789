#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <random>
#include <vector>

#include "numerics/boys.hpp"
#include "support/boys_reference.hpp"
#include "support/potential_reference.hpp"
#include "support/two_electron_reference.hpp"
#include "support/two_electron_shells.hpp"

namespace torvex::reference {
namespace {

const BoysOrders exact = exact_boys();

double largest(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::abs(x));
  return m;
}

// The shells of the tests: every l to g at contraction depth 1 and 2, and an sp shell.
TwoElectronShell shell(int l, const Point& centre, int depth = 2, int atom = 0) {
  if (depth == 1) return package_shell(atom, centre, l, {0.9 - 0.1 * l}, {1.0});
  return package_shell(atom, centre, l, {2.3 - 0.2 * l, 0.55}, {0.45, 0.7});
}
TwoElectronShell sp_shell(const Point& centre, int atom = 0) {
  return package_shell(atom, centre, 1, {3.1, 0.62}, {-0.2, 0.8}, {0.35, 0.6});
}

const Point A{0.1, -0.2, 0.3}, B{0.9, 0.4, -0.5}, C{-0.6, 1.1, 0.2}, D{0.3, -0.7, 1.3};

TEST(TwoElectronReference, FourUnitSFunctionsOnOneCentreGiveTwoOverRootPi) {
  const TwoElectronShell s = package_shell(0, A, 0, {1.0}, {1.0});
  EXPECT_NEAR(quartet(s, s, s, s, exact)[0], 2 / std::sqrt(std::numbers::pi), 1e-15);
}

// Two Gaussian charge distributions: the product of s primitives on A and B is
// exp(-ab/p AB^2) (pi/p)^(3/2) times a unit charge of exponent p at P, and two such charges repel by
// erf(sqrt(rho) R) / R, R = |PQ|.
TEST(TwoElectronReference, SsSsEqualsTheRepulsionOfTwoGaussianCharges) {
  struct Case {
    double a, b, c, d;
    Point A, B, C, D;
  };
  const Case cases[] = {
      {1.0, 1.0, 1.0, 1.0, A, A, B, B},    // two centres, one exponent
      {0.3, 2.5, 1.7, 0.4, A, A, C, C},    // two centres, four exponents
      {0.8, 1.9, 0.35, 4.0, A, B, C, D},   // four centres
      {12.0, 0.2, 0.15, 7.5, A, D, B, C},  // far apart in exponent
      {0.5, 0.5, 0.5, 0.5, A, B, B, A},    // P = Q: the limit 2 sqrt(rho / pi)
  };
  for (const Case& k : cases) {
    const double p = k.a + k.b, q = k.c + k.d, rho = p * q / (p + q);
    double ab2 = 0, cd2 = 0, r2 = 0;
    for (int i = 0; i < 3; ++i) {
      ab2 += std::pow(k.A[i] - k.B[i], 2);
      cd2 += std::pow(k.C[i] - k.D[i], 2);
      r2 += std::pow((k.a * k.A[i] + k.b * k.B[i]) / p - (k.c * k.C[i] + k.d * k.D[i]) / q, 2);
    }
    const double r = std::sqrt(r2);
    const double repulsion =
        r > 1e-12 ? std::erf(std::sqrt(rho) * r) / r : 2 * std::sqrt(rho / std::numbers::pi);
    const double pi = std::numbers::pi;
    const double expected = gaussian_norm(0, k.a) * gaussian_norm(0, k.b) * gaussian_norm(0, k.c) *
                            gaussian_norm(0, k.d) * std::exp(-k.a * k.b / p * ab2 - k.c * k.d / q * cd2) *
                            std::pow(pi / p, 1.5) * std::pow(pi / q, 1.5) * repulsion;
    const double value =
        quartet(package_shell(0, k.A, 0, {k.a}, {1.0}), package_shell(0, k.B, 0, {k.b}, {1.0}),
                package_shell(0, k.C, 0, {k.c}, {1.0}), package_shell(0, k.D, 0, {k.d}, {1.0}), exact)[0];
    EXPECT_NEAR(value, expected, 1e-14 * std::abs(expected)) << k.a << " " << k.b << " " << k.c << " " << k.d;
  }
}

// The textbook case: H2 at 1.4 bohr in STO-3G (zeta 1.24), whose four distinct integrals are
// tabulated to four decimals (Szabo and Ostlund): (11|11) 0.7746, (11|22) 0.5697, (21|11) 0.4441,
// (21|21) 0.2970. The bond lies off the axes.
TEST(TwoElectronReference, HydrogenMoleculeInStoThreeG) {
  const Point first{0.2, -0.1, 0.3};
  const Point second{first[0] + 1.4 * 0.48, first[1] + 1.4 * 0.6, first[2] + 1.4 * 0.64};
  auto hydrogen = [](const Point& at) {
    return package_shell(0, at, 0, {3.42525091, 0.62391373, 0.16885540},
                         {0.15432897, 0.53532814, 0.44463454});
  };
  const TwoElectronShell a = hydrogen(first), b = hydrogen(second);
  EXPECT_NEAR(quartet(a, a, a, a, exact)[0], 0.7746, 5e-5);
  EXPECT_NEAR(quartet(b, b, b, b, exact)[0], 0.7746, 5e-5);
  EXPECT_NEAR(quartet(a, a, b, b, exact)[0], 0.5697, 5e-5);
  EXPECT_NEAR(quartet(b, a, a, a, exact)[0], 0.4441, 5e-5);
  EXPECT_NEAR(quartet(b, a, b, a, exact)[0], 0.2970, 5e-5);
}

// A contracted quartet is the coefficient-weighted sum of its primitive quartets.
TEST(TwoElectronReference, ContractionIsTheSumOverPrimitives) {
  const TwoElectronShell a = shell(2, A), b = sp_shell(B), c = shell(1, C), d = shell(3, D);
  const std::vector<double> contracted = quartet(a, b, c, d, exact);
  std::vector<double> sum(contracted.size(), 0.0);
  auto primitive = [](const TwoElectronShell& s, std::size_t k) {
    TwoElectronShell p = s;
    p.exponents = {s.exponents[k]};
    p.coefficients = {s.coefficients[k]};
    if (s.is_sp()) p.p_coefficients = {s.p_coefficients[k]};
    return p;
  };
  for (std::size_t i = 0; i < 2; ++i)
    for (std::size_t j = 0; j < 2; ++j)
      for (std::size_t k = 0; k < 2; ++k)
        for (std::size_t l = 0; l < 2; ++l) {
          const std::vector<double> part =
              quartet(primitive(a, i), primitive(b, j), primitive(c, k), primitive(d, l), exact);
          for (std::size_t n = 0; n < sum.size(); ++n) sum[n] += part[n];
        }
  for (std::size_t n = 0; n < sum.size(); ++n) EXPECT_NEAR(contracted[n], sum[n], 1e-13 * largest(sum));
}

// Each component has norm 1. A very diffuse normalised s function of exponent e squares to a unit
// charge whose potential near its centre is 2 sqrt(2e/pi) (1 - 2e r^2/3 + ...), so
// (ii|ss) = 2 sqrt(2e/pi) (<i|i> - 2e/3 <i|r^2|i> + ...): with e = 1e-7 the correction is about 1e-7.
TEST(TwoElectronReference, EveryComponentHasNormOne) {
  const double e = 1e-7;
  const TwoElectronShell diffuse = package_shell(0, A, 0, {e}, {1.0});
  const double potential = 2 * std::sqrt(2 * e / std::numbers::pi);
  std::vector<TwoElectronShell> shells = {package_shell(0, A, 1, {0.8}, {1.0}, {1.0})};
  for (int l = 0; l <= 4; ++l) shells.push_back(shell(l, A, 1));
  for (const TwoElectronShell& s : shells) {
    const int n = s.functions();
    const std::vector<double> values = quartet(s, s, diffuse, diffuse, exact);
    for (int i = 0; i < n; ++i)
      EXPECT_NEAR(values[static_cast<std::size_t>(i + n * i)] / potential, 1.0, 1e-6)
          << "l " << s.l << " function " << i;
  }
}

// The eight permutations (ij|kl) = (ji|kl) = (ij|lk) = (kl|ij) and their products, for every class
// to g. The three generators suffice; each is checked element by element.
void expect_permutational_symmetry(const TwoElectronShell& a, const TwoElectronShell& b,
                                   const TwoElectronShell& c, const TwoElectronShell& d) {
  const int na = a.functions(), nb = b.functions(), nc = c.functions(), nd = d.functions();
  const std::vector<double> abcd = quartet(a, b, c, d, exact);
  const std::vector<double> bacd = quartet(b, a, c, d, exact);
  const std::vector<double> abdc = quartet(a, b, d, c, exact);
  const std::vector<double> cdab = quartet(c, d, a, b, exact);
  // The horizontal recursion cancels: its rounding is a few units of 1e-16 of the sum of the
  // magnitudes of its terms, which for (gg|gg) is some hundred times the largest integral.
  const double tolerance = 1e-12 * largest(abcd);
  for (int l = 0; l < nd; ++l)
    for (int k = 0; k < nc; ++k)
      for (int j = 0; j < nb; ++j)
        for (int i = 0; i < na; ++i) {
          const double v = abcd[static_cast<std::size_t>(i + na * (j + nb * (k + nc * l)))];
          ASSERT_NEAR(v, bacd[static_cast<std::size_t>(j + nb * (i + na * (k + nc * l)))], tolerance);
          ASSERT_NEAR(v, abdc[static_cast<std::size_t>(i + na * (j + nb * (l + nd * k)))], tolerance);
          ASSERT_NEAR(v, cdab[static_cast<std::size_t>(k + nc * (l + nd * (i + na * j)))], tolerance);
        }
}

TEST(TwoElectronReference, EightFoldSymmetryForEveryClassToG) {
  for (int la = 0; la <= 4; ++la)
    for (int lb = 0; lb <= la; ++lb)
      for (int lc = 0; lc <= 4; ++lc)
        for (int ld = 0; ld <= lc; ++ld) {
          if (lc * 5 + ld > la * 5 + lb) continue;
          SCOPED_TRACE(testing::Message() << "(" << la << lb << "|" << lc << ld << ")");
          expect_permutational_symmetry(shell(la, A, 1), shell(lb, B, 1), shell(lc, C, 1), shell(ld, D, 1));
        }
}

TEST(TwoElectronReference, EightFoldSymmetryWithSpAndContractedShells) {
  expect_permutational_symmetry(sp_shell(A), shell(2, B), sp_shell(C), shell(1, D));
  expect_permutational_symmetry(shell(3, A), sp_shell(B), shell(2, A), shell(0, C));
  expect_permutational_symmetry(shell(2, A), shell(2, B), shell(2, C), shell(2, D));
}

// Rotating the frame by a permutation of the axes permutes the components: (x y z) -> (y z x).
TEST(TwoElectronReference, CyclingTheAxesPermutesTheComponents) {
  auto cycle = [](const Point& p) { return Point{p[2], p[0], p[1]}; };  // new x = old z, ...
  for (int l : {2, 3, 4}) {
    const TwoElectronShell a = shell(l, A), b = shell(1, B), c = sp_shell(C), d = shell(2, D);
    TwoElectronShell ra = shell(l, cycle(A)), rb = shell(1, cycle(B)), rc = sp_shell(cycle(C)),
                     rd = shell(2, cycle(D));
    const std::vector<double> plain = quartet(a, b, c, d, exact), rotated = quartet(ra, rb, rc, rd, exact);
    // Function with powers (px, py, pz) in the old frame is (pz, px, py) in the new one.
    auto index_of = [](const TwoElectronShell& s, const Powers& p) {
      const Powers q{p[2], p[0], p[1]};
      return static_cast<int>(std::find(s.components.begin(), s.components.end(), q) - s.components.begin());
    };
    const int na = a.functions(), nb = b.functions(), nc = c.functions();
    for (int ll = 0; ll < d.functions(); ++ll)
      for (int k = 0; k < nc; ++k)
        for (int j = 0; j < nb; ++j)
          for (int i = 0; i < na; ++i) {
            const int ri = index_of(ra, a.components[static_cast<std::size_t>(i)]);
            const int rj = index_of(rb, b.components[static_cast<std::size_t>(j)]);
            const int rk = index_of(rc, c.components[static_cast<std::size_t>(k)]);
            const int rl = index_of(rd, d.components[static_cast<std::size_t>(ll)]);
            ASSERT_NEAR(plain[static_cast<std::size_t>(i + na * (j + nb * (k + nc * ll)))],
                        rotated[static_cast<std::size_t>(ri + na * (rj + nb * (rk + nc * rl)))],
                        1e-13 * largest(plain));
          }
  }
}

// The raise/lower derivatives against a fourth-order central difference of the exact integrals,
// (-f(2h) + 8 f(h) - 8 f(-h) + f(-2h)) / 12h with h = 1e-3: truncation about h^4 f^(5) ~ 1e-12 and
// rounding about 1e-16 / h, so 1e-9 of the largest derivative is a safe bound. The four centres'
// derivatives also cancel (translational invariance).
TEST(TwoElectronReference, DerivativesAgreeWithCentralDifferences) {
  struct Case {
    TwoElectronShell a, b, c, d;
  };
  const std::vector<Case> cases = {
      {shell(0, A), shell(0, B), shell(0, C), shell(0, D)},
      {sp_shell(A), shell(2, B), shell(1, C), shell(3, D)},
      {shell(4, A), shell(0, B), shell(2, C), sp_shell(D)},
      {shell(2, A), shell(1, A), shell(2, C), shell(2, D)},  // two shells on one centre
  };
  const double h = 1e-3;
  for (const Case& k : cases) {
    const std::array<std::vector<double>, 12> derivatives = quartet_derivatives(k.a, k.b, k.c, k.d, exact);
    double scale = 0;
    for (const auto& d : derivatives) scale = std::max(scale, largest(d));
    for (std::size_t s = 0; s < 4; ++s)
      for (std::size_t i = 0; i < 3; ++i) {
        auto moved = [&](double step) {
          std::array<TwoElectronShell, 4> q{k.a, k.b, k.c, k.d};
          q[s].centre[i] += step;
          return quartet(q[0], q[1], q[2], q[3], exact);
        };
        const std::vector<double> p2 = moved(2 * h), p1 = moved(h), m1 = moved(-h), m2 = moved(-2 * h);
        for (std::size_t n = 0; n < p1.size(); ++n) {
          const double difference = (-p2[n] + 8 * p1[n] - 8 * m1[n] + m2[n]) / (12 * h);
          ASSERT_NEAR(derivatives[3 * s + i][n], difference, 1e-9 * scale)
              << "centre " << s << " direction " << i;
        }
      }
    for (std::size_t i = 0; i < 3; ++i)
      for (std::size_t n = 0; n < derivatives[0].size(); ++n) {
        const double sum =
            derivatives[i][n] + derivatives[3 + i][n] + derivatives[6 + i][n] + derivatives[9 + i][n];
        ASSERT_NEAR(sum, 0.0, 1e-12 * scale);
      }
  }
}

// The exact function against its own series on both sides of the switch at T = 50, and the table
// against the exact values: the table errs by a few 1e-9 at order 0 and more at high orders, so the
// integrals from it agree to about 1e-7 of the largest element.
TEST(TwoElectronReference, BoysChoices) {
  std::vector<double> values(18);
  for (double T : {0.0, 1e-8, 0.7, 12.0, 49.9, 50.1, 130.0}) {
    exact(T, values);
    for (int m = 0; m < 18; ++m)
      EXPECT_NEAR(values[static_cast<std::size_t>(m)], static_cast<double>(boys_function(m, T)),
                  2e-15 * values[static_cast<std::size_t>(m)])
          << "T " << T << " m " << m;
  }
  const BoysTable table = FNU(10000, 16);
  const BoysOrders interpolated = table_boys(table);
  const TwoElectronShell a = shell(2, A), b = sp_shell(B), c = shell(2, C), d = shell(1, D);
  const std::vector<double> from_exact = quartet(a, b, c, d, exact),
                            from_table = quartet(a, b, c, d, interpolated);
  for (std::size_t n = 0; n < from_exact.size(); ++n)
    EXPECT_NEAR(from_table[n], from_exact[n], 1e-7 * largest(from_exact));
  std::vector<double> too_many(17);
  EXPECT_THROW(interpolated(1.0, too_many), std::out_of_range);
}

// A molecule of three atoms, two of them alike: atom 0 and atom 1 carry the same shells.
std::vector<TwoElectronShell> molecule(const Point& first, const Point& second, const Point& third) {
  std::vector<TwoElectronShell> shells;
  for (int atom = 0; atom < 2; ++atom) {
    const Point& at = atom == 0 ? first : second;
    shells.push_back(shell(0, at, 2, atom));
    shells.push_back(sp_shell(at, atom));
    shells.push_back(shell(2, at, 1, atom));
  }
  shells.push_back(shell(1, third, 2, 2));
  return shells;
}

std::vector<double> random_symmetric(int n, unsigned seed) {
  std::mt19937 engine(seed);
  std::uniform_real_distribution<double> uniform(-1.0, 1.0);
  std::vector<double> m(static_cast<std::size_t>(n * n));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i)
      m[static_cast<std::size_t>(i + n * j)] = m[static_cast<std::size_t>(j + n * i)] = uniform(engine);
  return m;
}

// Swapping the positions of the two like atoms is a relabelling of the functions: J and K of the
// relabelled density are the relabelled J and K. J and K of a symmetric density are symmetric.
TEST(TwoElectronReference, CoulombAndExchangeAreInvariantUnderASwapOfAtoms) {
  const Point first{0.1, -0.2, 0.3}, second{1.2, 0.9, -0.4}, third{-0.8, 0.5, 1.0};
  const std::vector<TwoElectronShell> shells = molecule(first, second, third),
                                      swapped = molecule(second, first, third);
  const int n = function_count(shells), per_atom = 1 + 4 + 6;
  std::vector<int> relabel(static_cast<std::size_t>(n));
  for (int i = 0; i < n; ++i)
    relabel[static_cast<std::size_t>(i)] = i < per_atom ? i + per_atom : i < 2 * per_atom ? i - per_atom : i;
  const std::vector<double> density = random_symmetric(n, 7);
  std::vector<double> relabelled(density.size());
  auto u = [n](int i, int j) { return static_cast<std::size_t>(i + n * j); };
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i)
      relabelled[u(relabel[static_cast<std::size_t>(i)], relabel[static_cast<std::size_t>(j)])] =
          density[u(i, j)];

  const CoulombExchange plain = coulomb_exchange(shells, density, exact);
  const CoulombExchange other = coulomb_exchange(swapped, relabelled, exact);
  const double scale = std::max(largest(plain.coulomb), largest(plain.exchange));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i < n; ++i) {
      const std::size_t there = u(relabel[static_cast<std::size_t>(i)], relabel[static_cast<std::size_t>(j)]);
      EXPECT_NEAR(plain.coulomb[u(i, j)], other.coulomb[there], 1e-13 * scale);
      EXPECT_NEAR(plain.exchange[u(i, j)], other.exchange[there], 1e-13 * scale);
      EXPECT_NEAR(plain.coulomb[u(i, j)], plain.coulomb[u(j, i)], 1e-13 * scale);
      EXPECT_NEAR(plain.exchange[u(i, j)], plain.exchange[u(j, i)], 1e-13 * scale);
    }
  // The Coulomb energy of any charge density is positive.
  double energy = 0;
  for (std::size_t k = 0; k < density.size(); ++k) energy += density[k] * plain.coulomb[k];
  EXPECT_GT(energy, 0.0);
}

// The gradient sums against a central difference of the exact sums, moving one atom at a time, and
// their cancellation over the atoms.
TEST(TwoElectronReference, GradientSumsAgreeWithCentralDifferences) {
  std::array<Point, 3> atoms{Point{0.1, -0.2, 0.3}, Point{1.2, 0.9, -0.4}, Point{-0.8, 0.5, 1.0}};
  auto build = [](const std::array<Point, 3>& at) {
    std::vector<TwoElectronShell> shells = {sp_shell(at[0], 0), shell(2, at[0], 1, 0), shell(1, at[1], 2, 1),
                                            shell(0, at[2], 2, 2)};
    return shells;
  };
  const std::vector<TwoElectronShell> shells = build(atoms);
  const int n = function_count(shells);
  const std::vector<double> x = random_symmetric(n, 11), y = random_symmetric(n, 12);
  const std::size_t nn = static_cast<std::size_t>(n);
  // sum (ij|kl) X_ij Y_kl = sum X_ij J[Y]_ij and sum (ij|kl) X_ik Y_jl = sum X_ik K[Y]_ik.
  auto sums = [&](const std::array<Point, 3>& at) {
    const CoulombExchange jk = coulomb_exchange(build(at), y, exact);
    std::array<double, 2> s{0, 0};
    for (std::size_t k = 0; k < nn * nn; ++k) {
      s[0] += x[k] * jk.coulomb[k];
      s[1] += x[k] * jk.exchange[k];
    }
    return s;
  };
  // Central differences with h = 1e-4: truncation h^2/6 f''' ~ 1e-9, rounding 1e-16/h ~ 1e-12.
  const double h = 1e-4;
  std::array<std::array<double, 9>, 2> differences{};
  for (std::size_t atom = 0; atom < 3; ++atom)
    for (std::size_t i = 0; i < 3; ++i) {
      std::array<Point, 3> plus = atoms, minus = atoms;
      plus[atom][i] += h;
      minus[atom][i] -= h;
      const std::array<double, 2> up = sums(plus), down = sums(minus);
      for (std::size_t k = 0; k < 2; ++k) differences[k][3 * atom + i] = 0.5 * (up[k] - down[k]) / (2 * h);
    }
  for (Pairing pairing : {Pairing::coulomb, Pairing::exchange}) {
    const std::vector<double> gradient = gradient_sum(shells, x, y, pairing, exact);
    ASSERT_EQ(gradient.size(), 9u);
    const double scale = largest(gradient);
    for (std::size_t k = 0; k < 9; ++k)
      EXPECT_NEAR(gradient[k], differences[pairing == Pairing::coulomb ? 0 : 1][k], 1e-7 * scale)
          << "element " << k;
    for (std::size_t i = 0; i < 3; ++i)
      EXPECT_NEAR(gradient[i] + gradient[3 + i] + gradient[6 + i], 0.0, 1e-12 * scale);
  }
}

}  // namespace
}  // namespace torvex::reference
