#pragma once

#include "lmp2/jk_builder.hpp"
#include "standin/gaussian_integrals.hpp"

namespace torvex::standin {

/// The largest basis whose two-electron integrals the stand-in holds in memory.
inline constexpr int largest_exact_jk_basis = 120;

/// An independent form of the LMP2 programs' builds, for checking the package's (lmp2gradient
/// runs the package's own), from the stand-in's own exact integrals: J and K of a
/// density from the whole integral list (built once per process, at the first build), and the
/// two-electron gradient dE(A, B)/dR as its analytic part, by five-point differences of E over
/// the integrals of the displaced basis (step 2e-3 bohr: truncation about 1e-11, rounding about
/// 1e-11 hartree/bohr for densities of norm 1). A basis above largest_exact_jk_basis is fatal.
Lmp2Builders exact_lmp2_builders();

/// E(A, B) = sum A(a, b) B(c, d) [2 (ab|cd) - (ac|bd)], its Coulomb and exchange parts.
struct PairEnergy {
  double coulomb = 0;
  double exchange = 0;
};
PairEnergy pair_energy(const ElectronRepulsion& eri, ConstMatrixView a, ConstMatrixView b);

/// dE(A, B)/dR by five-point differences of the exact integrals of `basis` with the shells on
/// `centres[k]` moved (centres: the atom positions, bohr).
TwoElectronGradient exact_two_electron_gradient(const GaussianBasis& basis,
                                                std::span<const std::array<double, 3>> centres,
                                                ConstMatrixView a, ConstMatrixView b);

}  // namespace torvex::standin
