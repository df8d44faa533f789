#pragma once

#include <cstdint>
#include <span>

#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// The tables that turn the Cartesian components of a shell into its output functions, in their
/// stored layout: output function p (0-based, numbered from the shell code's component offset) is
/// sum over t < term_counts[p] of coefficients(t, p) * component (components(t, p) - 1), with (t, p)
/// at t + 15 p. component_count[L - 1] and component_offset[L - 1] are ncart(L) and off(L).
struct HarmonicTerms {
  std::span<const double> coefficients;
  std::span<const std::int32_t> components;
  std::span<const std::int32_t> term_counts;
  std::span<const std::int32_t> component_count;
  std::span<const std::int32_t> component_offset;
};

/// The job's tables, as they arrive with the job state.
inline HarmonicTerms harmonic_terms(const JobState& job) {
  return {job.harmonic_tables.coefficients.values, job.harmonic_tables.components.values,
          job.harmonic_tables.term_counts.values, job.shell_size_tables.component_count.values,
          job.shell_size_tables.component_offset.values};
}

/// Output functions of a transformation code: 99 none; -1, 0, 1 one (s); -2, 2 three (p, copied);
/// L >= 3 the ncart(L) Cartesian functions; L <= -3 the 2|L| - 1 real solid harmonics of code |L|.
int output_functions(int code, const HarmonicTerms& tables);

/// Columns j .. j + ncart - 1 of A (rows i1..i2, 0-based, inclusive) become the output columns k,
/// k + 1, ...; k advances by the number of output functions. The whole block is formed before it is
/// written, so k may equal j (in place). A leading dimension above 5000 is fatal.
void TMSTAR(MatrixView A, int i1, int i2, int j, int& k, int code, const HarmonicTerms& tables);
/// The same on rows j .. of A over columns i1..i2; output rows k, k + 1, ... More than 5000
/// columns is fatal.
void MSTAR(MatrixView A, int i1, int i2, int j, int& k, int code, const HarmonicTerms& tables);

/// Copies output_functions(code) entries of ia and ib from position `from` to position `to`; `to`
/// advances by that number.
void IISTAR(std::span<std::int32_t> ia, std::span<std::int32_t> ib, int from, int& to, int code,
            const HarmonicTerms& tables);
void NSTAR(std::span<std::int32_t> ia, int from, int& to, int code, const HarmonicTerms& tables);

}  // namespace torvex
