#pragma once

// Exact Coulomb and exchange matrices of a density from the analytic integrals, every class of
// quartet built: one-centre (aa|aa), (aa|bb), three-centre (aa|bc) and the pairs on two atom pairs
// (ab|cd), the last including (ab|ab). For a symmetric D
//
//   J(m, n) = sum_ls (mn|ls) D(l, s),     K(m, n) = sum_ls (ml|ns) D(l, s),
//
// no factor 2, no sign. The consumers accumulate one triangle's share of each element; the
// finished matrix is A + A^T of what they added, with the atom blocks of the one-centre class
// folded in first.

#include <array>
#include <span>
#include <vector>

#include "basis/block.hpp"
#include "numerics/boys.hpp"
#include "numerics/matrix_view.hpp"
#include "state/job_state.hpp"
#include "two_electron/classes/one_centre_pair_classes.hpp"
#include "two_electron/tables/driver_state.hpp"

namespace torvex {

/// The molecule as the analytic integrals see it: per atom (0-based) its blocks (functions in the
/// integrals' component order, numbered atom by atom), its kind, centre (bohr) and element number.
struct AnalyticMolecule {
  std::span<const std::vector<Block>> blocks;
  std::span<const int> kinds;
  std::span<const std::array<double, 3>> centres;
  std::span<const int> elements;
  double overlap_constant = 0;  // pi^(3/2)
};

/// The settings of one fully analytic build.
struct FullyAnalyticSettings {
  double primitive_threshold = 0;  // `keycut` "cucon.....": primitive pairs below it are dropped
  AtomPairSymmetry symmetry;       // active: skeleton matrices, to be symmetrised by the caller
  std::size_t trunk_words = TrunkBounds::words;
};

/// J and K, nbf x nbf column-major, in the order of the density they were built from.
struct ExactCoulombExchange {
  int nbf = 0;
  std::vector<double> coulomb;
  std::vector<double> exchange;
};

/// J and K of `density` (nbf x nbf, symmetric, the integrals' component order) from every class
/// (FULLY in energy mode).
ExactCoulombExchange FULLY(const AnalyticMolecule& molecule, ConstMatrixView density, const BoysTable& boys,
                           const FullyAnalyticSettings& settings);

/// The same for a job: `density` in the job's component order, J and K returned in it (the
/// permutation of the d and f components is applied on the way in and undone on the way out).
/// The primitive threshold is the job's "cucon....." entry, the symmetry that of the job when
/// int option 60 is 0 and it has more than one operation.
ExactCoulombExchange exact_coulomb_exchange(const JobState& job, ConstMatrixView density);

}  // namespace torvex
