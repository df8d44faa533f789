#pragma once

#include <span>
#include <vector>

#include "standin/molecular_grid.hpp"
#include "state/job_state.hpp"

namespace torvex::standin {

// What the package's grid program would leave for the two file forms of the Q matrices: the fit
// sets of Q mode 0 (fit on the fly) and the Q blocks of Q mode 1, on the grid of the job.
//
// One fit set per atom A: its basis functions are those of A, its fit functions all basis
// functions of the molecule, its weights damped about A, w'(g) = w(g) exp(-alpha |r_g - R_A|^2),
// and its coefficients the weighted least-squares fit
//   B_A = (Phi^T W'_A Phi)^-1 <Phi|chi_A>,
// so that Q = W'_A Phi B_A reproduces the overlaps exactly: sum_g Q_c(g) chi_d(g) = S_dc.

/// One fit-shell entry of the grid Q file (see pseudospectral/grid_values/q_fit.hpp).
struct FitShellRecord {
  double coefficient = 0;
  double exponent = 0;
  int level = 0;
  int offset = 0;
  int primitives = 0;
  int reference = 0;
};

/// One fit set as the file holds it. The function list holds as many entries as the job's fifth
/// basis-size word says (every set carries the whole list); set s takes the nset entries after its
/// offset.
struct FitSetRecord {
  int number = 1;
  int nfit = 0;
  int nset = 0;
  int damping_atom = 1;
  double alpha = 0;
  std::vector<double> B;  // nfit x nset, column-major
  std::vector<std::vector<FitShellRecord>> entries;
  std::vector<int> codes;
  std::vector<int> first_rows;
  std::vector<int> functions;
};

/// Appends one set to an unformatted unit.
void write_fit_set(int unit_number, const FitSetRecord& set);

/// The default damping exponent of the fit sets, bohr^-2.
inline constexpr double default_fit_damping = 0.1;

/// The fit sets of the job's basis on `grid`, one per atom. A fit whose normal matrix is singular
/// on this grid throws InputError.
std::vector<FitSetRecord> grid_fit_sets(const JobState& job, std::span<const GridBlock> grid, double damping);

/// Writes the sets on `unit_number` and sets the job's words they need: the set count, the list
/// offset of each set and the list length.
void store_fit_sets(JobState& job, int unit_number, std::span<const FitSetRecord> sets);

/// The Q file of Q mode 1 from the fit sets on `fit_unit`: one group per block of `grid` (the job
/// without symmetry images), written on `q_unit`.
void write_q_file(JobState& job, std::span<const GridBlock> grid, int fit_unit, int q_unit);

}  // namespace torvex::standin
