#pragma once

#include <array>
#include <functional>
#include <vector>

#include "integrals/overlap_kinetic/olke.hpp"
#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// GETOLBS: the plain basis on both sides (S and T of the basis); function offsets in 0..nbf-1.
void GETOLBS(const JobState& job, OverlapShellList& list);
/// GETOLBS3: the derivative set of atom `atom` (0-based) on side a, with offsets among that atom's
/// derivative functions; the basis of every atom on side b. An sp derivative block is listed as
/// its s part and then its p part.
void GETOLBS3(const JobState& job, int atom, OverlapShellList& list);
/// GETOLBS4: the derivative set of every atom on both sides, offsets among all derivative functions.
void GETOLBS4(const JobState& job, OverlapShellList& list);
/// DUMPOLBS: prints the list.
void DUMPOLBS(const JobState& job, const OverlapShellList& list);

/// The angular momentum of a derivative block by its number of Cartesian functions; an sp block
/// counts as s (its p part is listed separately). -1 where none fits.
int l_of_nblkf(int functions);

/// The atom coordinates of the job (bohr), 0-based atoms.
std::vector<std::array<double, 3>> atom_coordinates(const JobState& job);
/// The job's Cartesian component tables (cart_exponents, cart_norm) for s..k, indexed by l.
ComponentTables job_component_tables(const JobState& job);
/// cucon, norm_const and olke_memory_words of the job.
OverlapKineticSettings overlap_kinetic_settings(const JobState& job);

/// The services of the overlap and kinetic-energy step that live above this library: the symmetry
/// fold of a matrix in memory and the print of a stored matrix by atom pairs.
struct OverlapMatrixServices {
  std::function<void(JobState&, MatrixView)> fold;  // FOLDMAT(-1, 0, a)
  std::function<void(JobState&, const char* title, int label)>
      print_stored;  // OUTDCN(title, 1, label, nbf, a)
};

/// OLAPKE: S and T of the basis into the caller's nbf x nbf matrices, stored under strip labels 2
/// (S) and 17 (T; also 15 when the kinetic energy is kept), printed at print levels 18 and 19.
void OLAPKE(JobState& job, MatrixView overlap, MatrixView kinetic, const OverlapMatrixServices& services);
/// ZOLAPKE: the one-electron program's step: takes "olaponee" and "h0onee  " and runs OLAPKE.
void ZOLAPKE(JobState& job, const OverlapMatrixServices& services);

}  // namespace torvex
