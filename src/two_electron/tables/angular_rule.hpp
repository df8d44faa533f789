#pragma once

namespace torvex {

/// The blocks that the J/K build treats as of high angular momentum, on the grid side (the angular
/// flags) and on the analytic side alike: d and higher on every atom, and p (and sp) already on the
/// atoms of atomic number 2 or less, whose p functions the grids carry poorly. `functions` is the
/// block's function count (a derivative block counts as its parent).
constexpr bool high_angular_block(int functions, int atomic_number) {
  return functions >= 6 || (functions >= 3 && atomic_number <= 2);
}

}  // namespace torvex
