#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "numerics/matrix_view.hpp"
#include "numerics/single_precision.hpp"
#include "state/fixed_table.hpp"
#include "state/job_state.hpp"

namespace torvex {

// Molecular orbitals on the printed output: per orbital a header line, then per atom the
// coefficients that matter, labelled by function type. A coefficient matters when its magnitude
// exceeds the threshold (0.05 in single precision); for every function type all functions up to
// the last one that matters are shown.

/// The significance threshold of the orbital printers: 0.05 held in single precision.
inline constexpr double orbital_print_threshold = widened(0.05f);

/// What the coefficient printer needs of one atom.
struct AtomFunctionLabels {
  std::string_view atom_label;                   // 4 characters
  std::span<const std::int32_t> function_types;  // type code of each of the atom's functions
  std::span<const FixedText<4>> type_labels;     // label of type code t at t - 1
};

/// The atom's significant coefficients c (one per function of the atom) in blocks of 15: the type
/// labels, then the atom label and the values. With `real_values` false and every value below 10
/// in magnitude, the values print as integers: value * 1000.5 truncated toward zero.
void ATPRTEV0(const AtomFunctionLabels& atom, bool real_values, std::span<const double> c, double threshold);
void ATPRTEV0(const JobState& job, int atom, bool real_values, std::span<const double> c, double threshold);
/// ATPRTEV0 of the coefficients on the true basis: 0 for a function whose ifbtru entry is below
/// 1; with `ratio` c(k) / dcn_factor(k), else the sum of the atom's coefficients of that true
/// function. Integers are used when `ratio` is false.
void ATPRTEV(const JobState& job, int atom, bool ratio, std::span<const double> c, double threshold);

/// Orbitals s+1 .. s+m (columns of C, 1-based), each with its real and its integer.
void NUPRTEV0(const JobState& job, ConstMatrixView C, int m, int s, std::span<const double> reals,
              std::span<const std::int32_t> integers);
/// Orbitals s+1 .. s+m with occupation and symmetry (the job's orbital symmetry indices).
void NUPRTEV(const JobState& job, ConstMatrixView C, int m, int s, std::span<const double> occupations);
/// One orbital's header: number, energy, occupation and, with two irreps or more, its symmetry.
void CPRTO(const JobState& job, int k, double occupation, double energy, int symmetry);
/// Orbitals s+1 .. s+m, each with CPRTO and its coefficients on the true basis.
void CPRTEV(const JobState& job, ConstMatrixView C, int m, int s, std::span<const double> occupations,
            std::span<const double> energies, std::span<const std::int32_t> symmetries);
/// The first `count` orbitals of C on the true basis in blocks of 5, with their energies.
void TROUT(const JobState& job, ConstMatrixView C, int count, std::span<std::int32_t> function_atoms);

/// The orbital report of an SCF run (modes 2 to 16; nothing below 2), from strip label 6.
void PRINTEV(const JobState& job, int mode, std::string_view title, MatrixView orbitals,
             std::span<std::int32_t> scratch);
/// PRINTEV with its scratch from the memory manager ("evslprin").
void ZPRINTEV(const JobState& job, int mode, std::string_view title);

/// Writes the atom's occupied orbitals on the true basis to "atom.ig" (unit 70); single atoms only.
void PRTOCC(const JobState& job, MatrixView orbitals, int iteration);
void ZPRTOCC(const JobState& job, int iteration);

}  // namespace torvex
