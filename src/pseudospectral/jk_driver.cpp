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
  return build_levels(job, job.jk_mode.fully_analytic == 1);
}

BuildLevels build_levels(JobState& job, bool fully_analytic) {
  CutoffChoice choice = CUTLERY(job, 0, fully_analytic);
  const int step = job.int_options[IntOption::cutoff_sequence_step];
  if (step != 0) choice = CUTLERY(job, step < 0 ? -step : step, fully_analytic);
  if (step <= 0 && !fully_analytic) {
    choice.levels.jcor = static_cast<std::int32_t>(CoulombLevel::one_atom);
    choice.levels.kcor = static_cast<std::int32_t>(ExchangeLevel::one_atom);
  }
  return {.levels = choice.levels, .grid_type = choice.grid_type};
}

BuildLevels usable_build_levels(JobState& job) {
  return usable_build_levels(job, job.jk_mode.fully_analytic == 1);
}

BuildLevels usable_build_levels(JobState& job, bool fully_analytic) {
  const BuildLevels chosen = build_levels(job, fully_analytic);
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

std::unique_ptr<QSource> grid_q_source(JobState& job, int grid_type, ShellSet shells) {
  const int mode = job.grid_block_lists.q_mode(to_size(grid_type)) % 10;
  if (mode == 2) return std::make_unique<WeightedValuesQ>();
  // With no fit set the fit would leave every Q zero, and the grid part with it.
  if (mode == 0 && job.zmatrix_state.fit_set_count < 1)
    fatal(" Q fit on the fly asked for grid type", grid_type, "but the job has no fit sets");
  if (mode == 0 || mode == 1) return std::make_unique<FileQSource>(job, grid_type, shells);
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

struct JobGridBuild::Parts {
  JobState& job;
  int grid_unit = 0;
  int blocks = 0;
  std::unique_ptr<QSource> q;
  GridPotentialSetup potentials;
  GridBasisSet basis;
  std::vector<std::array<double, 3>> centres;
  std::unique_ptr<GridJkBuild> build;
  ScfSymmetry scf;
  int images = 1;
  GridImages symmetry;

  Parts(JobState& j, int grid_type, ShellSet shells)
      : job(j),
        q(grid_q_source(j, grid_type, shells)),
        potentials(j, shells),
        basis(grid_basis_set(j, shells)) {
    for (const GridAtom& a : basis.atoms) centres.push_back(a.centre);
  }
};

JobGridBuild::JobGridBuild(JobState& job, int grid_type, ShellSet shells, int densities,
                           const JkLevels& levels, const GridScreening& screens, const GridAtomTable& table) {
  if (grid_type < 1 || grid_type > 10) fatal(" grid type out of range in jkmake:", grid_type);
  const int g = job.grid_types.grid_number(to_size(grid_type));
  if (g < 1 || g > 10) fatal(" grid number out of range in jkmake:", g);
  const int classes = table.class_word;
  if (classes != 1 && classes != 2)
    fatal(" grid type", grid_type, "has", classes, "block classes; a grid has one or two");
  const int grid_unit = grid_block_unit_base + g;
  open_grid_input(job, grid_unit, "jkmake");
  unit(grid_unit).rewind();
  parts_ = std::make_unique<Parts>(job, grid_type, shells);
  Parts& p = *parts_;
  p.grid_unit = grid_unit;
  p.blocks = job.grid_catalog.grid_block_count(to_size(g));
  GridBlockLayout layout = block_layout(job, shells);
  layout.class_word = classes;
  layout.every_derivative_block = job.int_options[IntOption::derivative_blocks] != 0;
  p.build = std::make_unique<GridJkBuild>(p.basis, job.keycut_settings[KeycutSetting::primitive_value_cutoff],
                                          std::move(layout), *p.q, *p.potentials.potentials,
                                          job.integral_flags.page_width, densities);
  p.build->set_corrections(correction_sets(job, levels));
  p.build->set_screening(screens);
  p.build->print_block_sums(job.print_levels[PrintLevel::grid_block_sums], block_sum_kinds(job));
  p.build->set_open_shell_rows(job.hamiltonian_switches.iurohf != 0 &&
                               !holds_own_number(job.int_options, IntOption::all_orbitals_density));
  p.scf = SYMSCF(job);
  p.images = std::max(job.symmetry_control.ngrdop, 1);
}

JobGridBuild::~JobGridBuild() = default;

GridJkBuild& JobGridBuild::build() {
  return *parts_->build;
}

int JobGridBuild::block_count() const {
  return parts_->blocks;
}

GridBlockRecord JobGridBuild::read_block() {
  return read_grid_block(parts_->grid_unit, parts_->centres);
}

void JobGridBuild::for_each_image(const GridBlockRecord& block,
                                  const std::function<void(const GridBlockRecord&)>& add) {
  Parts& p = *parts_;
  torvex::for_each_image(p.job, p.scf, p.symmetry, p.images, block, add);
}

void JKMAKE(JobState& job, int grid_type, std::span<const GridJkSlot> slots, const JkLevels& levels,
            AtomRowFile* rows, const GridScreening* screens, const GridAtomTable* classes) {
  // In derivative mode the derivative blocks join the values, the Q and the integrals.
  const bool derivative = std::ranges::any_of(slots, [](const GridJkSlot& s) {
    return s.coulomb_gradient != nullptr || s.exchange_gradient != nullptr;
  });
  const ShellSet shells = derivative ? ShellSet::basis_and_derivatives : ShellSet::basis;
  JobGridBuild grid(job, grid_type, shells, static_cast<int>(slots.size()), levels,
                    screens != nullptr ? *screens : grid_screening(job),
                    classes != nullptr ? *classes : KLASSET(job, BuildBlocks(job), grid_type));
  grid.build().keep_rows_on(rows);
  for (int b = 1; b <= grid.block_count(); ++b)
    grid.for_each_image(grid.read_block(),
                        [&](const GridBlockRecord& image) { grid.build().add_block(image, slots); });
}

namespace {

/// Whether a build keeps its per-atom J and K rows on unit 80: nham nbf at least the job's limit.
bool rows_on_disk(const JobState& job) {
  return job.sizes.density_count * job.sizes.nbf >= job.jk_density_switches.disk_mode_limit;
}

/// The grid part of J and K of the problem's density (nbf x nbf) in half form, added into the J
/// and K strips. From a size on it collects in per-atom rows on unit 80 (the density rows lead),
/// else in two nbf x nbf accumulators; either is poured into the strips at the end (ZRUNDRY).
void grid_part(JobState& job, const JkProblem& problem, const GridAtomTable& classes) {
  const auto n = to_size(job.sizes.nbf);
  const ConstMatrixView d = problem.densities.at(0);
  std::unique_ptr<BuildBlocks> blocks;
  std::unique_ptr<AtomRowFile> atom_rows;
  std::vector<double> j, k;
  if (problem.rows_on_disk) {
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
  const std::vector<GridJkSlot> slots = {
      GridJkSlot::energy(d, MatrixView(j.data(), n, n), MatrixView(k.data(), n, n))};
  JKMAKE(job, problem.chosen.grid_type, slots, problem.chosen.levels, atom_rows.get(), &problem.screens,
         &classes);
  StepTimer timer("PS JK post ");
  ZRUNDRY(job, atom_rows.get(), ConstMatrixView(j.data(), n, n), 1);
  ZRUNDRY(job, atom_rows.get(), ConstMatrixView(k.data(), n, n), 2);
}

/// The exact J and K of the corrected quartets in full form (ZGHGPINT's part), written to the J
/// and K strips.
void exact_part(JobState& job, const JkProblem& problem) {
  const auto n = to_size(job.sizes.nbf);
  const JkLevels& levels = problem.chosen.levels;
  CoulombExchange exact;
  if (problem.corrections != nullptr) {
    exact = CoulombExchange::zero(job.sizes.nbf);
    problem.corrections->add(job, levels, problem.densities.at(0), MatrixView(exact.coulomb.data(), n, n),
                             MatrixView(exact.exchange.data(), n, n));
  } else {
    // A fully analytic problem takes every quartet from the integrals, the grid none.
    exact = problem.fully_analytic ? exact_coulomb_exchange(job, problem.densities.at(0))
                                   : analytic_corrections(job, levels, problem.densities.at(0));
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

/// The problem's words that every build reads from the job in the same way, once the cut-off set
/// of `chosen` is loaded.
JkProblem problem_of_job(const JobState& job, JkBuildMode mode, bool fully_analytic,
                         const BuildLevels& chosen) {
  JkProblem problem;
  problem.mode = mode;
  problem.fully_analytic = fully_analytic;
  problem.half_form = job.job_flags.dft != 0 || !fully_analytic;
  problem.chosen = chosen;
  problem.screens = grid_screening(job);
  problem.rows_on_disk = rows_on_disk(job);
  problem.zero_integrals = job.zero_integrals_mode == 1;
  return problem;
}

}  // namespace

void halve_across_block_sets(MatrixView a, std::span<const int> function_block_set) {
  for (std::size_t c = 0; c < a.columns(); ++c)
    for (std::size_t r = 0; r < a.rows(); ++r)
      if (function_block_set[r] != function_block_set[c]) a(r, c) *= 0.5;
}

std::vector<int> function_block_sets(const JobState& job) {
  std::vector<int> sets(to_size(job.sizes.nbf));
  for (std::size_t f = 0; f < sets.size(); ++f) sets[f] = job.block_set_tables.function_superblock(f + 1);
  return sets;
}

void DIVBY2(JobState& job, const JkLevels& levels) {
  const int n = job.sizes.nbf;
  WorkArray<double> a("divby2", to_size(n) * to_size(n));
  std::fill(a.begin(), a.end(), 0.0);
  const std::vector<int> block_set = function_block_sets(job);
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

void JKDRIVEGR(JobState& job, const JkProblem& problem) {
  const ScfSymmetry& scf = problem.symmetry;
  const JkLevels& levels = problem.chosen.levels;
  const bool grid = !problem.fully_analytic && !problem.zero_integrals;
  // The class word and class levels of the grid type's blocks, which the grid part runs on.
  GridAtomTable classes;
  if (grid) {
    StepTimer timer("form D etc");
    classes = KLASSET(job, BuildBlocks(job), problem.chosen.grid_type);
  }
  if (CorrectedQuartets(levels).any()) exact_part(job, problem);
  if (problem.half_form) DIVBY2(job, levels);
  if (grid) grid_part(job, problem, classes);
  print_jk(job);
  if (problem.half_form) {
    StepTimer timer("Sym Fock   ");
    SYMFOCK(job, scf, 0);
  }
  SYMFOCK(job, scf, 1);
  print_jk(job);
}

JkProblem energy_problem(JobState& job, ConstMatrixView density, JkRoute route) {
  job.sizes.density_count = 1;
  job.sizes.derivative_flag = 0;
  job.jk_print_settings.exchange_layout = 1;
  job.jk_print_settings.jksep = 1;
  // The completion and the symmetry fold work on the strips counted from the label base.
  if (job.flags.jk_result_label_base != strip::coulomb - 1)
    fatal(" the J/K label base must be", strip::coulomb - 1, "for jkmake0, not",
          job.flags.jk_result_label_base);
  ScfSymmetry symmetry = SYMSCF(job);
  PSDOLAP(job, BuildBlocks(job));
  const bool fully_analytic = route == JkRoute::job && job.jk_mode.fully_analytic == 1;
  JkProblem problem =
      problem_of_job(job, JkBuildMode::energy, fully_analytic, usable_build_levels(job, fully_analytic));
  if (!fully_analytic) grid_q_source(job, problem.chosen.grid_type);  // a missing Q stops here
  problem.densities = {density};
  problem.symmetry = std::move(symmetry);
  return problem;
}

JkProblem gradient_problem(JobState& job, ConstMatrixView a, ConstMatrixView b) {
  bool derivative_basis = false;
  for (int atom = 1; atom <= job.sizes.natoms; ++atom)
    derivative_basis |= job.shell_table.nsbl1(to_size(atom)) > job.shell_table.nsbl(to_size(atom));
  if (!derivative_basis) fatal(" the grid gradient needs the derivative basis, which the job does not hold");
  PSDOLAP(job, BuildBlocks(job));
  const BuildLevels chosen = usable_build_levels(job);
  job.sizes.density_count = 1;
  job.jk_print_settings.jksep = 1;
  JkProblem problem = problem_of_job(job, JkBuildMode::derivative, false, chosen);
  problem.densities = {a, b};
  return problem;
}

namespace {

CoulombExchange build_energy(JobState& job, const JkProblem& problem) {
  const int n = job.sizes.nbf;
  if (problem.densities.size() != 1)
    fatal(" an energy build takes one density, not", problem.densities.size());
  std::vector<double> d = scaled_copy(problem.densities[0]);
  int rows = n, columns = n;
  WRSTRIP(job, rows, columns, strip::density, 0, d);
  WRSTRIP(job, rows, columns, strip::build_density, 0, d);
  JkProblem stored = problem;
  stored.densities = {ConstMatrixView(d.data(), to_size(n), to_size(n))};
  JKDRIVEGR(job, stored);
  // The symmetry fold works on the strips: J and K are read back from them.
  CoulombExchange jk = CoulombExchange::zero(n);
  RDSTRIP(job, rows, columns, strip::coulomb, 0, jk.coulomb);
  RDSTRIP(job, rows, columns, strip::exchange, 0, jk.exchange);
  return jk;
}

GridGradientTerms build_gradient(JobState& job, const JkProblem& problem) {
  if (problem.densities.size() != 2)
    fatal(" a gradient build takes two densities, not", problem.densities.size());
  const ConstMatrixView a = problem.densities[0], b = problem.densities[1];
  const JkLevels& levels = problem.chosen.levels;
  const bool corrected = CorrectedQuartets(levels).any();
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
    if (problem.rows_on_disk) {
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
    JKMAKE(job, problem.chosen.grid_type, run_slots, levels, atom_rows.get(), &problem.screens);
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
  if (corrected && problem.gradient_corrections != nullptr) {
    problem.gradient_corrections->add(job, levels, a, b, terms);
  } else if (corrected) {
    const TwoElectronGradient exact = analytic_correction_gradient(job, levels, a, b);
    for (std::size_t x = 0; x < terms.coulomb.values.size(); ++x) {
      terms.coulomb.values[x] += exact.coulomb.values[x];
      terms.exchange.values[x] += exact.exchange.values[x];
    }
  }
  return terms;
}

}  // namespace

JkResult build(JobState& job, const JkProblem& problem) {
  JkResult result;
  if (problem.mode == JkBuildMode::energy)
    result.jk = build_energy(job, problem);
  else
    result.gradient = build_gradient(job, problem);
  return result;
}

CoulombExchange JKMAKE0(JobState& job, ConstMatrixView density, NearFieldCorrections* corrections) {
  JkProblem problem = energy_problem(job, density);
  problem.corrections = corrections;
  return std::move(build(job, problem).jk);
}

GridGradientTerms grid_jk_gradient(JobState& job, ConstMatrixView a, ConstMatrixView b,
                                   NearFieldGradient* corrections) {
  JkProblem problem = gradient_problem(job, a, b);
  problem.gradient_corrections = corrections;
  return std::move(build(job, problem).gradient);
}

}  // namespace torvex
