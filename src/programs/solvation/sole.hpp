#pragma once

#include <string>

#include "state/job_state.hpp"

namespace torvex {

/// The solvation energies that one cycle can hold: the gas phase (0) and iterations 1 to 100.
inline constexpr int max_solvation_iterations = 100;

/// SOLCON: prints the table of solvation energies d(k) = E(k) - E(0) of iterations k = 0..n
/// (hartree and kcal/mol) and tests convergence: from the second iteration on, converged when
/// |E(n) - E(n-1)| < `solvation_threshold`. On convergence prints the stop, the `nogas` warning and
/// the "sfinal: " line, and starts the cycle afresh (`solvation_iteration` 0). Returns 1 when
/// converged, else `converged` unchanged. More than 100 iterations is fatal (" too many solvation
/// iterations: maximum is ", 100): the table holds no more, and such a cycle has not converged.
int SOLCON(JobState& job, int converged);

/// What `sole` hands to the end of the program: the converged flag (for NEXTUP) and the
/// iteration of this run.
struct SolvationStep {
  int converged = 0;
  int iteration = 0;
};

/// SOLE: SOLCON when at least one iteration has run. Runs inside the program frame.
SolvationStep SOLE(JobState& job);

/// The second log line of `sole`: "----final solvation iteration" or "----------solvation
/// iteration", the iteration in 3 columns, " complete------------------".
std::string solvation_log_line(const SolvationStep& step);

}  // namespace torvex
