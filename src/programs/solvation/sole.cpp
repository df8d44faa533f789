/*
 * Reports the solvation cycle's energies and decides whether it has converged. SOLE reads the
 * iteration counter and calls SOLCON only when it is above zero; SOLCON prints the table and tests
 * the last change, and solvation_log_line turns the returned step into text. The counter in
 * `ecp_switches` is the shared state: SOLCON sets it back to 0 on convergence, so its value has to
 * be taken before that call.
 */
#include "programs/solvation/sole.hpp"

#include <cmath>
#include <span>
#include <string_view>

#include "records/number_edit.hpp"
#include "runtime/fatal.hpp"
#include "runtime/output.hpp"
#include "state/fixed_table.hpp"

namespace torvex {

namespace {

// The warnings that follow a converged cycle whose gas-phase energy was not optimised here.
constexpr std::string_view nogas_1_warning[] = {
    " WARNING: ",
    " The solvation energy is computed from ",
    " energies at the solution phase geometry and",
    " at the gas phase geometry.  Because the ",
    " nogas=1 flag was used, the gas phase geometry",
    " was not optimized in this calculation; ",
    " instead the input gas phase energy (esolv0)",
    " was assumed to be the correct energy of the",
    " optimized gas phase geometry. ",
};
constexpr std::string_view nogas_2_warning[] = {
    " WARNING: ",
    " The solvation energy is computed from ",
    " energies at the solution phase geometry and",
    " at the gas phase geometry.  Because the ",
    " nogas=2 flag was used, the gas phase geometry",
    " was not optimized in this calculation; ",
    " instead the input geometry was assumed to be ",
    " the correct optimized gas phase geometry. ",
};

void print_lines(std::span<const std::string_view> lines) {
  for (std::string_view line : lines) out().list(line);
  out().list(" ");
}

}  // namespace

int SOLCON(JobState& job, int converged) {
  const int n = job.ecp_switches.solvation_iteration;
  // The limit itself is allowed: n = 100 goes on and reads element 101 of the table, the last one
  // that energy(k) may reach.
  if (n > max_solvation_iterations)
    fatal(" too many solvation iterations: maximum is ", max_solvation_iterations);
  const SolvationState& s = job.solvation_state;
  // E(k), k = 0 the gas phase, is element k + 1 of the stored table.
  const auto energy = [&s](int k) { return s.solvation_energies(to_size(k) + 1); };

  out().list("   SCRF                   solvation energy");
  out().list(" iteration          Hartrees            kcal/mol");
  for (int k = 0; k <= n; ++k) {
    // Each row is relative to the gas phase, so row 0 prints zero and the last row is the
    // solvation energy so far.
    const double d = energy(k) - energy(0);
    out().format("(1X,I5,10X,F14.7,4X,F14.4)", k, d, d * s.kcal_per_hartree);
  }
  out().list(" ");

  // The change at n = 1 is against the gas phase, not against another solvated energy, so the test
  // below asks for n > 1 and the cycle takes at least two iterations.
  const double change = n >= 1 ? energy(n) - energy(n - 1) : 0.0;
  if (n > 1 && std::abs(change) < s.solvation_threshold) {
    converged = 1;
    out().list(" stopping: solvation energy converged");
    out().list(" ");
    if (s.nogas == 1) print_lines(nogas_1_warning);
    if (s.nogas == 2) print_lines(nogas_2_warning);
    out().format("(2X,A,I3,4X,A,F11.4,A)", "iterations: ", n,
                 "sfinal: ", (energy(n) - energy(0)) * s.kcal_per_hartree, " kcal/mol");
    // The line above prints the local copy n, so the count it shows is that of the finished cycle
    // and not the 0 stored here.
    job.ecp_switches.solvation_iteration = 0;
  } else {
    out().list(" solvation energy not yet converged... ");
  }
  out().list(" ");
  return converged;
}

SolvationStep SOLE(JobState& job) {
  SolvationStep step;
  // Copied before SOLCON runs: on convergence the job's counter is already 0, and the log line
  // would lose the number of the final iteration.
  step.iteration = job.ecp_switches.solvation_iteration;
  if (step.iteration > 0) step.converged = SOLCON(job, step.converged);
  return step;
}

std::string solvation_log_line(const SolvationStep& step) {
  std::string line = step.converged == 1 ? "----final solvation iteration" : "----------solvation iteration";
  edit::put_integer(line, step.iteration, 3, 0, false);
  line += " complete------------------";
  return line;
}

}  // namespace torvex
