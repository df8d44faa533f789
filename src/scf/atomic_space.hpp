#pragma once

#include <vector>

#include "numerics/matrix_view.hpp"
#include "scf/atomic_guess.hpp"
#include "state/job_state.hpp"

namespace torvex {

// Atomic-space orbitals of a guess: for every atom the natural orbitals of its diagonal block of
// the guess density (in its atomic canonical orbitals, label 24), the weakly occupied ones made
// H0-canonical, then the valence ones rotated to diagonalise their bonding overlap with the guess
// orbitals through the other atoms. Labels: 2 S, 5 the guess density (written), 6 the orbitals,
// 7 the atomic-space orbitals (written), 17 H0, 24 the atomic canonical orbitals, 25 the guess
// orbitals (nbf x nocc). Atom a owns functions nast(a)+1 .. nast(a)+naf(a), at most 62; atoms
// whose basis flag (atom_table column 1) is 0 are left out of every block operation.

inline constexpr int max_atom_functions = 62;

/// Block (a, b) of an nbf x nbf matrix: the rows of atom a and the columns of atom b (1-based atoms).
MatrixView atom_block(const JobState& job, MatrixView M, int a, int b);
ConstMatrixView atom_block(const JobState& job, ConstMatrixView M, int a, int b);
/// blk = M(a, b), and M(a, b) = blk; blk at least naf(a) x naf(b).
void GETMAA(const JobState& job, ConstMatrixView M, MatrixView blk, int a, int b);
void PUTMAA(const JobState& job, MatrixView M, ConstMatrixView blk, int a, int b);
/// D_aa = T_aa^T D_aa T_aa for every atom with a basis flag; the other blocks of D stay.
void XFRMAA(const JobState& job, ConstMatrixView T, MatrixView D);

/// What ATSPC1 leaves for ATSPC2 and the printers, in the order of the columns of label 7.
struct AtomicSpace {
  std::vector<int> valence;         // nv(a), valence natural orbitals of each atom (0-based atoms)
  std::vector<double> occupations;  // lambda: natural occupations, per column of label 7
  std::vector<double> energies;     // mu: H0 eigenvalues (ATSPC1), then overlap eigenvalues (ATSPC2);
                                    // empty when int_options(131) kept the natural orbitals
};
/// Builds label 7 from the density D = sum c c^T of the first nocc guess orbitals of label 25
/// (inner-shell columns doubled), and leaves in label 5 D with its atom blocks turned into
/// S_aa D_aa S_aa. Per atom, the natural orbitals of X_aa^T S_aa D_aa S_aa X_aa in the atomic
/// canonical orbitals X (descending occupation), the ones past the valence made canonical in H0
/// unless int_options(131) != 0; the columns are then ordered valence, inner shell, the rest.
/// A valence natural orbital occupied below 0.001 is dropped from counts.inner_valence. Fatal,
/// before anything is written, for an atom of more than 62 functions or nocc outside 0..norb.
AtomicSpace ATSPC1(JobState& job, AtomicOrbitalCounts& counts, int nocc);
/// Rotates each atom's nv(a) valence natural orbitals V_a (label 7) into the eigenvectors of
/// W_a^T W_a, W_a = c_occ^T S' V_a with S' the overlap with the other atoms' functions only;
/// space.energies receives the eigenvalues (ascending per atom).
void ATSPC2(JobState& job, AtomicSpace& space, int nocc);

/// The atomic guess orbitals (label `label`, nbf x count), made outside: nao(a) of them on atom a
/// in atom order, each with a type code 1..16.
struct GuessOrbitals {
  std::vector<int> per_atom;    // nao(a), 0-based atoms
  std::vector<int> type_codes;  // one per guess orbital
  int label = 0;
  int count = 0;  // ng
};
/// Work of GSSPOP: nbf x nbf, and two of nbf x k with k = max(strip width, ng, occupied orbitals).
struct GuessPopulationWork {
  MatrixView square, left, right;
};
/// Takes "gsspop1", "gsspop2" and "gsspop3", calls GSSPOP and frees them.
std::vector<double> ZGSSPOP(const JobState& job, const GuessOrbitals& guess);
/// Prints the guess orbitals and the electrons pop_j = sum_i 2 f(s_i) (g_j^T S c_i)^2 that the
/// occupied orbitals c_i of label 6 (shell s_i) put in each of them; returns the populations.
/// Guess tables that do not add up (counts, type codes, ng outside 1..nbf) are fatal.
std::vector<double> GSSPOP(const JobState& job, const GuessOrbitals& guess, const GuessPopulationWork& work);

}  // namespace torvex
