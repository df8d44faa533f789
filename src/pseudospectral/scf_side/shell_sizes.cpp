/*
 * Estimates the size of each shell's stored block by sampling its points, and reports whether one
 * is above the threshold.
 */
#include "pseudospectral/scf_side/shell_sizes.hpp"

#include "grid_kernels/column_operations.hpp"

namespace torvex {

bool SUMMIT(const BlockMemory& memory, int key, const ShellPass& shells, int npts, int kind,
            std::span<double> size) {
  const int stride = npts > 2 ? 5 : 1;
  bool flag = false;
  for (int s = 0; s < shells.shells(); ++s) {
    if (!shells.passes(s)) continue;
    const int nf = shells.functions[to_size(s)];
    double& estimate = size[to_size(s)];
    estimate = 0.0;
    if (!memory.has(key, s + 1, kind)) continue;
    // Multiplying by the stride makes up for skipped points: a sampled sum of 6 over 3 functions
    // gives 5 * 6 / 3 = 10.
    estimate = stride * SUMABLK(memory.find(key, s + 1, kind, nf, npts), stride) / nf;
    flag = flag || estimate > negligible_shell_size;
  }
  return flag;
}

}  // namespace torvex
