#pragma once

#include <span>
#include <vector>

#include "standin/dealiasing_shells.hpp"
#include "standin/molecular_grid.hpp"
#include "state/job_state.hpp"

namespace torvex::standin {

// What the package's grid program would leave for the two file forms of the Q matrices: the fit
// sets of Q mode 0 (fit on the fly) and the Q blocks of Q mode 1, on the grid of the job.
//
// One fit set per atom A. Its basis functions are those of A; its fit functions Phi are the basis
// shells of A and of its neighbours (`FitDesign`), and A's dealiasing shells
// (standin/dealiasing_shells.hpp). With the weights damped about A,
// w'(g) = w(g) exp(-alpha |r_g - R_A|^2), the coefficients are the weighted least-squares fit
//   B_A = (Phi^T W'_A Phi)^-1 <Phi|chi_A>,
// with the overlaps <Phi|chi_A> exact, so that Q_A = W'_A Phi B_A integrates every fit function
// exactly against A's functions: sum_g Q_c(g) Phi_f(g) = <Phi_f|chi_c>, whatever the grid.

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

/// How the fit sets are made: the damping exponent alpha (bohr^-2; 0 for none), the neighbours
/// whose basis shells join an atom's fit (the atoms within `neighbour_bonds` bonds of it, two atoms
/// being bonded within `neighbour_distance` bohr, and every atom within `reach` bohr), and the
/// dealiasing shells (none when `dealias` is false). The defaults are the measured best
/// (docs/pseudospectral-grid.md): no damping; the bonded neighbours and theirs, and every atom
/// within 10 bohr, so that the products of an atom's functions with those of its neighbours across
/// hydrogen bonds integrate their overlaps exactly; no dealiasing shells.
struct FitDesign {
  double damping = 0.0;
  double neighbour_distance = 3.0;
  int neighbour_bonds = 2;
  double reach = 10.0;
  bool dealias = false;
  DealiasingDesign dealiasing;
};

/// The fit sets of the job's basis on `grid`, one per atom. A job with derivative blocks gets sets
/// for the build with derivatives: each set also holds its atom's derivative functions, fitted
/// over its shells and the atom's derivative shells. A fit whose normal matrix is singular on this
/// grid throws InputError.
std::vector<FitSetRecord> grid_fit_sets(const JobState& job, std::span<const GridBlock> grid,
                                        const FitDesign& design = {});

/// The Q file of Q mode 1 from the fit itself, Q = W'_A Phi B_A, for every function of the job's
/// blocks (its derivative blocks included when it has them): one record group per block of `grid`
/// (the job without symmetry images) on `q_unit`, holding the Q blocks whose largest magnitude
/// exceeds `q_cutoff`; sealed in the job state (`seal_grid_file`).
void write_fitted_q_file(JobState& job, std::span<const GridBlock> grid, const FitDesign& design, int q_unit,
                         double q_cutoff);

/// The values at the points of one shell's Cartesian components (128 rows, one column each).
void shell_values(const GaussianShell& shell, const GridBlock& block, std::span<double> values);

/// Writes the sets on `unit_number` and sets the job's words they need: the set count, the list
/// offset of each set and the list length (the fifth basis-size word, which it equals: nbf, or
/// with the derivative blocks the size of the derivative basis), and the file's seal.
void store_fit_sets(JobState& job, int unit_number, std::span<const FitSetRecord> sets);

/// The fit sets' file of grid 1 in Q mode 0, fort.31 (unit 31, q_file_unit_base + 1).
inline constexpr const char* fit_set_file = "fort.31";

/// In the job folder: the fit sets of the job as it now stands (its derivative functions too once
/// it has derivative blocks) from its grid block file fort.41, written on fort.31 with their words
/// on the state (`store_fit_sets`). A grid block file that cannot be read whole ends the run
/// (fatal, routine "fitsets"); a fit that fails throws InputError.
void write_job_fit_sets(JobState& job);

/// The set-up's step before each program that builds J and K on the grid (lmp2gda, lmp2gdb,
/// lmp2dip). For the job in DIR whose grid 1 takes Q mode 0 it writes the fit sets of the job as it
/// now stands on fort.31 again (with its derivative functions once the job has derivative blocks)
/// and their offsets and count on the state: lmp2gda ends by writing its LMP2 function sets into
/// the same words. Returns whether it wrote them: not for another Q mode, nor when the state's
/// words are already those of the sets, nor when the state or the grid block file is absent or the
/// state cannot be read (the program then stops on it with its own report). A grid block file that
/// cannot be read whole, or a fit that fails, throws InputError.
bool refresh_fit_sets(const std::string& dir);

/// The Q file of Q mode 1 from the fit sets on `fit_unit`: one group per block of `grid` (the job
/// without symmetry images), written on `q_unit` and sealed in the job state.
void write_q_file(JobState& job, std::span<const GridBlock> grid, int fit_unit, int q_unit);

}  // namespace torvex::standin
