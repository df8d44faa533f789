#include "standin/orbitals.hpp"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "standin/captured_report.hpp"
#include "standin/hartree_fock.hpp"
#include "standin/library_scf.hpp"
#include "standin/molecular_grid.hpp"
#include "state/fixed_table.hpp"
#include "storage/job_state_file.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"

namespace torvex::standin {
namespace {

constexpr int orthogonal_basis_label = 1;
constexpr int fock_label = 4;
constexpr int orbital_label = 6;
constexpr int core_hamiltonian_label = 17;
// The two-electron integrals are held in memory: about 26 million reals at 120 functions.
constexpr int largest_in_memory_basis = 120;

// Closed shells are the package's core orbitals: `core` and `occupied` are both the doubly
// occupied count. An open-shell run keeps the counts and shell tables of its set-up, over the used
// columns.
void store_results(JobState& job, const ScfResult& r, int columns, int occupied, bool with_energy,
                   bool open_shell) {
  const int nbf = job.sizes.nbf;
  std::vector<double> C(to_size(nbf * nbf), 0.0);
  std::copy(r.orbitals.begin(), r.orbitals.end(), C.begin());
  // Strips held in memory die with this process, so these go to the strip file whatever the
  // memory option says.
  const std::int32_t memory_option = job.int_options[IntOption::strip_memory];
  job.int_options[IntOption::strip_memory] = 0;
  int rows = nbf, cols = nbf;
  WRSTRIP(job, rows, cols, orbital_label, 0, C);
  rows = cols = nbf;
  WRSTRIP(job, rows, cols, fock_label, 0, r.fock);
  job.int_options[IntOption::strip_memory] = memory_option;
  for (auto& e : job.orbital_energies.values.values) e = 0;
  for (int k = 0; k < columns; ++k)
    job.orbital_energies.values(to_size(k + 1)) = r.orbital_energies[to_size(k)];
  if (open_shell) {
    OrbitalCounts& c = job.orbital_counts;
    c.total = c.kept_orbitals = columns;
    c.virtual_count = columns - c.occupied;
  } else {
    job.orbital_counts = {.core = occupied,
                          .open_shell = 0,
                          .gvb = 0,
                          .occupied = occupied,
                          .virtual_count = columns - occupied,
                          .total = columns,
                          .kept_orbitals = columns};
    job.sizes.density_count = 1;
    // One closed shell and one Hamiltonian: every occupied orbital belongs to both.
    auto& shells = job.gvb_shell_tables;
    shells.nshells = 1;
    for (auto* table : {&shells.orbital_shell, &shells.orbital_hamiltonian})
      for (int k = 1; k <= nbf; ++k) (*table)(to_size(k)) = k <= occupied ? 1 : 0;
  }
  const OrbitalCounts& c = job.orbital_counts;
  auto& saved = job.hf_saved_state;
  saved.orbital_energies = job.orbital_energies.values;
  saved.count_1 = c.core;
  saved.count_2 = c.open_shell;
  saved.count_3 = c.gvb;
  saved.count_4 = c.occupied;
  saved.count_5 = c.virtual_count;
  saved.count_6 = c.total;
  saved.count_7 = c.kept_orbitals;
  saved.density_count = job.sizes.density_count;
  if (with_energy) {
    job.scf_energies.term1 = saved.energy_1 = r.energy;
    // In a solvation cycle: iteration k's energy, k = 0 the gas phase before the first solv.
    int k = job.ecp_switches.solvation_iteration;
    if (job.ecp_switches.solvation_keep_flag == 1 && k >= 0 && k <= 100)
      job.solvation_state.solvation_energies(to_size(k) + 1) = r.energy;
  }
}

}  // namespace

int solve_job_orbitals(const std::string& dir, bool guess) {
  return solve_job_orbitals(dir, OrbitalRequest{.guess = guess});
}

int solve_job_orbitals(const std::string& dir, const OrbitalRequest& request) {
  const bool guess = request.guess;
  const bool grid = request.jk == "grid";
  if (!grid && request.jk != "standin")
    throw InputError("--jk " + request.jk +
                     ": only standin (the stand-in's own integrals) and grid (the package's pseudospectral "
                     "build, closed shells) are available");
  fs::path folder = fs::absolute(dir);
  if (!fs::exists(folder / "fort.50")) throw InputError(dir + ": holds no job (fort.50)");
  WorkingFolder inside(folder);
  auto job = make_job_state();
  ScfResult result;
  std::string printed;
  int columns = 0, occupied = 0;
  with_captured_report(
      dir,
      [&] {
        open_unit(job_state_unit, {.file = "fort.50", .form = FileForm::unformatted});
        READIT(*job);
        const int nbf = job->sizes.nbf;
        if (nbf < 1) throw InputError(dir + ": the job has no basis functions");
        if (!guess && !grid && nbf > largest_in_memory_basis)
          throw InputError(dir + ": " + std::to_string(nbf) +
                           " basis functions; the two-electron integrals are held " + "in memory up to " +
                           std::to_string(largest_in_memory_basis) + ", so use --guess");
        int electrons = job->ham_shell_counts.electron_count;
        const bool open_shell = job->gvb_counts.reported_2 > 1 || job->gvb_counts.npairs > 0;
        if (open_shell && grid) throw InputError(dir + ": open shells take --jk standin");
        if (open_shell && guess)
          throw InputError(dir + ": the guess is for closed shells; run the open-shell job without --guess");
        if (request.gvb_diis && !open_shell)
          throw InputError(dir + ": --gvb-diis is for open shells and GVB pairs");
        if (!open_shell && electrons % 2 != 0)
          throw InputError(dir + ": " + std::to_string(electrons) +
                           " electrons; a closed shell needs an even count (make the job with "
                           "--multiplicity for an open shell)");
        occupied = electrons / 2;
        if (open_shell) {
          // Core, open and two orbitals for each pair.
          const int open = job->gvb_counts.reported_2 - 1, pairs = job->gvb_counts.npairs;
          occupied = (electrons - open) / 2 - pairs + open + 2 * pairs;
        }
        for (int label : {orthogonal_basis_label, core_hamiltonian_label})
          if (job->strips.indnxn(to_size(label)) < 0)
            throw InputError(dir + ": nothing stored under label " + std::to_string(label) +
                             "; run onee first");
        INITIO(work_file_sizes(*job));
        std::vector<double> X(to_size(nbf * nbf)), H(to_size(nbf * nbf));
        RDSTRIP(*job, nbf, nbf, orthogonal_basis_label, 0, X);
        RDSTRIP(*job, nbf, nbf, core_hamiltonian_label, 0, H);
        // The used columns of X, in order; onee leaves the others zero.
        std::vector<double> used;
        for (int k = 0; k < nbf; ++k) {
          auto column = std::span(X).subspan(to_size(k * nbf), to_size(nbf));
          if (std::all_of(column.begin(), column.end(), [](double v) { return v == 0; })) continue;
          used.insert(used.end(), column.begin(), column.end());
          ++columns;
        }
        if (occupied > columns)
          throw InputError(dir + ": " + std::to_string(occupied) + " occupied orbitals in " +
                           std::to_string(columns) + " orthogonal functions");
        GaussianBasis basis = basis_of_job(*job);
        std::unique_ptr<ElectronRepulsion> eri;
        if (!guess && !grid) eri = std::make_unique<ElectronRepulsion>(basis);
        const JkBuild jk = [&eri, &job, grid](const std::vector<double>& D) {
          return grid ? grid_coulomb_exchange(*job, D) : eri->coulomb_exchange(D);
        };
        if (guess) {
          ScfInput in{.nbf = nbf,
                      .columns = columns,
                      .H = H,
                      .X = used,
                      .occupied = occupied,
                      .nuclear_repulsion = nuclear_repulsion(*job),
                      .eri = nullptr,
                      .max_iterations = 1,
                      .commutator_limit = 0,
                      .log = {}};
          result = closed_shell_scf(in);
        } else if (open_shell) {
          // The package's open-shell and GVB steps, with J and K from the stand-in's integrals.
          if (columns < nbf)
            throw InputError(dir + ": " + std::to_string(nbf - columns) +
                             " basis functions are linearly dependent; open shells need them all");
          result = library_open_shell_scf(*job, jk,
                                          {.columns = columns,
                                           .max_iterations = 200,
                                           .gradient_limit = 1e-8,
                                           .gvb_diis = request.gvb_diis});
        } else {
          // The package's SCF routines, with J and K from the stand-in's integrals.
          result = library_closed_shell_scf(*job, jk, occupied, columns, 100, 1e-9);
        }
        if (!result.converged)
          throw InputError(dir + ": no convergence in " + std::to_string(result.iterations) +
                           " iterations (" + (open_shell ? "largest rotation " : "commutator ") +
                           std::to_string(result.commutator) + "); the job is unchanged");
        store_results(*job, result, columns, occupied, !guess, open_shell);
        SAVEIT(*job);
      },
      {job_state_unit, 81, 82, 69, 71, 72, 61}, &printed);
  std::cout << printed;
  if (!guess) {
    char line[80];
    (void)std::snprintf(line, sizeof line, " total energy %20.12f", result.energy);
    std::cout << line << '\n';
  }
  return 0;
}

}  // namespace torvex::standin
