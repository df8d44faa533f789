#pragma once

namespace torvex::strip {

// The labels under which the programs leave matrices on the strip store for each other. A label
// names one matrix for the whole run; its size is given where it is written. Labels that a
// single routine takes for its own scratch are named where they are used.

// The orthogonal basis and the SCF.
inline constexpr int orthogonal_basis = 1;            // X, nbf x nbf: X^T S X = 1 on the used columns
inline constexpr int overlap = 2;                     // S
inline constexpr int orthogonal_basis_transpose = 3;  // X^T
inline constexpr int ao_fock = 4;                     // F over the basis functions
inline constexpr int density = 5;                     // the SCF density
inline constexpr int orbitals = 6;                    // C, nbf x orbitals, occupied columns first
inline constexpr int atomic_space = 7;
inline constexpr int orthogonal_fock = 8;  // X^T F X
inline constexpr int core_hamiltonian_without_charges = 16;
inline constexpr int core_hamiltonian = 17;     // h (the kinetic energy alone while onee builds it)
inline constexpr int previous_orbitals = 21;    // C of the last iteration
inline constexpr int orthogonal_orbitals = 23;  // the orbitals over the orthogonal basis
inline constexpr int atomic_orbitals = 24;      // the atomic canonical orbitals of the basis
inline constexpr int guess_orbitals = 25;
inline constexpr int kept_occupied = 77;
inline constexpr int dipole_x = 26;  // the dipole integrals <mu|x|nu>, <mu|y|nu>, <mu|z|nu>
inline constexpr int dipole_y = 27;
inline constexpr int dipole_z = 28;

// The comparison of two runs: this run's orbitals, J, K and orthogonal Fock matrix, and the other
// run's J, K and Fock matrix as the job's input file gives them.
inline constexpr int compared_orbitals = 3101;
inline constexpr int compared_coulomb = 3102;
inline constexpr int compared_exchange = 3103;
inline constexpr int compared_fock = 3104;
inline constexpr int comparison_orbitals = 3201;
inline constexpr int other_coulomb = 3202;
inline constexpr int other_exchange = 3203;
inline constexpr int other_fock = 3204;

// J and K of the last build, at the default J/K label base of 1000.
inline constexpr int coulomb = 1001;
inline constexpr int exchange = 1002;

// The LMP2 programs: what the energy program leaves (the projector, the projected overlap and
// Fock matrix as it writes them, the pair response and the energy-weighted density), and the
// matrices the gradient programs build from them: the canonical orbitals H (occupied columns
// first), the localised occupied orbitals C_loc (nbf x o), the projected virtual coefficients Pv
// with S~ = Pv^T S Pv and F~ = Pv^T F Pv, and F_loc = C_loc^T F C_loc in the leading o x o block.
inline constexpr int lmp2_projector_input = 10;
inline constexpr int lmp2_projected_overlap_input = 11;
inline constexpr int lmp2_projected_fock_input = 12;
inline constexpr int lmp2_response = 30;
inline constexpr int energy_weighted_density = 51;
inline constexpr int lmp2_y = 50;  // Y = H^T (2J - K) H_o of the pair density and its additions
inline constexpr int relaxed_density = 52;
inline constexpr int pair_n = 53;  // N of the pair densities in rows 1 .. n_c of nbf x n_c
inline constexpr int local_fock = 54;
inline constexpr int projected_w = 55;  // W = -W2 + W3A + W3B of the projected response
inline constexpr int projected_y = 58;  // H^T (-G2 + G3A + G3B) of the projected response
inline constexpr int zvector = 59;
inline constexpr int saved_coulomb = 61;
inline constexpr int saved_exchange = 62;
inline constexpr int canonical_orbitals = 1003;
inline constexpr int localised_orbitals = 1004;
inline constexpr int projector = 1005;
inline constexpr int projected_overlap = 1010;
inline constexpr int projected_fock = 1012;
inline constexpr int zvector_density = 2025;

}  // namespace torvex::strip
