#pragma once

#include <array>
#include <vector>

#include "state/fixed_table.hpp"

namespace torvex {

// The terms of the far-field expansion of the Coulomb potential about a centre. A term (a, b, c, d)
// with a + b + c + 2d <= L stands for x^a y^b z^c / R^(2n+1), n = a + b + c + d, where (x, y, z)
// is the point's offset from the centre and R its length. Terms are numbered 0..count()-1 with a
// outermost and d innermost; term 0 is (0, 0, 0, 0). Index count() is the "no such term" slot:
// every array indexed by term keeps a zero there, so that a missing neighbour reads as zero.

inline constexpr int largest_term_count = 150;
inline constexpr int largest_series_order = 10;

/// Raising or lowering one exponent of a term: the x, y, z and 1/R^2 directions.
enum class TermAxis { x = 0, y = 1, z = 2, inverse_square = 3 };

struct MultipoleTerm {
  std::array<int, 4> powers{};  // a, b, c, d
  int degree = 0;               // n = a + b + c + d
  double multinomial = 1;       // n! / (a! b! c! d!)
  /// t(k) = binom(1/2 - k, n + 1 - k) for k = 1..min(10, n + 1), stored at [k - 1].
  std::array<double, largest_series_order> series{};
};

class MultipoleTerms {
 public:
  int order() const { return order_; }
  int count() const { return static_cast<int>(terms_.size()); }
  const MultipoleTerm& operator[](int m) const { return terms_.at(static_cast<std::size_t>(m)); }
  /// The term with `axis` raised or lowered by one, or count() when there is none.
  int raised(int m, TermAxis axis) const { return raised_.at(slot(m, axis)); }
  int lowered(int m, TermAxis axis) const { return lowered_.at(slot(m, axis)); }
  /// The term (a, b, c, d), or count() when it lies beyond the order.
  int index(int a, int b, int c, int d) const;
  /// The axis raised last in the term order (d if d > 0, else c, b, a) and the term it comes from;
  /// term 0 has none and returns itself.
  TermAxis last_axis(int m) const;
  int predecessor(int m) const { return m == 0 ? 0 : lowered(m, last_axis(m)); }

  friend MultipoleTerms MULTMAP(int order);

 private:
  std::size_t slot(int m, TermAxis axis) const { return 4 * to_size(m) + to_size(static_cast<int>(axis)); }
  int order_ = 0;
  std::vector<MultipoleTerm> terms_;
  std::vector<int> raised_;
  std::vector<int> lowered_;
};

/// The number of terms of order L: 1, 4, 11, 24, 46, 80, 130, 200 for L = 0..7.
int multipole_term_count(int order);

/// MULTMAP: the terms of order L. More than 150 terms (L >= 7) ends the run with the list-directed
/// line "Nmtot too large" and SPLAT; no table is built first.
MultipoleTerms MULTMAP(int order);

/// BINOM: C(i + j, i) for i + j <= 19, element [i][j], by the addition rule.
using BinomialTable = std::array<std::array<double, 20>, 20>;
BinomialTable BINOM();

/// TCFCALC: S(i, k) = binom(1/2 - k, i - 1) for i = 1..20 and k = 1..10, element [i - 1][k - 1],
/// from S(1, k) = 1 and S(i, k) = S(i - 1, k) (5/2 - i - k) / (i - 1).
using SeriesTable = std::array<std::array<double, largest_series_order>, 20>;
SeriesTable TCFCALC();

/// Gamma(n + 1/2) / 2 for n = 0..5, from `boys_far_factor` = sqrt(pi)/2 of the job's constants.
/// Half of Gamma is what makes the moments of a pair carry its true potential: the pair
/// coefficients hold 2 pi / p where the integral of the Gaussian has pi / p.
std::array<double, 6> gamma_half_table(double boys_far_factor);

}  // namespace torvex
