#pragma once

// The one rule behind every Hermite-to-Cartesian transfer, expanded at compile time.
//
// Two centres. For first-shell component (ax, ay, az) on A and second-shell component (bx, by, bz)
// on B, V = B - A, the product is, per direction d,
//   (X + rA V_d)^(a_d) (X - rB V_d)^(b_d),   X^m = sum_k C(m, 2k) (2k-1)!! h^k H_(m-2k),
// with rA = beta/p, rB = alpha/p, h = 1/(2p) and H the scaled Hermite index (the raise
// X H_t = H_(t+1) + t h H_(t-1) applied once per power). Multiplying the three directions gives
// terms c V^m rA^r rB^s h^k H_tuv with integer c; rA^r rB^s h^k H_tuv names one input block
// (component tuv of the group (t, nb = s, na = r, k) of the pair's term list). The product's
// output factor F = cart_norm_ratio(a) cart_norm_ratio(b) multiplies the sum.
//
// One centre. The product of the two components is the monomial of degree L = la + lb of the
// summed powers, x^n = sum_k c(n, k) h^k H_(n-2k) per direction with c(n, k) = n!/(k!(n-2k)! 2^k);
// the input holds the groups H_L, H_(L-2) h, ... in turn.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

/// One term of a two-centre expansion: output block (iA nB + iB), input block, integer
/// coefficient and the powers of V.
struct TwoCentreTerm {
  int output = 0;
  int block = 0;
  int coefficient = 0;
  CartesianPowers v;
};

/// One term of a one-centre expansion: output monomial of degree L, input block, coefficient.
struct OneCentreTerm {
  int output = 0;
  int block = 0;
  int coefficient = 0;
};

namespace expansion_detail {

constexpr std::int64_t binomial(int n, int k) {
  std::int64_t b = 1;
  for (int i = 1; i <= k; ++i) b = b * (n - k + i) / i;
  return b;
}

constexpr std::int64_t odd_double_factorial(int n) {  // (2n - 1)!!
  std::int64_t f = 1;
  for (int i = 3; i <= 2 * n - 1; i += 2) f *= i;
  return f;
}

/// c(n, k) = n! / (k! (n - 2k)! 2^k): the coefficient of H_(n-2k) h^k in x^n.
constexpr std::int64_t hermite_moment(int n, int k) {
  return binomial(n, 2 * k) * odd_double_factorial(k);
}

// One direction's expansion: coefficient, V power, powers r, s, k and Hermite index.
struct AxisTerm {
  std::int64_t coefficient;
  int v, r, s, k, h;
};

constexpr std::vector<AxisTerm> axis_terms(int a, int b) {
  std::vector<AxisTerm> terms;
  for (int i = 0; i <= a; ++i)
    for (int j = 0; j <= b; ++j) {
      const int m = i + j;
      const int r = a - i, s = b - j;
      const std::int64_t c = binomial(a, i) * binomial(b, j) * (s % 2 == 0 ? 1 : -1);
      for (int k = 0; 2 * k <= m; ++k) terms.push_back({c * hermite_moment(m, k), r + s, r, s, k, m - 2 * k});
    }
  return terms;
}

// Block of (group (t, nb, na, k), Hermite component) in a term list, -1 when absent.
constexpr int input_block(std::span<const TermTuple> terms, TermTuple group, CartesianPowers hermite) {
  int first = 0;
  for (const TermTuple& term : terms) {
    if (term == group) return first + standard_position(hermite);
    first += hermite_component_count(term.t);
  }
  return -1;
}

}  // namespace expansion_detail

/// The merged two-centre expansion of a pair type, ordered by output, then input block, then V power.
constexpr std::vector<TwoCentreTerm> two_centre_expansion(int pair_type) {
  using namespace expansion_detail;
  const auto [la, lb] = pair_angular[pair_type];
  const std::span<const TermTuple> list = two_centre_terms(pair_type);
  std::vector<TwoCentreTerm> terms;
  const int nb = hermite_component_count(lb);
  for (int ia = 0; ia < hermite_component_count(la); ++ia)
    for (int ib = 0; ib < nb; ++ib) {
      const CartesianPowers a = standard_component(la, ia), b = standard_component(lb, ib);
      const int output = ia * nb + ib;
      const std::size_t first = terms.size();
      for (const AxisTerm& x : axis_terms(a.x, b.x))
        for (const AxisTerm& y : axis_terms(a.y, b.y))
          for (const AxisTerm& z : axis_terms(a.z, b.z)) {
            const TermTuple group{x.h + y.h + z.h, x.s + y.s + z.s, x.r + y.r + z.r, x.k + y.k + z.k};
            const int block = input_block(list, group, {x.h, y.h, z.h});
            const int c = static_cast<int>(x.coefficient * y.coefficient * z.coefficient);
            const CartesianPowers v{x.v, y.v, z.v};
            bool merged = false;
            for (std::size_t t = first; t < terms.size(); ++t)
              if (terms[t].block == block && terms[t].v == v) {
                terms[t].coefficient += c;
                merged = true;
              }
            if (!merged) terms.push_back({output, block, c, v});
          }
      std::sort(terms.begin() + static_cast<std::ptrdiff_t>(first), terms.end(),
                [](const TwoCentreTerm& p, const TwoCentreTerm& q) {
                  if (p.block != q.block) return p.block < q.block;
                  return standard_position(p.v) + 100 * p.v.degree() <
                         standard_position(q.v) + 100 * q.v.degree();
                });
    }
  std::erase_if(terms, [](const TwoCentreTerm& t) { return t.coefficient == 0; });
  return terms;
}

/// The one-centre expansion of degree L, ordered by output monomial.
constexpr std::vector<OneCentreTerm> one_centre_expansion(int L) {
  using namespace expansion_detail;
  std::vector<OneCentreTerm> terms;
  for (int o = 0; o < hermite_component_count(L); ++o) {
    const CartesianPowers m = standard_component(L, o);
    for (int i = 0; 2 * i <= m.x; ++i)
      for (int j = 0; 2 * j <= m.y; ++j)
        for (int k = 0; 2 * k <= m.z; ++k) {
          const int level = i + j + k;
          int first = 0;
          for (int l = 0; l < level; ++l) first += hermite_component_count(L - 2 * l);
          const int block = first + standard_position({m.x - 2 * i, m.y - 2 * j, m.z - 2 * k});
          const auto c = hermite_moment(m.x, i) * hermite_moment(m.y, j) * hermite_moment(m.z, k);
          terms.push_back({o, block, static_cast<int>(c)});
        }
  }
  return terms;
}

/// The output factor of the product of components ia of la and ib of lb:
/// cart_norm_ratio(ia, la) cart_norm_ratio(ib, lb), as the square root of the exact product of
/// squares (so that two mixed d components give exactly 3).
constexpr double output_factor(int la, int ia, int lb, int ib) {
  return rounded_sqrt(cart_norm_ratio_squared(standard_component(la, ia)) *
                      cart_norm_ratio_squared(standard_component(lb, ib)));
}

/// A compile-time expansion table with the first term of each output.
template <class Term, std::size_t count, std::size_t outputs>
struct ExpansionTable {
  std::array<Term, count> terms{};
  std::array<int, outputs + 1> first{};
};

template <std::size_t outputs, class Term>
constexpr auto make_expansion_table(const std::vector<Term>& terms, auto count_tag) {
  ExpansionTable<Term, decltype(count_tag)::value, outputs> table;
  std::copy(terms.begin(), terms.end(), table.terms.begin());
  for (std::size_t o = 0, t = 0; o <= outputs; ++o) {
    while (t < terms.size() && terms[t].output < static_cast<int>(o)) ++t;
    table.first[o] = static_cast<int>(t);
  }
  return table;
}

// The term counts, each from an expansion built and dropped inside one function.
constexpr std::size_t two_centre_term_count(int pair_type) {
  return two_centre_expansion(pair_type).size();
}
constexpr std::size_t one_centre_term_count(int L) {
  return one_centre_expansion(L).size();
}

template <int pair_type>
inline constexpr auto two_centre_table =
    make_expansion_table<static_cast<std::size_t>(pair_cart_count[pair_type])>(
        two_centre_expansion(pair_type),
        std::integral_constant<std::size_t, two_centre_term_count(pair_type)>{});

template <int L>
inline constexpr auto one_centre_table =
    make_expansion_table<static_cast<std::size_t>(hermite_component_count(L))>(
        one_centre_expansion(L), std::integral_constant<std::size_t, one_centre_term_count(L)>{});

}  // namespace torvex
