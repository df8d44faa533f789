#pragma once

#include <functional>
#include <vector>

// Independent references for open-shell and GVB energies over a small basis: plain loops over the
// two-electron integrals and a Jacobi eigen-solver of their own, so that they share nothing with
// the code they check. Matrices are column-major n x n.

namespace torvex::reference {

/// (ab|cd) over the basis functions, 0-based.
using TwoElectronIntegrals = std::function<double(int, int, int, int)>;

struct RohfInput {
  int n = 0;                 // basis functions
  std::vector<double> S, H;  // overlap and core Hamiltonian
  TwoElectronIntegrals eri;
  int closed = 0;  // doubly occupied orbitals
  int open = 0;    // singly occupied orbitals, all spins parallel
  double nuclear_repulsion = 0;
  /// Starting orbitals (n x n, closed, open, then virtual columns), or none for the eigenvectors of
  /// the core Hamiltonian.
  std::vector<double> start;
};

struct RohfResult {
  bool converged = false;
  int iterations = 0;
  double energy = 0;
  std::vector<double> orbitals;  // n x n
};

/// High-spin restricted open-shell Hartree-Fock: E = sum (Da + Db) h / 2 + (Da Fa + Db Fb) / 2 with
/// F_s = h + J(Da + Db) - K(Ds); solved by diagonalising the one-matrix effective Fock operator in
/// the orbital basis (closed-open couplings from F_b, open-virtual from F_a, the rest their mean),
/// level-shifted (virtual orbitals by 0.5 hartree, open ones by half that; 1 and 2 hartree when the
/// smaller shift does not converge in 500 iterations), until those couplings are below 1e-11.
RohfResult restricted_open_shell(const RohfInput& input);

/// The lowest eigenvalue of the full CI of two electrons (singlet or triplet, whichever is lower)
/// in the n functions, from the Hamiltonian over products phi_p(1) phi_q(2) of orthonormalised
/// functions.
double two_electron_full_ci(const RohfInput& input);

/// exp(A) of an n x n matrix (an antisymmetric A gives a rotation): the Taylor series of A / 2^s,
/// with |A| / 2^s below 1/8, squared s times.
std::vector<double> antisymmetric_exponential(const std::vector<double>& A, int n);

/// Eigenvalues ascending; A becomes the eigenvectors (cyclic Jacobi).
std::vector<double> jacobi_eigen(std::vector<double>& A, int n);

}  // namespace torvex::reference
