#pragma once

#include <span>

#include "integrals/potential/core_hamiltonian.hpp"
#include "integrals/potential/point_set_driver.hpp"
#include "numerics/matrix_view.hpp"
#include "programs/derivative_matrices/orbital_derivative_kernels.hpp"
#include "state/job_state.hpp"

namespace torvex {

/// The element count of an a x b work array, formed in 64 bits.
inline std::int64_t work_size(std::int64_t a, std::int64_t b) {
  return a * b;
}

// The derivative one-electron matrix files. Units 77 (overlap) and 78 (kinetic energy plus the
// attraction of all nuclei) hold, for atom k and direction c (1 x, 2 y, 3 z), record
// k + (c - 1) natoms: D(j, i) = d X_ji / dR_kc over the orbitals j (all nbf, rows) and the occupied
// orbitals i (columns), the orbital coefficients of strip label 6 held fixed. Records hold
// nocc nbf reals; point charges and core potentials do not enter.

inline constexpr int overlap_derivative_unit = 77;
inline constexpr int hamiltonian_derivative_unit = 78;

/// Record of atom k (0-based) and direction c (0-based) on units 77 and 78.
constexpr int derivative_record(int atom, int direction, int natoms) {
  return atom + 1 + direction * natoms;
}

/// The arrays of one atom's orbital-basis derivative: A, B (the atom's coefficient rows), X C and
/// X C_o (the integral block times the orbitals), and Q with its record scratch.
struct AtomDerivativeScratch {
  MatrixView a;         // mxb x nocc
  MatrixView b;         // mxb x nbf
  MatrixView xc;        // mxd x nbf
  MatrixView xco;       // mxd x nocc
  std::span<double> q;  // nbf nocc 3
};

/// Q of `atom` from its integral block X (derivative functions x nbf): X C, X C_o, Q := 0 and
/// GASSCIJG. A and B must hold the atom's coefficient rows (PROCUCV).
OrbitalDerivatives atom_orbital_derivatives(const JobState& job, int atom, ConstMatrixView x,
                                            ConstMatrixView c, ConstMatrixView c_occupied,
                                            const AtomDerivativeScratch& s);

/// PROCUCV for `atom`: A := rows of C_o, B := rows of C that belong to the atom's basis functions.
void atom_coefficient_rows(const JobState& job, int atom, ConstMatrixView c_occupied, ConstMatrixView c,
                           const AtomDerivativeScratch& s);

/// ZGDOLKE: opens units 78 and 77, reads the orbitals and runs GDOLKE.
void ZGDOLKE(JobState& job);
/// GDOLKE: for every atom k, S_k and T_k of its derivative set against the basis (OLKE; zeros in
/// zero-integrals mode), then its three records of unit 77 (overlap) and of unit 78 (kinetic).
void GDOLKE(const JobState& job, MatrixView kinetic, MatrixView overlap, ConstMatrixView c_occupied,
            ConstMatrixView c, const AtomDerivativeScratch& s);

/// WRNAI: adds Q(., ., c) to record k + c natoms of unit 78 for c = 0, 1, 2 (read, add, write),
/// through `scratch` (nocc nbf reals); k 0-based.
void WRNAI(int atom, int natoms, std::span<double> scratch, std::span<const double> q);
/// ADDNAI: a(m) += b(m).
void ADDNAI(std::span<double> a, std::span<const double> b);
/// COPYIT3: W(r0 + v, c0 + m, p) = block(v + o m) for an o x t block; W is rows x columns per point.
void COPYIT3(int p, int o, int t, const double* block, int r0, int c0, std::span<double> w, int rows,
             int columns);

/// The services of the attraction step that live elsewhere: the bond-frame path of the pairs.
struct DerivativeAttractionServices {
  DiatomicFramePairs* diatomic = nullptr;
};

/// ZGDNAI: reads the orbitals and runs GDNAI; units 77 and 78 are open already.
void ZGDNAI(JobState& job, const PotentialProgramState& boys, const DerivativeAttractionServices& services);
/// GDNAI: the potential settings of the derivative attraction (frame from
/// int_options[IntOption::diatomic_frame], the first cut-off 0 while it runs, the potential cut-off lowered
/// to 1e-20 in single precision and kept), then GDNAI2 over the nuclei unless in zero-integrals mode.
void GDNAI(JobState& job, const PotentialProgramState& boys, ConstMatrixView c_occupied, ConstMatrixView c,
           MatrixView attraction, const AtomDerivativeScratch& s, std::span<double> scratch,
           const DerivativeAttractionServices& services);

}  // namespace torvex
