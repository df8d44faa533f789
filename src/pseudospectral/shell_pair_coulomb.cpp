/*
 * Accumulates the Coulomb potential of an atom pair on the grid and projects weighted potentials
 * back onto its shell pairs. JGUTS and JGUTSOP share one loop: for each shell pair it picks a
 * near-field level, adds density times integrals into the matching potential column and, where the
 * levels allow, forms a projected block for the caller's store. FLYDEN and JCOPY are the building
 * blocks behind the caller's density and store functions.
 */
#include "pseudospectral/shell_pair_coulomb.hpp"

#include <array>
#include <cmath>

#include "grid_kernels/coulomb_kernels.hpp"

#include "state/fixed_table.hpp"

namespace torvex {

bool FLYDEN(bool diagonal_pair, int nfs, int nft, const OrbitalShellPair& orbital,
            const OrbitalShellPair* previous, double cutoff, std::span<double> d) {
  const double f = diagonal_pair ? 1.0 : 2.0;
  // The previous product is tested too: a density that has dropped to nearly nothing still leaves
  // a large difference to subtract.
  const bool reaches = orbital.max_a * orbital.max_b >= cutoff ||
                       (previous != nullptr && previous->max_a * previous->max_b >= cutoff);
  // d is unwritten on this return, so a caller may use it only when the result is false.
  if (!reaches) return true;
  bool negligible = true;
  for (int y = 0; y < nft; ++y)
    for (int x = 0; x < nfs; ++x) {
      double value = orbital.ca[to_size(x)] * orbital.cb[to_size(y)];
      if (previous != nullptr) value -= previous->ca[to_size(x)] * previous->cb[to_size(y)];
      value *= f;
      d[to_size(x + nfs * y)] = value;
      if (std::abs(value) > cutoff) negligible = false;
    }
  return negligible;
}

void JCOPY(std::span<double> row, std::size_t leading_word, int block_set_s, int block_set_t,
           bool diagonal_pair, std::span<const double> x) {
  const std::span<double> values = row.subspan(leading_word + 1, x.size());
  // Sets 2 and 1 add once, as do 1 and 2; sets 2 and 2 add twice off the diagonal but once on it.
  const int times =
      (block_set_t <= block_set_s ? 1 : 0) + (!diagonal_pair && block_set_s <= block_set_t ? 1 : 0);
  for (int n = 0; n < times; ++n)
    for (std::size_t k = 0; k < x.size(); ++k) values[k] += x[k];
}

namespace {

constexpr std::size_t largest_pair = 225;  // 15 x 15: derivative blocks of f shells

int near_field_level(const CoulombPairInputs& in, const CoulombPairSettings& settings, int s, int t) {
  if (settings.jcor <= 3) return 0;
  if (in.a.atom == in.b.atom)
    return in.angular_a[to_size(s - 1)] == 1 || in.angular_b[to_size(t - 1)] == 1 ? 1 : 0;
  const double x = in.overlap(s, t);
  // The second cut-off is tested first, so an overlap that reaches both gets level 2.
  return x >= settings.second_pair ? 2 : x >= settings.first_pair ? 1 : 0;
}

std::span<double> potential_column(BlockMemory& memory, int ih, int kind, int npts) {
  MatrixView u = memory.find(ih, 1, kind, 1, npts);
  // A missing column is made cleared because the potentials are summed into it.
  if (u.columns() == 0) u = memory.NEWBLK(ih, 1, kind, 1, npts, false);
  return u.column(0);
}

// JGUTS, or with `only` > 0 JGUTSOP for that density alone: its pair density from the caller,
// no FLYDEN, no GVB test.
void coulomb_pair_loop(BlockMemory& memory, const CoulombPairInputs& in, const CoulombPairSettings& settings,
                       int i, int npts, int kJ, int kD, int only) {
  const bool same_atom = in.a.atom == in.b.atom;
  // Both buffers are reused for every shell pair, so a pair may have at most 225 function
  // products.
  std::array<double, largest_pair> projected{}, density{};
  for (int s = 1; s <= static_cast<int>(in.a.functions.size()); ++s) {
    const int level_s = in.a.levels[to_size(s - 1)];
    if (level_s < i) continue;
    // On one atom only t <= s is visited; the factor 2 in FLYDEN makes up for the mirrored pair.
    const int last_t = same_atom ? s : static_cast<int>(in.b.functions.size());
    for (int t = 1; t <= last_t; ++t) {
      const int level_t = in.b.levels[to_size(t - 1)];
      if (level_t < i) continue;
      const ConstMatrixView pair = in.potentials(s, t);
      if (pair.columns() == 0) continue;
      const std::size_t n = pair.columns();
      const int sel = near_field_level(in, settings, s, t);
      const bool basis_pair = s <= in.a.basis_blocks && t <= in.b.basis_blocks;

      // In the single-density form the pair density belongs to density `only` and goes to its
      // column, even under the GVB switch.
      if (only > 0 || !settings.gvb) {
        const std::span<const double> d = in.pair_density(s, t);
        if (!d.empty())
          JOPXX(potential_column(memory, only > 0 ? only : 1, kJ + sel, npts), pair, d.first(n));
      }
      // Density ih uses orbital slot ih - 1. Derivative blocks are excluded, and a negligible
      // density does not even create its column.
      if (only == 0 && basis_pair && in.orbital_density)
        for (int ih = 2; ih <= settings.nham; ++ih) {
          const std::span<double> d(density.data(), n);
          if (!in.orbital_density(ih - 1, s, t, d))
            JOPXX(potential_column(memory, ih, kJ + sel, npts), pair, d);
        }

      // In pass 1, a pair with levels 1 and 2 adds to the potential but is not projected; a pair
      // with levels 2 and 2 does both.
      const bool above = level_s > i && level_t > i;
      if (!above || (settings.gradient && basis_pair) || (only == 0 && settings.gvb && settings.nham == 1))
        continue;
      for (int ih = only > 0 ? only : 1; ih <= (only > 0 ? only : settings.nham); ++ih) {
        const ConstMatrixView w = memory.find(ih, 1, kD + sel, 1, npts);
        // Without a weighted column there is nothing to project, and store is not called for that
        // density.
        if (w.columns() == 0) continue;
        const std::span<double> x(projected.data(), n);
        JDFXX(x, w.column(0), pair);
        // The rotation works in place on x, so it has to precede the store.
        if (!same_atom && in.to_molecular_frame)
          in.to_molecular_frame(MatrixView(x.data(), to_size(in.a.functions[to_size(s - 1)]),
                                           to_size(in.b.functions[to_size(t - 1)])));
        in.store(ih, s, t, x);
      }
    }
  }
}

}  // namespace

void JGUTS(BlockMemory& memory, const CoulombPairInputs& in, const CoulombPairSettings& settings, int i,
           int npts, int kJ, int kD) {
  coulomb_pair_loop(memory, in, settings, i, npts, kJ, kD, 0);
}

void JGUTSOP(BlockMemory& memory, const CoulombPairInputs& in, const CoulombPairSettings& settings, int i,
             int npts, int kJ, int kD, int ih) {
  // ih must be at least 1, since 0 selects the all-density form of the loop.
  coulomb_pair_loop(memory, in, settings, i, npts, kJ, kD, ih);
}

}  // namespace torvex
