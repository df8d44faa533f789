#pragma once

#include <functional>
#include <span>
#include <utility>
#include <vector>

#include "two_electron/tables/coulomb_exchange.hpp"

namespace torvex::standin {

// Whether converged high-spin orbitals are a minimum of the energy or a saddle, from the lowest
// eigenvalue of the orbital Hessian, and a way down from a saddle. The SCF steps find stationary
// points; where a symmetric state is unstable (dioxygen, NCN, methoxy) they settle on it or drift
// off it slowly, and the lower state lies along the Hessian's negative direction. Matrices are
// column-major nbf x nbf.

/// J(a,b) = sum D(c,d) (ab|cd) and K(a,b) = sum D(c,d) (ac|bd) of a density D (nbf x nbf).
using CoulombExchangeBuild = std::function<CoulombExchange(std::span<const double> D)>;

/// A high-spin open shell: `core` doubly occupied orbitals, then `open` singly occupied ones with
/// parallel spins, then the virtual ones.
struct HighSpinProblem {
  int nbf = 0;
  std::span<const double> H;  // core Hamiltonian
  int core = 0;
  int open = 0;
  double nuclear_repulsion = 0;
  CoulombExchangeBuild jk;
};

/// The energy of high-spin orbitals C (nbf x nbf, orthonormal) and its gradient with respect to the
/// rotations between orbitals of different classes (core-open, core-virtual, open-virtual):
/// E = E_nuc + 1/2 sum [(D_a + D_b) H + D_a F_a + D_b F_b], with D_b the core density, D_a the core
/// and open one, F_s = H + J(D_a + D_b) - K(D_s). The rotation x of pair (p, q), p of the higher
/// class, turns C into C exp(k) with k(p,q) = x = -k(q,p); dE/dx = 2 sum_s (n_s(q) - n_s(p)) f_s(p,q)
/// with f_s = C^T F_s C and n_s the spin occupations (0 or 1).
class HighSpinEnergy {
 public:
  explicit HighSpinEnergy(HighSpinProblem problem);

  /// The rotation pairs (p, q), 0-based, p > q, in the order of the gradient.
  const std::vector<std::pair<int, int>>& pairs() const { return pairs_; }
  /// E(C); the gradient over pairs() into `gradient` when it is not null (two J/K builds).
  double evaluate(std::span<const double> C, std::vector<double>* gradient) const;
  /// C exp(t k(x)) for the pair rotations x.
  std::vector<double> rotated(std::span<const double> C, std::span<const double> x, double t) const;
  /// An estimate of the Hessian's diagonal from orbital energy differences:
  /// 2 sum_s (n_s(q) - n_s(p)) (f_s(p,p) - f_s(q,q)) for each pair.
  std::vector<double> diagonal_estimate(std::span<const double> C) const;
  /// The orbital energies of C: the diagonal of (f_a + f_b) / 2, hartree (two J/K builds).
  std::vector<double> orbital_energies(std::span<const double> C) const;
  const HighSpinProblem& problem() const { return problem_; }

 private:
  HighSpinProblem problem_;
  std::vector<std::pair<int, int>> pairs_;
};

/// The lowest eigenvalue of the orbital Hessian at C (hartree per radian squared) and its unit
/// eigenvector over the pairs; Hessian products from central differences of the gradient, solved
/// by Davidson's method with the diagonal estimate as preconditioner.
struct LowestCurvature {
  double curvature = 0;
  std::vector<double> direction;
  int builds = 0;  // J/K builds spent
};
LowestCurvature lowest_curvature(const HighSpinEnergy& energy, std::span<const double> C);

/// Orbitals of lower energy than the stationary C along the Hessian's lowest direction, when its
/// curvature is below -`unstable_curvature`: the best of a few steps each way; none when C is a
/// minimum or no step lowers the energy.
struct StabilityStep {
  LowestCurvature lowest;
  double energy = 0;          // of C
  double lowered_energy = 0;  // of `orbitals`, when there are any
  double angle = 0;           // of the step, radian
  std::vector<double> orbitals;
};
inline constexpr double unstable_curvature = 1e-4;
StabilityStep step_off_saddle(const HighSpinEnergy& energy, std::span<const double> C);

/// A local minimum of the energy from C: limited-memory BFGS steps over the pair rotations (the
/// diagonal estimate, at least 0.05, as the first Hessian), with the energy falling at every step,
/// until the largest gradient element is below `gradient_limit`; wherever the Hessian has a negative
/// eigenvalue there, a step off the saddle along its direction and the descent again (three
/// saddles at the most).
struct Descent {
  std::vector<double> orbitals;
  double energy = 0;
  double largest_gradient = 0;
  int steps = 0;         // BFGS steps
  int saddles_left = 0;  // saddles stepped off
  int builds = 0;        // J/K builds spent
  bool converged = false;
};
Descent descend(const HighSpinEnergy& energy, std::span<const double> C, double gradient_limit,
                int max_steps);

/// A search over the occupations next to the Fermi level, from the minimum C: each open orbital
/// exchanged in turn with each of the `reach` highest core orbitals and the `reach` lowest virtual
/// ones (by orbital_energies), and each such start taken down by the descent to a largest gradient
/// of `screening_gradient` (no saddle checks). A minimum of another state can lie below the one the
/// SCF steps reach; the symmetric triplet of NCN is one, 1.2 mhartree above a state whose spin
/// sits mostly on one terminal nitrogen. The lowest end more than `lower_by` below C is returned
/// (to be descended fully by the caller); none when every start ends at C's energy or above.
struct OccupationSearch {
  std::vector<double> orbitals;           // the lowest start's end, or none
  double energy = 0;                      // of C
  double lowered_energy = 0;              // of `orbitals`, when there are any
  int starts = 0;                         // descents run
  int builds = 0;                         // J/K builds spent
  std::pair<int, int> exchanged{-1, -1};  // the orbitals (0-based) the lowest start exchanged
};
struct SearchSettings {
  int reach = 2;
  double screening_gradient = 1e-3;
  int screening_steps = 80;
  double lower_by = 1e-6;  // hartree
};
OccupationSearch search_occupations(const HighSpinEnergy& energy, std::span<const double> C,
                                    const SearchSettings& settings = {});

}  // namespace torvex::standin
