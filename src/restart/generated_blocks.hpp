#pragma once

#include <span>
#include <string>

#include "state/job_state.hpp"

namespace torvex {

// Blocks of the restart input made from the job state: the atom basis list of &atomic, a whole
// &atomic body, orbital coefficients, and the &nbyn section of the J, K and Fock matrices.

/// "atom basis" and, for each atom marked 2 or 3 in `atom_basis_marks`, its label and basis name
/// (a name shorter than 16 characters gets a "+" after it); nothing unless the atom-basis switch
/// is 1.
void PKATOMIC(const JobState& job, int unit_number);

/// A complete &atomic body: radii (angstrom), mass, the grid, daf and charge flags and the basis
/// of every atom, then the formal charges, multiplicities, ESP and Mulliken values and fragments
/// when any atom has one.
void PALLAT(const JobState& job, int unit_number);

/// The edit format of a list whose largest magnitude is `largest`: (4F19.15), one decimal fewer
/// for each further integer digit up to (4F19.11), then (3F26.14).
std::string_view PRTLNG_format(double largest);

/// Writes n values x[0], x[incx], ... in one statement with the format for their largest magnitude.
void PRTLNG(int n, std::span<const double> x, int incx, int unit_number);

/// The &nbyn section: J-AO (strip label 3102), K-AO (3103) and, when it was ever stored, F-CO
/// (3104), each a header (A,2I5) and its columns, four 19-column fields a line; a column whose
/// values need more integer digits is written with fewer decimals. `scratch` holds nbf x nbf.
void INSAVOJK(const JobState& job, int unit_number, std::span<double> scratch);

}  // namespace torvex
