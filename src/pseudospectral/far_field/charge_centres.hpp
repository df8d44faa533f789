#pragma once

#include <array>
#include <vector>

#include "basis/block.hpp"
#include "integrals/potential/point_set_integrals.hpp"
#include "integrals/potential/potential_data.hpp"
#include "two_electron/setup/overlap_screening.hpp"

namespace torvex {

inline constexpr int largest_primitive_pairs = 169;

/// Primitive Gaussian pairs as point-like charges: per entry the pair centre P = (aA + bB)/p, the
/// exponent sum p, the screened prefactor K = (2 pi / p) exp(-(ab/p) R_AB^2) F and the combined
/// angular index l1 + l2 - 1 (l = 1 s, 2 p, 3 d, ..., 2 for sp).
struct ChargeCentres {
  std::vector<int> angular_index;
  std::vector<std::array<double, 3>> centre;
  std::vector<double> prefactor;
  std::vector<double> exponent_sum;

  int count() const { return static_cast<int>(prefactor.size()); }
};

/// The constants of the lists: 2 pi and the prefactor cut-off (keycut_settings item 1).
struct ChargeCentreSettings {
  double two_pi = 0;
  double cutoff = 0;
};

/// CONMPL: the pairs of block `first` on A with `second` on B (atoms apart), both walked from
/// their last primitive; the first K at or below the cut-off ends the inner loop and an inner loop
/// that keeps nothing ends the list. Appends p, K and P (the angular index is left to the caller).
/// More than 169 pairs ends the run ("ncon.gt.npcn in nconab").
void CONMPL(const Block& first, const std::array<double, 3>& A, const Block& second,
            const std::array<double, 3>& B, double r2, double scale, const ChargeCentreSettings& settings,
            ChargeCentres& list);
/// CONMPLONE: both blocks on one atom: every pair, first to first, unscreened, K = (2 pi / p) F.
void CONMPLONE(const Block& first, const Block& second, const std::array<double, 3>& A, double scale,
               const ChargeCentreSettings& settings, ChargeCentres& list);

/// PCEN: every significant primitive pair of every block pair of atoms i and j (blocks sj <= si on
/// one atom; on two, the block pairs that PREPREF keeps). F = 10 dmax(si, sj), or 1 on one atom and
/// when both blocks carry `current_class`. An angular index above 16 ends the run (above 17 with
/// "sorry, nuclear attraction integrals only", else "sorry, interpolation table for nuclear").
ChargeCentres PCEN(const AtomShells& i, const AtomShells& j, const BlockDensityMax& density_max,
                   int current_class, const PotentialSettings& screening,
                   const ChargeCentreSettings& settings);

/// l + 1 of a block, 2 for sp.
inline int angular_index(const Block& block) {
  return block.is_sp() ? 2 : block.l + 1;
}

}  // namespace torvex
