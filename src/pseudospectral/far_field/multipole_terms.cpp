/*
 * Builds the numbered table of far-field expansion terms and the coefficient tables behind it.
 * MULTMAP checks the size first, fills the terms in nested-loop order from BINOM and TCFCALC, then
 * links each term through index() to its neighbours one exponent up or down. Because the numbering
 * is lexicographic in (a, b, c, d), a lowered term has a smaller number than the term it came
 * from, which lets recurrences over the terms run upwards.
 */
#include "pseudospectral/far_field/multipole_terms.hpp"

#include <algorithm>

#include "runtime/fatal.hpp"
#include "runtime/output.hpp"

namespace torvex {

int multipole_term_count(int order) {
  int count = 0;
  // The inner sum counts the d values that still fit. For order 2 it gives 2 for (0, 0, 0), 1 for
  // each of 3 triples of sum 1 and 1 for each of 6 of sum 2, so 11.
  for (int a = 0; a <= order; ++a)
    for (int b = 0; a + b <= order; ++b)
      for (int c = 0; a + b + c <= order; ++c) count += (order - a - b - c) / 2 + 1;
  return count;
}

int MultipoleTerms::index(int a, int b, int c, int d) const {
  if (a < 0 || b < 0 || c < 0 || d < 0 || a + b + c + 2 * d > order_) return count();
  const auto it = std::find_if(terms_.begin(), terms_.end(), [&](const MultipoleTerm& t) {
    return t.powers == std::array<int, 4>{a, b, c, d};
  });
  return static_cast<int>(it - terms_.begin());
}

TermAxis MultipoleTerms::last_axis(int m) const {
  const auto& p = (*this)[m].powers;
  if (p[3] > 0) return TermAxis::inverse_square;
  if (p[2] > 0) return TermAxis::z;
  if (p[1] > 0) return TermAxis::y;
  return TermAxis::x;
}

BinomialTable BINOM() {
  BinomialTable table{};
  for (int n = 0; n <= 19; ++n) {
    table[0][static_cast<std::size_t>(n)] = 1;  // C(n, 0)
    table[static_cast<std::size_t>(n)][0] = 1;  // C(n, n)
  }
  for (int i = 1; i <= 19; ++i)
    for (int j = 1; i + j <= 19; ++j)
      table[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] =
          table[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(j)] +
          table[static_cast<std::size_t>(i)][static_cast<std::size_t>(j - 1)];
  return table;
}

SeriesTable TCFCALC() {
  SeriesTable table{};
  for (int k = 1; k <= largest_series_order; ++k) {
    table[0][static_cast<std::size_t>(k - 1)] = 1;
    // For k = 1 the column starts 1, -0.5, 0.375, the series of (1 + u)^(-1/2).
    for (int i = 2; i <= 20; ++i)
      table[static_cast<std::size_t>(i - 1)][static_cast<std::size_t>(k - 1)] =
          table[static_cast<std::size_t>(i - 2)][static_cast<std::size_t>(k - 1)] * (2.5 - i - k) / (i - 1);
  }
  return table;
}

std::array<double, 6> gamma_half_table(double boys_far_factor) {
  std::array<double, 6> table{};
  table[0] = boys_far_factor;
  table[1] = boys_far_factor / 2;
  // Gamma(n + 1/2) = (n - 1/2) Gamma(n - 1/2).
  for (std::size_t n = 2; n < table.size(); ++n) table[n] = table[n - 1] * (static_cast<double>(n) - 0.5);
  return table;
}

MultipoleTerms MULTMAP(int order) {
  if (multipole_term_count(order) > largest_term_count) {
    out().list("Nmtot too large");
    SPLAT();
  }
  const BinomialTable binomial = BINOM();
  const SeriesTable series = TCFCALC();
  const auto C = [&](int n, int k) {
    return binomial[static_cast<std::size_t>(k)][static_cast<std::size_t>(n - k)];
  };

  MultipoleTerms terms;
  // Must precede the index() calls below: with order_ still 0 they would reject every raised term.
  terms.order_ = order;
  for (int a = 0; a <= order; ++a)
    for (int b = 0; a + b <= order; ++b)
      for (int c = 0; a + b + c <= order; ++c)
        for (int d = 0; a + b + c + 2 * d <= order; ++d) {
          MultipoleTerm term;
          term.powers = {a, b, c, d};
          term.degree = a + b + c + d;
          // For (1, 1, 0, 1) this is 2 * 1 * 3 = 6 = 3!.
          term.multinomial = C(a + b, a) * C(c + d, c) * C(term.degree, a + b);
          // Entries beyond k = n + 1 keep the zero of the initializer, and ITERMP reads them as
          // such.
          for (int k = 1; k <= std::min(largest_series_order, term.degree + 1); ++k)
            term.series[static_cast<std::size_t>(k - 1)] =
                series[static_cast<std::size_t>(term.degree + 1 - k)][static_cast<std::size_t>(k - 1)];
          terms.terms_.push_back(term);
        }

  const int count = terms.count();
  terms.raised_.assign(4 * to_size(count), count);
  terms.lowered_.assign(4 * to_size(count), count);
  for (int m = 0; m < count; ++m)
    for (int axis = 0; axis < 4; ++axis) {
      auto up = terms[m].powers;
      ++up[static_cast<std::size_t>(axis)];
      const int r = terms.index(up[0], up[1], up[2], up[3]);
      // Both links stay at count here. A lowered link of a zero exponent also stays at count,
      // since no term raises into it.
      if (r == count) continue;
      terms.raised_[terms.slot(m, static_cast<TermAxis>(axis))] = r;
      terms.lowered_[terms.slot(r, static_cast<TermAxis>(axis))] = m;
    }
  return terms;
}

}  // namespace torvex
