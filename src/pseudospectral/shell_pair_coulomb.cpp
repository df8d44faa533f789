#include "pseudospectral/shell_pair_coulomb.hpp"

#include <cmath>

#include "state/fixed_table.hpp"

namespace torvex {

bool FLYDEN(bool diagonal_pair, int nfs, int nft, const OrbitalShellPair& orbital,
            const OrbitalShellPair* previous, double cutoff, std::span<double> d) {
  const double f = diagonal_pair ? 1.0 : 2.0;
  const bool reaches = orbital.max_a * orbital.max_b >= cutoff ||
                       (previous != nullptr && previous->max_a * previous->max_b >= cutoff);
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
  const int times =
      (block_set_t <= block_set_s ? 1 : 0) + (!diagonal_pair && block_set_s <= block_set_t ? 1 : 0);
  for (int n = 0; n < times; ++n)
    for (std::size_t k = 0; k < x.size(); ++k) values[k] += x[k];
}

}  // namespace torvex
