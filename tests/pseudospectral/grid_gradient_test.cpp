#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "gradient/derivative_basis.hpp"
#include "integrals/potential/core_hamiltonian.hpp"
#include "integrals/potential/potential_job.hpp"
#include "pseudospectral/grid_jk.hpp"
#include "pseudospectral/pair_potentials.hpp"
#include "standin/cartesian_tables.hpp"
#include "support/derivative_basis_fixture.hpp"

// The Coulomb products in derivative mode against a finite difference of the energy form
// sum_kl P_kl J_kl in which only the basis functions move (the potential of the density and the
// points stay): one pass gives half that derivative, within and across block sets.
namespace torvex {
namespace {

struct GradientJob {
  std::unique_ptr<JobState> job;
  PotentialProgramState state;
  std::unique_ptr<PotentialAtoms> atoms;
  std::unique_ptr<PotentialWorkSizes> sizes = std::make_unique<PotentialWorkSizes>();
  PotentialSettings settings;

  GradientJob() {
    job = fixture::make_basis_job(
        {{{0.1, -0.2, 0.3},
          {{1, {5.0, 0.8}, {0.4, 0.7}, {}},
           {4, {2.5, 0.45}, {-0.3, 1.1}, {0.6, 0.5}},
           {6, {1.3}, {1.0}, {}}}},
         {{1.3, 0.9, -0.4}, {{1, {1.7, 0.35}, {0.5, 0.6}, {}}, {3, {0.9}, {1.0}, {}}}}});
    standin::fill_constant_tables(*job);
    job->function_atom_map.atom_top_level(1) = 3;
    job->function_atom_map.atom_top_level(2) = 2;
    job->keycut_settings[KeycutSetting::pair_cutoff] = 1e-16;
    job->keycut_settings[KeycutSetting::potential_cutoff] = 1e-16;
    DERIV1(*job, {});
    state.boys = FNU();
    state.boys_far_cut = -std::log(1e-16);
    atoms = std::make_unique<PotentialAtoms>(*job, ShellSet::basis);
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

std::vector<double> random_symmetric(int n, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> d(to_size(n * n));
  for (int j = 0; j < n; ++j)
    for (int i = 0; i <= j; ++i) d[to_size(i + n * j)] = d[to_size(j + n * i)] = u(rng);
  return d;
}

TEST(GridGradient, CoulombProductsGiveHalfTheDerivativeThroughTheWeights) {
  GradientJob g;
  const int n = g.job->sizes.nbf;
  const GridBlockRecord block = random_block(70);
  const std::vector<double> d = random_symmetric(n, 3), p = random_symmetric(n, 4);
  const ConstMatrixView D(d.data(), to_size(n), to_size(n)), P(p.data(), to_size(n), to_size(n));
  WeightedValuesQ q;
  PointSetPairPotentials potentials(g.atoms->atoms, g.settings);

  for (const std::vector<int>& sets : {std::vector<int>{0, 0}, std::vector<int>{1, 0}}) {
    SCOPED_TRACE(sets[0]);
    // The derivative pass.
    const GridBasisSet full = grid_basis_set(*g.job, ShellSet::basis_and_derivatives);
    Gradient gradient;
    {
      GridJkBuild build(full, 0.0, g.layout(sets, true), q, potentials, 32);
      const std::vector<GridJkSlot> slot = {{.density = D,
                                             .hamiltonian = 1,
                                             .kind_offset = 0,
                                             .coulomb = {},
                                             .exchange = {},
                                             .coulomb_weights = P,
                                             .coulomb_gradient = &gradient}};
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
      const std::vector<GridJkSlot> slot = {{.density = D,
                                             .hamiltonian = 1,
                                             .kind_offset = 0,
                                             .coulomb = J,
                                             .exchange = {},
                                             .coulomb_weights = {},
                                             .coulomb_gradient = nullptr}};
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

}  // namespace
}  // namespace torvex
