#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <utility>
#include <vector>

#include "support/expect_fatal.hpp"
#include "support/output_capture.hpp"
#include "support/two_electron_reference.hpp"
#include "two_electron/gradient/derivative_assembly.hpp"
#include "two_electron/gradient/gradient_kernels.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {
namespace {

using reference::Point;
using reference::TwoElectronShell;

TwoElectronShell shell_at(int atom, const Point& centre, int l, std::vector<double> exponents,
                          std::vector<double> coefficients) {
  TwoElectronShell s;
  s.atom = atom;
  s.centre = centre;
  s.l = l;
  s.exponents = std::move(exponents);
  s.coefficients = std::move(coefficients);
  for (int p = 0; p < hermite_component_count(l); ++p) {
    const CartesianPowers c = standard_component(l, p);
    s.components.push_back({c.x, c.y, c.z});
  }
  return s;
}

// Four atoms off the axes with shells of l 2, 1, 1, 0, 2, 1 (functions in that order), two random
// symmetric matrices (the reference density and one request matrix), and the strip of one pass that
// holds every column.
struct GradientFixture {
  std::vector<TwoElectronShell> shells;
  std::vector<std::int32_t> first;  // first function of each shell
  int nbf = 0;
  std::vector<double> reference_density, request_matrix, orbitals;
  std::vector<std::int32_t> function_atom, atom_offset, member;
  std::vector<JkRequest> requests;
  JkBuildContext context;
  NearPairFlags near{4};

  GradientFixture() {
    const std::array<Point, 4> centres{
        {{0.2, -0.3, 0.4}, {1.4, 0.9, -0.5}, {-1.1, 0.6, 1.3}, {0.7, -1.5, -0.9}}};
    const std::array<int, 6> atom_of{0, 1, 2, 3, 1, 3}, l_of{2, 1, 1, 0, 2, 1};
    for (std::size_t s = 0; s < 6; ++s) {
      first.push_back(nbf);
      shells.push_back(shell_at(atom_of[s], centres[static_cast<std::size_t>(atom_of[s])], l_of[s],
                                {0.9 + 0.3 * static_cast<double>(s), 0.35}, {0.6, 0.5}));
      for (int c = 0; c < shells.back().functions(); ++c) function_atom.push_back(atom_of[s] + 1);
      nbf += shells.back().functions();
    }
    std::mt19937 engine(11);
    std::uniform_real_distribution<double> value(-1.0, 1.0);
    reference_density.resize(static_cast<std::size_t>(nbf * nbf));
    request_matrix.resize(reference_density.size());
    for (int f = 0; f < nbf; ++f)
      for (int g = 0; g <= f; ++g) {
        reference_density[at(f, g)] = reference_density[at(g, f)] = value(engine);
        request_matrix[at(f, g)] = request_matrix[at(g, f)] = value(engine);
      }
    orbitals.resize(static_cast<std::size_t>(nbf * 2));
    for (double& c : orbitals) c = value(engine);
    member.assign(static_cast<std::size_t>(nbf), 1);
    atom_offset = {0, 0, 0, 0};
    context.layout = {member, 0, function_atom, atom_offset, nbf};
    context.densities.strip = ConstMatrixView(reference_density.data(), static_cast<std::size_t>(nbf),
                                              static_cast<std::size_t>(nbf));
    context.densities.orbitals = ConstMatrixView(orbitals.data(), static_cast<std::size_t>(nbf), 2);
    context.strip_rows = context.strip_columns = static_cast<std::size_t>(nbf);
    context.near_pairs = &near;
  }

  std::size_t at(int f, int g) const { return static_cast<std::size_t>(f + nbf * g); }

  /// One request matrix per request, all the same.
  void set_requests(std::vector<JkRequest> list, std::vector<double>& storage) {
    requests = std::move(list);
    storage.clear();
    for (std::size_t r = 0; r < requests.size(); ++r)
      storage.insert(storage.end(), request_matrix.begin(), request_matrix.end());
    context.requests = requests;
    context.strip_results = storage;
  }
};

// A batch of quartets given by four shell numbers each, all of one shape, with the derivative
// integrals of the shell `centre` (or, for the aabb class, of the bra pair's atom) in `layout`.
struct TestBatch {
  std::vector<std::array<int, 4>> quartets;
  std::array<std::vector<std::int32_t>, 4> first;
  std::vector<double> integrals;
  // Per quartet, the derivatives d/dR_x of shell s: element [q][3 s + x][integral].
  std::vector<std::array<std::vector<double>, 12>> derivatives;
  DerivativeBatch batch;

  TestBatch(const GradientFixture& f, std::vector<std::array<int, 4>> list) : quartets(std::move(list)) {
    for (const auto& q : quartets) {
      for (std::size_t s = 0; s < 4; ++s) first[s].push_back(f.first[static_cast<std::size_t>(q[s])]);
      derivatives.push_back(reference::quartet_derivatives(
          f.shells[static_cast<std::size_t>(q[0])], f.shells[static_cast<std::size_t>(q[1])],
          f.shells[static_cast<std::size_t>(q[2])], f.shells[static_cast<std::size_t>(q[3])],
          reference::exact_boys()));
    }
    const auto& q0 = quartets.front();
    auto l = [&](int s) { return f.shells[static_cast<std::size_t>(q0[static_cast<std::size_t>(s)])].l; };
    batch.bra_type = pair_type_of(l(0), l(1));
    batch.ket_type = pair_type_of(l(2), l(3));
    batch.shape.quartets = static_cast<int>(quartets.size());
    for (std::size_t s = 0; s < 4; ++s)
      batch.shape.sizes[s] = hermite_component_count(l(static_cast<int>(s)));
    for (std::size_t s = 0; s < 4; ++s) batch.first[s] = first[s];
  }

  /// Fills DI with sum over `shells` of d/dR of those shells' centres.
  void differentiate(std::initializer_list<int> shells, DerivativeLayout layout) {
    const QuartetShape& s = batch.shape;
    const int N = s.quartets, ni = s.sizes[0], nj = s.sizes[1], nk = s.sizes[2], nl = s.sizes[3];
    integrals.assign(static_cast<std::size_t>(3 * N * ni * nj * nk * nl), 0.0);
    for (int n = 0; n < N; ++n)
      for (int a = 0; a < ni; ++a)
        for (int b = 0; b < nj; ++b)
          for (int c = 0; c < nk; ++c)
            for (int d = 0; d < nl; ++d)
              for (int x = 0; x < 3; ++x) {
                const int bra = b + nj * a, ket = d + nl * c;
                const int column = layout == DerivativeLayout::bra ? x + 3 * (bra + ni * nj * ket)
                                                                   : bra + ni * nj * (x + 3 * ket);
                double value = 0;
                for (int shell : shells)
                  value += derivatives[static_cast<std::size_t>(n)][static_cast<std::size_t>(3 * shell + x)]
                                      [static_cast<std::size_t>(a + ni * (b + nj * (c + nk * d)))];
                integrals[static_cast<std::size_t>(n + N * column)] = value;
              }
    batch.layout = layout;
    batch.integrals = integrals;
  }
};

// The contraction rule from the matrices: for the derivative with respect to one shell, the request
// matrix touches that shell. Coulomb: 2 Y(its pair) X(other pair); exchange: for each shell s of the
// other pair, Y(shell, s) X(partner, the remaining one). Returns per atom and direction.
std::vector<double> expected_gradient(const GradientFixture& f, const TestBatch& t, int shell, bool exchange,
                                      std::span<const double> x_matrix, double sign = 1.0,
                                      std::vector<int> derivative_shells = {}, int receiving_shell = -1) {
  std::vector<double> g(12, 0.0);
  const QuartetShape& s = t.batch.shape;
  const int partner = shell ^ 1;  // the other shell of the same pair
  const int other_first = shell < 2 ? 2 : 0;
  auto X = [&](int p, int q) { return x_matrix[f.at(p, q)]; };
  auto Y = [&](int p, int q) { return f.request_matrix[f.at(p, q)]; };
  const int receiver = receiving_shell < 0 ? shell : receiving_shell;
  if (derivative_shells.empty()) derivative_shells = {shell};
  for (std::size_t n = 0; n < t.quartets.size(); ++n) {
    const int atom =
        f.shells[static_cast<std::size_t>(t.quartets[n][static_cast<std::size_t>(receiver)])].atom;
    for (int a = 0; a < s.sizes[0]; ++a)
      for (int b = 0; b < s.sizes[1]; ++b)
        for (int c = 0; c < s.sizes[2]; ++c)
          for (int d = 0; d < s.sizes[3]; ++d) {
            const std::array<int, 4> fn{t.first[0][n] + a, t.first[1][n] + b, t.first[2][n] + c,
                                        t.first[3][n] + d};
            double w;
            if (!exchange) {
              w = 2 * Y(fn[static_cast<std::size_t>(shell)], fn[static_cast<std::size_t>(partner)]) *
                  X(fn[static_cast<std::size_t>(other_first)], fn[static_cast<std::size_t>(other_first + 1)]);
            } else {
              w = 0;
              for (int o : {other_first, other_first + 1})
                w += Y(fn[static_cast<std::size_t>(shell)], fn[static_cast<std::size_t>(o)]) *
                     X(fn[static_cast<std::size_t>(partner)], fn[static_cast<std::size_t>(o ^ 1)]);
            }
            const std::size_t e =
                static_cast<std::size_t>(a + s.sizes[0] * (b + s.sizes[1] * (c + s.sizes[2] * d)));
            for (int x = 0; x < 3; ++x) {
              double di = 0;
              for (int ds : derivative_shells)
                di += t.derivatives[n][static_cast<std::size_t>(3 * ds + x)][e];
              g[static_cast<std::size_t>(3 * atom + x)] += sign * w * di;
            }
          }
  }
  return g;
}

void expect_part(const Gradient& part, const std::vector<double>& expected, const char* what) {
  double largest = 0;
  for (double v : expected) largest = std::max(largest, std::abs(v));
  ASSERT_GT(largest, 1e-4) << what;
  for (int atom = 0; atom < 4; ++atom)
    for (int x = 0; x < 3; ++x)
      EXPECT_NEAR(part(atom, x), expected[static_cast<std::size_t>(3 * atom + x)], 1e-13 * largest)
          << what << " atom " << atom << " direction " << x;
}

std::vector<double> sum(const std::vector<double>& a, const std::vector<double>& b) {
  std::vector<double> s(a.size());
  for (std::size_t e = 0; e < a.size(); ++e) s[e] = a[e] + b[e];
  return s;
}

// Every centre of an abab-type batch, Coulomb and exchange requests, against the rule written out
// over the full matrices; quartets with different functions of the same shell types.
TEST(Grabab, EveryCentreAgainstTheRuleOnFullMatrices) {
  GradientFixture f;
  std::vector<double> storage;
  f.set_requests({{jkty_density_matrix, JkKind::coulomb}, {jkty_density_matrix, JkKind::exchange}}, storage);
  f.context.levels = {5, 2, 0};
  TestBatch t(f, {{0, 1, 2, 3}, {4, 1, 2, 3}, {0, 5, 2, 3}});
  for (int centre = 0; centre < 4; ++centre) {
    t.differentiate({centre}, centre < 2 ? DerivativeLayout::bra : DerivativeLayout::ket);
    GradientParts parts;
    GRABAB(t.batch, static_cast<QuartetShell>(centre), f.context, parts);
    expect_part(parts[GradientPart::abab_coulomb],
                expected_gradient(f, t, centre, false, f.reference_density), "coulomb");
    expect_part(parts[GradientPart::abab_exchange],
                expected_gradient(f, t, centre, true, f.reference_density), "exchange");
  }
}

// The aabc entries: the code chooses the terms, the exchange entry passes Coulomb requests over,
// and a request of jkty 1 contracts with one orbital's density.
TEST(Graabc, CodesExchangeEntryAndOrbitalDensities) {
  GradientFixture f;
  std::vector<double> storage;
  f.set_requests({{jkty_density_matrix, JkKind::coulomb}, {jkty_orbital_range, JkKind::exchange, 0, 2, 2}},
                 storage);
  TestBatch t(f, {{0, 1, 2, 3}, {4, 1, 2, 3}});
  t.differentiate({2}, DerivativeLayout::ket);
  std::vector<double> orbital_density(f.reference_density.size());
  for (int p = 0; p < f.nbf; ++p)
    for (int q = 0; q < f.nbf; ++q)
      orbital_density[f.at(p, q)] =
          f.orbitals[static_cast<std::size_t>(p + f.nbf)] * f.orbitals[static_cast<std::size_t>(q + f.nbf)];
  const auto coulomb = expected_gradient(f, t, 2, false, f.reference_density);
  const auto exchange = expected_gradient(f, t, 2, true, orbital_density);
  const std::vector<double> zero(12, 0.0);
  struct Case {
    int code;
    bool fully;
    bool exchange_entry;
    bool coulomb;
    bool exchange;
  };
  for (const Case& c : {Case{1, false, false, false, true}, Case{2, false, false, true, false},
                        Case{3, false, false, true, true}, Case{2, true, false, true, true},
                        Case{3, false, true, false, true}}) {
    f.context.fully_analytic = c.fully;
    GradientParts parts;
    parts[GradientPart::aabc_coulomb](0, 0) = 0;  // both parts start at zero
    if (c.exchange_entry)
      GRAABCK(t.batch, QuartetShell::k, c.code, f.context, parts);
    else
      GRAABC(t.batch, QuartetShell::k, c.code, f.context, parts);
    // A zero expectation is checked element by element.
    for (int atom = 0; atom < 4; ++atom)
      for (int x = 0; x < 3; ++x) {
        const auto e = static_cast<std::size_t>(3 * atom + x);
        EXPECT_NEAR(parts[GradientPart::aabc_coulomb](atom, x), c.coulomb ? coulomb[e] : 0.0, 1e-12)
            << c.code;
        EXPECT_NEAR(parts[GradientPart::aabc_exchange](atom, x), c.exchange ? exchange[e] : 0.0, 1e-12)
            << c.code;
      }
  }
}

// The aabb class: the bra atom takes +DI, the ket atom -DI; exchange only on near atom pairs.
// An aabb arrangement of the fixture: shell 0 (d) joins shells 1 (p) and 4 (d) on atom 1, shell 3
// (s) joins shell 2 (p) on atom 2, so the quartets (0 1 | 2 3) and (4 1 | 2 3) span two atoms.
void make_aabb(GradientFixture& f) {
  f.shells[0].atom = 1;
  f.shells[0].centre = f.shells[1].centre;
  f.shells[3].atom = 2;
  f.shells[3].centre = f.shells[2].centre;
  for (int c = 0; c < 6; ++c) f.function_atom[static_cast<std::size_t>(c)] = 2;
  f.function_atom[static_cast<std::size_t>(f.first[3])] = 3;
}

TEST(Graabb, BothAtomsAndTheNearPairFilter) {
  GradientFixture f;
  make_aabb(f);
  std::vector<double> storage;
  f.set_requests({{jkty_density_matrix, JkKind::coulomb}, {jkty_density_matrix, JkKind::exchange}}, storage);
  f.context.levels = {2, 2, 0};
  TestBatch t(f, {{0, 1, 2, 3}, {4, 1, 2, 3}});
  t.differentiate({0, 1}, DerivativeLayout::bra);

  for (bool near : {true, false}) {
    f.near(2, 3) = f.near(3, 2) = near ? 1 : 0;
    GradientParts parts;
    GRAABB(t.batch, f.context, parts);
    const auto bra_coulomb = expected_gradient(f, t, 0, false, f.reference_density, 1.0, {0, 1});
    // The ket atom: -2 X(j,i) Y(l,k) DI, the Coulomb rule of shell k with -DI.
    const auto ket_coulomb = expected_gradient(f, t, 2, false, f.reference_density, -1.0, {0, 1});
    expect_part(parts[GradientPart::aabb_coulomb], sum(bra_coulomb, ket_coulomb), "coulomb");
    if (!near) {
      for (double v : parts[GradientPart::aabb_exchange].values) EXPECT_EQ(v, 0.0);
      continue;
    }
    // Atom of i: X(j,l) Y(i,k) + X(j,k) Y(i,l); atom of k: -(X(j,l) Y(i,k) + X(i,l) Y(j,k)).
    const auto bra_exchange = expected_gradient(f, t, 0, true, f.reference_density, 1.0, {0, 1});
    std::vector<double> ket_exchange(12, 0.0);
    {
      const QuartetShape& s = t.batch.shape;
      for (std::size_t n = 0; n < t.quartets.size(); ++n)
        for (int a = 0; a < s.sizes[0]; ++a)
          for (int b = 0; b < s.sizes[1]; ++b)
            for (int c = 0; c < s.sizes[2]; ++c)
              for (int d = 0; d < s.sizes[3]; ++d) {
                const int i = t.first[0][n] + a, j = t.first[1][n] + b, k = t.first[2][n] + c,
                          l = t.first[3][n] + d;
                const double w = f.reference_density[f.at(j, l)] * f.request_matrix[f.at(i, k)] +
                                 f.reference_density[f.at(i, l)] * f.request_matrix[f.at(j, k)];
                const auto e =
                    static_cast<std::size_t>(a + s.sizes[0] * (b + s.sizes[1] * (c + s.sizes[2] * d)));
                const int atom = f.shells[static_cast<std::size_t>(t.quartets[n][2])].atom;
                for (int x = 0; x < 3; ++x)
                  ket_exchange[static_cast<std::size_t>(3 * atom + x)] -=
                      w * (t.derivatives[n][static_cast<std::size_t>(x)][e] +
                           t.derivatives[n][static_cast<std::size_t>(3 + x)][e]);
              }
    }
    expect_part(parts[GradientPart::aabb_exchange], sum(bra_exchange, ket_exchange), "exchange");
  }
}

// With the request matrix equal to the reference density, each quartet adds equal and opposite
// vectors to its two atoms in both parts.
TEST(Graabb, EqualMatricesGiveOppositeVectors) {
  GradientFixture f;
  make_aabb(f);
  f.request_matrix = f.reference_density;
  std::vector<double> storage;
  f.set_requests({{jkty_density_matrix, JkKind::coulomb}, {jkty_density_matrix, JkKind::exchange}}, storage);
  f.context.levels = {2, 2, 0};
  f.near(2, 3) = f.near(3, 2) = 1;
  TestBatch t(f, {{0, 1, 2, 3}, {4, 1, 2, 3}});
  t.differentiate({0, 1}, DerivativeLayout::bra);
  GradientParts parts;
  GRAABB(t.batch, f.context, parts);
  for (GradientPart p : {GradientPart::aabb_coulomb, GradientPart::aabb_exchange})
    for (int x = 0; x < 3; ++x) {
      EXPECT_GT(std::abs(parts[p](1, x)), 1e-6);
      EXPECT_NEAR(parts[p](1, x) + parts[p](2, x), 0.0, 1e-14);
    }
}

// The correction levels switch the terms of the two-atom classes: aabb Coulomb when jcor is not 0
// or 1, exchange when kcor is not 0 or 1; abab Coulomb when jcor is -1 or 5, exchange when kcor is
// -1 or 2. Without exchange the aabb entry asks no near-pair flags (the fixture has none here).
TEST(GradientContraction, CorrectionLevelsSwitchTheTerms) {
  const auto added = [&](const Gradient& part) {
    return std::ranges::any_of(part.values, [](double v) { return std::abs(v) > 1e-8; });
  };
  struct Case {
    bool aabb;
    int jcor, kcor;
    bool coulomb, exchange;
  };
  for (const Case& c :
       {Case{true, 1, 2, false, true}, Case{true, 2, 1, true, false}, Case{true, 0, 0, false, false},
        Case{true, 5, -1, true, true}, Case{false, 2, 2, false, true}, Case{false, -1, -1, true, true},
        Case{false, 5, 1, true, false}, Case{false, 4, 3, false, false}}) {
    GradientFixture f;
    if (c.aabb) make_aabb(f);
    f.near(2, 3) = f.near(3, 2) = 1;
    if (!c.exchange) f.context.near_pairs = nullptr;
    std::vector<double> storage;
    f.set_requests({{jkty_density_matrix, JkKind::coulomb}, {jkty_density_matrix, JkKind::exchange}},
                   storage);
    f.context.levels = {c.jcor, c.kcor, 0};
    TestBatch t(f, {{0, 1, 2, 3}, {4, 1, 2, 3}});
    t.differentiate({0}, DerivativeLayout::bra);
    GradientParts parts;
    if (c.aabb)
      GRAABB(t.batch, f.context, parts);
    else
      GRABAB(t.batch, QuartetShell::i, f.context, parts);
    const GradientPart coulomb = c.aabb ? GradientPart::aabb_coulomb : GradientPart::abab_coulomb;
    const GradientPart exchange = c.aabb ? GradientPart::aabb_exchange : GradientPart::abab_exchange;
    EXPECT_EQ(added(parts[coulomb]), c.coulomb) << (c.aabb ? "aabb" : "abab") << " jcor " << c.jcor;
    EXPECT_EQ(added(parts[exchange]), c.exchange) << (c.aabb ? "aabb" : "abab") << " kcor " << c.kcor;
  }
}

// With both orders an entry adds what two runs add, the second with the reference density and the
// request matrix exchanged: every centre of an abab batch, an aabb batch with its near-pair filter,
// the aabc codes.
TEST(GradientContraction, BothOrdersAddTheRunWithTheMatricesExchanged) {
  const auto expect_both_orders = [](GradientFixture& f, const auto& entry) {
    const std::vector<JkRequest> requests{{jkty_density_matrix, JkKind::coulomb},
                                          {jkty_density_matrix, JkKind::exchange}};
    const auto n = static_cast<std::size_t>(f.nbf);
    std::vector<double> storage;
    const auto load = [&] {
      f.context.densities.strip = ConstMatrixView(f.reference_density.data(), n, n);
      f.set_requests(requests, storage);
    };
    GradientParts both, apart;
    load();
    f.context.both_orders = true;
    entry(both);
    f.context.both_orders = false;
    entry(apart);
    std::swap(f.reference_density, f.request_matrix);
    load();
    entry(apart);
    std::swap(f.reference_density, f.request_matrix);
    load();
    for (std::size_t p = 0; p < GradientParts::class_parts; ++p) {
      double largest = 0;
      for (double v : apart.parts[p].values) largest = std::max(largest, std::abs(v));
      for (std::size_t e = 0; e < apart.parts[p].values.size(); ++e)
        EXPECT_NEAR(both.parts[p].values[e], apart.parts[p].values[e], 1e-14 * largest)
            << "part " << p + 1 << " element " << e;
    }
  };

  GradientFixture f;
  f.context.levels = {5, 2, 0};
  TestBatch t(f, {{0, 1, 2, 3}, {4, 1, 2, 3}, {0, 5, 2, 3}});
  for (int centre = 0; centre < 4; ++centre) {
    t.differentiate({centre}, centre < 2 ? DerivativeLayout::bra : DerivativeLayout::ket);
    expect_both_orders(f, [&](GradientParts& parts) {
      GRABAB(t.batch, static_cast<QuartetShell>(centre), f.context, parts);
      for (int code : {1, 2, 3}) GRAABC(t.batch, static_cast<QuartetShell>(centre), code, f.context, parts);
    });
  }

  GradientFixture g;
  make_aabb(g);
  g.context.levels = {2, 2, 0};
  TestBatch u(g, {{0, 1, 2, 3}, {4, 1, 2, 3}});
  u.differentiate({0, 1}, DerivativeLayout::bra);
  for (bool near : {true, false}) {
    g.near(2, 3) = g.near(3, 2) = near ? 1 : 0;
    expect_both_orders(g, [&](GradientParts& parts) { GRAABB(u.batch, g.context, parts); });
  }
}

// A shell with one more (or one less) unit of l and the same primitives; raising multiplies each
// primitive's coefficient by twice its exponent, as the derivative needs.
TwoElectronShell shifted_shell(const TwoElectronShell& s, int by) {
  TwoElectronShell t = shell_at(s.atom, s.centre, s.l + by, s.exponents, s.coefficients);
  if (by > 0)
    for (std::size_t k = 0; k < t.coefficients.size(); ++k) t.coefficients[k] *= 2 * t.exponents[k];
  return t;
}

// How a derivative builder feeds the contraction: DASSEM on the bra pair, one call per ket
// product with the quartets as rows, writes the bra layout in place; on the ket pair, one call with
// (quartet, bra product) as rows, the ket layout. Both against the derivatives of exact integrals.
TEST(DerivativeBatches, AssembledInBothLayouts) {
  GradientFixture f;
  const std::vector<std::array<int, 4>> list = {{0, 1, 2, 3}, {0, 5, 2, 3}};  // (dp|ps) on four atoms
  TestBatch t(f, list);
  const QuartetShape& shape = t.batch.shape;
  const std::size_t N = list.size();
  const auto ni = static_cast<std::size_t>(shape.sizes[0]), nj = static_cast<std::size_t>(shape.sizes[1]);
  const auto nk = static_cast<std::size_t>(shape.sizes[2]), nl = static_cast<std::size_t>(shape.sizes[3]);
  const ComponentNorms norms{std::sqrt(3.0), std::sqrt(5.0)};
  auto shell = [&](std::size_t q, int s) {
    return f.shells[static_cast<std::size_t>(list[q][static_cast<std::size_t>(s)])];
  };
  auto quartet = [&](const TwoElectronShell& a, const TwoElectronShell& b, const TwoElectronShell& c,
                     const TwoElectronShell& d) {
    return reference::quartet(a, b, c, d, reference::exact_boys());
  };

  // Bra: the derivative with respect to the atom of shell i (dp pair, first atom).
  const DerivativeBlockColumns bra_columns = derivative_block_columns(4, PairDerivative::first_atom());
  std::vector<double> di(3 * N * ni * nj * nk * nl);
  for (std::size_t c = 0; c < nk; ++c)
    for (std::size_t d = 0; d < nl; ++d) {
      std::vector<double> blocks(N * static_cast<std::size_t>(bra_columns.raised + bra_columns.lowered));
      for (std::size_t q = 0; q < N; ++q) {
        const auto raised = quartet(shifted_shell(shell(q, 0), 1), shell(q, 1), shell(q, 2), shell(q, 3));
        const auto lowered = quartet(shifted_shell(shell(q, 0), -1), shell(q, 1), shell(q, 2), shell(q, 3));
        // Raised block (f of i, p of j): column u nj + v; lowered (p of i, p of j): i first on a tie.
        for (std::size_t u = 0; u < 10; ++u)
          for (std::size_t v = 0; v < nj; ++v)
            blocks[q + N * (u * nj + v)] = raised[u + 10 * (v + nj * (c + nk * d))];
        for (std::size_t u = 0; u < 3; ++u)
          for (std::size_t v = 0; v < nj; ++v)
            blocks[q + N * (static_cast<std::size_t>(bra_columns.raised) + u * nj + v)] =
                lowered[u + 3 * (v + nj * (c + nk * d))];
      }
      DASSEM(ConstMatrixView(blocks.data(), N,
                             static_cast<std::size_t>(bra_columns.raised + bra_columns.lowered)),
             MatrixView(di.data() + N * 3 * ni * nj * (d + nl * c), N, 3 * ni * nj), 4,
             PairDerivative::first_atom(), norms);
    }
  t.differentiate({0}, DerivativeLayout::bra);
  for (std::size_t e = 0; e < di.size(); ++e)
    EXPECT_NEAR(di[e], t.integrals[e], 1e-13) << "bra element " << e;

  // Ket: the derivative with respect to the atom of shell k (ps pair, first atom): rows are the
  // quartet and the bra product, so DASSEM writes the ket layout directly.
  const DerivativeBlockColumns ket_columns = derivative_block_columns(1, PairDerivative::first_atom());
  const std::size_t rows = N * ni * nj;
  std::vector<double> blocks(rows * static_cast<std::size_t>(ket_columns.raised + ket_columns.lowered));
  for (std::size_t q = 0; q < N; ++q) {
    const auto raised = quartet(shell(q, 0), shell(q, 1), shifted_shell(shell(q, 2), 1), shell(q, 3));
    const auto lowered = quartet(shell(q, 0), shell(q, 1), shifted_shell(shell(q, 2), -1), shell(q, 3));
    for (std::size_t a = 0; a < ni; ++a)
      for (std::size_t b = 0; b < nj; ++b) {
        const std::size_t row = q + N * (b + nj * a);
        for (std::size_t u = 0; u < 6; ++u) blocks[row + rows * u] = raised[a + ni * (b + nj * u)];
        blocks[row + rows * 6] = lowered[a + ni * b];
      }
  }
  std::vector<double> ket_di(di.size());
  DASSEM(ConstMatrixView(blocks.data(), rows,
                         static_cast<std::size_t>(ket_columns.raised + ket_columns.lowered)),
         MatrixView(ket_di.data(), rows, 3 * nk * nl), 1, PairDerivative::first_atom(), norms);
  t.differentiate({2}, DerivativeLayout::ket);
  for (std::size_t e = 0; e < ket_di.size(); ++e)
    EXPECT_NEAR(ket_di[e], t.integrals[e], 1e-13) << "ket element " << e;
}

TEST(GradientKernels, OneSQuartetCoulombAndExchangeKernelsAndScatter) {
  // One quartet of four s shells: G = X Y DI in either layout.
  QuartetShape shape{1, {1, 1, 1, 1}};
  const std::vector<double> di{0.5, -1.5, 2.0}, x{3.0}, y{-0.25};
  std::vector<double> g(3, 1.0);
  contract_gradient(GradientKernel::K2413M, shape, di, x, y, MatrixView(g.data(), 1, 3));
  EXPECT_EQ(g, (std::vector<double>{1.0 - 0.375, 1.0 + 1.125, 1.0 - 1.5}));  // added onto what G held
  ZEROT(MatrixView(g.data(), 1, 3));
  EXPECT_EQ(g, std::vector<double>(3, 0.0));

  // J4321 with (A, B) gives the result of J2143 with (B, A).
  GradientFixture f;
  TestBatch t(f, {{0, 1, 2, 3}, {4, 5, 2, 3}});
  t.differentiate({0}, DerivativeLayout::bra);
  std::vector<double> a(t.batch.shape.pair_block(QuartetShell::l, QuartetShell::k)),
      b(t.batch.shape.pair_block(QuartetShell::j, QuartetShell::i));
  for (std::size_t e = 0; e < a.size(); ++e) a[e] = std::cos(0.3 * static_cast<double>(e));
  for (std::size_t e = 0; e < b.size(); ++e) b[e] = std::sin(0.7 * static_cast<double>(e));
  std::vector<double> g1(6, 0.0), g2(6, 0.0);
  contract_gradient(GradientKernel::J4321, t.batch.shape, t.integrals, a, b, MatrixView(g1.data(), 2, 3));
  contract_gradient(GradientKernel::J2143, t.batch.shape, t.integrals, b, a, MatrixView(g2.data(), 2, 3));
  EXPECT_EQ(g1, g2);

  // The two exchange kernels of each centre in one pass give the sum of the two runs; so do one
  // kernel twice and the two kernels twice (k0, k1, k0, k1), each term with blocks of its own.
  for (const ExchangeKernelPair& kernels : exchange_kernel_pairs) {
    const DerivativeLayout layout = gradient_kernel_shape(kernels[0]).layout;
    t.differentiate({layout == DerivativeLayout::bra ? 1 : 2}, layout);
    std::array<std::vector<double>, 8> blocks;  // x and y of the terms k0, k1, k0, k1
    for (std::size_t m = 0; m < 4; ++m) {
      const GradientKernelShape& pairs = gradient_kernel_shape(kernels[m % 2]);
      blocks[2 * m].resize(t.batch.shape.pair_block(pairs.x[0], pairs.x[1]));
      blocks[2 * m + 1].resize(t.batch.shape.pair_block(pairs.y[0], pairs.y[1]));
    }
    for (std::size_t m = 0; m < 8; ++m)
      for (std::size_t e = 0; e < blocks[m].size(); ++e)
        blocks[m][e] = std::cos(0.3 * static_cast<double>(e) + 1.1 * static_cast<double>(m));
    std::array<KernelTerm, 4> terms{};
    for (std::size_t m = 0; m < 4; ++m) terms[m] = {kernels[m % 2], blocks[2 * m], blocks[2 * m + 1]};
    const auto term_by_term = [&](std::initializer_list<std::size_t> picked) {
      std::vector<double> sum_apart(6, 0.5);
      for (std::size_t m : picked)
        contract_gradient(terms[m].kernel, t.batch.shape, t.integrals, terms[m].x, terms[m].y,
                          MatrixView(sum_apart.data(), 2, 3));
      return sum_apart;
    };
    const auto expect_equal = [&](const std::vector<double>& got, const std::vector<double>& want,
                                  const char* what) {
      for (std::size_t e = 0; e < 6; ++e)
        EXPECT_NEAR(got[e], want[e], 1e-13 * std::max(1.0, std::abs(want[e])))
            << gradient_kernel_shape(kernels[0]).name << " " << what << " element " << e;
    };
    std::vector<double> paired(6, 0.5), twice(6, 0.5), both_twice(6, 0.5);
    contract_gradient(kernels, t.batch.shape, t.integrals, {blocks[0], blocks[2]}, {blocks[1], blocks[3]},
                      MatrixView(paired.data(), 2, 3));
    expect_equal(paired, term_by_term({0, 1}), "pair");
    const std::array<KernelTerm, 2> one_kernel_twice{terms[0], terms[2]};
    contract_gradient(one_kernel_twice, t.batch.shape, t.integrals, MatrixView(twice.data(), 2, 3));
    expect_equal(twice, term_by_term({0, 2}), "kernel twice");
    contract_gradient(terms, t.batch.shape, t.integrals, MatrixView(both_twice.data(), 2, 3));
    expect_equal(both_twice, term_by_term({0, 1, 2, 3}), "pair twice");
  }

  // GOUT adds quartets on one atom into one row; GOUTK only the flagged quartets.
  const std::vector<std::int32_t> atom_of_function{1, 1, 2}, firsts{0, 1, 2}, flags{1, 0, 1};
  const std::vector<double> vectors{1, 2, 4, 10, 20, 40, 100, 200, 400};  // G(3, 3)
  Gradient part;
  GOUT(firsts, atom_of_function, part, ConstMatrixView(vectors.data(), 3, 3), -2.0);
  EXPECT_EQ(part(0, 0), -6.0);
  EXPECT_EQ(part(1, 2), -800.0);
  Gradient near_only;
  GOUTK(firsts, atom_of_function, flags, near_only, ConstMatrixView(vectors.data(), 3, 3), 1.0);
  EXPECT_EQ(near_only(0, 0), 1.0);
  EXPECT_EQ(near_only(0, 1), 10.0);
  EXPECT_EQ(near_only(1, 0), 4.0);
}

using GradientContractionFailure = testing::OutputTest;

TEST_F(GradientContractionFailure, BatchBoundAndRequestKinds) {
  GradientFixture f;
  std::vector<double> storage;
  f.set_requests({{jkty_density_matrix, JkKind::coulomb}}, storage);
  f.context.levels = {5, 2, 0};
  TestBatch t(f, {{0, 1, 2, 3}});
  t.differentiate({0}, DerivativeLayout::bra);
  // 128 quartets are taken, 129 are fatal.
  std::vector<double> big(static_cast<std::size_t>(3 * 129 * 54), 0.0);
  std::vector<std::int32_t> zeros(129, 0);
  DerivativeBatch batch = t.batch;
  batch.integrals = big;
  for (auto& first : batch.first) first = zeros;
  batch.shape.quartets = 128;
  GradientParts parts;
  GRABAB(batch, QuartetShell::i, f.context, parts);
  batch.shape.quartets = 129;
  EXPECT_FATAL(GRABAB(batch, QuartetShell::i, f.context, parts));
  const std::string text = printed();
  EXPECT_NE(text.find(" batch too big grabab: "), std::string::npos);
  EXPECT_NE(text.find("129"), std::string::npos);
  EXPECT_FATAL(GRAABC(batch, QuartetShell::i, 3, f.context, parts));
  EXPECT_NE(printed().find(" batch too big graabc: "), std::string::npos);

  // jkty 2 is refused with the request's number; the exchange entry skips it on a Coulomb request.
  f.set_requests({{jkty_density_matrix, JkKind::coulomb}, {2, JkKind::coulomb}}, storage);
  GRAABCK(t.batch, QuartetShell::i, 3, f.context, parts);
  EXPECT_FATAL(GRAABC(t.batch, QuartetShell::i, 3, f.context, parts));
  EXPECT_NE(printed().find(" unsupported jkty in graabc "), std::string::npos);
  f.set_requests({{2, JkKind::exchange}}, storage);
  EXPECT_FATAL(GRAABCK(t.batch, QuartetShell::i, 3, f.context, parts));
  f.set_requests({{2, JkKind::exchange}}, storage);
  EXPECT_FATAL(GRAABB(t.batch, f.context, parts));
  EXPECT_NE(printed().find(" unsupported jkty in graabb "), std::string::npos);

  // An orbital's density cannot change places with the request's matrix.
  f.set_requests({{jkty_orbital_range, JkKind::exchange, 0, 2, 2}}, storage);
  f.context.both_orders = true;
  EXPECT_FATAL(GRABAB(t.batch, QuartetShell::i, f.context, parts));
  EXPECT_NE(printed().find(" an orbital density takes no exchanged roles: request "), std::string::npos);
}

}  // namespace
}  // namespace torvex
