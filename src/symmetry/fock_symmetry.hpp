#pragma once

#include <span>

#include "state/job_state.hpp"
#include "symmetry/shell_rotations.hpp"

namespace torvex {

// The stored Coulomb and exchange matrices of the grid J/K build: made symmetric between their
// triangles, folded over the point group, printed, and projected onto the canonical orbitals that
// survive the small-eigenvalue test. Hamiltonian i has J under base + 2i - 1 and K under base + 2i.

/// mode 0: SYMMET on every J and K; otherwise FOLDMAT on each when nfoldop > 1.
void SYMFOCK(JobState& job, const ScfSymmetry& scf, int mode);
/// a(r, c) = a(c, r) = the mean of the two triangles within a superblock, their sum across two.
void SYMMET(JobState& job, int label, std::span<double> a);
/// J and K of every Hamiltonian, from the strips counted from `label_base` (the SCF's is
/// fock_counts.jk_label_base), under the heading of each Hamiltonian.
void ZPRINTJK(JobState& job, int label_base);
void PRINTJK(JobState& job, std::span<double> w, int label_base);
/// The stored J and K (and with CANPROJORKB the Fock updates) become P^T F P with P = a^T a S, a the
/// stored X^T with the rows of small-eigenvalue orbitals zeroed; nothing changes when none is small.
void CANPROJ(JobState& job);
/// The projection of CANPROJ for a build whose J and K are increments: the stored J and K are
/// projected only when `iupdat` (the J/K mode word of the build, 1 for incremental J and K; not
/// kept in the job state) is 1. `project_fock_updates` is the flag word of the SCF run: set, the
/// Fock-type matrices after fock_counts.diis_label_base are projected as well, whatever iupdat is.
void CANPROJORKB(JobState& job, int iupdat, bool project_fock_updates);
void ZCANPROJ(JobState& job);
void ZCANPROJORKB(JobState& job, int iupdat, bool project_fock_updates);

}  // namespace torvex
