#pragma once

#include <array>
#include <string>
#include <string_view>

#include "state/job_state.hpp"

namespace torvex {

// The symmetry description file symtry.lis (unit 19), written by the package's point-group finder,
// and the two fixed descriptions: the trivial group C1 and symmetry switched off.
//
// Layout of the tables filled here (all 1-based, column-major):
//   operation_matrix(3*(j-1)+i, op) = R(i, j) of operation op; a point r goes to R r.
//   iopmap(a, op) = the atom onto which op carries atom a.
//   character_table(t, op) = character of symmetry type t under op; a complex pair keeps two rows
//   (real part, then imaginary part) although it is one type after compaction.
//   nsyirr(t) = irreducible representation of type t; nsyimg(t) = 1 real, 2 complex pair.

inline constexpr int symmetry_file_unit = 19;
inline constexpr int max_symmetry_types = 120;

/// Makes unit 19 ready at the start of symtry.lis: rewinds it when open, else opens it; up to 12
/// attempts five seconds apart before OPERROR2 ends the run.
void OPSYMLIS();

/// Reads symtry.lis into the job's symmetry tables. flag > 0: quiet (print level 1), atom and point
/// charge coordinates kept; flag <= 0: print level print_levels(61), coordinates replaced from the
/// file. Ends with GETIOPMAP, LINMOL, ROTC and, for a linear molecule, FIXLINEAR.
void RDSYM(JobState& job, int flag);

/// The C1 description (leaves isymm alone).
void PRESYM(JobState& job);
/// Switches symmetry off: C1 names and counts, every atom unique, positive orbital types become 1.
void SYMMOFF(JobState& job);
/// iopmap(a, op): the atom nearest (sum of |dx|+|dy|+|dz|) to R(op) r(a), lowest number on a tie.
void GETIOPMAP(JobState& job);

/// Total mass of the atoms with a positive mass flag and the eigenvalues (ascending) of the second
/// moment matrix M(j, k) = sum m (r - c)_j (r - c)_k about the centre of mass c.
struct MomentMatrix {
  double total_mass = 0;
  std::array<double, 3> eigenvalues{};
};
MomentMatrix MOMMAT(const JobState& job);

/// linear_molecule = 1 when exactly two eigenvalues of the moment matrix vanish (|e| < 1e-10).
void LINMOL(JobState& job);
/// Renames the group and types of a linear molecule described in C4v or D4h.
void FIXLINEAR(JobState& job);
/// rotational_symmetry_number: the number of proper operations; 2 or 1 for a linear molecule as
/// the group name starts with "D" or not.
void ROTC(JobState& job);

/// One line of unit 19, written or read with the (A) edit format.
void WRSYMLIS(std::string_view text);
void RDSYMLIS(std::string& text);

}  // namespace torvex
