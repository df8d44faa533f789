#include "standin/cutoff_levels.hpp"

#include <algorithm>

#include "standin/elements.hpp"
#include "standin/job_input.hpp"
#include "two_electron/setup/build_blocks.hpp"
#include "two_electron/setup/overlap_screening.hpp"

namespace torvex::standin {
namespace {

// The values were chosen by measurement (docs/pseudospectral-grid.md): each screen as loose as
// leaves the level's J/K energy, gradients and dipoles where its grid puts them.
constexpr CutoffLevel medium_level{.purpose = "default: the medium grid, for energies, gradients and dipoles",
                                   .grid = GridQuality::medium,
                                   .jcor = 5,
                                   .kcor = 2,
                                   .pair_cutoff = 1e-14,
                                   .potential_cutoff = 1e-14,
                                   .fit_weight_cutoff = 1e-12,
                                   .primitive_cutoff = 1e-10,
                                   .product_cutoff = 1e-12,
                                   .density_cutoff = 1e-12,
                                   .near_ratio = 4.0,
                                   .bc_pair_1 = 1e-10,
                                   .bc_pair_2 = 1e-6,
                                   .contraction_cutoff = 1e-14,
                                   .pair_skip = 1e-10};

// The medium level on another grid, with the primitive cut-off and near-pair ratio of that grid.
constexpr CutoffLevel on_grid(std::string_view purpose, GridQuality grid, double primitive_cutoff,
                              double near_ratio) {
  CutoffLevel level = medium_level;
  level.purpose = purpose;
  level.grid = grid;
  level.primitive_cutoff = primitive_cutoff;
  level.near_ratio = near_ratio;
  return level;
}

constexpr std::array<CutoffLevel, 3> levels{
    medium_level,
    on_grid("quick: the coarse grid, for first steps and rough geometries", GridQuality::coarse, 1e-10, 4.0),
    on_grid("accurate: the fine grid, for tight comparisons", GridQuality::fine, 1e-14, 6.0),
};

// The values every level shares: the orthogonal basis's checks, the eigen-solvers' smallest
// overlap eigenvalue, the Lanczos criterion, and the Boys cut-offs of the (aa|bc) far form.
constexpr double orthonormality_check = 1e-6;
constexpr double smallest_overlap_eigenvalue = 1e-6;
constexpr double lanczos_criterion = 1e-8;
constexpr double far_form_accuracy = 1e-10;

// Every element in radius class 1, whose radius (1.43) both atoms of a pair share: the ratio is
// then 2.86 R / (r_i + r_j).
constexpr int radius_class = 1;

std::array<double, 100> set_values(const CutoffLevel& level) {
  std::array<double, 100> v{};
  auto at = [&v](KeycutSetting k) -> double& { return v[static_cast<std::size_t>(k) - 1]; };
  at(KeycutSetting::pair_cutoff) = level.pair_cutoff;
  at(KeycutSetting::orthonormality) = orthonormality_check;
  at(KeycutSetting::potential_cutoff) = level.potential_cutoff;
  at(KeycutSetting::fit_weight_cutoff) = level.fit_weight_cutoff;
  at(KeycutSetting::primitive_value_cutoff) = level.primitive_cutoff;
  v[14 - 1] = level.product_cutoff;  // "qdrat.....": the density products of the corrections
  at(KeycutSetting::coulomb_product_cutoff) = level.product_cutoff;
  at(KeycutSetting::density_product_cutoff) = level.product_cutoff;
  at(KeycutSetting::exchange_product_cutoff) = level.product_cutoff;
  at(KeycutSetting::density_cutoff) = level.density_cutoff;
  at(KeycutSetting::small_eigenvalue) = smallest_overlap_eigenvalue;
  at(KeycutSetting::bc_pair_1) = level.bc_pair_1;
  at(KeycutSetting::near_pair_threshold) = level.near_ratio;
  at(KeycutSetting::bc_pair_2) = level.bc_pair_2;
  at(KeycutSetting::contraction_cutoff) = level.contraction_cutoff;
  at(KeycutSetting::lanczos_criterion) = lanczos_criterion;
  at(KeycutSetting::far_form_accuracy) = far_form_accuracy;
  return v;
}

}  // namespace

const std::array<CutoffLevel, 3>& cutoff_levels() {
  return levels;
}

int accuracy_level(GridQuality quality) {
  const auto found = std::ranges::find(levels, quality, &CutoffLevel::grid);
  return static_cast<int>(found - levels.begin()) + 1;
}

void store_cutoff_sets(JobState& job, GridQuality quality) {
  CutoffSetTable& table = job.cutoff_set_table;
  table.level_table.values.fill(0);
  for (std::size_t s = 1; s <= levels.size(); ++s) {
    const CutoffLevel& level = levels[s - 1];
    const std::array<double, 100> values = set_values(level);
    for (std::size_t k = 1; k <= 100; ++k) {
      const double own = job.keycut_settings(k);
      table.cutoff_sets(k, s) = own != 0.0 ? own : values[k - 1];
    }
    auto integer = [&](CutoffSetInteger i) -> std::int32_t& {
      return table.set_integers(static_cast<std::size_t>(i), s);
    };
    integer(CutoffSetInteger::jcor) = level.jcor;
    integer(CutoffSetInteger::kcor) = level.kcor;
    integer(CutoffSetInteger::grid_type) = 1;  // the job's one grid, of its level's quality
    integer(CutoffSetInteger::fourth) = 0;
    for (std::size_t step = 1; step <= to_size(sequence_steps); ++step)
      table.level_table(s, step) = static_cast<std::int32_t>(s);
  }
  const int level = accuracy_level(quality);
  job.zmatrix_state.iacura = level;
  for (std::size_t k = 1; k <= 100; ++k) job.keycut_settings(k) = table.cutoff_sets(k, to_size(level));

  // An atom pair far enough apart that no block of one overlaps a block of the other beyond the
  // level's skip leaves the grid build; such a pair is never near and never corrected (the pair
  // screening file holds 0 for it), so the two sides stay consistent.
  const BuildBlocks blocks(job);
  for (int i = 1; i <= job.sizes.natoms; ++i)
    for (int j = 1; j <= job.sizes.natoms; ++j) {
      bool overlaps = i == j;
      for (int b = 1; b <= blocks.blocks(i) && !overlaps; ++b)
        for (int c = 1; c <= blocks.blocks(j) && !overlaps; ++c)
          overlaps = pair_overlap_estimate(job, blocks, i, b, j, c) > levels[to_size(level - 1)].pair_skip;
      job.rcut_table.pair_skip_flags(to_size(i), to_size(j)) = overlaps ? 0 : 1;
    }

  job.int_options[IntOption::near_pair_distance_mode] = 0;
  for (auto& c : job.zmatrix_state.element_radius_class.values) c = radius_class;
  for (int a = 1; a <= job.sizes.natoms; ++a)
    job.geometry_extras.atom_radii(to_size(a)) =
        bragg_slater_radius(job.atom_geometry.atomic_number(to_size(a))) / angstrom_per_bohr;
}

std::size_t cutoff_set_in_force(const JobState& job) {
  return to_size(job.cutoff_set_table.level_table(to_size(job.zmatrix_state.iacura), 5));
}

}  // namespace torvex::standin
