#include "pseudospectral/jk_driver.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <vector>

#include "integrals/potential/core_hamiltonian.hpp"
#include "integrals/potential/potential_job.hpp"
#include "pseudospectral/grid_potential_settings.hpp"
#include "pseudospectral/grid_values/file_q_source.hpp"
#include "pseudospectral/pair_potentials.hpp"
#include "records/units.hpp"
#include "runtime/fatal.hpp"
#include "runtime/timer.hpp"
#include "runtime/work_array.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"
#include "symmetry/fock_symmetry.hpp"
#include "symmetry/shell_rotations.hpp"
#include "two_electron/driver/analytic_gradient.hpp"
#include "two_electron/driver/fully_analytic.hpp"
#include "two_electron/driver/job_molecule.hpp"
#include "two_electron/setup/block_classes.hpp"
#include "two_electron/setup/cutoff_sets.hpp"
#include "two_electron/setup/density_vectors.hpp"
#include "two_electron/setup/overlap_screening.hpp"
#include "two_electron/tables/near_pairs.hpp"

namespace torvex {

namespace {

/// The blocks of the build (the derivative blocks too when `shells` has them): the block set
/// number of a basis block is that of its first function (as the completion of the half form
/// reads them), a derivative block takes its parent's; 0-based atoms and blocks.
GridBlockLayout block_layout(const JobState& job, ShellSet shells) {
  GridBlockLayout layout;
  const ShellTable& t = job.shell_table;
  for (int a = 1; a <= job.sizes.natoms; ++a) {
    const auto sa = to_size(a);
    const int basis = t.nsbl(sa), all = shells == ShellSet::basis ? basis : t.nsbl1(sa);
    std::vector<int> parent, set;
    for (int b = 1; b <= all; ++b) {
      const int source = b <= basis ? b : t.mama(sa, to_size(b));
      parent.push_back(b <= basis ? -1 : source - 1);
      set.push_back(job.block_set_tables.function_superblock(to_size(t.ifstrt(sa, to_size(source)))));
    }
    layout.basis_blocks.push_back(basis);
    layout.parent.push_back(std::move(parent));
    layout.block_set.push_back(std::move(set));
  }
  layout.cart_norm_d = job.math_constants.cart_norm_d;
  return layout;
}

}  // namespace

BuildLevels build_levels(JobState& job) {
  CutoffChoice choice = CUTLERY(job, 0);
  const int step = job.int_options[IntOption::cutoff_sequence_step];
  if (step != 0) choice = CUTLERY(job, step < 0 ? -step : step);
  if (step <= 0 && job.jk_mode.fully_analytic != 1) {
    choice.levels.jcor = static_cast<std::int32_t>(CoulombLevel::one_atom);
    choice.levels.kcor = static_cast<std::int32_t>(ExchangeLevel::one_atom);
  }
  return {.levels = choice.levels, .grid_type = choice.grid_type};
}

BuildLevels usable_build_levels(JobState& job) {
  const BuildLevels chosen = build_levels(job);
  if (CorrectedQuartets(chosen.levels).coulomb_level() == CoulombLevel::one_atom_pairs_analytic_only)
    fatal(" jcor=2 disabled, sorry ");
  return chosen;
}

GridCorrectionSets correction_sets(const JobState& job, const JkLevels& levels) {
  GridCorrectionSets sets;
  sets.levels = levels;
  const CorrectedQuartets quartets(levels);
  if (!quartets.grid_coulomb() && !quartets.grid_exchange()) return sets;
  const int n = job.sizes.natoms;
  const NearPairFlags near = SPREAD(job);
  const BuildBlocks blocks(job);
  const AngularFlags flags = TOSSER(job, blocks);
  sets.near.assign(to_size(n), std::vector<bool>(to_size(n), false));
  sets.high_angular.assign(to_size(n), {});
  for (int a = 1; a <= n; ++a) {
    for (int c = 1; c <= n; ++c) sets.near[to_size(a - 1)][to_size(c - 1)] = near.near(a, c);
    for (int b = 1; b <= blocks.basis_blocks(a); ++b)
      sets.high_angular[to_size(a - 1)].push_back(flags(a, b) == 1);
  }
  sets.first_threshold = job.keycut_settings[KeycutSetting::bc_pair_1];
  sets.second_threshold = job.keycut_settings[KeycutSetting::bc_pair_2];
  // The overlap classes from the pair screening file when the build wrote one: the estimates the
  // exact side reads (a partner the file dropped counts as 0), so that both sides correct the
  // same quartets.
  if (unit(pair_screening_unit).is_open()) {
    const auto file = std::make_shared<const PairScreeningFile>(job);
    sets.overlap = [file, estimate = file->estimate()](int a, int ba, int c, int bc) {
      return estimate(a, ba, c, bc);
    };
  }
  return sets;
}

GridScreening grid_screening(const JobState& job) {
  return {.density_products = job.keycut_settings[KeycutSetting::density_product_cutoff],
          .pair_density = job.keycut_settings[KeycutSetting::density_cutoff],
          .coulomb_products = job.keycut_settings[KeycutSetting::coulomb_product_cutoff],
          .exchange_products = job.keycut_settings[KeycutSetting::exchange_product_cutoff]};
}

std::unique_ptr<QSource> grid_q_source(JobState& job, int grid_type) {
  const int mode = job.grid_block_lists.q_mode(to_size(grid_type)) % 10;
  if (mode == 2) return std::make_unique<WeightedValuesQ>();
  // With no fit set the fit would leave every Q zero, and the grid part with it.
  if (mode == 0 && job.zmatrix_state.fit_set_count < 1)
    fatal(" Q fit on the fly asked for grid type", grid_type, "but the job has no fit sets");
  if (mode == 0 || mode == 1) return std::make_unique<FileQSource>(job, grid_type);
  fatal(" grid type", grid_type, "has no Q step, Q mode", job.grid_block_lists.q_mode(to_size(grid_type)));
}

namespace {

/// The potential integrals of the blocks at the grid points, in the molecular frame: the
/// settings of the point-set integrals and the pair provider.
struct GridPotentialSetup {
  const PotentialAtoms atoms;
  const GridPotentialSettings settings;
  PointSetBasis point_set;
  std::unique_ptr<PointSetPairPotentials> potentials;

  GridPotentialSetup(const JobState& job, ShellSet shells)
      : atoms(job, shells), settings(job, atoms), point_set(atoms.point_set_basis(job)) {
    potentials = std::make_unique<PointSetPairPotentials>(atoms.atoms, settings.settings(),
                                                          point_set.pair_skip, shells);
  }
};

/// The kinds that the block sums cover: the density products and exchange intermediates of the
/// first Hamiltonian only in the second exchange layout, unless the job asks for all of them.
int block_sum_kinds(const JobState& job) {
  const bool first_only = job.jk_print_settings.exchange_layout == 2 &&
                          !holds_own_number(job.int_options, IntOption::all_block_sums);
  return first_only ? 8 : 14;
}

/// A dense nbf x nbf copy of m, scaled by `factor`.
std::vector<double> scaled_copy(ConstMatrixView m, double factor = 1.0) {
  std::vector<double> copy(m.rows() * m.columns());
  for (std::size_t c = 0; c < m.columns(); ++c)
    for (std::size_t r = 0; r < m.rows(); ++r) copy[r + m.rows() * c] = factor * m(r, c);
  return copy;
}

}  // namespace

void JKMAKE(JobState& job, int grid_type, std::span<const GridJkSlot> slots, const JkLevels& levels,
            AtomRowFile* rows) {
  if (grid_type < 1 || grid_type > 10) fatal(" grid type out of range in jkmake:", grid_type);
  const int g = job.grid_types.grid_number(to_size(grid_type));
  if (g < 1 || g > 10) fatal(" grid number out of range in jkmake:", g);
  const int classes = job.grid_types.class_count(to_size(grid_type));
  if (classes != 1 && classes != 2)
    fatal(" grid type", grid_type, "has", classes, "block classes; a grid has one or two");
  const int grid_unit = grid_block_unit_base + g;
  open_grid_input(grid_unit, "jkmake");
  unit(grid_unit).rewind();
  const std::unique_ptr<QSource> q = grid_q_source(job, grid_type);
  // In derivative mode the derivative blocks join the values and the integrals.
  const bool derivative = std::ranges::any_of(slots, [](const GridJkSlot& s) {
    return s.coulomb_gradient != nullptr || s.exchange_gradient != nullptr;
  });
  const ShellSet shells = derivative ? ShellSet::basis_and_derivatives : ShellSet::basis;
  GridPotentialSetup potentials(job, shells);

  const GridBasisSet basis = grid_basis_set(job, shells);
  std::vector<std::array<double, 3>> centres;
  for (const GridAtom& a : basis.atoms) centres.push_back(a.centre);
  GridBlockLayout layout = block_layout(job, shells);
  layout.class_word = classes;
  layout.every_derivative_block = job.int_options[IntOption::derivative_blocks] != 0;
  GridJkBuild build(basis, job.keycut_settings[KeycutSetting::primitive_value_cutoff], std::move(layout), *q,
                    *potentials.potentials, job.integral_flags.page_width, static_cast<int>(slots.size()));
  build.set_corrections(correction_sets(job, levels));
  build.set_screening(grid_screening(job));
  build.keep_rows_on(rows);
  build.print_block_sums(job.print_levels[PrintLevel::grid_block_sums], block_sum_kinds(job));
  build.set_open_shell_rows(job.hamiltonian_switches.iurohf != 0 &&
                            !holds_own_number(job.int_options, IntOption::all_orbitals_density));

  const ScfSymmetry scf = SYMSCF(job);
  const int images = std::max(job.symmetry_control.ngrdop, 1);
  GridImages symmetry;
  for (int b = 1; b <= job.grid_catalog.grid_block_count(to_size(g)); ++b) {
    const GridBlockRecord block = read_grid_block(grid_unit, centres);
    for_each_image(job, scf, symmetry, images, block,
                   [&](const GridBlockRecord& image) { build.add_block(image, slots); });
  }
}

namespace {

/// Whether a build keeps its per-atom J and K rows on unit 80: nham nbf at least the job's limit.
bool rows_on_disk(const JobState& job) {
  return job.sizes.density_count * job.sizes.nbf >= job.jk_density_switches.disk_mode_limit;
}

/// The grid part of J and K of the density d (nbf x nbf) in half form, added into the J and K
/// strips. From a size on it collects in per-atom rows on unit 80 (the density rows lead), else
/// in two nbf x nbf accumulators; either is poured into the strips at the end (ZRUNDRY).
void grid_part(JobState& job, const BuildLevels& chosen, ConstMatrixView d) {
  const auto n = to_size(job.sizes.nbf);
  std::unique_ptr<BuildBlocks> blocks;
  std::unique_ptr<AtomRowFile> atom_rows;
  std::vector<double> j, k;
  if (rows_on_disk(job)) {
    StepTimer timer("PS JK prep ");
    blocks = std::make_unique<BuildBlocks>(job);
    atom_rows = std::make_unique<AtomRowFile>(*blocks, 1);
    const JkHamPointers pointers = HAMPOINT(*blocks, 1, true);
    std::vector<double> area(to_size(pointers.largest_row));
    DVECTOR2B(*blocks, d,
              {.rows = area, .offsets = pointers.one_ham_offset, .h = 1, .group = 0, .on_disk = true});
    atom_rows->ZEROJK();
  }
  j.assign(n * n, 0.0);
  k.assign(n * n, 0.0);
  const std::vector<GridJkSlot> slots = {{.density = d,
                                          .coulomb = MatrixView(j.data(), n, n),
                                          .exchange = MatrixView(k.data(), n, n),
                                          .coulomb_weights = {},
                                          .coulomb_gradient = nullptr,
                                          .exchange_weights = {},
                                          .exchange_gradient = nullptr}};
  JKMAKE(job, chosen.grid_type, slots, chosen.levels, atom_rows.get());
  StepTimer timer("PS JK post ");
  ZRUNDRY(job, atom_rows.get(), ConstMatrixView(j.data(), n, n), 1);
  ZRUNDRY(job, atom_rows.get(), ConstMatrixView(k.data(), n, n), 2);
}

/// The exact J and K of the corrected quartets in full form (ZGHGPINT's part), written to the J
/// and K strips.
void exact_part(JobState& job, const JkLevels& levels, ConstMatrixView d, NearFieldCorrections* corrections) {
  const auto n = to_size(job.sizes.nbf);
  CoulombExchange exact;
  if (corrections != nullptr) {
    exact.coulomb.assign(n * n, 0.0);
    exact.exchange.assign(n * n, 0.0);
    corrections->add(job, levels, d, MatrixView(exact.coulomb.data(), n, n),
                     MatrixView(exact.exchange.data(), n, n));
  } else {
    // A fully analytic job takes every quartet from the integrals, the grid none.
    exact = job.jk_mode.fully_analytic == 1 ? exact_coulomb_exchange(job, d)
                                            : analytic_corrections(job, levels, d);
  }
  int rows = job.sizes.nbf, columns = job.sizes.nbf;
  WRSTRIP(job, rows, columns, strip::coulomb, 0, exact.coulomb);
  WRSTRIP(job, rows, columns, strip::exchange, 0, exact.exchange);
}

/// J and K printed at the J/K print level, from this build's strips (counted from the default
/// label base, whatever the SCF's is).
void print_jk(JobState& job) {
  if (job.print_levels[PrintLevel::jk_matrices] < 2) return;
  ZPRINTJK(job, strip::coulomb - 1);
}

}  // namespace

void halve_across_block_sets(MatrixView a, std::span<const int> function_block_set) {
  for (std::size_t c = 0; c < a.columns(); ++c)
    for (std::size_t r = 0; r < a.rows(); ++r)
      if (function_block_set[r] != function_block_set[c]) a(r, c) *= 0.5;
}

void DIVBY2(JobState& job, const JkLevels& levels) {
  const int n = job.sizes.nbf;
  WorkArray<double> a("divby2", to_size(n) * to_size(n));
  std::fill(a.begin(), a.end(), 0.0);
  std::vector<int> block_set(to_size(n));
  for (int f = 1; f <= n; ++f)
    block_set[to_size(f - 1)] = job.block_set_tables.function_superblock(to_size(f));
  const bool corrected = CorrectedQuartets(levels).any();
  for (int m = 1; m <= 2 * job.sizes.density_count; ++m) {
    int rows = n, columns = n;
    if (corrected) {
      RDSTRIP(job, n, n, strip::coulomb - 1 + m, 0, a.span());
      halve_across_block_sets(MatrixView(a.data(), to_size(n), to_size(n)), block_set);
    }
    WRSTRIP(job, rows, columns, strip::coulomb - 1 + m, 0, a.span());
  }
}

void ZRUNDRY(JobState& job, AtomRowFile* rows, ConstMatrixView grid, int m) {
  const int n = job.sizes.nbf;
  std::vector<double> a(to_size(n) * to_size(n));
  for (int ih = 1; ih <= job.sizes.density_count; ++ih) {
    const int label = job.flags.jk_result_label_base + 2 * ih + m - 2;
    int nrow = n, ncol = n;
    RDSTRIP(job, n, n, label, 0, a);
    const MatrixView strip(a.data(), to_size(n), to_size(n));
    if (rows != nullptr) {
      rows->RUNDRY(strip, ih, m == 1);
    } else {
      for (std::size_t c = 0; c < to_size(n); ++c)
        for (std::size_t r = 0; r < to_size(n); ++r) strip(r, c) += grid(r, c);
    }
    WRSTRIP(job, nrow, ncol, label, 0, a);
  }
}

void JKDRIVEGR(JobState& job, const ScfSymmetry& scf, const BuildLevels& chosen, ConstMatrixView d,
               NearFieldCorrections* corrections) {
  const bool half_form = job.job_flags.dft != 0 || job.jk_mode.fully_analytic != 1;
  if (CorrectedQuartets(chosen.levels).any()) exact_part(job, chosen.levels, d, corrections);
  if (half_form) DIVBY2(job, chosen.levels);
  if (job.jk_mode.fully_analytic != 1) {
    if (job.zero_integrals_mode != 1) {
      grid_part(job, chosen, d);
    }
  }
  print_jk(job);
  if (half_form) {
    StepTimer timer("Sym Fock   ");
    SYMFOCK(job, scf, 0);
  }
  SYMFOCK(job, scf, 1);
  print_jk(job);
}

CoulombExchange JKMAKE0(JobState& job, ConstMatrixView density, NearFieldCorrections* corrections) {
  job.sizes.density_count = 1;
  job.sizes.derivative_flag = 0;
  job.jk_print_settings.exchange_layout = 1;
  job.jk_print_settings.jksep = 1;
  // The completion and the symmetry fold work on the strips counted from the label base.
  if (job.flags.jk_result_label_base != strip::coulomb - 1)
    fatal(" the J/K label base must be", strip::coulomb - 1, "for jkmake0, not",
          job.flags.jk_result_label_base);
  const ScfSymmetry scf = SYMSCF(job);
  PSDOLAP(job, BuildBlocks(job));
  const BuildLevels chosen = usable_build_levels(job);
  if (job.jk_mode.fully_analytic != 1) grid_q_source(job, chosen.grid_type);  // a missing Q stops here

  const int n = job.sizes.nbf;
  std::vector<double> d = scaled_copy(density);
  int rows = n, columns = n;
  WRSTRIP(job, rows, columns, strip::density, 0, d);
  WRSTRIP(job, rows, columns, strip::build_density, 0, d);
  JKDRIVEGR(job, scf, chosen, ConstMatrixView(d.data(), to_size(n), to_size(n)), corrections);
  // The symmetry fold works on the strips: J and K are read back from them.
  CoulombExchange jk = CoulombExchange::zero(n);
  RDSTRIP(job, rows, columns, strip::coulomb, 0, jk.coulomb);
  RDSTRIP(job, rows, columns, strip::exchange, 0, jk.exchange);
  return jk;
}

GridGradientTerms grid_jk_gradient(JobState& job, ConstMatrixView a, ConstMatrixView b,
                                   NearFieldGradient* corrections) {
  bool derivative_basis = false;
  for (int atom = 1; atom <= job.sizes.natoms; ++atom)
    derivative_basis |= job.shell_table.nsbl1(to_size(atom)) > job.shell_table.nsbl(to_size(atom));
  if (!derivative_basis) fatal(" the grid gradient needs the derivative basis, which the job does not hold");
  PSDOLAP(job, BuildBlocks(job));
  const BuildLevels chosen = usable_build_levels(job);
  const JkLevels& levels = chosen.levels;
  const bool corrected = CorrectedQuartets(levels).any();
  job.sizes.density_count = 1;
  job.jk_print_settings.jksep = 1;

  const auto n = to_size(job.sizes.nbf);
  GridGradientTerms terms;
  // The weights 4A and -2A against the density B, and 4B and -2B against A. Both passes need the
  // same basis values and potential integrals at the points, so they run as the two densities of
  // one build where the block memory has keys for both; else one after the other.
  struct Pass {
    ConstMatrixView density;
    std::vector<double> coulomb_weights, exchange_weights;
  };
  std::array<Pass, 2> passes = {Pass{b, scaled_copy(a, 4.0), scaled_copy(a, -2.0)},
                                Pass{a, scaled_copy(b, 4.0), scaled_copy(b, -2.0)}};
  std::vector<GridJkSlot> slots;
  slots.reserve(passes.size());
  for (const Pass& pass : passes)
    slots.push_back({.density = pass.density,
                     .hamiltonian = static_cast<int>(slots.size()) + 1,
                     .kind_offset = static_cast<int>(slots.size()),
                     .coulomb = {},
                     .exchange = {},
                     .coulomb_weights = ConstMatrixView(pass.coulomb_weights.data(), n, n),
                     .coulomb_gradient = &terms.coulomb,
                     .exchange_weights = ConstMatrixView(pass.exchange_weights.data(), n, n),
                     .exchange_gradient = &terms.exchange});
  // From the disk limit on, the weights of each slot go to unit 80 as the J and K rows of its
  // Hamiltonian (records natom (2h - 1) + A and natom 2h + A) and leave memory; the products read
  // one atom's rows at a time.
  const auto run = [&](std::span<GridJkSlot> run_slots, std::span<Pass> run_passes) {
    std::unique_ptr<BuildBlocks> blocks;
    std::unique_ptr<AtomRowFile> atom_rows;
    if (rows_on_disk(job)) {
      blocks = std::make_unique<BuildBlocks>(job);
      atom_rows = std::make_unique<AtomRowFile>(*blocks, static_cast<int>(run_slots.size()));
      const JkHamPointers pointers = HAMPOINT(*blocks, static_cast<int>(run_slots.size()), true);
      std::vector<double> area(to_size(pointers.largest_row));
      for (std::size_t s = 0; s < run_slots.size(); ++s) {
        GridJkSlot& slot = run_slots[s];
        for (const bool coulomb : {true, false})
          DVECTOR2B(*blocks, coulomb ? slot.coulomb_weights : slot.exchange_weights,
                    {.rows = area,
                     .offsets = pointers.one_ham_offset,
                     .h = 1,
                     .group = 2 * slot.hamiltonian - (coulomb ? 1 : 0),
                     .on_disk = true});
        slot.coulomb_weights = {};
        slot.exchange_weights = {};
        std::vector<double>().swap(run_passes[s].coulomb_weights);
        std::vector<double>().swap(run_passes[s].exchange_weights);
      }
    }
    JKMAKE(job, chosen.grid_type, run_slots, levels, atom_rows.get());
  };
  if (2 * job.sizes.natoms <= block_first_indices) {
    run(slots, passes);
  } else {
    for (std::size_t s = 0; s < slots.size(); ++s) {
      slots[s].hamiltonian = 1;
      slots[s].kind_offset = 0;
      run(std::span<GridJkSlot>(&slots[s], 1), std::span<Pass>(&passes[s], 1));
    }
  }
  if (corrected && corrections != nullptr) {
    corrections->add(job, levels, a, b, terms);
  } else if (corrected) {
    const TwoElectronGradient exact = analytic_correction_gradient(job, levels, a, b);
    for (std::size_t x = 0; x < terms.coulomb.values.size(); ++x) {
      terms.coulomb.values[x] += exact.coulomb.values[x];
      terms.exchange.values[x] += exact.exchange.values[x];
    }
  }
  return terms;
}

}  // namespace torvex
