/*
 * Packs the leading rows of each column without gaps, so orbital k (0-based) starts at nbf * k.
 */
#include "pseudospectral/scf_side/orbital_copies.hpp"

#include <algorithm>

namespace torvex {

WorkArray<double> orbital_copies(ConstMatrixView C, std::size_t nbf) {
  WorkArray<double> copies("evslscf ", nbf * C.columns());
  for (std::size_t k = 0; k < C.columns(); ++k) std::copy_n(&C(0, k), nbf, copies.data() + nbf * k);
  return copies;
}

}  // namespace torvex
