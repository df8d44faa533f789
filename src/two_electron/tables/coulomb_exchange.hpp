#pragma once

#include <cstddef>
#include <vector>

#include "numerics/matrix_view.hpp"

namespace torvex {

/// The Coulomb and exchange matrices of one symmetric density D (nbf x nbf, column-major, the
/// density's own function order): J(m, n) = sum_ls (mn|ls) D(l, s), K(m, n) = sum_ls (ml|ns) D(l, s),
/// no factor 2, hartree. Every J/K build returns this: the exact one, the grid's, the SCF side's;
/// a matrix that was not asked for stays empty.
struct CoulombExchange {
  int nbf = 0;
  std::vector<double> coulomb;
  std::vector<double> exchange;

  /// Both matrices zero, nbf x nbf.
  static CoulombExchange zero(int nbf) {
    const auto words = static_cast<std::size_t>(nbf) * static_cast<std::size_t>(nbf);
    return {nbf, std::vector<double>(words, 0.0), std::vector<double>(words, 0.0)};
  }
  ConstMatrixView coulomb_view() const { return view(coulomb); }
  ConstMatrixView exchange_view() const { return view(exchange); }

 private:
  ConstMatrixView view(const std::vector<double>& m) const {
    const auto n = static_cast<std::size_t>(nbf);
    return {m.data(), m.empty() ? 0 : n, m.empty() ? 0 : n};
  }
};

}  // namespace torvex
