#pragma once

#include <span>

#include "pseudospectral/block_memory.hpp"

namespace torvex {

/// The shells of one atom that a per-shell pass visits: those whose class level is at least the
/// class pass c and, for the second half of a pass (`other_levels`), not equal to it. `levels`
/// and `functions` hold lev(a, s) and nf(a, s) of every shell, derivative shells included.
struct ShellPass {
  std::span<const int> levels;
  std::span<const int> functions;
  int class_pass = 1;
  bool other_levels = false;

  int shells() const { return static_cast<int>(levels.size()); }
  bool passes(int s) const {
    const int level = levels[to_size(s)];
    return level >= class_pass && (!other_levels || level != class_pass);
  }
};

/// The single-precision 1e-12 under which a shell's blocks count as negligible.
inline constexpr double negligible_shell_size = 9.999999960041972e-13;

/// SUMMIT: the estimated size of the blocks (key, s + 1, kind) of every passing shell s: the sum of
/// |values| over the points, from every fifth point (w = 5) when the block has more than two
/// points, else from all (w = 1), times w, over the shell's functions. A passing shell without a
/// block gets 0; a shell that does not pass keeps its size. True when some size is above
/// `negligible_shell_size`.
bool SUMMIT(const BlockMemory& memory, int key, const ShellPass& shells, int npts, int kind,
            std::span<double> size);

}  // namespace torvex
