#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <span>
#include <string>

#include "records/units.hpp"
#include "runtime/output.hpp"
#include "storage/job_state_file.hpp"

namespace torvex {
namespace {

namespace fs = std::filesystem;

/// Gives every number of a table its own value, counting on from `next`.
template <class Table>
void number(Table& table, double& next) {
  for (auto& value : table.values) value = static_cast<std::remove_reference_t<decltype(value)>>(next++);
}

/// Bit for bit: the reals by their bits, not by value (none of these tables has padding).
template <class T>
bool same_bytes(const T& a, const T& b) {
  return std::ranges::equal(std::as_bytes(std::span(&a, 1)), std::as_bytes(std::span(&b, 1)));
}

// The words that the two-electron and pseudospectral code reads, each set to a value of its own,
// come back from the job state file bit for bit, in a job of a few atoms.
TEST(JobStateWords, SurviveSaveAndRestore) {
  const fs::path directory = fs::temp_directory_path() / ("torvex-words-" + std::to_string(::getpid()));
  fs::remove_all(directory);
  fs::create_directories(directory);
  const fs::path previous = fs::current_path();
  fs::current_path(directory);
  SETIONUM();

  auto job = make_job_state();
  job->sizes.natoms = 3;
  job->sizes.nbf = 10;
  job->io_units.iout = 6;
  double next = 1.5;  // reals get a half, so that no value is a plain integer by accident
  number(job->cutoff_set_table.cutoff_sets, next);
  next = 7;
  number(job->cutoff_set_table.level_table, next);
  number(job->cutoff_set_table.set_integers, next);
  number(job->grid_types.class_count, next);
  number(job->grid_types.grid_number, next);
  number(job->grid_catalog.grid_block_count, next);
  number(job->grid_block_lists.q_mode, next);
  number(job->block_set_tables.ksbl, next);
  number(job->function_atom_map.atom_top_level, next);
  number(job->zmatrix_state.element_radius_class, next);
  for (int i = 1; i <= 3; ++i)
    for (int j = 1; j <= 3; ++j) job->fragment_data.forced_near_pairs(to_size(i), to_size(j)) = 10 * i + j;
  for (int f = 1; f <= 10; ++f) {
    job->block_set_tables.function_superblock(to_size(f)) = 100 + f;
    job->function_atom_map.function_type_code(to_size(f)) = 200 + f;
  }
  job->function_atom_map.basis_top_level = 301;
  job->function_atom_map.extra_level_flag = 302;
  job->integral_flags.page_width = 303;
  job->jk_mode = {304, 305, 306, 307};
  job->jk_density_switches = {308, 309};
  job->flags.jk_result_label_base = 310;
  job->fock_counts.jk_label_base = 311;
  job->geometry_extras.atom_radii(2) = 0.75;
  job->hf_saved_state.orbital_energies(5000) = -0.125;
  job->hf_saved_state.energy_4 = 3.25;
  job->hf_saved_state.count_7 = 312;
  job->hf_saved_state.density_count = 313;
  SAVEIT(*job);
  close_all_units();

  auto restored = make_job_state();
  READIT(*restored);
  close_all_units();
  EXPECT_TRUE(same_bytes(restored->cutoff_set_table.cutoff_sets, job->cutoff_set_table.cutoff_sets));
  EXPECT_TRUE(same_bytes(restored->cutoff_set_table.level_table, job->cutoff_set_table.level_table));
  EXPECT_TRUE(same_bytes(restored->cutoff_set_table.set_integers, job->cutoff_set_table.set_integers));
  EXPECT_TRUE(same_bytes(restored->grid_types, job->grid_types));
  EXPECT_TRUE(same_bytes(restored->grid_catalog, job->grid_catalog));
  EXPECT_TRUE(same_bytes(restored->grid_block_lists, job->grid_block_lists));
  EXPECT_TRUE(
      same_bytes(restored->zmatrix_state.element_radius_class, job->zmatrix_state.element_radius_class));
  EXPECT_TRUE(same_bytes(restored->function_atom_map, job->function_atom_map));
  EXPECT_TRUE(same_bytes(restored->integral_flags, job->integral_flags));
  EXPECT_TRUE(same_bytes(restored->jk_mode, job->jk_mode));
  EXPECT_TRUE(same_bytes(restored->jk_density_switches, job->jk_density_switches));
  EXPECT_TRUE(same_bytes(restored->geometry_extras, job->geometry_extras));
  EXPECT_TRUE(same_bytes(restored->hf_saved_state, job->hf_saved_state));
  EXPECT_EQ(restored->flags.jk_result_label_base, 310);
  EXPECT_EQ(restored->fock_counts.jk_label_base, 311);
  // The per-atom and per-block tables keep the atoms of the job (their other rows are not saved).
  for (int i = 1; i <= 3; ++i) {
    for (int j = 1; j <= 3; ++j)
      EXPECT_EQ(restored->fragment_data.forced_near_pairs(to_size(i), to_size(j)), 10 * i + j);
    for (int k = 1; k <= 36; ++k)
      EXPECT_EQ(restored->block_set_tables.ksbl(to_size(i), to_size(k)),
                job->block_set_tables.ksbl(to_size(i), to_size(k)));
  }
  for (int f = 1; f <= 10; ++f)
    EXPECT_EQ(restored->block_set_tables.function_superblock(to_size(f)), 100 + f);

  SETIONUM();
  fs::current_path(previous);
  fs::remove_all(directory);
}

}  // namespace
}  // namespace torvex
