/*
 * Supplies the class and density rules that drop or rescale block pairs, and the entry points that
 * run the shared pair loop. Each entry point builds a screening object and hands it to the loop
 * template, which consults it per row and per pair while filling the caller's buffer.
 */
#include "integrals/potential/pair_loop.hpp"

#include "integrals/potential/potential_errors.hpp"
#include "numerics/single_precision.hpp"

namespace torvex {

namespace detail {

void check_total_l(int total) {
  if (total > max_total_l)
    fatal_lines(" sorry, nuclear attraction integrals only", " coded up to total angular momentum 17");
  if (total + 1 > boys_orders)
    fatal_lines(" sorry, interpolation table for nuclear", " attraction integrals is not large enough");
}

void print_pair_total(std::string_view label, int i, int j, int np, double total) {
  out().list(label, i + 1, j + 1, np, total);
}

}  // namespace detail

bool grid_excludes_block(const AtomShells& atom, int b, const PairLoopCall& call) {
  return call.grid.derivative_block_option == 0 && call.mode == 0 && atom.is_derivative(b) &&
         atom.class_of(b) != call.grid.current_class;
}

// With current class 2, a class 2 derivative block paired with a class 1 basis block is dropped
// here, although the block rule alone keeps both.
bool grid_excludes_pair(const AtomShells& a, int bi, const AtomShells& b, int bj, const PairLoopCall& call) {
  if (call.grid.exchange_wanted != 0 || call.mode != 0) return false;
  if (!a.is_derivative(bi) && !b.is_derivative(bj)) return false;
  return a.class_of(bi) != call.grid.current_class || b.class_of(bj) != call.grid.current_class;
}

double grid_pair_scale(const AtomShells& a, int bi, const AtomShells& b, int bj, const PairLoopCall& call) {
  const GridSelection& g = call.grid;
  if (g.pair_scale_mode != 1 && g.pair_scale_mode != 2) return 1.0;
  // Without a density table the maximum counts as 0; a maximum of 0.2 gives about 0.0002 in mode 1
  // and 2 in mode 2.
  const double density = g.density_max.empty() ? 0.0 : g.density_max[bi + g.density_leading_dimension * bj];
  if (g.pair_scale_mode == 1) return widened(0.001f) * density;
  if (call.mode == 0 && g.derivative_flag == 0 && a.class_of(bi) == g.current_class &&
      b.class_of(bj) == g.current_class)
    return 1.0;
  return 10.0 * density;
}

void NAIMF(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call) {
  MolecularFrameScreening screening;
  molecular_frame_pairs(i, j, r2, call, screening);
}

void NAIAT(const AtomShells& atom, const PairLoopCall& call) {
  OneCentreScreening screening;
  point_set_pairs<true>(atom, atom, 0.0, call, screening);
}

// The call's shell set must include the derivative blocks; with the basis alone every row is
// skipped and no columns are written.
void derivative_row_pairs(const AtomShells& i, const AtomShells& j, double r2, const PairLoopCall& call) {
  DerivativeRowScreening<MolecularFrameScreening> screening;
  molecular_frame_pairs(i, j, r2, call, screening);
}

void derivative_row_pairs(const AtomShells& atom, const PairLoopCall& call) {
  DerivativeRowScreening<OneCentreScreening> screening;
  point_set_pairs<true>(atom, atom, 0.0, call, screening);
}

}  // namespace torvex
