#include "standin/orbitals.hpp"

#include <array>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>

#include "pseudospectral/scf_side/scf_jk_drivers.hpp"
#include "standin/captured_report.hpp"
#include "standin/hartree_fock.hpp"
#include "standin/library_scf.hpp"
#include "standin/molecular_grid.hpp"
#include "standin/open_shell_stability.hpp"
#include "state/fixed_table.hpp"
#include "storage/job_state_file.hpp"
#include "storage/job_state_rules.hpp"
#include "storage/nxn_file.hpp"
#include "storage/strip_labels.hpp"
#include "storage/strip_store.hpp"
#include "storage/work_files.hpp"
#include "symmetry/folding.hpp"
#include "two_electron/driver/fully_analytic.hpp"

namespace torvex::standin {
namespace {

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
  WRSTRIP(job, rows, cols, strip::orbitals, 0, C);
  rows = cols = nbf;
  WRSTRIP(job, rows, cols, strip::ao_fock, 0, r.fock);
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
  // The LMP2 inputs and the pair file were made from the orbitals replaced here: the LMP2
  // programs refuse them until `lmp2` makes them again from these.
  job.run_switches.lmp2_run_flag = 0.0;
}

/// What the job asks to have solved, checked against the request before anything else is read.
struct OrbitalProblem {
  bool open_shell = false;  // a multiplicity above 1 or GVB pairs
  int occupied = 0;         // occupied orbitals: core, open and two for each pair
  bool gvb_diis = false;    // the open-shell steps are the GVB DIIS, not plain rotations
};

/// Where J and K come from: the stand-in's own integrals, the exact analytic integrals or the
/// pseudospectral build. "job" takes the job's own way: the analytic integrals for a fully
/// analytic job, the grid for a closed shell on a job that holds one, else the stand-in's.
enum class JkSource { standin, analytic, grid };

JkSource jk_source_of(const JobState& job, const std::string& requested) {
  if (requested == "job") {
    if (job.jk_mode.fully_analytic == 1) return JkSource::analytic;
    const bool open_shell = job.gvb_counts.reported_2 > 1 || job.gvb_counts.npairs > 0;
    const bool has_grid = job.grid_catalog.grid_block_count(1) > 0;
    return !open_shell && has_grid ? JkSource::grid : JkSource::standin;
  }
  if (requested == "analytic") return JkSource::analytic;
  if (requested == "grid") return JkSource::grid;
  return JkSource::standin;
}

const char* name_of(JkSource source) {
  switch (source) {
    case JkSource::analytic:
      return "analytic";
    case JkSource::grid:
      return "grid";
    case JkSource::standin:
      break;
  }
  return "standin";
}

OrbitalProblem check_request(const JobState& job, const std::string& dir, const OrbitalRequest& request,
                             JkSource source) {
  const int nbf = job.sizes.nbf;
  if (nbf < 1) throw InputError(dir + ": the job has no basis functions");
  if (!request.guess && source == JkSource::standin && nbf > largest_in_memory_basis)
    throw InputError(dir + ": " + std::to_string(nbf) +
                     " basis functions; the two-electron integrals are held " + "in memory up to " +
                     std::to_string(largest_in_memory_basis) + ", so use --guess");
  const int electrons = job.ham_shell_counts.electron_count;
  const int open = job.gvb_counts.reported_2 - 1, pairs = job.gvb_counts.npairs;
  OrbitalProblem problem{.open_shell = open > 0 || pairs > 0, .occupied = electrons / 2};
  if (problem.open_shell && source == JkSource::grid)
    throw InputError(dir + ": open shells take --jk standin or analytic");
  if (problem.open_shell && request.guess)
    throw InputError(dir + ": the guess is for closed shells; run the open-shell job without --guess");
  if (request.gvb_diis && !problem.open_shell)
    throw InputError(dir + ": --gvb-diis is for open shells and GVB pairs");
  if (request.rotations && !problem.open_shell)
    throw InputError(dir + ": --rotations is for open shells and GVB pairs");
  if (request.rotations && request.gvb_diis)
    throw InputError(dir + ": choose --rotations or --gvb-diis, not both");
  if (!problem.open_shell && electrons % 2 != 0)
    throw InputError(dir + ": " + std::to_string(electrons) +
                     " electrons; a closed shell needs an even count (make the job with "
                     "--multiplicity for an open shell)");
  if (problem.open_shell) problem.occupied = (electrons - open) / 2 + open + pairs;
  // A high-spin open shell takes the GVB DIIS, which converges in fewer iterations than the plain
  // rotations (formyl 16 against 46). GVB pairs keep the rotations, which reach lower pair energies
  // than the GVB DIIS from the core guess.
  problem.gvb_diis = problem.open_shell && (request.gvb_diis || (pairs == 0 && !request.rotations));
  for (int label : {strip::orthogonal_basis, strip::core_hamiltonian})
    if (job.strips.indnxn(to_size(label)) < 0)
      throw InputError(dir + ": nothing stored under label " + std::to_string(label) + "; run onee first");
  return problem;
}

/// What onee hands over: the core Hamiltonian and the used columns of X, in order (onee leaves
/// the others zero).
struct OneeHandOver {
  std::vector<double> H, X;
  int columns = 0;
};

OneeHandOver read_hand_over(const JobState& job) {
  const int nbf = job.sizes.nbf;
  OneeHandOver onee{std::vector<double>(to_size(nbf * nbf)), {}, 0};
  std::vector<double> X(to_size(nbf * nbf));
  RDSTRIP(job, nbf, nbf, strip::orthogonal_basis, 0, X);
  RDSTRIP(job, nbf, nbf, strip::core_hamiltonian, 0, onee.H);
  for (int k = 0; k < nbf; ++k) {
    auto column = std::span(X).subspan(to_size(k * nbf), to_size(nbf));
    if (std::all_of(column.begin(), column.end(), [](double v) { return v == 0; })) continue;
    onee.X.insert(onee.X.end(), column.begin(), column.end());
    ++onee.columns;
  }
  return onee;
}

/// J from a Coulomb-only build of the SCF-side driver with the far field asked for, K from an
/// exchange-only build (the far field never serves exchange), both on the grid whatever the job's
/// fully-analytic flag.
CoulombExchange far_field_coulomb_exchange(JobState& job, std::span<const double> D) {
  const auto n = to_size(job.sizes.nbf);
  const std::array<ConstMatrixView, 1> density = {ConstMatrixView(D.data(), n, n)};
  CoulombExchange jk;
  jk.nbf = job.sizes.nbf;
  jk.coulomb = std::move(
      scf_coulomb_exchange(job, scf_problem(job, density, true, false, JkRoute::grid, true))[0].coulomb);
  jk.exchange =
      std::move(scf_coulomb_exchange(job, scf_problem(job, density, false, true, JkRoute::grid))[0].exchange);
  return jk;
}

// An open shell's SCF runs this many iterations before the guess descends to a minimum instead
// (the GVB DIIS can wander for hundreds on a soft rotation); the descent, to a largest gradient
// element at which the SCF's own thresholds are met within a few iterations, takes at most
// descent_steps steps.
constexpr int first_attempt_iterations = 40;
constexpr double descent_gradient = 1e-7;
constexpr int descent_steps = 200;

// The spin-averaged SCF that starts a high-spin open shell need not converge fully: it only has to
// put the core and open orbitals in their places.
constexpr int spin_averaged_iterations = 50;
constexpr double spin_averaged_commutator = 1e-5;

/// The orbitals of the spin-averaged SCF (nbf x nbf, core, open, virtual), that start a high-spin
/// open shell; none when it gives no finite energy (the core Hamiltonian's orbitals start instead).
std::vector<double> spin_averaged_start(const JobState& job, const OneeHandOver& onee, const JkBuild& jk,
                                        std::string& report) {
  const int open = job.gvb_counts.reported_2 - 1;
  const TwoElectronPart g = [&jk](std::span<const double> P) {
    CoulombExchange built = jk(std::vector<double>(P.begin(), P.end()));
    std::vector<double>& J = built.coulomb;
    for (std::size_t x = 0; x < J.size(); ++x) J[x] -= 0.5 * built.exchange[x];
    return std::move(J);
  };
  const ScfResult r = spin_averaged_scf({.nbf = job.sizes.nbf,
                                         .columns = onee.columns,
                                         .H = onee.H,
                                         .X = onee.X,
                                         .occupied = (job.ham_shell_counts.electron_count - open) / 2,
                                         .nuclear_repulsion = nuclear_repulsion(job),
                                         .eri = nullptr,
                                         .max_iterations = spin_averaged_iterations,
                                         .commutator_limit = spin_averaged_commutator,
                                         .log = {},
                                         .singly_occupied = open},
                                        g);
  char line[120];
  (void)std::snprintf(line, sizeof line,
                      "starting orbitals: the spin-averaged SCF, %d iterations (commutator %.1E)",
                      r.iterations, r.commutator);
  report += line;
  report += '\n';
  if (!std::isfinite(r.energy)) return {};
  return r.orbitals;
}

/// The package's SCF again, from the minimum the guess descends to from `from`; the iterations of
/// the runs before (`earlier`) count.
ScfResult scf_after_descent(JobState& job, const JkBuild& jk, const HighSpinEnergy& energy,
                            std::span<const double> from, OpenShellRun run, int earlier,
                            std::string& report) {
  const Descent descent = descend(energy, from, descent_gradient, descent_steps);
  char line[200];
  (void)std::snprintf(
      line, sizeof line,
      "descent: %d steps, %d saddles left, %d J/K builds; energy %.10f, largest gradient %.1E", descent.steps,
      descent.saddles_left, descent.builds, descent.energy, descent.largest_gradient);
  report += line;
  report += '\n';
  run.start = descent.orbitals;
  ScfResult result = library_open_shell_scf(job, jk, run);
  result.iterations += earlier;
  return result;
}

/// A high-spin open shell through the package's SCF steps: from the spin-averaged orbitals, and
/// where that ends on a saddle of the energy or does not converge in first_attempt_iterations, again
/// from the minimum the guess descends to. At the minimum the guess searches the occupations next
/// to the Fermi level for a lower state, and where one lies below, the SCF runs once more from it.
/// The iterations of every run count.
ScfResult high_spin_scf(JobState& job, const JkBuild& jk, const OneeHandOver& onee, OpenShellRun run,
                        std::string& report) {
  run.start = spin_averaged_start(job, onee, jk, report);
  const int open = job.gvb_counts.reported_2 - 1;
  const HighSpinEnergy energy(
      {.nbf = job.sizes.nbf,
       .H = onee.H,
       .core = (job.ham_shell_counts.electron_count - open) / 2,
       .open = open,
       .nuclear_repulsion = nuclear_repulsion(job),
       .jk = [&jk](std::span<const double> D) { return jk(std::vector<double>(D.begin(), D.end())); }});
  // The SCF from the spin-averaged orbitals, for a first number of iterations; a minimum it reaches
  // is the answer.
  const ScfStopping stopping = run.stopping;
  run.stopping.max_iterations = std::min(stopping.max_iterations, first_attempt_iterations);
  ScfResult result = library_open_shell_scf(job, jk, run);
  run.stopping = stopping;
  std::vector<double> from;  // where the guess descends from, when it must
  char line[200];
  if (result.converged) {
    const StabilityStep check = step_off_saddle(energy, result.orbitals);
    (void)std::snprintf(line, sizeof line, "orbital Hessian: lowest eigenvalue %.2E (%d J/K builds)",
                        check.lowest.curvature, check.lowest.builds);
    report += line;
    report += '\n';
    if (!check.orbitals.empty()) {
      report += "a saddle: the guess descends from it to a minimum and the SCF starts again there\n";
      from = check.orbitals;
    }
  } else {
    (void)std::snprintf(line, sizeof line,
                        "not converged in %d iterations: the guess descends from there to a minimum and the "
                        "SCF starts again there",
                        result.iterations);
    report += line;
    report += '\n';
    from = std::isfinite(result.energy) ? result.orbitals : run.start;
    if (from.empty()) return result;
  }
  if (!from.empty()) result = scf_after_descent(job, jk, energy, from, run, result.iterations, report);
  if (!result.converged) return result;

  const OccupationSearch search = search_occupations(energy, result.orbitals);
  if (search.orbitals.empty()) {
    (void)std::snprintf(line, sizeof line, "occupation search: %d starts, %d J/K builds; none ends lower",
                        search.starts, search.builds);
    report += line;
    report += '\n';
    return result;
  }
  (void)std::snprintf(line, sizeof line,
                      "occupation search: %d starts, %d J/K builds; orbitals %d and %d exchanged end %.2E "
                      "hartree lower: the SCF starts again there",
                      search.starts, search.builds, search.exchanged.first + 1, search.exchanged.second + 1,
                      search.energy - search.lowered_energy);
  report += line;
  report += '\n';
  const ScfResult minimum = result;
  result = scf_after_descent(job, jk, energy, search.orbitals, run, minimum.iterations, report);
  if (result.converged && result.energy < minimum.energy) return result;
  // The SCF left the lower state: back to the minimum first found, whose run also leaves its own J and K.
  report += "the SCF did not keep the lower state: the minimum first found is kept\n";
  run.start = minimum.orbitals;
  const int iterations = result.iterations;
  result = library_open_shell_scf(job, jk, run);
  result.iterations += iterations;
  return result;
}

/// The guess, or the converged orbitals through the package's SCF steps with J and K from
/// `source`; each build's CPU seconds go to `build_seconds`, and the lines on how the orbitals
/// were started to `report`.
ScfResult solve(JobState& job, const std::string& dir, const OrbitalRequest& request,
                const OrbitalProblem& problem, const OneeHandOver& onee, JkSource source,
                std::vector<double>& build_seconds, std::string& report) {
  const int nbf = job.sizes.nbf;
  if (request.guess)
    return closed_shell_scf({.nbf = nbf,
                             .columns = onee.columns,
                             .H = onee.H,
                             .X = onee.X,
                             .occupied = problem.occupied,
                             .nuclear_repulsion = nuclear_repulsion(job),
                             .eri = nullptr,
                             .max_iterations = 1,
                             .commutator_limit = 0,
                             .log = {}});
  std::unique_ptr<ElectronRepulsion> eri;
  if (source == JkSource::standin) eri = std::make_unique<ElectronRepulsion>(basis_of_job(job));
  std::optional<ScfSymmetry> symmetry;
  if (source == JkSource::analytic) symmetry = SYMSCF(job);
  const JkBuild jk = [&](const std::vector<double>& D) {
    const std::clock_t start = std::clock();
    CoulombExchange built;
    if (source == JkSource::analytic) {
      // As the package's build does: with a point group the integrals give skeletons, folded
      // over the operations (SYMFOCK(1)); their triangles already agree.
      const auto n = to_size(nbf);
      CoulombExchange exact = exact_coulomb_exchange(job, ConstMatrixView(D.data(), n, n), *symmetry);
      if (job.symmetry_control.nfoldop > 1) {
        FOLDMAT(job, *symmetry, -1, exact.coulomb);
        FOLDMAT(job, *symmetry, -1, exact.exchange);
      }
      built = std::move(exact);
    } else if (source == JkSource::grid && request.far_field) {
      built = far_field_coulomb_exchange(job, D);
    } else if (source == JkSource::grid) {
      built = grid_coulomb_exchange(job, D);
    } else {
      built = eri->coulomb_exchange(D);
    }
    build_seconds.push_back(static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC);
    return built;
  };
  if (!problem.open_shell)
    return library_closed_shell_scf(job, jk, problem.occupied, onee.columns,
                                    request.stopping.value_or(closed_shell_stopping));
  if (onee.columns < nbf)
    throw InputError(dir + ": " + std::to_string(nbf - onee.columns) +
                     " basis functions are linearly dependent; open shells need them all");
  OpenShellRun run{.columns = onee.columns,
                   .stopping = request.stopping.value_or(open_shell_stopping),
                   .gvb_diis = problem.gvb_diis,
                   .start = {}};
  if (job.gvb_counts.npairs > 0) {
    // One pair starts as the guess program starts it: from the spin-averaged orbitals, its first
    // natural orbital the highest doubly occupied one and its second the lowest virtual one (from
    // the core Hamiltonian's orbitals the pair of ethylene ends 25 mhartree higher). Several pairs would need
    // the bond orbitals paired with their antibonds: the canonical orbitals, paired in the order of their
    // energies, lead formaldehyde's three pairs 4.5 mhartree above the end of the core guess, so those keep
    // the core guess.
    if (job.gvb_counts.npairs == 1) run.start = spin_averaged_start(job, onee, jk, report);
    return library_open_shell_scf(job, jk, run);
  }
  return high_spin_scf(job, jk, onee, run, report);
}

/// "largest DIIS error 9.3E-10 after 100 iterations; the energy changed by 4.5E-13 in the last
/// one", of a run that did not converge; the open-shell steps report their largest rotation.
std::string unconverged_numbers(const ScfResult& r, bool rotations) {
  char text[160];
  (void)std::snprintf(text, sizeof text,
                      "%s %.1E after %d iterations; the energy changed by %.1E in the last one",
                      rotations ? "largest orbital rotation" : "largest DIIS error", r.diis_error,
                      r.iterations, r.energy_change);
  return text;
}

}  // namespace

int solve_job_orbitals(const std::string& dir, bool guess) {
  return solve_job_orbitals(dir, OrbitalRequest{.guess = guess});
}

int solve_job_orbitals(const std::string& dir, const OrbitalRequest& request) {
  if (request.jk != "job" && request.jk != "standin" && request.jk != "analytic" && request.jk != "grid")
    throw InputError("--jk " + request.jk +
                     ": choose standin (the stand-in's own integrals), analytic (the package's exact "
                     "integrals) or grid (the package's pseudospectral build)");
  if (request.far_field && request.jk != "grid" && request.jk != "job")
    throw InputError("--far-field goes with --jk grid");
  fs::path folder = fs::absolute(dir);
  if (!fs::exists(folder / "fort.50")) throw InputError(dir + ": holds no job (fort.50)");
  WorkingFolder inside(folder);
  auto job = make_job_state();
  ScfResult result;
  std::string printed;
  JkSource source = JkSource::standin;
  std::vector<double> build_seconds;  // CPU seconds of each J/K build, printed after the report
  std::string starting;               // how the open-shell orbitals were started
  std::string failure;                // the message of a run that did not converge
  with_captured_report(
      dir,
      [&] {
        open_unit(job_state_unit, {.file = "fort.50", .form = FileForm::unformatted});
        READIT(*job);
        check_job_state(*job);
        source = jk_source_of(*job, request.jk);
        if (request.far_field && source != JkSource::grid)
          throw InputError("--far-field goes with --jk grid");
        const OrbitalProblem problem = check_request(*job, dir, request, source);
        INITIO(work_file_sizes(*job));
        check_strip_store(*job);
        check_nxn_file(*job);
        const OneeHandOver onee = read_hand_over(*job);
        if (problem.occupied > onee.columns)
          throw InputError(dir + ": " + std::to_string(problem.occupied) + " occupied orbitals in " +
                           std::to_string(onee.columns) + " orthogonal functions");
        result = solve(*job, dir, request, problem, onee, source, build_seconds, starting);
        if (!result.converged) {
          // The job state is not saved; the report is printed below all the same.
          failure = dir + ": no convergence: " +
                    unconverged_numbers(result, problem.open_shell && !problem.gvb_diis) +
                    "; the job is unchanged";
          return;
        }
        store_results(*job, result, onee.columns, problem.occupied, !request.guess, problem.open_shell);
        check_job_state_finite(*job);
        SAVEIT(*job);
      },
      {job_state_unit, 81, 82, 69, 71, 72, 61}, &printed);
  std::cout << printed << starting;
  if (!failure.empty()) throw InputError(failure);
  for (double seconds : build_seconds) {
    char line[80];
    (void)std::snprintf(line, sizeof line, "J/K build (%s) %10.3f CPU seconds", name_of(source), seconds);
    std::cout << line << '\n';
  }
  if (!request.guess) {
    char line[80];
    (void)std::snprintf(line, sizeof line, " total energy %20.12f", result.energy);
    std::cout << line << '\n';
  }
  return 0;
}

}  // namespace torvex::standin
