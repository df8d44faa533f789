#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "state/job_state.hpp"

namespace torvex {

// The rules that a restored job state must meet before any program uses it: every word that later
// code takes as an index, a count, a bound or a record number lies within its table and agrees
// with the tables it points into, and every real that feeds a table lookup is finite and in range.
// One row a rule, in the order of the field list; a word added to the job state that code uses as
// an index gets its row here.

/// One rule: the entry of the layout and the word it governs, and the check, which returns what is
/// wrong (empty when the state meets the rule).
struct JobStateRule {
  std::string_view entry;
  std::string_view word;
  std::optional<std::string> (*broken)(const JobState& job);
};

/// The rules in the order they are checked; a rule may rely on those before it.
std::span<const JobStateRule> job_state_rules();

/// The line of the first broken rule, " job state: entry E, word: what", or nothing.
std::optional<std::string> first_broken_job_state_rule(const JobState& job);

/// Ends the run (status 1) with the line of the first broken rule.
void check_job_state(const JobState& job);

/// Ends the run (status 1) when a real of the job state is not finite: a program's results are
/// never saved as NaN or infinity. Called before the state is saved.
void check_job_state_finite(const JobState& job);

/// The largest l code (l + 1) of a basis primitive: g functions. The derivative bases raise it by
/// one for each order, so their primitives go up to this plus 2.
inline constexpr int max_basis_l_code = 5;
inline constexpr int max_derivative_l_code = max_basis_l_code + 2;
/// The largest coordinate, bohr: beyond it the squared distances of the integrals lose their
/// digits long before they overflow.
inline constexpr double max_coordinate = 1.0e5;
/// The largest Gaussian exponent, bohr^-2.
inline constexpr double max_exponent = 1.0e12;

}  // namespace torvex
