#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "standin/job_input.hpp"
#include "standin/molecular_grid.hpp"
#include "state/job_state.hpp"

namespace torvex::standin {

/// A job as `torvex-job new` makes it: the state and the atom-pair rotation records.
struct BuiltJob {
  std::unique_ptr<JobState> state;
  /// One record per ordered atom pair (i, j), record j + (i - 1) natoms: three reals (the bond
  /// vector from i to j in bohr), then the p, d, f and g rotations by columns.
  std::vector<std::array<double, 373>> pair_rotations;
  /// The text of symtry.lis; empty without symmetry.
  std::string symmetry_file;
  /// The blocks of grid 1, the grid block file fort.41 (unit 40 + g) one record a block.
  std::vector<GridBlock> grid;
};

/// Builds the job state of `request`: geometry, point charges, basis (through READBS), core potentials,
/// all the constant tables and the options. Bad input throws InputError.
BuiltJob build_job(const JobRequest& request);

/// Writes `job` into DIR (created if absent): the job state file fort.50, the atom-pair rotation
/// file fort.61, the grid block file fort.41 and, with symmetry, symtry.lis. Refuses a DIR that already holds
/// a job.
void write_job(const std::string& dir, const BuiltJob& job);

/// `torvex-job new`: build, then write; nothing is written when the build fails.
void create_job(const std::string& dir, const JobRequest& request);

}  // namespace torvex::standin
