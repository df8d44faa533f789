/*
 * Forms the weighted fitting columns by handing them to the kernel RGBL.
 */
#include "pseudospectral/grid_values/basis_values.hpp"

#include "grid_kernels/column_operations.hpp"

namespace torvex {

void weighted_values(ConstMatrixView r, std::span<const double> w, MatrixView q) {
  RGBL(q, r, w);
}

}  // namespace torvex
