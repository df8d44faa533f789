#include "pseudospectral/grid_jk.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "integrals/potential/potential_fixture.hpp"
#include "pseudospectral/grid_test_molecule.hpp"
#include "pseudospectral/jk_driver.hpp"
#include "pseudospectral/pair_potentials.hpp"
#include "support/expect_fatal.hpp"

// The grid part of J and K on arbitrary points and weights, against the defining sums written as
// plain loops over dense arrays: R from the primitives, the same A and Q as the build, J and K
// from u = D.A and O = A.(D R), the half form by block set numbers finished as the build does.
namespace torvex {
namespace {

using test::DistortedQ;
using test::random_symmetric;
using test::TestAtom;
using Molecule = test::GridTestMolecule;
using test::dense_integrals;
using test::plain_values;

/// The block set number of every function, from a per-block table.
std::vector<int> function_sets(const Molecule& m, const std::vector<std::vector<int>>& sets) {
  std::vector<int> f;
  for (std::size_t a = 0; a < m.atoms.size(); ++a)
    for (std::size_t b = 0; b < m.atoms[a].blocks.size(); ++b)
      for (int c = 0; c < m.atoms[a].blocks[b].type; ++c) f.push_back(sets[a][b]);
  return f;
}

/// J and K of one density by the defining sums over all blocks.
struct PlainJk {
  std::vector<double> j, k;
};
/// Whether quartet (kl|mn), by functions, is one that the analytic corrections take over: the
/// Coulomb sum reads (bra|ket) = (k l|m n), the exchange sum (k l|m n) with k on the Q side, l the
/// density's R side and m the intermediate's function.
using QuartetTest = std::function<bool(int, int, int, int)>;

/// A quartet test evaluated once for every quartet of n functions.
QuartetTest tabulated(const QuartetTest& test, int n) {
  if (!test) return {};
  auto table = std::make_shared<std::vector<char>>(to_size(n * n * n * n));
  for (int k = 0; k < n; ++k)
    for (int l = 0; l < n; ++l)
      for (int p = 0; p < n; ++p)
        for (int s = 0; s < n; ++s)
          (*table)[to_size(k + n * (l + n * (p + n * s)))] = test(k, l, p, s) ? 1 : 0;
  return [table, n](int k, int l, int p, int s) {
    return (*table)[to_size(k + n * (l + n * (p + n * s)))] != 0;
  };
}

/// The fitting values of every function at a point: DistortedQ's weights of the plain values.
std::vector<double> plain_q(const Molecule& m, const GridBlockRecord& block, int g,
                            const std::vector<double>& r) {
  std::vector<double> q(r.size());
  int f = 0;
  for (std::size_t at = 0; at < m.atoms.size(); ++at)
    for (std::size_t b = 0; b < m.atoms[at].blocks.size(); ++b)
      for (int c = 0; c < m.atoms[at].blocks[b].type; ++c, ++f)
        q[to_size(f)] = block.w[to_size(g)] * r[to_size(f)] *
                        DistortedQ::distortion(static_cast<int>(at), static_cast<int>(b), to_size(c),
                                               block.x[to_size(g)]);
  return q;
}

/// The half-form sums finished as the build finishes them: (r, c) and (c, r) both their sum,
/// halved within a block set.
PlainJk completed(const std::vector<double>& mj, const std::vector<double>& mk,
                  const std::vector<int>& sets) {
  const auto n = static_cast<int>(sets.size());
  const auto idx = [n](int r, int c) { return to_size(r + n * c); };
  PlainJk result{mj, mk};
  for (auto* matrix : {&result.j, &result.k}) {
    const std::vector<double>& half = matrix == &result.j ? mj : mk;
    for (int c = 0; c < n; ++c)
      for (int r = 0; r < n; ++r)
        (*matrix)[idx(r, c)] =
            (sets[to_size(r)] == sets[to_size(c)] ? 0.5 : 1.0) * (half[idx(r, c)] + half[idx(c, r)]);
  }
  return result;
}

/// One point's share of the defining sums on a grid of two classes.
struct TwoClassPoint {
  int n;
  const std::vector<double>& d;
  const std::vector<int>& sets;
  const std::vector<double>&r, &q;
  std::function<double(int, int)> A;
  const QuartetTest &coulomb_corrected, &exchange_corrected;
};
void add_two_class_point(const TwoClassPoint& point, std::vector<double>& mj, std::vector<double>& mk,
                         std::vector<double>& projection) {
  const int n = point.n;
  const std::vector<double>& d = point.d;
  const std::vector<int>& sets = point.sets;
  const std::vector<double>& r = point.r;
  const std::vector<double>& q = point.q;
  const std::function<double(int, int)>& A = point.A;
  const QuartetTest& coulomb_corrected = point.coulomb_corrected;
  const QuartetTest& exchange_corrected = point.exchange_corrected;
  const auto idx = [n](int row, int c) { return to_size(row + n * c); };
  // The functions of block set 0 are of the second class. Quartet by quartet, those the
  // corrections take over left out:
  //   (kl|ps) D_ps Q_k R_l, over every ps for a first-class k, over second-class ps for two
  //   second-class k, l; (kl|ps) f_s Q_p D_ps R_s of a first-class p projected on A_kl;
  //   (ks|lp) Q_k A_lp D_ps R_s as above, and (km|lp) R_k A_lp f_p Q_m D_mp for a first-class m.
  const auto second = [&](int x) { return sets[to_size(x)] == 0; };
  const auto cc = [&](int k, int l, int p, int t) {
    return coulomb_corrected && coulomb_corrected(k, l, p, t);
  };
  const auto ce = [&](int k, int l, int p, int t) {
    return exchange_corrected && exchange_corrected(k, l, p, t);
  };
  const auto twice = [&](int x) { return second(x) ? 2.0 : 1.0; };
  for (int kk = 0; kk < n; ++kk)
    for (int l = 0; l < n; ++l) {
      const bool both_second = second(kk) && second(l);
      double j = 0, k = 0, projected = 0, fitted = 0;
      for (int p = 0; p < n; ++p)
        for (int t = 0; t < n; ++t) {
          const bool pair_second = second(p) && second(t);
          if ((!second(kk) || pair_second) && !cc(kk, l, p, t)) j += d[idx(p, t)] * A(p, t);
          if ((!second(kk) || pair_second) && !ce(kk, t, l, p)) k += A(l, p) * d[idx(p, t)] * r[to_size(t)];
          if (!both_second || second(p)) continue;
          if (!cc(kk, l, p, t)) projected += twice(t) * q[to_size(p)] * d[idx(p, t)] * r[to_size(t)];
          if (!ce(kk, p, l, t)) fitted += A(l, t) * twice(t) * q[to_size(p)] * d[idx(p, t)];
        }
      if (both_second) projection[idx(kk, l)] += projected * A(kk, l);
      if (sets[to_size(kk)] < sets[to_size(l)]) continue;
      mj[idx(kk, l)] += q[to_size(kk)] * j * r[to_size(l)];
      mk[idx(kk, l)] += q[to_size(kk)] * k + (both_second ? r[to_size(kk)] * fitted : 0.0);
    }
}

PlainJk plain_jk(const Molecule& m, const std::vector<GridBlockRecord>& blocks, PairPotentials& potentials,
                 const std::vector<double>& d, const std::vector<int>& sets,
                 const QuartetTest& coulomb_test = {}, const QuartetTest& exchange_test = {},
                 bool two_classes = false) {
  const int n = m.functions;
  const QuartetTest coulomb_corrected = tabulated(coulomb_test, n),
                    exchange_corrected = tabulated(exchange_test, n);
  const auto idx = [n](int r, int c) { return to_size(r + n * c); };
  std::vector<double> mj(to_size(n * n), 0.0), mk(to_size(n * n), 0.0), projection(to_size(n * n), 0.0);
  for (const GridBlockRecord& block : blocks) {
    const int np = block.npts;
    const std::vector<double> a = dense_integrals(m, block, potentials);
    for (int g = 0; g < np; ++g) {
      const std::vector<double> r =
          plain_values(m, {block.x[to_size(g)], block.y[to_size(g)], block.z[to_size(g)]});
      const std::vector<double> q = plain_q(m, block, g, r);
      const auto A = [&](int p, int s) { return a[to_size(p + n * (s + n * g))]; };
      if (two_classes) {
        add_two_class_point({n, d, sets, r, q, A, coulomb_corrected, exchange_corrected}, mj, mk, projection);
        continue;
      }
      if (!coulomb_corrected && !exchange_corrected) {
        double u = 0.0;
        for (int p = 0; p < n; ++p)
          for (int s = 0; s < n; ++s) u += d[idx(p, s)] * A(p, s);
        std::vector<double> y(to_size(n), 0.0), o(to_size(n), 0.0);
        for (int p = 0; p < n; ++p)
          for (int s = 0; s < n; ++s) y[to_size(p)] += d[idx(p, s)] * r[to_size(s)];
        for (int l = 0; l < n; ++l)
          for (int p = 0; p < n; ++p) o[to_size(l)] += A(l, p) * y[to_size(p)];
        for (int kk = 0; kk < n; ++kk)
          for (int l = 0; l < n; ++l) {
            if (sets[to_size(kk)] < sets[to_size(l)]) continue;
            mj[idx(kk, l)] += q[to_size(kk)] * u * r[to_size(l)];
            mk[idx(kk, l)] += q[to_size(kk)] * o[to_size(l)];
          }
        continue;
      }
      // Every quartet on its own, those the corrections take over left out.
      for (int kk = 0; kk < n; ++kk)
        for (int l = 0; l < n; ++l) {
          if (sets[to_size(kk)] < sets[to_size(l)]) continue;
          double j = 0, k = 0;
          for (int p = 0; p < n; ++p)
            for (int s = 0; s < n; ++s) {
              if (!coulomb_corrected(kk, l, p, s)) j += d[idx(p, s)] * A(p, s);
              if (!exchange_corrected(kk, s, l, p)) k += A(l, p) * d[idx(p, s)] * r[to_size(s)];
            }
          mj[idx(kk, l)] += q[to_size(kk)] * j * r[to_size(l)];
          mk[idx(kk, l)] += q[to_size(kk)] * k;
        }
    }
  }
  PlainJk result = completed(mj, mk, sets);
  // The projection of the fitted density on the second-class pairs, in full.
  for (std::size_t e = 0; e < result.j.size(); ++e) result.j[e] += projection[e];
  return result;
}

double largest(const std::vector<double>& v) {
  double m = 0;
  for (double x : v) m = std::max(m, std::abs(x));
  return m;
}

struct SetCase {
  const char* name;
  std::vector<std::vector<int>> sets;
};

TEST(GridJk, JAndKOnAnyPointsAndWeightsEqualTheDefiningSums) {
  const test::GridTestSetup setup;
  const auto& [m, shells, rig, basis] = setup;
  const std::vector<GridBlockRecord> blocks = test::random_grid_blocks(41, true);
  const int n = m.functions;
  const std::vector<double> d1 = random_symmetric(n, 5), d2 = random_symmetric(n, 6);

  const std::vector<SetCase> cases = {
      {"all blocks in one set", {{0, 0, 0}, {0, 0}, {0, 0}}},
      {"the second atom in a higher set", {{0, 0, 0}, {1, 1}, {0, 0}}},
      {"sets mixed within atoms", {{2, 0, 1}, {1, 0}, {0, 2}}},
  };
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name);
    PointSetPairPotentials potentials(shells, rig.settings);
    DistortedQ q;
    // Two densities through one build: each slot's blocks apart from the other's.
    std::vector<double> j1(to_size(n * n), 0.0), k1(j1), j2(j1), k2(j1);
    const auto view = [n](std::vector<double>& v) { return MatrixView(v.data(), to_size(n), to_size(n)); };
    const std::vector<GridJkSlot> slots = {{.density = ConstMatrixView(d1.data(), to_size(n), to_size(n)),
                                            .hamiltonian = 1,
                                            .kind_offset = 0,
                                            .coulomb = view(j1),
                                            .exchange = view(k1),
                                            .coulomb_weights = {},
                                            .coulomb_gradient = nullptr,
                                            .exchange_weights = {},
                                            .exchange_gradient = nullptr},
                                           {.density = ConstMatrixView(d2.data(), to_size(n), to_size(n)),
                                            .hamiltonian = 2,
                                            .kind_offset = 1,
                                            .coulomb = view(j2),
                                            .exchange = view(k2),
                                            .coulomb_weights = {},
                                            .coulomb_gradient = nullptr,
                                            .exchange_weights = {},
                                            .exchange_gradient = nullptr}};
    GridJkBuild build(basis, 0.0, GridBlockLayout::basis_only(c.sets), q, potentials, 40, 2);
    for (const GridBlockRecord& b : blocks) build.add_block(b, slots);
    const std::vector<int> sets = function_sets(m, c.sets);
    for (auto* matrix : {&j1, &k1, &j2, &k2}) complete_half_form(view(*matrix), sets);

    const PlainJk first = plain_jk(m, blocks, potentials, d1, sets);
    const PlainJk second = plain_jk(m, blocks, potentials, d2, sets);
    const double scale = std::max({largest(first.j), largest(first.k), 1.0});
    for (std::size_t e = 0; e < j1.size(); ++e) {
      ASSERT_NEAR(j1[e], first.j[e], 1e-12 * scale) << e;
      ASSERT_NEAR(k1[e], first.k[e], 1e-12 * scale) << e;
      ASSERT_NEAR(j2[e], second.j[e], 1e-12 * scale) << e;
      ASSERT_NEAR(k2[e], second.k[e], 1e-12 * scale) << e;
    }
  }
}

/// The atom and block of every function of the molecule.
struct FunctionPlace {
  int atom, block;
};
std::vector<FunctionPlace> function_places(const Molecule& m) {
  std::vector<FunctionPlace> places;
  for (std::size_t a = 0; a < m.atoms.size(); ++a)
    for (std::size_t b = 0; b < m.atoms[a].blocks.size(); ++b)
      for (int c = 0; c < m.atoms[a].blocks[b].type; ++c)
        places.push_back({static_cast<int>(a), static_cast<int>(b)});
  return places;
}

/// The quartets of the correction levels, written out function by function from their
/// description: which atoms the four functions lie on, the overlap class of a pair on two atoms,
/// the angular flags of a pair on one atom, the near atoms.
struct PlainSets {
  const GridCorrectionSets& sets;
  std::vector<FunctionPlace> at;

  bool coulomb(int k, int l, int m, int n) const {
    const FunctionPlace a = at[to_size(k)], b = at[to_size(l)], c = at[to_size(m)], e = at[to_size(n)];
    const int jcor = sets.levels.jcor;
    const bool one_bra = a.atom == b.atom, one_ket = c.atom == e.atom;
    if (jcor >= 1 && one_bra && one_ket && a.atom == c.atom) return true;
    if (jcor < 3) return false;
    if (one_bra && one_ket) return true;
    if (jcor >= 4 && one_bra != one_ket) {
      const auto [p, q] = one_bra ? std::pair{a, b} : std::pair{c, e};  // on one atom
      const auto [r, t] = one_bra ? std::pair{c, e} : std::pair{a, b};  // on two
      const int size = sets.overlap_class(r.atom, r.block, t.atom, t.block);
      const bool high = sets.high_angular[to_size(p.atom)][to_size(p.block)] ||
                        sets.high_angular[to_size(q.atom)][to_size(q.block)];
      return size == 2 || (size == 1 && !high);
    }
    return jcor >= 5 && !one_bra && !one_ket && std::minmax(a.atom, b.atom) == std::minmax(c.atom, e.atom) &&
           sets.near[to_size(a.atom)][to_size(b.atom)];
  }
  bool exchange(int k, int l, int m, int n) const {
    const std::set<int> atoms{at[to_size(k)].atom, at[to_size(l)].atom, at[to_size(m)].atom,
                              at[to_size(n)].atom};
    if (sets.levels.kcor >= 1 && atoms.size() == 1) return true;
    return sets.levels.kcor >= 2 && atoms.size() == 2 &&
           sets.near[to_size(*atoms.begin())][to_size(*atoms.rbegin())];
  }
};

// The shares of a near pair live on both its atoms: near flags that hold one way only (a damaged
// distance table) end the build before it indexes a partner the other atom does not have.
TEST(GridJk, NearPairsThatHoldOneWayOnlyAreFatal) {
  const test::GridTestSetup setup;
  const auto& [m, shells, rig, basis] = setup;
  GridCorrectionSets sets = test::spread_correction_sets();
  sets.levels = {5, 2, 0};
  sets.near[0][2] = true;
  PointSetPairPotentials potentials(shells, rig.settings);
  DistortedQ q;
  GridJkBuild build(basis, 0.0, GridBlockLayout::basis_only({{0, 0, 0}, {0, 0}, {0, 0}}), q, potentials, 40);
  EXPECT_FATAL(build.set_corrections(sets));
  sets.near[2][0] = true;
  build.set_corrections(sets);
}

TEST(GridJk, TheCorrectedQuartetsShareIsLeftOutOfJAndK) {
  const test::GridTestSetup setup;
  const auto& [m, shells, rig, basis] = setup;
  const std::vector<GridBlockRecord> blocks = test::random_grid_blocks(41, true);
  const int n = m.functions;
  const std::vector<double> d = random_symmetric(n, 12);

  GridCorrectionSets base = test::spread_correction_sets();
  struct Case {
    const char* name;
    JkLevels levels;
    std::vector<std::vector<int>> block_sets;
    bool every_pair_large;
  };
  const std::vector<Case> cases = {
      {"levels (1, 1)", {1, 1, 0}, {{0, 0, 0}, {0, 0}, {0, 0}}, false},
      {"levels (3, 0), two block sets", {3, 0, 0}, {{0, 0, 0}, {1, 1}, {0, 0}}, false},
      {"levels (4, 1)", {4, 1, 0}, {{0, 0, 0}, {0, 0}, {0, 0}}, false},
      {"levels (5, 2), sets mixed within atoms", {5, 2, 0}, {{2, 0, 1}, {1, 0}, {0, 2}}, false},
      {"levels (5, 2), every pair large", {5, 2, 0}, {{0, 0, 0}, {0, 0}, {0, 0}}, true},
      {"levels (0, 2)", {0, 2, 0}, {{0, 0, 0}, {0, 0}, {0, 0}}, false},
  };
  for (const Case& c : cases)
    for (const int class_word : {1, 2}) {
      SCOPED_TRACE(std::string(c.name) + (class_word == 2 ? ", two classes" : ""));
      GridCorrectionSets sets = base;
      sets.levels = c.levels;
      if (c.every_pair_large) sets.overlap = nullptr;
      PointSetPairPotentials potentials(shells, rig.settings);
      DistortedQ q;
      std::vector<double> j(to_size(n * n), 0.0), k(j);
      const auto view = [n](std::vector<double>& v) { return MatrixView(v.data(), to_size(n), to_size(n)); };
      const std::vector<GridJkSlot> slot = {{.density = ConstMatrixView(d.data(), to_size(n), to_size(n)),
                                             .hamiltonian = 1,
                                             .kind_offset = 0,
                                             .coulomb = view(j),
                                             .exchange = view(k),
                                             .coulomb_weights = {},
                                             .coulomb_gradient = nullptr,
                                             .exchange_weights = {},
                                             .exchange_gradient = nullptr}};
      GridBlockLayout layout = GridBlockLayout::basis_only(c.block_sets);
      layout.class_word = class_word;
      GridJkBuild build(basis, 0.0, std::move(layout), q, potentials, 40);
      build.set_corrections(sets);
      for (const GridBlockRecord& b : blocks) build.add_block(b, slot);
      const std::vector<int> function_set = function_sets(m, c.block_sets);
      complete_half_form(view(j), function_set);
      complete_half_form(view(k), function_set);

      const PlainSets plain{sets, function_places(m)};
      const bool two = class_word == 2;
      const PlainJk expected = plain_jk(
          m, blocks, potentials, d, function_set,
          [&](int a, int b, int e, int f) { return plain.coulomb(a, b, e, f); },
          [&](int a, int b, int e, int f) { return plain.exchange(a, b, e, f); }, two);
      const PlainJk whole = plain_jk(m, blocks, potentials, d, function_set, {}, {}, two);
      const double scale = std::max({largest(whole.j), largest(whole.k), 1.0});
      double left_out = 0;
      for (std::size_t e = 0; e < j.size(); ++e) {
        ASSERT_NEAR(j[e], expected.j[e], 1e-11 * scale) << e;
        ASSERT_NEAR(k[e], expected.k[e], 1e-11 * scale) << e;
        left_out = std::max({left_out, std::abs(whole.j[e] - j[e]), std::abs(whole.k[e] - k[e])});
      }
      EXPECT_GT(left_out, 1e-6 * scale);  // the case takes out something
    }
}

// The exchange intermediates and the corrected quartets' columns live in memory that one run leaves
// to the next: a column that no term reaches must read as zero, not as an earlier run's. Here the
// density screen leaves the products of the first atom's s block restricted to its near atom
// without a source (the density between them is zero) while its other blocks have one, and a
// density that is zero gives no products, so that no intermediates and no share is reached. Each
// image first runs with two densities that reach every column, so that the block memory and the
// share columns hold their numbers where the next run finds them.
TEST(GridJk, ColumnsThatNoTermReachesReadAsZero) {
  const test::GridTestSetup setup;
  const auto& [m, shells, rig, basis] = setup;
  const std::vector<GridBlockRecord> blocks = test::random_grid_blocks(41, true);
  const int n = m.functions;
  const std::vector<double> full = random_symmetric(n, 13), zero(to_size(n * n), 0.0);
  std::vector<double> d = random_symmetric(n, 12);
  const Block& s_block = m.atoms[0].blocks[0];
  const Block& near_last = m.atoms[1].blocks.back();
  for (int f = m.atoms[1].blocks[0].first_function; f < near_last.first_function + near_last.type; ++f) {
    d[to_size(s_block.first_function + n * f)] = 0.0;
    d[to_size(f + n * s_block.first_function)] = 0.0;
  }
  GridCorrectionSets sets = test::spread_correction_sets();
  sets.levels = {5, 2, 0};
  PointSetPairPotentials potentials(shells, rig.settings);
  DistortedQ q;
  std::vector<double> j1(to_size(n * n), 0.0), k1(j1), j2(j1), k2(j1), other(j1);
  const auto view = [n](std::vector<double>& v) { return MatrixView(v.data(), to_size(n), to_size(n)); };
  const auto slot = [&](const std::vector<double>& density, int h, std::vector<double>& j,
                        std::vector<double>& k) {
    return GridJkSlot{.density = ConstMatrixView(density.data(), to_size(n), to_size(n)),
                      .hamiltonian = h,
                      .kind_offset = h - 1,
                      .coulomb = view(j),
                      .exchange = view(k),
                      .coulomb_weights = {},
                      .coulomb_gradient = nullptr,
                      .exchange_weights = {},
                      .exchange_gradient = nullptr};
  };
  const std::vector<GridJkSlot> reaching = {slot(full, 1, other, other), slot(d, 2, other, other)};
  const std::vector<GridJkSlot> slots = {slot(d, 1, j1, k1), slot(zero, 2, j2, k2)};
  const std::vector<std::vector<int>> block_sets = {{0, 0, 0}, {0, 0}, {0, 0}};
  GridJkBuild build(basis, 0.0, GridBlockLayout::basis_only(block_sets), q, potentials, 40, 2);
  build.set_corrections(sets);
  build.set_screening({.density_products = 1e-12});
  for (const GridBlockRecord& b : blocks) {
    build.add_block(b, reaching);
    build.add_block(b, slots);
  }
  const std::vector<int> function_set = function_sets(m, block_sets);
  complete_half_form(view(j1), function_set);
  complete_half_form(view(k1), function_set);

  const PlainSets plain{sets, function_places(m)};
  const PlainJk expected = plain_jk(
      m, blocks, potentials, d, function_set,
      [&](int a, int b, int e, int f) { return plain.coulomb(a, b, e, f); },
      [&](int a, int b, int e, int f) { return plain.exchange(a, b, e, f); });
  const double scale = std::max({largest(expected.j), largest(expected.k), 1.0});
  for (std::size_t e = 0; e < j1.size(); ++e) {
    ASSERT_NEAR(j1[e], expected.j[e], 1e-11 * scale) << e;
    ASSERT_NEAR(k1[e], expected.k[e], 1e-11 * scale) << e;
    ASSERT_EQ(j2[e], 0.0) << e;
    ASSERT_EQ(k2[e], 0.0) << e;
  }
}

// A grid of two classes (the blocks of block set 0 the second): J and K against the sums of the
// two-class build written out function by function, two densities in one build.
TEST(GridJk, TwoClassesOnAnyPointsAndWeightsEqualTheirDefiningSums) {
  const test::GridTestSetup setup;
  const auto& [m, shells, rig, basis] = setup;
  const std::vector<GridBlockRecord> blocks = test::random_grid_blocks(41, true);
  const int n = m.functions;
  const std::vector<double> d1 = random_symmetric(n, 21), d2 = random_symmetric(n, 22);
  // With every block of the second class there is nothing to fit: the build of one class.
  const std::vector<SetCase> cases = {
      {"the first atom of the first class", {{1, 1, 1}, {0, 0}, {0, 0}}},
      {"classes mixed within atoms", {{2, 0, 1}, {1, 0}, {0, 2}}},
      {"every block of the second class", {{0, 0, 0}, {0, 0}, {0, 0}}},
  };
  for (const SetCase& c : cases) {
    const bool one_class_only = c.sets == std::vector<std::vector<int>>{{0, 0, 0}, {0, 0}, {0, 0}};
    SCOPED_TRACE(c.name);
    PointSetPairPotentials potentials(shells, rig.settings);
    DistortedQ q;
    std::vector<double> j1(to_size(n * n), 0.0), k1(j1), j2(j1), k2(j1);
    const auto view = [n](std::vector<double>& v) { return MatrixView(v.data(), to_size(n), to_size(n)); };
    const auto slot = [&](const std::vector<double>& d, int h, MatrixView j, MatrixView k) {
      return GridJkSlot{.density = ConstMatrixView(d.data(), to_size(n), to_size(n)),
                        .hamiltonian = h,
                        .kind_offset = h - 1,
                        .coulomb = j,
                        .exchange = k,
                        .coulomb_weights = {},
                        .coulomb_gradient = nullptr,
                        .exchange_weights = {},
                        .exchange_gradient = nullptr};
    };
    const std::vector<GridJkSlot> slots = {slot(d1, 1, view(j1), view(k1)), slot(d2, 2, view(j2), view(k2))};
    GridBlockLayout layout = GridBlockLayout::basis_only(c.sets);
    layout.class_word = 2;
    GridJkBuild build(basis, 0.0, std::move(layout), q, potentials, 40, 2);
    for (const GridBlockRecord& b : blocks) build.add_block(b, slots);
    const std::vector<int> sets = function_sets(m, c.sets);
    for (auto* matrix : {&j1, &k1, &j2, &k2}) complete_half_form(view(*matrix), sets);
    const PlainJk first = plain_jk(m, blocks, potentials, d1, sets, {}, {}, true);
    const PlainJk second = plain_jk(m, blocks, potentials, d2, sets, {}, {}, true);
    const PlainJk one_class = plain_jk(m, blocks, potentials, d1, sets);
    const double scale = std::max({largest(first.j), largest(first.k), 1.0});
    double apart = 0;
    for (std::size_t e = 0; e < j1.size(); ++e) {
      ASSERT_NEAR(j1[e], first.j[e], 1e-11 * scale) << e;
      ASSERT_NEAR(k1[e], first.k[e], 1e-11 * scale) << e;
      ASSERT_NEAR(j2[e], second.j[e], 1e-11 * scale) << e;
      ASSERT_NEAR(k2[e], second.k[e], 1e-11 * scale) << e;
      apart = std::max({apart, std::abs(one_class.j[e] - j1[e]), std::abs(one_class.k[e] - k1[e])});
    }
    if (one_class_only)
      EXPECT_LT(apart, 1e-11 * scale);
    else
      EXPECT_GT(apart, 1e-6 * scale);  // the second class changes J and K
  }
}

TEST(GridJk, TheSamePointsInOtherBlocksGiveTheSameJAndK) {
  const test::GridTestSetup setup;
  const auto& [m, shells, rig, basis] = setup;
  const int n = m.functions;
  const std::vector<double> d = random_symmetric(n, 9);
  const std::vector<std::vector<int>> sets = {{0, 0, 1}, {0, 0}, {1, 0}};

  // The 130 points of random_grid_blocks, once as given and once in blocks of 128 and 2, points
  // reversed, each block one group.
  const std::vector<GridBlockRecord> given = test::random_grid_blocks(41, true);
  std::vector<GridBlockRecord> reblocked(2);
  int k = 0;
  for (auto b = given.rbegin(); b != given.rend(); ++b)
    for (int g = b->npts - 1; g >= 0; --g, ++k) {
      GridBlockRecord& target = reblocked[k < 128 ? 0 : 1];
      const auto at = to_size(target.npts++);
      target.x[at] = b->x[to_size(g)];
      target.y[at] = b->y[to_size(g)];
      target.z[at] = b->z[to_size(g)];
      target.w[at] = b->w[to_size(g)];
    }
  for (GridBlockRecord& b : reblocked) b.ngroup = 1, b.last[0] = b.npts, b.atom[0] = 1;

  std::vector<std::vector<double>> results;
  for (const std::vector<GridBlockRecord>* blocks :
       {&given, static_cast<const std::vector<GridBlockRecord>*>(&reblocked)}) {
    PointSetPairPotentials potentials(shells, rig.settings);
    DistortedQ q;
    std::vector<double> j(to_size(n * n), 0.0), kx(j);
    const std::vector<GridJkSlot> slot = {{.density = ConstMatrixView(d.data(), to_size(n), to_size(n)),
                                           .hamiltonian = 1,
                                           .kind_offset = 0,
                                           .coulomb = MatrixView(j.data(), to_size(n), to_size(n)),
                                           .exchange = MatrixView(kx.data(), to_size(n), to_size(n)),
                                           .coulomb_weights = {},
                                           .coulomb_gradient = nullptr,
                                           .exchange_weights = {},
                                           .exchange_gradient = nullptr}};
    GridJkBuild build(basis, 0.0, GridBlockLayout::basis_only(sets), q, potentials, 16);
    for (const GridBlockRecord& b : *blocks) build.add_block(b, slot);
    results.push_back(j);
    results.push_back(kx);
  }
  const double scale = std::max(largest(results[0]), largest(results[1]));
  for (std::size_t e = 0; e < results[0].size(); ++e) {
    EXPECT_NEAR(results[2][e], results[0][e], 1e-12 * scale) << e;
    EXPECT_NEAR(results[3][e], results[1][e], 1e-12 * scale) << e;
  }
}

TEST(GridJk, PairPotentialsAreTheAttractionIntegralsAtThePoints) {
  const test::GridTestSetup setup;
  const auto& [m, shells, rig, basis] = setup;
  PointSetPairPotentials potentials(shells, rig.settings);
  const GridBlockRecord block = test::random_grid_blocks(41, true)[0];
  potentials.set_points(block);
  // The Boys function of the same table, so that only the set-up of the points and the columns
  // is under test (the table's own accuracy is the potential integrals' business).
  const auto boys = [&setup](int order, double T) { return setup.rig.table(order, T); };
  const CartesianComponents components = test::package_components();
  for (auto [i, j] : {std::pair{0, 0}, std::pair{1, 0}, std::pair{2, 1}}) {
    potentials.compute(i, j);
    const TestAtom& ai = m.atoms[to_size(i)];
    const TestAtom& aj = m.atoms[to_size(j)];
    // The listed pairs are those with columns, in the order of the blocks, after a pair of other
    // atoms as well.
    std::vector<std::pair<int, int>> with_columns, listed;
    for (const PairPotentials::ComputedPair& p : potentials.computed_pairs()) {
      listed.emplace_back(p.bi, p.bj);
      EXPECT_EQ(p.a.data(), potentials.block_pair(p.bi, p.bj).data());
    }
    for (std::size_t bi = 0; bi < ai.blocks.size(); ++bi)
      for (std::size_t bj = 0; bj < (i == j ? bi + 1 : aj.blocks.size()); ++bj) {
        const ConstMatrixView a = potentials.block_pair(static_cast<int>(bi), static_cast<int>(bj));
        if (a.columns() == 0) continue;  // screened: a far pair
        with_columns.emplace_back(static_cast<int>(bi), static_cast<int>(bj));
        for (int g : {0, 19, 21, 69}) {
          const std::array<double, 3> point{block.x[to_size(g)], block.y[to_size(g)], block.z[to_size(g)]};
          for (int c = 0; c < ai.blocks[bi].type; ++c)
            for (int e = 0; e < aj.blocks[bj].type; ++e) {
              const double expected = test::reference_integral(ai.owned[bi], c, ai.centre, aj.owned[bj], e,
                                                               aj.centre, point, components, boys);
              EXPECT_NEAR(a(to_size(g), to_size(c + ai.blocks[bi].type * e)), expected, 1e-12) << i << j << g;
            }
        }
      }
    EXPECT_EQ(listed, with_columns) << i << j;
  }
}

TEST(GridJk, ASkippedAtomPairHasNoPotentials) {
  const test::GridTestSetup setup;
  const auto& [m, shells, rig, basis] = setup;
  std::vector<int> skip(to_size(PointSetBasis::pair_leading_dimension * 3), 0);
  skip[to_size(2 + PointSetBasis::pair_leading_dimension * 1)] = 1;
  PointSetPairPotentials potentials(shells, rig.settings, skip);
  potentials.set_points(test::random_grid_blocks(41, true)[0]);
  potentials.compute(1, 0);  // not flagged
  EXPECT_GT(potentials.block_pair(0, 0).columns(), 0u);
  EXPECT_FALSE(potentials.computed_pairs().empty());
  potentials.compute(2, 1);
  for (int bi = 0; bi < 2; ++bi)
    for (int bj = 0; bj < 2; ++bj) EXPECT_EQ(potentials.block_pair(bi, bj).columns(), 0u);
  EXPECT_TRUE(potentials.computed_pairs().empty());
  EXPECT_TRUE(potentials.left_out(2, 1));
  EXPECT_FALSE(potentials.left_out(1, 0));
  EXPECT_FALSE(potentials.left_out(1, 1));
}

// The pair loop passes over a left-out pair without asking for its integrals: J and K are the
// defining sums over every other pair, the one-atom pairs of both its atoms included.
TEST(GridJk, ALeftOutAtomPairTakesNoPartInJAndK) {
  const test::GridTestSetup setup;
  const auto& [m, shells, rig, basis] = setup;
  const std::vector<GridBlockRecord> blocks = test::random_grid_blocks(41, true);
  const int n = m.functions;
  const std::vector<double> d = random_symmetric(n, 7);
  const std::vector<std::vector<int>> one_set = {{0, 0, 0}, {0, 0}, {0, 0}};
  const std::vector<int> sets = function_sets(m, one_set);
  const auto build_jk = [&](PairPotentials& potentials) {
    std::vector<double> j(to_size(n * n), 0.0), k(j);
    const auto view = [n](std::vector<double>& v) { return MatrixView(v.data(), to_size(n), to_size(n)); };
    const std::array<GridJkSlot, 1> slots = {
        GridJkSlot::energy(ConstMatrixView(d.data(), to_size(n), to_size(n)), view(j), view(k))};
    DistortedQ q;
    GridJkBuild build(basis, 0.0, GridBlockLayout::basis_only(one_set), q, potentials, 40, 1);
    for (const GridBlockRecord& b : blocks) build.add_block(b, slots);
    complete_half_form(view(j), sets);
    complete_half_form(view(k), sets);
    return PlainJk{j, k};
  };
  std::vector<int> skip(to_size(PointSetBasis::pair_leading_dimension * 3), 0);
  skip[to_size(2 + PointSetBasis::pair_leading_dimension * 0)] = 1;
  PointSetPairPotentials skipping(shells, rig.settings, skip), every(shells, rig.settings);
  const PlainJk left = build_jk(skipping), whole = build_jk(every);
  const PlainJk plain = plain_jk(m, blocks, skipping, d, sets);
  const double scale = std::max({largest(plain.j), largest(plain.k), 1.0});
  double moved = 0;
  for (std::size_t e = 0; e < plain.j.size(); ++e) {
    ASSERT_NEAR(left.j[e], plain.j[e], 1e-12 * scale) << e;
    ASSERT_NEAR(left.k[e], plain.k[e], 1e-12 * scale) << e;
    moved = std::max({moved, std::abs(whole.j[e] - left.j[e]), std::abs(whole.k[e] - left.k[e])});
  }
  EXPECT_GT(moved, 1e-6 * scale);  // the pair carries something
}

/// J and K by the defining sums with the build's screens, each written from its description:
/// per grid block the largest |R| and |Q| of every block and the mean and largest |D| of every
/// block pair; Y from the sources whose Rmax Davg reaches the density-product cut-off, u from the
/// block pairs with an element of D (doubled off the diagonal block pair) above the pair-density
/// cut-off, and the products of a Q-side block and an R-side block left out where Qmax s Rmax
/// (s = sum |u|) or Qmax times the mean over the block's functions of sum |O| falls below theirs.
PlainJk screened_plain_jk(const Molecule& m, const std::vector<GridBlockRecord>& blocks,
                          PairPotentials& potentials, const std::vector<double>& d,
                          const std::vector<int>& sets, const GridScreening& screen) {
  const int n = m.functions;
  const auto idx = [n](int r, int c) { return to_size(r + n * c); };
  const std::vector<FunctionPlace> at = function_places(m);
  const auto block_of = [&](int f) { return at[to_size(f)].atom * 8 + at[to_size(f)].block; };
  const auto per_block_pair = [&](auto reduce) {
    std::vector<double> v(64 * 64, 0.0);
    for (int p = 0; p < n; ++p)
      for (int t = 0; t < n; ++t) reduce(v[to_size(block_of(p) + 64 * block_of(t))], std::abs(d[idx(p, t)]));
    return v;
  };
  std::vector<int> sizes(64, 0);
  for (int f = 0; f < n; ++f) ++sizes[to_size(block_of(f))];
  std::vector<double> mean = per_block_pair([](double& x, double v) { x += v; });
  for (int b = 0; b < 64; ++b)
    for (int c = 0; c < 64; ++c)
      if (sizes[to_size(b)] * sizes[to_size(c)] > 0)
        mean[to_size(b + 64 * c)] /= sizes[to_size(b)] * sizes[to_size(c)];
  const std::vector<double> most = per_block_pair([](double& x, double v) { x = std::max(x, v); });
  std::vector<double> mj(to_size(n * n), 0.0), mk(to_size(n * n), 0.0);
  for (const GridBlockRecord& block : blocks) {
    const int np = block.npts;
    const std::vector<double> a = dense_integrals(m, block, potentials);
    std::vector<std::vector<double>> r, q;
    std::vector<double> rmax(64, 0.0), qmax(64, 0.0);
    for (int g = 0; g < np; ++g) {
      r.push_back(plain_values(m, {block.x[to_size(g)], block.y[to_size(g)], block.z[to_size(g)]}));
      q.push_back(plain_q(m, block, g, r.back()));
      for (int f = 0; f < n; ++f) {
        rmax[to_size(block_of(f))] = std::max(rmax[to_size(block_of(f))], std::abs(r.back()[to_size(f)]));
        qmax[to_size(block_of(f))] = std::max(qmax[to_size(block_of(f))], std::abs(q.back()[to_size(f)]));
      }
    }
    std::vector<double> u(to_size(np), 0.0), o(to_size(n * np), 0.0), size(64, 0.0);
    for (int g = 0; g < np; ++g) {
      const auto A = [&](int p, int t) { return a[to_size(p + n * (t + n * g))]; };
      std::vector<double> y(to_size(n), 0.0);
      for (int p = 0; p < n; ++p)
        for (int t = 0; t < n; ++t) {
          const int bp = block_of(p), bt = block_of(t);
          if ((bp == bt ? 1.0 : 2.0) * most[to_size(bp + 64 * bt)] > screen.pair_density)
            u[to_size(g)] += d[idx(p, t)] * A(p, t);
          if (rmax[to_size(bt)] * mean[to_size(bt + 64 * bp)] >= screen.density_products)
            y[to_size(p)] += d[idx(p, t)] * r[to_size(g)][to_size(t)];
        }
      for (int l = 0; l < n; ++l)
        for (int p = 0; p < n; ++p) o[to_size(l + n * g)] += A(l, p) * y[to_size(p)];
      for (int l = 0; l < n; ++l)
        size[to_size(block_of(l))] += std::abs(o[to_size(l + n * g)]) / sizes[to_size(block_of(l))];
    }
    double s = 0;
    for (const double x : u) s += std::abs(x);
    for (int kk = 0; kk < n; ++kk)
      for (int l = 0; l < n; ++l) {
        if (sets[to_size(kk)] < sets[to_size(l)]) continue;
        const int bk = block_of(kk), bl = block_of(l);
        const bool coulomb = qmax[to_size(bk)] * s * rmax[to_size(bl)] >= screen.coulomb_products;
        const bool exchange = qmax[to_size(bk)] * size[to_size(bl)] >= screen.exchange_products;
        for (int g = 0; g < np; ++g) {
          if (coulomb)
            mj[idx(kk, l)] += q[to_size(g)][to_size(kk)] * u[to_size(g)] * r[to_size(g)][to_size(l)];
          if (exchange) mk[idx(kk, l)] += q[to_size(g)][to_size(kk)] * o[to_size(l + n * g)];
        }
      }
  }
  return completed(mj, mk, sets);
}

TEST(GridJk, TheScreensLeaveOutWhatTheirBoundsSayAndNothingElse) {
  const test::GridTestSetup setup;
  const auto& [m, shells, rig, basis] = setup;
  const std::vector<GridBlockRecord> blocks = test::random_grid_blocks(41, true);
  const int n = m.functions;
  // The far atom couples weakly, so that its pair densities and products fall below the cut-offs.
  std::vector<double> d = random_symmetric(n, 7);
  const std::vector<FunctionPlace> at = function_places(m);
  for (int p = 0; p < n; ++p)
    for (int t = 0; t < n; ++t)
      if ((at[to_size(p)].atom == 2) != (at[to_size(t)].atom == 2)) d[to_size(p + n * t)] *= 1e-3;
  const std::vector<std::vector<int>> block_sets = {{0, 0, 1}, {1, 0}, {0, 0}};
  const std::vector<int> sets = function_sets(m, block_sets);
  struct Case {
    const char* name;
    GridScreening screen;
  };
  const std::vector<Case> cases = {
      {"density products", {.density_products = 1e-5}},
      {"pair densities", {.pair_density = 2.5e-3}},
      {"Coulomb products", {.coulomb_products = 1.0}},
      {"exchange products", {.exchange_products = 1e-2}},
      {"all four",
       {.density_products = 1e-5,
        .pair_density = 2.5e-3,
        .coulomb_products = 1.0,
        .exchange_products = 1e-2}},
  };
  PointSetPairPotentials potentials(shells, rig.settings);
  const PlainJk unscreened = plain_jk(m, blocks, potentials, d, sets);
  const double scale = std::max({largest(unscreened.j), largest(unscreened.k), 1.0});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DistortedQ q;
    std::vector<double> j(to_size(n * n), 0.0), k(j);
    const auto view = [n](std::vector<double>& v) { return MatrixView(v.data(), to_size(n), to_size(n)); };
    const std::vector<GridJkSlot> slots = {{.density = ConstMatrixView(d.data(), to_size(n), to_size(n)),
                                            .coulomb = view(j),
                                            .exchange = view(k),
                                            .coulomb_weights = {},
                                            .coulomb_gradient = nullptr,
                                            .exchange_weights = {},
                                            .exchange_gradient = nullptr}};
    GridJkBuild build(basis, 0.0, GridBlockLayout::basis_only(block_sets), q, potentials, 40);
    build.set_screening(c.screen);
    for (const GridBlockRecord& b : blocks) build.add_block(b, slots);
    for (auto* matrix : {&j, &k}) complete_half_form(view(*matrix), sets);
    const PlainJk screened = screened_plain_jk(m, blocks, potentials, d, sets, c.screen);
    double moved = 0;
    for (std::size_t e = 0; e < j.size(); ++e) {
      ASSERT_NEAR(j[e], screened.j[e], 1e-12 * scale) << e;
      ASSERT_NEAR(k[e], screened.k[e], 1e-12 * scale) << e;
      moved = std::max({moved, std::abs(j[e] - unscreened.j[e]), std::abs(k[e] - unscreened.k[e])});
    }
    EXPECT_GT(moved, 1e-10 * scale) << "the screen left nothing out";
  }
}

TEST(GridJk, AnExactCorrectionPassesTheHalfFormUnchanged) {
  // Functions 0, 1 in block set 0, 2, 3 in block set 1: the elements across the sets are halved,
  // and the completion adds each to its halved transpose; within a set it averages the two.
  const std::vector<int> sets = {0, 0, 1, 1};
  std::vector<double> a(16);
  for (std::size_t c = 0; c < 4; ++c)
    for (std::size_t r = 0; r <= c; ++r)
      a[r + 4 * c] = a[c + 4 * r] = 1.0 + 0.37 * double(r) - 0.11 * double(c * c);
  std::vector<double> half = a;
  const MatrixView h(half.data(), 4, 4);
  halve_across_block_sets(h, sets);
  EXPECT_EQ(h(0, 1), a[4]);
  EXPECT_EQ(h(1, 2), 0.5 * a[9]);
  EXPECT_EQ(h(3, 0), 0.5 * a[3]);
  complete_half_form(h, sets);
  for (std::size_t x = 0; x < a.size(); ++x) EXPECT_DOUBLE_EQ(half[x], a[x]) << x;
}

TEST(GridJk, ASlotIsPouredAtItsRowAndColumnAndBlocksAddElementwise) {
  std::vector<double> a(12, 1.0);                 // 3 x 4
  const std::vector<double> slot = {1, 2, 3, 4};  // 2 x 2 by columns
  FINC(2, 2, 1, 2, MatrixView(a.data(), 3, 4), slot);
  EXPECT_EQ(a, (std::vector<double>{1, 1, 1, 1, 1, 1, 1, 2, 3, 1, 4, 5}));
  std::vector<double> b(6, 0.5);
  BLINC1(2, 3, b, std::span<const double>(a).first(6));
  EXPECT_EQ(b, (std::vector<double>(6, 1.5)));
  EXPECT_FATAL(BLINC1(3, 3, b, a));
}

}  // namespace
}  // namespace torvex
