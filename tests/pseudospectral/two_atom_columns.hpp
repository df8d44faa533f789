#pragma once

// A small fixture of grid columns for the density-product tests: atom 1 with an s block and a p
// block (functions 1 and 2..4), atom 2 with an s block (function 5), R and Q filled with smooth
// values at `npts` points, and a symmetric density over the five functions.

#include <cmath>
#include <cstddef>
#include <vector>

#include "numerics/matrix_view.hpp"
#include "pseudospectral/grid_values/grid_block_columns.hpp"
#include "state/fixed_table.hpp"

namespace torvex::testing {

struct TwoAtomColumns {
  std::vector<std::vector<int>> functions{{1, 3}, {1}};  // per atom, the functions of each block
  std::vector<std::vector<int>> first{{0, 1}, {4}};      // per atom, each block's first function
  GridBlockColumns r{{2, 1}}, q{{2, 1}};
  static constexpr std::size_t nbf = 5;
  std::vector<double> d;  // D(i, j) = 1 / (1 + i + j), nbf x nbf

  explicit TwoAtomColumns(std::size_t npts) : d(nbf * nbf) {
    for (int a = 0; a < 2; ++a)
      for (int b = 0; b < static_cast<int>(functions[to_size(a)].size()); ++b) {
        const MatrixView rv = r.create(a, b, functions[to_size(a)][to_size(b)]);
        const MatrixView qv = q.create(a, b, functions[to_size(a)][to_size(b)]);
        for (std::size_t k = 0; k < rv.columns(); ++k)
          for (std::size_t g = 0; g < npts; ++g) {
            rv(g, k) = std::sin(0.3 * g + k + 2.0 * a + b);
            qv(g, k) = std::cos(0.4 * g - k + a - 0.5 * b);
          }
      }
    for (std::size_t j = 0; j < nbf; ++j)
      for (std::size_t i = 0; i < nbf; ++i) d[i + nbf * j] = 1.0 / (1.0 + i + j);
  }
  ConstMatrixView density() const { return {d.data(), nbf, nbf}; }
};

}  // namespace torvex::testing
