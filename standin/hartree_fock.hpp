#pragma once

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "standin/gaussian_integrals.hpp"

namespace torvex::standin {

/// The columns of X (nbf x m, column-major) for the canonical orthogonalisation of S: the
/// eigenvectors of S with eigenvalue above `threshold`, each divided by the root of its eigenvalue.
std::vector<double> canonical_orthogonaliser(std::span<const double> S, int nbf, double threshold,
                                             int& columns);

/// The columns (nbf x n', column-major) that keep the functions a basis set uses: s and p as
/// they are, d as six Cartesian components when `d_components` is 6 and as the five harmonics
/// otherwise, f and above as the 2l+1 harmonics. `columns` receives n'.
std::vector<double> harmonic_reduction(const GaussianBasis& basis, int d_components, int& columns);

/// The canonical orthogonal basis of the functions the set uses: X = Z X', with Z the reduction
/// above and X' the canonical orthogonaliser of Z^T S Z (eigenvalues above `threshold`).
std::vector<double> orthogonal_basis(const GaussianBasis& basis, std::span<const double> S, int d_components,
                                     double threshold, int& columns);

/// Eigenvalues (ascending) and eigenvectors (column-major, in place of A) of the symmetric n x n A.
std::vector<double> symmetric_eigen(std::vector<double>& A, int n);

struct ScfInput {
  int nbf = 0;
  int columns = 0;            // m, the used columns of X
  std::span<const double> H;  // core Hamiltonian, nbf x nbf
  std::span<const double> X;  // orthogonal basis, nbf x m (leading dimension nbf)
  int occupied = 0;           // doubly occupied orbitals
  double nuclear_repulsion = 0;
  const ElectronRepulsion* eri = nullptr;  // null: the core Hamiltonian's orbitals only
  int max_iterations = 100;
  double commutator_limit = 1e-9;
  /// One line for each iteration (already formatted), if set.
  std::function<void(const std::string&)> log;
  int singly_occupied = 0;  // orbitals above the doubly occupied ones with one electron each
};

/// The two-electron part G(P) of the Fock operator of the density P (nbf x nbf), J(P) - K(P)/2.
using TwoElectronPart = std::function<std::vector<double>(std::span<const double> P)>;

struct ScfResult {
  bool converged = false;
  int iterations = 0;
  double energy = 0;
  double commutator = 0;                 // largest element of F'D' - D'F' at the end
  double diis_error = 0;                 // the package's SCF: the largest DIIS error at the end
  double energy_change = 0;              // the energy of the last iteration minus the one before
  std::vector<double> orbitals;          // C = X C', nbf x m
  std::vector<double> orbital_energies;  // m, ascending
  std::vector<double> fock;              // nbf x nbf, of the final density
};

/// Closed-shell Hartree-Fock in the orthogonal basis X: the core-Hamiltonian guess, then DIIS
/// (up to 8 vectors) on the commutator of F' and D' until its largest element is below the limit.
/// Without `eri` it returns the eigenvectors of X^T H X with the one-electron energy.
ScfResult closed_shell_scf(const ScfInput& input);

/// Starting orbitals for a high-spin open shell, that put the electrons where the energies of a
/// single operator say: the restricted SCF, as above, of F = H + J(P) - K(P)/2 over the total
/// density P = 2 sum_core c c^T + sum_open c c^T, in which every iteration fills the orbitals in
/// the order of their energies (the lowest `occupied` doubly, the next `singly_occupied` singly).
/// Its energy, 1/2 sum P (H + F) + E_nuc, averages over the spins of the open electrons; its
/// orbitals start the open-shell SCF with the core and open orbitals in their places.
ScfResult spin_averaged_scf(const ScfInput& input, const TwoElectronPart& two_electron);

}  // namespace torvex::standin
