#pragma once

#include <span>

namespace torvex {

/// Prints the static dipole polarisability alpha(i, j) (3 x 3, by columns) when
/// `polarisability_flag` is 1, and with `hyperpolarisability_flag` 1 or more the first
/// hyperpolarisability beta(i, j, k) (3 x 3 x 3, first index fastest): the components
/// beta(i,i,i) and beta(i,j,j), with flag 2 also beta(x,y,z), and the vector parts
/// sum beta(i) = beta(i,x,x) + beta(i,y,y) + beta(i,z,z). Atomic units.
void POLAROUT(int polarisability_flag, int hyperpolarisability_flag, std::span<const double, 9> alpha,
              std::span<const double, 27> beta);

}  // namespace torvex
