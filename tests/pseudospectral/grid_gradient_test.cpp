#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "basis/cartesian_components.hpp"
#include "gradient/derivative_basis.hpp"
#include "integrals/potential/core_hamiltonian.hpp"
#include "integrals/potential/potential_job.hpp"
#include "pseudospectral/grid_jk.hpp"
#include "pseudospectral/grid_test_molecule.hpp"
#include "pseudospectral/pair_potentials.hpp"
#include "standin/cartesian_tables.hpp"
#include "support/derivative_basis_fixture.hpp"
#include "support/potential_reference.hpp"

// The Coulomb products in derivative mode against a finite difference of the energy form
// sum_kl P_kl J_kl in which only the basis functions move (the potential of the density and the
// points stay): one pass gives half that derivative, within and across block sets.
namespace torvex {
namespace {

using test::random_symmetric;

struct GradientJob {
  std::unique_ptr<JobState> job;
  PotentialProgramState state;
  std::unique_ptr<PotentialAtoms> atoms;
  std::unique_ptr<PotentialWorkSizes> sizes = std::make_unique<PotentialWorkSizes>();
  PotentialSettings settings;

  /// Two atoms off the axes: s, sp and d blocks, and s and p blocks.
  const std::vector<fixture::AtomInput> atom_inputs = {
      {{0.1, -0.2, 0.3},
       {{1, {5.0, 0.8}, {0.4, 0.7}, {}}, {4, {2.5, 0.45}, {-0.3, 1.1}, {0.6, 0.5}}, {6, {1.3}, {1.0}, {}}}},
      {{1.3, 0.9, -0.4}, {{1, {1.7, 0.35}, {0.5, 0.6}, {}}, {3, {0.9}, {1.0}, {}}}}};

  /// The potential integrals over the basis, or over the basis and its derivative blocks.
  explicit GradientJob(ShellSet potential_shells = ShellSet::basis) {
    job = fixture::make_basis_job(atom_inputs);
    standin::fill_constant_tables(*job);
    job->function_atom_map.atom_top_level(1) = 3;
    job->function_atom_map.atom_top_level(2) = 2;
    job->keycut_settings[KeycutSetting::pair_cutoff] = 1e-16;
    job->keycut_settings[KeycutSetting::potential_cutoff] = 1e-16;
    DERIV1(*job, {});
    state.boys = FNU();
    state.boys_far_cut = -std::log(1e-16);
    atoms = std::make_unique<PotentialAtoms>(*job, potential_shells);
    sizes->tables.components = job_cartesian_components(*job);
    NAISIZE(atoms->block_lists(), *sizes);
    settings = potential_settings(*job, state, *sizes);
  }

  /// The layout of the basis and derivative blocks, the basis blocks of atom a in set sets[a].
  GridBlockLayout layout(const std::vector<int>& sets, bool derivatives) const {
    GridBlockLayout l;
    for (int a = 1; a <= job->sizes.natoms; ++a) {
      const int basis = job->shell_table.nsbl(to_size(a));
      const int all = derivatives ? job->shell_table.nsbl1(to_size(a)) : basis;
      l.basis_blocks.push_back(basis);
      std::vector<int> parent, set;
      for (int b = 1; b <= all; ++b) {
        parent.push_back(b <= basis ? -1 : job->shell_table.mama(to_size(a), to_size(b)) - 1);
        set.push_back(sets[to_size(a - 1)]);
      }
      l.parent.push_back(parent);
      l.block_set.push_back(set);
    }
    l.cart_norm_d = job->math_constants.cart_norm_d;
    return l;
  }
};

GridBlockRecord random_block(int npts) {
  std::mt19937 rng(17);
  std::uniform_real_distribution<double> u(-2.0, 2.0), w(0.05, 1.0);
  GridBlockRecord b;
  b.npts = npts;
  for (int g = 0; g < npts; ++g) {
    b.x[to_size(g)] = u(rng) + 0.6;
    b.y[to_size(g)] = u(rng) + 0.3;
    b.z[to_size(g)] = u(rng);
    b.w[to_size(g)] = w(rng);
  }
  b.ngroup = 1;
  b.last[0] = npts;
  b.atom[0] = 1;
  return b;
}

TEST(GridGradient, CoulombProductsGiveHalfTheDerivativeThroughTheWeights) {
  GradientJob g;
  const int n = g.job->sizes.nbf;
  const GridBlockRecord block = random_block(70);
  const std::vector<double> d = random_symmetric(n, 3), p = random_symmetric(n, 4);
  const ConstMatrixView D(d.data(), to_size(n), to_size(n)), P(p.data(), to_size(n), to_size(n));
  WeightedValuesQ q;
  PointSetPairPotentials potentials(g.atoms->atoms, g.settings);

  // With corrections the share of the corrected quartets is left out of both the energy form and
  // its derivative: the d block is of high angular momentum, the overlap classes spread by block.
  GridCorrectionSets corrected;
  corrected.near = {{true, true}, {true, true}};
  corrected.high_angular = {{false, false, true}, {false, false}};
  corrected.first_threshold = 0.1;
  corrected.second_threshold = 0.5;
  corrected.overlap = [](int, int ba, int, int bc) { return 0.3 * (ba + bc); };
  std::vector<std::pair<std::vector<int>, JkLevels>> cases = {
      {{0, 0}, {}}, {{1, 0}, {}}, {{0, 0}, {4, 0, 0}}, {{1, 0}, {5, 0, 0}}};
  for (const auto& one_case : cases) {
    const std::vector<int>& sets = one_case.first;
    SCOPED_TRACE(sets[0] + 10 * one_case.second.jcor);
    corrected.levels = one_case.second;
    // The derivative pass.
    const GridBasisSet full = grid_basis_set(*g.job, ShellSet::basis_and_derivatives);
    Gradient gradient;
    {
      GridJkBuild build(full, 0.0, g.layout(sets, true), q, potentials, 32);
      build.set_corrections(corrected);
      const std::vector<GridJkSlot> slot = {{.density = D,
                                             .hamiltonian = 1,
                                             .kind_offset = 0,
                                             .coulomb = {},
                                             .exchange = {},
                                             .coulomb_weights = P,
                                             .coulomb_gradient = &gradient,
                                             .exchange_weights = {},
                                             .exchange_gradient = nullptr}};
      build.add_block(block, slot);
    }
    // sum P J with the basis of one atom moved along one axis.
    std::vector<int> function_sets;
    for (int a = 1; a <= g.job->sizes.natoms; ++a)
      for (int f = 0; f < g.job->basis_indices.naf(to_size(a)); ++f)
        function_sets.push_back(sets[to_size(a - 1)]);
    const auto energy = [&](int atom, int axis, double shift) {
      GridBasisSet moved = grid_basis_set(*g.job, ShellSet::basis);
      moved.atoms[to_size(atom)].centre[to_size(axis)] += shift;
      std::vector<double> j(to_size(n * n), 0.0);
      const MatrixView J(j.data(), to_size(n), to_size(n));
      GridJkBuild build(moved, 0.0, g.layout(sets, false), q, potentials, 32);
      build.set_corrections(corrected);
      const std::vector<GridJkSlot> slot = {{.density = D,
                                             .hamiltonian = 1,
                                             .kind_offset = 0,
                                             .coulomb = J,
                                             .exchange = {},
                                             .coulomb_weights = {},
                                             .coulomb_gradient = nullptr,
                                             .exchange_weights = {},
                                             .exchange_gradient = nullptr}};
      build.add_block(block, slot);
      complete_half_form(J, function_sets);
      double e = 0;
      for (std::size_t x = 0; x < j.size(); ++x) e += p[x] * j[x];
      return e;
    };
    // Central differences at h and h/2, extrapolated: the truncation error falls as h^4, rounding
    // stays near 1e-16 |E| / h, both far below the 1e-9 asked.
    const double h = 2e-4;
    const auto central = [&](int atom, int axis, double step) {
      return (energy(atom, axis, step) - energy(atom, axis, -step)) / (2 * step);
    };
    double size = 0;
    for (int atom = 0; atom < 2; ++atom)
      for (int axis = 0; axis < 3; ++axis) {
        const double difference = (4 * central(atom, axis, h / 2) - central(atom, axis, h)) / 3;
        EXPECT_NEAR(gradient(atom, axis), 0.5 * difference, 1e-9 * std::max(1.0, std::abs(difference)))
            << atom << " " << axis;
        size += std::abs(difference);
      }
    EXPECT_GT(size, 1e-2);
  }
}

/// One basis function as plain primitives: c_k x^px y^py z^pz exp(-a_k r^2) about its atom, the
/// coefficients with the primitive normalisation and the component factor in them.
struct PlainFunction {
  int atom = 0;
  std::array<double, 3> centre{};
  std::array<int, 3> powers{};
  std::vector<double> exponents, coefficients;
};

std::vector<PlainFunction> plain_functions(const std::vector<fixture::AtomInput>& atoms) {
  std::vector<PlainFunction> f;
  for (std::size_t a = 0; a < atoms.size(); ++a)
    for (const fixture::ShellSpec& shell : atoms[a].shells) {
      auto add = [&](int l, const std::vector<double>& raw) {
        for (const auto& powers : package_component_powers(l)) {
          PlainFunction p{static_cast<int>(a), atoms[a].position, powers, shell.exponents, {}};
          for (std::size_t k = 0; k < raw.size(); ++k)
            p.coefficients.push_back(raw[k] * reference::gaussian_norm(l, shell.exponents[k]) *
                                     reference::cartesian_factor(powers));
          f.push_back(p);
        }
      };
      if (shell.type == 4) {
        add(0, shell.coefficients);
        add(1, shell.p_coefficients);
      } else {
        add(shell.type == 1 ? 0 : shell.type == 3 ? 1 : 2, shell.coefficients);
      }
    }
  return f;
}

/// The value of f at p, or with `axis` >= 0 its derivative by the coordinate `axis` of its centre.
double plain_value(const PlainFunction& f, const std::array<double, 3>& p, int axis = -1) {
  const std::array<double, 3> d{p[0] - f.centre[0], p[1] - f.centre[1], p[2] - f.centre[2]};
  const double r2 = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  const auto monomial = [&](std::array<int, 3> e) {
    double v = 1;
    for (int x = 0; x < 3; ++x) v *= std::pow(d[to_size(x)], e[to_size(x)]);
    return v;
  };
  double sum = 0;
  for (std::size_t k = 0; k < f.exponents.size(); ++k) {
    const double a = f.exponents[k], g = f.coefficients[k] * std::exp(-a * r2);
    if (axis < 0) {
      sum += g * monomial(f.powers);
      continue;
    }
    std::array<int, 3> up = f.powers, down = f.powers;
    up[to_size(axis)] += 1;
    down[to_size(axis)] -= 1;
    sum += g * 2 * a * monomial(up);
    if (f.powers[to_size(axis)] > 0) sum -= g * f.powers[to_size(axis)] * monomial(down);
  }
  return sum;
}

/// <f| 1/|r - C| |h>, or with `axis` >= 0 its derivative by the coordinate `axis` of f's centre.
double plain_attraction(const PlainFunction& f, const PlainFunction& h, const std::array<double, 3>& C,
                        const reference::BoysFunction& boys, int axis = -1) {
  double sum = 0;
  for (std::size_t k = 0; k < f.exponents.size(); ++k)
    for (std::size_t m = 0; m < h.exponents.size(); ++m) {
      const double c = f.coefficients[k] * h.coefficients[m];
      const auto na = [&](std::array<int, 3> powers) {
        return reference::nuclear_attraction(powers, f.exponents[k], f.centre, h.powers, h.exponents[m],
                                             h.centre, C, boys);
      };
      if (axis < 0) {
        sum += c * na(f.powers);
        continue;
      }
      std::array<int, 3> up = f.powers, down = f.powers;
      up[to_size(axis)] += 1;
      down[to_size(axis)] -= 1;
      sum += c * 2 * f.exponents[k] * na(up);
      if (f.powers[to_size(axis)] > 0) sum -= c * f.powers[to_size(axis)] * na(down);
    }
  return sum;
}

// The exchange products in derivative mode against the defining sums with analytic derivatives:
// with Y = D R, O_l = sum_n A_ln Y_n and O'_l the same with A_ln differentiated through l,
//   G_A = sum_{k on A} c_kl P_kl sum_g w R'_k O_l + sum_{l on A} c_kl P_kl sum_g w R_k O'_l,
// c_kl = 1/2 within a block set, 1 when k's set is the higher, 0 when it is the lower: half the
// derivative of sum P_kl K_kl through k and l.
TEST(GridGradient, ExchangeProductsEqualTheDefiningSums) {
  GradientJob g(ShellSet::basis_and_derivatives);
  const int n = g.job->sizes.nbf;
  const GridBlockRecord block = random_block(40);
  const std::vector<double> d = random_symmetric(n, 5), p = random_symmetric(n, 6);
  const ConstMatrixView D(d.data(), to_size(n), to_size(n)), P(p.data(), to_size(n), to_size(n));
  WeightedValuesQ q;
  PointSetPairPotentials potentials(g.atoms->atoms, g.settings, {}, ShellSet::basis_and_derivatives);
  const std::vector<PlainFunction> f = plain_functions(g.atom_inputs);
  ASSERT_EQ(static_cast<int>(f.size()), n);
  const reference::BoysFunction boys = [&g](int m, double T) { return g.state.boys(m, T); };

  // At kcor 1 the quartets on one atom are left out: (k s|l m) with all four on one atom.
  GridCorrectionSets one_atom;
  one_atom.near = {{true, true}, {true, true}};
  one_atom.high_angular = {{false, false, true}, {false, false}};
  for (const auto& one_case : {std::pair{std::vector<int>{0, 0}, 0}, std::pair{std::vector<int>{1, 0}, 0},
                               std::pair{std::vector<int>{1, 0}, 1}}) {
    const std::vector<int>& sets = one_case.first;
    const int kcor = one_case.second;
    SCOPED_TRACE(sets[0] + 10 * kcor);
    one_atom.levels.kcor = kcor;
    const GridBasisSet full = grid_basis_set(*g.job, ShellSet::basis_and_derivatives);
    Gradient gradient;
    GridJkBuild build(full, 0.0, g.layout(sets, true), q, potentials, 32);
    build.set_corrections(one_atom);
    const std::vector<GridJkSlot> slot = {{.density = D,
                                           .hamiltonian = 1,
                                           .kind_offset = 0,
                                           .coulomb = {},
                                           .exchange = {},
                                           .coulomb_weights = {},
                                           .coulomb_gradient = nullptr,
                                           .exchange_weights = P,
                                           .exchange_gradient = &gradient}};
    build.add_block(block, slot);

    std::array<std::array<double, 3>, 2> expected{};
    for (int pt = 0; pt < block.npts; ++pt) {
      const std::array<double, 3> C{block.x[to_size(pt)], block.y[to_size(pt)], block.z[to_size(pt)]};
      const double w = block.w[to_size(pt)];
      std::vector<double> r(to_size(n));
      for (int k = 0; k < n; ++k) r[to_size(k)] = plain_value(f[to_size(k)], C);
      const auto left_out = [&](int k, int l, int m, int s) {
        const int a = f[to_size(k)].atom;
        return kcor == 1 && f[to_size(l)].atom == a && f[to_size(m)].atom == a && f[to_size(s)].atom == a;
      };
      // The attraction integrals and their derivatives through the first function, once per point.
      std::array<std::vector<double>, 4> attraction;
      for (int axis = -1; axis < 3; ++axis)
        for (int m = 0; m < n; ++m)
          for (int l = 0; l < n; ++l)
            attraction[to_size(axis + 1)].push_back(
                plain_attraction(f[to_size(l)], f[to_size(m)], C, boys, axis));
      for (int axis = 0; axis < 3; ++axis)
        for (int k = 0; k < n; ++k)
          for (int l = 0; l < n; ++l) {
            const int sk = sets[to_size(f[to_size(k)].atom)], sl = sets[to_size(f[to_size(l)].atom)];
            const double c = sk == sl ? 0.5 : sk > sl ? 1.0 : 0.0;
            if (c == 0.0) continue;
            const double weight = c * p[to_size(k + n * l)] * w;
            double o = 0, o_prime = 0;
            for (int m = 0; m < n; ++m)
              for (int s = 0; s < n; ++s) {
                if (left_out(k, l, m, s)) continue;
                const double ds = d[to_size(m + n * s)] * r[to_size(s)];
                o += attraction[0][to_size(l + n * m)] * ds;
                o_prime += attraction[to_size(axis + 1)][to_size(l + n * m)] * ds;
              }
            expected[to_size(f[to_size(k)].atom)][to_size(axis)] +=
                weight * plain_value(f[to_size(k)], C, axis) * o;
            expected[to_size(f[to_size(l)].atom)][to_size(axis)] += weight * r[to_size(k)] * o_prime;
          }
    }
    double size = 0;
    for (int atom = 0; atom < 2; ++atom)
      for (int axis = 0; axis < 3; ++axis) {
        const double want = expected[to_size(atom)][to_size(axis)];
        EXPECT_NEAR(gradient(atom, axis), want, 1e-10 * std::max(1.0, std::abs(want))) << atom << " " << axis;
        size += std::abs(want);
      }
    EXPECT_GT(size, 1e-2);
  }
}

// The gradient's screens, and the partner atoms passed over as having no values on the image.
// For every derivative block, partner atom and screen (Coulomb and exchange, the block on either
// side), the largest product with the partner's blocks is taken from the values the build holds;
// a cut-off just below it keeps that block pair and one just above drops it, so the two gradients
// differ. On the last image, far out, some blocks have no values (keycut 7).
TEST(GridGradient, ScreensKeepEachPartnerAtomsLargestPair) {
  GradientJob g(ShellSet::basis_and_derivatives);
  const int n = g.job->sizes.nbf;
  const std::vector<double> d = random_symmetric(n, 7), pj = random_symmetric(n, 8),
                            pk = random_symmetric(n, 9);
  const ConstMatrixView D(d.data(), to_size(n), to_size(n)), PJ(pj.data(), to_size(n), to_size(n)),
      PK(pk.data(), to_size(n), to_size(n));
  WeightedValuesQ q;
  PointSetPairPotentials potentials(g.atoms->atoms, g.settings, {}, ShellSet::basis_and_derivatives);
  const GridBasisSet full = grid_basis_set(*g.job, ShellSet::basis_and_derivatives);
  const GridBlockLayout layout = g.layout({0, 0}, true);

  GridBlockRecord block;
  const auto largest = [&](ConstMatrixView m) {
    double x = 0;
    for (std::size_t k = 0; k < m.columns(); ++k)
      for (int p = 0; p < block.npts; ++p) x = std::max(x, std::abs(m(to_size(p), k)));
    return x;
  };
  const auto size = [&](ConstMatrixView o) {
    double x = 0;
    for (std::size_t k = 0; k < o.columns(); ++k)
      for (int p = 0; p < block.npts; ++p) x += std::abs(o(to_size(p), k));
    return x / static_cast<double>(o.columns());
  };
  // The largest product of each derivative block with each partner atom, per screen and side.
  int blocks_without_values = 0;
  const auto largest_products = [&](const GridJkBuild& build, const GridTask& task) {
    blocks_without_values = 0;
    for (int a = 0; a < 2; ++a)
      for (int e = 0; e < layout.basis_blocks[to_size(a)]; ++e)
        if (build.r_values(task, a, e).columns() == 0) ++blocks_without_values;
    double potential = 0;
    for (const double u : build.potential_of(task, 0).first(to_size(block.npts))) potential += std::abs(u);
    std::vector<double> tops;
    for (int a = 0; a < 2; ++a)
      for (int db = layout.basis_blocks[to_size(a)]; db < static_cast<int>(layout.parent[to_size(a)].size());
           ++db)
        for (int c = 0; c < 2; ++c) {
          const ConstMatrixView qd = build.q_values(task, a, db), rd = build.r_values(task, a, db),
                                od = build.intermediates_of(task, 0, a, db);
          // Coulomb with the block's Q and with its R, exchange with its Q and with its intermediates.
          std::array<double, 4> top{};
          for (int e = 0; e < layout.basis_blocks[to_size(c)]; ++e) {
            const ConstMatrixView qe = build.q_values(task, c, e), re = build.r_values(task, c, e),
                                  oe = build.intermediates_of(task, 0, c, e);
            if (qd.columns() > 0 && re.columns() > 0)
              top[0] = std::max(top[0], largest(qd) * potential * largest(re));
            if (rd.columns() > 0 && qe.columns() > 0)
              top[1] = std::max(top[1], largest(qe) * potential * largest(rd));
            if (qd.columns() > 0 && oe.columns() > 0) top[2] = std::max(top[2], size(oe) * largest(qd));
            if (od.columns() > 0 && qe.columns() > 0) top[3] = std::max(top[3], size(od) * largest(qe));
          }
          for (const double t : top)
            if (t > 0) tops.push_back(t);
        }
    return tops;
  };
  struct Gradients {
    Gradient coulomb, exchange;
  };
  std::vector<double> tops;
  const auto gradients = [&](double cut) {
    GridJkBuild build(full, 1e-3, layout, q, potentials, 32);
    build.set_screening({.coulomb_products = cut, .exchange_products = cut});
    Gradients out;
    const std::vector<GridJkSlot> slot = {{.density = D,
                                           .hamiltonian = 1,
                                           .kind_offset = 0,
                                           .coulomb = {},
                                           .exchange = {},
                                           .coulomb_weights = PJ,
                                           .coulomb_gradient = &out.coulomb,
                                           .exchange_weights = PK,
                                           .exchange_gradient = &out.exchange}};
    GridTask task = build.begin_task(block, slot);
    build.values(task);
    build.density_products(task);
    build.potentials(task);
    if (tops.empty()) tops = largest_products(build, task);
    build.products(task);
    build.end_task(task);
    return out;
  };
  // Points about each atom and between them, so that the order of the blocks' maxima varies, and
  // beyond the second atom.
  for (const std::array<double, 3> centre : {std::array{0.1, -0.2, 0.3}, std::array{1.3, 0.9, -0.4},
                                             std::array{0.7, 0.35, -0.05}, std::array{3.0, 2.45, -1.4}}) {
    SCOPED_TRACE(centre[0]);
    block = random_block(40);
    for (int p = 0; p < block.npts; ++p) {
      block.x[to_size(p)] = centre[0] + 0.4 * (block.x[to_size(p)] - 0.6);
      block.y[to_size(p)] = centre[1] + 0.4 * (block.y[to_size(p)] - 0.3);
      block.z[to_size(p)] = centre[2] + 0.4 * block.z[to_size(p)];
    }
    tops.clear();
    gradients(0.0);
    ASSERT_GE(tops.size(), 4u);
    if (centre[0] > 2) {
      EXPECT_GT(blocks_without_values, 0);
      EXPECT_LT(blocks_without_values, 5);
    }
    for (const double top : tops) {
      SCOPED_TRACE(top);
      const Gradients below = gradients(top * (1 - 1e-9)), above = gradients(top * (1 + 1e-9));
      double change = 0;
      for (int atom = 0; atom < 2; ++atom)
        for (int axis = 0; axis < 3; ++axis)
          change += std::abs(below.coulomb(atom, axis) - above.coulomb(atom, axis)) +
                    std::abs(below.exchange(atom, axis) - above.exchange(atom, axis));
      EXPECT_GT(change, 0.0);
    }
  }
}

}  // namespace
}  // namespace torvex

namespace torvex {
namespace {

// A grid of two classes (block set 0 the second): both gradient terms against the derivative of
// the two-class sums through the weights' functions, written out quartet by quartet, those that the
// corrections take over left out. With Q = w R, for the pair (k, l) of the weights:
//   u the potential, over the second-class pairs only for a second-class k; rho = sum f_n Q_m D_mn
//   R_n over the first-class m (f_n = 2 for a second-class n); O = sum A_lm D_mn R_n, within the
//   second class for a second-class k; OF = sum A_lm f_m Q_n D_nm over the first-class n; a prime
//   differentiates the function of the weights' index in it.
//   Coulomb: c P_kl (Q'_k u R_l + Q_k u R'_l); and P_kl rho A'_kl over the second-class pairs.
//   Exchange: c P_kl (Q'_k O + Q_k O'), and for two second-class functions also c P_kl (R'_k OF +
//     R_k OF'). Unless every derivative block joins the pair loop, two first-class functions give
//     P_kl Q'_k O in both triangles and no O'.
// c = 1/2 within a block set, 1 when k's set is the higher, 0 when it is the lower.
TEST(GridGradient, TwoClassesEqualTheDerivativeOfTheirDefiningSums) {
  GradientJob g(ShellSet::basis_and_derivatives);
  const int n = g.job->sizes.nbf;
  const GridBlockRecord block = random_block(40);
  const std::vector<double> d = random_symmetric(n, 7), pj = random_symmetric(n, 8),
                            pk = random_symmetric(n, 9);
  const ConstMatrixView D(d.data(), to_size(n), to_size(n));
  WeightedValuesQ q;
  PointSetPairPotentials potentials(g.atoms->atoms, g.settings, {}, ShellSet::basis_and_derivatives);
  const std::vector<PlainFunction> f = plain_functions(g.atom_inputs);
  const reference::BoysFunction boys = [&g](int m, double T) { return g.state.boys(m, T); };
  struct Case {
    const char* name;
    std::vector<int> sets;
    bool every_derivative_block;
    JkLevels levels;
  };
  for (const Case& c : {Case{"the second atom of the second class", {1, 0}, false, {}},
                        Case{"the same, every derivative block in the pair loop", {1, 0}, true, {}},
                        Case{"the first atom of the second class", {0, 2}, false, {}},
                        Case{"both atoms of the first class", {1, 1}, false, {}},
                        Case{"the second atom of the second class, levels (1, 1)", {1, 0}, false, {1, 1, 0}},
                        Case{"the first atom of the second class, levels (3, 1)", {0, 2}, true, {3, 1, 0}}}) {
    SCOPED_TRACE(c.name);
    GridBlockLayout layout = g.layout(c.sets, true);
    layout.class_word = 2;
    layout.every_derivative_block = c.every_derivative_block;
    GridCorrectionSets corrected;
    corrected.levels = c.levels;
    corrected.near = {{true, true}, {true, true}};
    corrected.high_angular = {{false, false, true}, {false, false}};
    const GridBasisSet full = grid_basis_set(*g.job, ShellSet::basis_and_derivatives);
    Gradient coulomb, exchange;
    GridJkBuild build(full, 0.0, layout, q, potentials, 32);
    build.set_corrections(corrected);
    const std::vector<GridJkSlot> slot = {
        {.density = D,
         .hamiltonian = 1,
         .kind_offset = 0,
         .coulomb = {},
         .exchange = {},
         .coulomb_weights = ConstMatrixView(pj.data(), to_size(n), to_size(n)),
         .coulomb_gradient = &coulomb,
         .exchange_weights = ConstMatrixView(pk.data(), to_size(n), to_size(n)),
         .exchange_gradient = &exchange}};
    build.add_block(block, slot);

    const auto set = [&](int k) { return c.sets[to_size(f[to_size(k)].atom)]; };
    const auto second = [&](int k) { return set(k) == 0; };
    const auto atom = [&](int k) { return f[to_size(k)].atom; };
    // Coulomb (kl|mn): jcor 1 all four on one atom, jcor 3 two one-atom pairs; exchange: kcor 1
    // all four on one atom.
    const auto coulomb_corrected = [&](int k, int l, int m, int s) {
      const bool one_bra = atom(k) == atom(l), one_ket = atom(m) == atom(s);
      return one_bra && one_ket && (c.levels.jcor >= 3 || (c.levels.jcor >= 1 && atom(k) == atom(m)));
    };
    const auto exchange_corrected = [&](int k, int l, int m, int s) {
      return c.levels.kcor >= 1 && atom(k) == atom(l) && atom(l) == atom(m) && atom(m) == atom(s);
    };
    const auto at = [n](int r, int s) { return to_size(r + n * s); };
    std::array<std::array<double, 3>, 2> want_j{}, want_k{};
    for (int pt = 0; pt < block.npts; ++pt) {
      const std::array<double, 3> C{block.x[to_size(pt)], block.y[to_size(pt)], block.z[to_size(pt)]};
      const double w = block.w[to_size(pt)];
      std::vector<double> r(to_size(n));
      for (int k = 0; k < n; ++k) r[to_size(k)] = plain_value(f[to_size(k)], C);
      std::array<std::vector<double>, 4> A;  // A[0] the integrals, A[1 + axis] through the first
      for (int axis = -1; axis < 3; ++axis)
        for (int m = 0; m < n; ++m)
          for (int l = 0; l < n; ++l)
            A[to_size(axis + 1)].push_back(plain_attraction(f[to_size(l)], f[to_size(m)], C, boys, axis));
      for (int axis = 0; axis < 3; ++axis) {
        const std::vector<double>& Ap = A[to_size(axis + 1)];
        std::vector<double> rp(to_size(n));
        for (int k = 0; k < n; ++k) rp[to_size(k)] = plain_value(f[to_size(k)], C, axis);
        for (int k = 0; k < n; ++k)
          for (int l = 0; l < n; ++l) {
            const bool both_second = second(k) && second(l);
            double u = 0, rho = 0, o = 0, op = 0, of = 0, opf = 0;
            for (int m = 0; m < n; ++m)
              for (int s = 0; s < n; ++s) {
                const bool within = !second(k) || (second(m) && second(s));
                const double dms = d[at(m, s)];
                if (within && !coulomb_corrected(k, l, m, s)) u += dms * A[0][at(m, s)];
                if (within && !exchange_corrected(k, s, l, m)) {
                  o += A[0][at(l, m)] * dms * r[to_size(s)];
                  op += Ap[at(l, m)] * dms * r[to_size(s)];
                }
                if (second(m)) continue;  // the first-class m of QD
                const double qd = (second(s) ? 2.0 : 1.0) * w * r[to_size(m)] * dms;
                if (!coulomb_corrected(k, l, m, s)) rho += qd * r[to_size(s)];
                if (!exchange_corrected(k, m, l, s)) {
                  of += A[0][at(l, s)] * qd;
                  opf += Ap[at(l, s)] * qd;
                }
              }
            double& jk = want_j[to_size(atom(k))][to_size(axis)];
            double& jl = want_j[to_size(atom(l))][to_size(axis)];
            double& kk = want_k[to_size(atom(k))][to_size(axis)];
            double& kl = want_k[to_size(atom(l))][to_size(axis)];
            const double pjkl = pj[at(k, l)], pkkl = pk[at(k, l)];
            if (both_second) jk += pjkl * rho * Ap[at(k, l)];
            const bool q_side_only = !second(k) && !second(l) && !c.every_derivative_block;
            if (q_side_only) kk += pkkl * w * rp[to_size(k)] * o;
            const double cf = set(k) == set(l) ? 0.5 : set(k) > set(l) ? 1.0 : 0.0;
            if (cf == 0.0 || (second(k) && !second(l))) continue;
            jk += cf * pjkl * w * rp[to_size(k)] * u * r[to_size(l)];
            jl += cf * pjkl * w * r[to_size(k)] * u * rp[to_size(l)];
            if (q_side_only) continue;
            kk += cf * pkkl * w * rp[to_size(k)] * o;
            kl += cf * pkkl * w * r[to_size(k)] * op;
            if (!both_second) continue;
            kk += cf * pkkl * rp[to_size(k)] * of;
            kl += cf * pkkl * r[to_size(k)] * opf;
          }
      }
    }
    double size = 0;
    for (int a = 0; a < 2; ++a)
      for (int axis = 0; axis < 3; ++axis) {
        const double wj = want_j[to_size(a)][to_size(axis)], wk = want_k[to_size(a)][to_size(axis)];
        EXPECT_NEAR(coulomb(a, axis), wj, 1e-10 * std::max(1.0, std::abs(wj))) << a << " " << axis;
        EXPECT_NEAR(exchange(a, axis), wk, 1e-10 * std::max(1.0, std::abs(wk))) << a << " " << axis;
        size += std::abs(wj) + std::abs(wk);
      }
    EXPECT_GT(size, 1e-2);
  }
}

}  // namespace
}  // namespace torvex
