#pragma once

// The index, size and term tables that every step of the analytic two-electron integrals reads.
// They depend on nothing but the angular momenta, so they are compile-time constants: the routines
// that build them are constexpr and `integral_tables` holds their one result.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "basis/block.hpp"

namespace torvex {

/// The largest angular momentum of one shell of the analytic integrals (g).
inline constexpr int max_integral_l = 4;
/// The shell-pair types ss ps pp ds dp dd fs fp fd ff gs gp gd gf gg, pair_type 0..14.
inline constexpr int pair_type_count = 15;

/// The two angular momenta of a shell pair, the first at least the second.
struct PairAngular {
  int la = 0;
  int lb = 0;
  constexpr int L() const { return la + lb; }
};

/// (la, lb) of each pair type.
inline constexpr std::array<PairAngular, pair_type_count> pair_angular = {{{0, 0},
                                                                           {1, 0},
                                                                           {1, 1},
                                                                           {2, 0},
                                                                           {2, 1},
                                                                           {2, 2},
                                                                           {3, 0},
                                                                           {3, 1},
                                                                           {3, 2},
                                                                           {3, 3},
                                                                           {4, 0},
                                                                           {4, 1},
                                                                           {4, 2},
                                                                           {4, 3},
                                                                           {4, 4}}};

/// The pair type of shells la >= lb (both at most g).
constexpr int pair_type_of(int la, int lb) {
  return la * (la + 1) / 2 + lb;
}

/// Hermite (or Cartesian) components of total degree x: (x + 1)(x + 2) / 2 (`components_per_l`).
constexpr int hermite_component_count(int x) {
  return cartesian_count(x);
}
/// Hermite triples of total degree below x: x (x + 1)(x + 2) / 6 (`components_below_l`). An array
/// of R-integrals of degrees 1..L holds hermite_cumulative_count(L + 1) - 1 blocks, those of
/// degree l from block hermite_cumulative_count(l) - 1 on (0-based); degree 0 is kept apart.
constexpr int hermite_cumulative_count(int x) {
  return x * (x + 1) * (x + 2) / 6;
}

// ---------------------------------------------------------------------------------------------
// Cartesian components in the integrals' order

/// Powers (x, y, z) of one Cartesian monomial or Hermite index.
struct CartesianPowers {
  int x = 0;
  int y = 0;
  int z = 0;
  constexpr int degree() const { return x + y + z; }
  constexpr int operator[](int d) const { return d == 0 ? x : d == 1 ? y : z; }
  /// The same powers with `by` added in direction d.
  constexpr CartesianPowers shifted(int d, int by) const {
    return {x + (d == 0 ? by : 0), y + (d == 1 ? by : 0), z + (d == 2 ? by : 0)};
  }
  /// The first direction with a non-zero power (2 for the zero triple).
  constexpr int first_direction() const { return x > 0 ? 0 : y > 0 ? 1 : 2; }
  constexpr bool operator==(const CartesianPowers&) const = default;
};

/// Position of (x, y, z) among the components of its degree in the integrals' standard order:
/// descending x, then descending y (d: xx, xy, xz, yy, yz, zz), position (l - x)(l - x + 1)/2 + z.
constexpr int standard_position(CartesianPowers p) {
  const int l = p.degree();
  return (l - p.x) * (l - p.x + 1) / 2 + p.z;
}

/// Component i (0-based) of degree l in the standard order.
constexpr CartesianPowers standard_component(int l, int i) {
  for (int j = 0; j <= l; ++j)
    if (i <= j)
      return {l - j, j - i, i};
    else
      i -= j + 1;
  return {};
}

/// `cart_index_table` (also `component_index_table`): the standard position of every (lx, ly, lz),
/// each 0..9, of degree up to lmax; larger degrees stay 0.
struct CartIndexTable {
  std::array<std::int32_t, 1000> positions{};
  constexpr int operator()(int lx, int ly, int lz) const { return positions[lx + 10 * ly + 100 * lz]; }
};

/// Fills the index table: for each degree a counter runs through (L - j, j - m, m), j = 0..L,
/// m = 0..j.
constexpr CartIndexTable MKINDXYZ(int lmax) {
  CartIndexTable table;
  for (int L = lmax; L >= 0; --L) {
    int counter = 0;
    for (int j = 0; j <= L; ++j)
      for (int m = 0; m <= j; ++m) table.positions[(L - j) + 10 * (j - m) + 100 * m] = counter++;
  }
  return table;
}

// ---------------------------------------------------------------------------------------------
// Term lists

/// One term of a Hermite expansion of a shell pair: the Hermite degree t and the powers of the
/// pair's three factors, nb of 2 alpha (twice the first shell's exponent), na of 2 beta (twice the
/// second's) and k of 2p = 2 (alpha + beta). In the transfer's reading the term is the block group
/// H_t rA^na rB^nb h^k with rA = beta/p, rB = alpha/p, h = 1/(2p).
struct TermTuple {
  int t = 0;
  int nb = 0;
  int na = 0;
  int k = 0;
  constexpr bool operator==(const TermTuple&) const = default;
};

/// x^n for n >= 0, by n products (the term weights' order of rounding).
constexpr double integer_power(double x, int n) {
  double value = 1;
  for (int i = 0; i < n; ++i) value *= x;
  return value;
}

/// The factors of a term for a primitive pair of exponents alpha and beta:
/// (2 alpha)^nb (2 beta)^na (2 (alpha + beta))^k.
constexpr double term_weight(const TermTuple& term, double alpha, double beta) {
  return integer_power(2 * alpha, term.nb) * integer_power(2 * beta, term.na) *
         integer_power(2 * (alpha + beta), term.k);
}

/// The largest powers of the three factors in a term list: first factor (nb), second factor (na),
/// their sum (k).
struct TermPowerLimits {
  int first = 0;
  int second = 0;
  int sum = 0;
};

/// `term_tuples` and `term_counts`: the nine one-centre lists (L = 0..8) and then the fifteen
/// two-centre lists (pair types 0..14), one after another; counts 0..14 are the one-centre list
/// lengths by pair type (through L), 15..29 the two-centre lengths.
struct TermTables {
  std::array<TermTuple, 324> tuples{};
  std::array<std::int32_t, 30> counts{};
};

namespace term_lists {
// The two-centre lists of ps..fd, written t nb na k; the transfer kernels read their groups in
// these orders (ss is 0000).
inline constexpr int ps[] = {1000, 10};
inline constexpr int pp[] = {2000, 1010, 1, 1100, 110};
inline constexpr int ds[] = {2000, 1010, 1, 20};
inline constexpr int dp[] = {3000, 2010, 1001, 1020, 11, 2100, 1110, 101, 120};
inline constexpr int dd[] = {4000, 3010, 2001, 3100, 2110, 1101, 1011, 2,
                             2020, 1120, 21,   111,  2200, 1210, 201,  220};
inline constexpr int fs[] = {3000, 2010, 1001, 1020, 11, 30};
inline constexpr int fp[] = {4000, 3010, 2001, 2020, 1011, 2, 1030, 21, 3100, 2110, 1101, 1120, 111, 130};
inline constexpr int fd[] = {5000, 4010, 3001, 2011, 1002, 3020, 2030, 1021, 12,   31,   1220, 230,
                             1111, 121,  1201, 211,  2210, 2120, 1130, 4100, 3200, 3110, 2101, 102};
constexpr TermTuple decode(int digits) {
  return {digits / 1000, digits / 100 % 10, digits / 10 % 10, digits % 10};
}
}  // namespace term_lists

/// Appends the records of (la, lb) in decreasing (t, nb, na, k): all with na <= la, nb <= lb,
/// k >= 0 and t = la + lb - na - nb - 2k >= 0.
constexpr int append_sorted_terms(std::array<TermTuple, 324>& tuples, int at, int la, int lb) {
  const int L = la + lb;
  for (int t = L; t >= 0; --t)
    for (int nb = lb; nb >= 0; --nb)
      for (int na = la; na >= 0; --na) {
        const int twice_k = L - t - nb - na;
        if (twice_k >= 0 && twice_k % 2 == 0) tuples[at++] = {t, nb, na, twice_k / 2};
      }
  return at;
}

/// Fills the term tables from the fixed lists: one-centre (L - 2k, 0, 0, k) in increasing k; the
/// two-centre lists of ps..fd in their fixed orders; those of ff..gg in decreasing (t, nb, na, k).
constexpr TermTables LOADTERMS() {
  TermTables tables;
  int at = 0;
  for (int L = 0; L <= 8; ++L)
    for (int k = 0; 2 * k <= L; ++k) tables.tuples[at++] = {L - 2 * k, 0, 0, k};
  const auto append = [&](std::span<const int> list) {
    for (int digits : list) tables.tuples[at++] = term_lists::decode(digits);
  };
  tables.tuples[at++] = {0, 0, 0, 0};
  append(term_lists::ps), append(term_lists::pp), append(term_lists::ds), append(term_lists::dp);
  append(term_lists::dd), append(term_lists::fs), append(term_lists::fp), append(term_lists::fd);
  for (int type = 9; type < pair_type_count; ++type)
    at = append_sorted_terms(tables.tuples, at, pair_angular[type].la, pair_angular[type].lb);
  for (int type = 0; type < pair_type_count; ++type) {
    const int L = pair_angular[type].L();
    tables.counts[type] = L / 2 + 1;
  }
  constexpr int two_centre_counts[] = {1, 2, 5, 4, 9, 16, 6, 14, 24, 36, 9, 20, 34, 50, 69};
  for (int type = 0; type < pair_type_count; ++type) tables.counts[15 + type] = two_centre_counts[type];
  return tables;
}

/// First one-centre and two-centre record of each pair type in the term tuples (0-based).
inline constexpr std::array<int, pair_type_count> first_one_centre_term = {0, 1,  2, 2, 4,  6,  4, 6,
                                                                           9, 12, 6, 9, 12, 16, 20};
inline constexpr std::array<int, pair_type_count> first_two_centre_term = {
    25, 26, 28, 33, 37, 46, 62, 68, 82, 106, 142, 151, 171, 205, 255};

/// `hermite_order_lists`: 0, 2, .., 14 (positions 0..7), 1, 3, .., 15 (8..15), 0, 1, .., 8 (16..24).
inline constexpr std::array<int, 25> hermite_order_list = [] {
  std::array<int, 25> list{};
  for (int i = 0; i < 8; ++i) list[i] = 2 * i, list[8 + i] = 2 * i + 1;
  for (int i = 0; i <= 8; ++i) list[16 + i] = i;
  return list;
}();

/// A run of the order list: its first position (0-based) and length.
struct OrderRun {
  int first = 0;
  int count = 0;
};

/// The Hermite degrees of a ket of total degree L: on one atom those of the parity of L up to L,
/// on two centres 0..L.
struct KetDegreeRuns {
  OrderRun same_parity;
  OrderRun all;
};

/// The analytic integrals' index, size and term tables (items of `DADATA` and `MKINDXYZ`).
struct IntegralTables {
  CartIndexTable cart_index;
  TermTables terms;
  /// `term_size_table`(t1, t2, s, o): over the terms of list s of type t1 (0 one-centre, 1
  /// two-centre) with degree t, the sum over the degrees v of list o of type t2 (0 same parity,
  /// 1 all degrees up to L(t2)) of hermite_component_count(t + v).
  std::array<std::int32_t, std::size_t{pair_type_count} * pair_type_count * 4> term_sizes{};
  /// `cart_norm_ratio`(n, L), also called `component_factor_table`:
  /// sqrt((2L-1)!! / ((2lx-1)!! (2ly-1)!! (2lz-1)!!)) for the n-th component (0-based) of degree
  /// L = 0..16 in the standard order: the norm of x^L over the norm of x^lx y^ly z^lz. It is 1 on
  /// the axis powers, sqrt 3 for xy, sqrt 5 for xxy, sqrt 15 for xyz.
  std::array<double, std::size_t{153} * 17> cart_norm_ratios{};
  /// `cart_triples`: the triples of degrees 0..14, degree after degree, each in standard order;
  /// cart_triple_start(L) is the index of the first triple of degree L.
  std::array<CartesianPowers, 680> cart_triples{};
  std::array<std::int32_t, 15> cart_triple_start{};

  int term_size(int t1, int t2, int s, int o) const {
    return term_sizes[t1 + pair_type_count * (t2 + pair_type_count * (s + 2 * o))];
  }
  double cart_norm_ratio(int n, int L) const { return cart_norm_ratios[n + 153 * L]; }
};

/// (2n - 1)!! as an exact integer, 1 for n = 0 (n up to 16).
constexpr std::uint64_t odd_double_factorial(int n) {
  std::uint64_t value = 1;
  for (int i = 3; i <= 2 * n - 1; i += 2) value *= static_cast<std::uint64_t>(i);
  return value;
}

/// The square of cart_norm_ratio for the component p: (2L-1)!! / ((2x-1)!! (2y-1)!! (2z-1)!!).
constexpr double cart_norm_ratio_squared(CartesianPowers p) {
  return static_cast<double>(odd_double_factorial(p.degree())) /
         static_cast<double>(odd_double_factorial(p.x) * odd_double_factorial(p.y) *
                             odd_double_factorial(p.z));
}

/// The square root of a positive normal x rounded to nearest, as std::sqrt gives it, for tables
/// built at compile time (std::sqrt is not constexpr in C++20). Newton's iteration from above comes
/// within an ulp; the midpoints between neighbouring doubles, squared exactly in integers, then
/// pick the rounded root (a root is never a midpoint).
constexpr double rounded_sqrt(double x) {
  using Wide = unsigned __int128;
  struct Parts {
    std::uint64_t mantissa;  // with the hidden bit
    int exponent;            // value = mantissa 2^exponent
  };
  constexpr auto parts = [](double v) {
    const auto bits = std::bit_cast<std::uint64_t>(v);
    return Parts{(bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52),
                 static_cast<int>(bits >> 52) - 1075};
  };
  constexpr auto step = [](double v, int by) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) + static_cast<std::uint64_t>(by));
  };
  // Whether the midpoint between y and the next double up, squared, exceeds x.
  const auto upper_midpoint_above = [&](double y) {
    const Parts m = parts(y), v = parts(x);
    const Wide odd = 2 * static_cast<Wide>(m.mantissa) + 1;
    const Wide square = odd * odd;  // midpoint^2 = square 2^(2 e - 2)
    const int shift = 2 * m.exponent - 2 - v.exponent;
    return shift >= 0 ? (square << shift) > Wide{v.mantissa} : square > (Wide{v.mantissa} << -shift);
  };
  double y = x > 1 ? x : 1;
  for (;;) {
    const double next = 0.5 * (y + x / y);
    if (!(next < y)) break;
    y = next;
  }
  while (!upper_midpoint_above(y)) y = step(y, 1);
  while (upper_midpoint_above(step(y, -1))) y = step(y, -1);
  return y;
}

/// Fills the term, size, ratio and triple tables (the index table comes from MKINDXYZ(9)).
constexpr IntegralTables DADATA() {
  IntegralTables tables;
  tables.cart_index = MKINDXYZ(9);
  tables.terms = LOADTERMS();
  for (int o = 0; o < 2; ++o)
    for (int s = 0; s < 2; ++s)
      for (int t2 = 0; t2 < pair_type_count; ++t2)
        for (int t1 = 0; t1 < pair_type_count; ++t1) {
          const int first = s == 0 ? first_one_centre_term[t1] : first_two_centre_term[t1];
          const int count = tables.terms.counts[t1 + 15 * s];
          const int L2 = pair_angular[t2].L();
          int size = 0;
          for (int r = first; r < first + count; ++r)
            for (int v = o == 0 ? L2 % 2 : 0; v <= L2; v += o == 0 ? 2 : 1)
              size += hermite_component_count(tables.terms.tuples[r].t + v);
          tables.term_sizes[t1 + pair_type_count * (t2 + pair_type_count * (s + 2 * o))] = size;
        }
  for (int L = 0; L <= 16; ++L)
    for (int n = 0; n < hermite_component_count(L); ++n)
      tables.cart_norm_ratios[n + 153 * L] = rounded_sqrt(cart_norm_ratio_squared(standard_component(L, n)));
  int at = 0;
  for (int L = 0; L <= 14; ++L) {
    tables.cart_triple_start[L] = at;
    for (int n = 0; n < hermite_component_count(L); ++n) tables.cart_triples[at++] = standard_component(L, n);
  }
  return tables;
}

/// The one set of tables of the process.
inline constexpr IntegralTables integral_tables = DADATA();

/// The one-centre term list of total degree L = 0..8.
constexpr std::span<const TermTuple> degree_terms(int L) {
  int first = 0;
  for (int l = 0; l < L; ++l) first += l / 2 + 1;
  return {integral_tables.terms.tuples.data() + first, static_cast<std::size_t>(L / 2 + 1)};
}
/// The one-centre term list of a pair type (that of its total degree L).
constexpr std::span<const TermTuple> one_centre_terms(int pair_type) {
  return {integral_tables.terms.tuples.data() + first_one_centre_term[pair_type],
          static_cast<std::size_t>(integral_tables.terms.counts[pair_type])};
}
/// The two-centre term list of a pair type, in the order in which its transfer reads the groups.
constexpr std::span<const TermTuple> two_centre_terms(int pair_type) {
  return {integral_tables.terms.tuples.data() + first_two_centre_term[pair_type],
          static_cast<std::size_t>(integral_tables.terms.counts[15 + pair_type])};
}
/// The Hermite degree runs of a ket of total degree L.
constexpr KetDegreeRuns ket_degree_runs(int L) {
  return {{L % 2 == 0 ? 0 : 8, L / 2 + 1}, {16, L + 1}};
}
/// The degrees of a run.
constexpr std::span<const int> ket_degrees(OrderRun run) {
  return {hermite_order_list.data() + run.first, static_cast<std::size_t>(run.count)};
}
/// The largest powers of a term list.
constexpr TermPowerLimits term_power_limits(std::span<const TermTuple> terms) {
  TermPowerLimits limits;
  for (const TermTuple& term : terms) {
    limits.first = term.nb > limits.first ? term.nb : limits.first;
    limits.second = term.na > limits.second ? term.na : limits.second;
    limits.sum = term.k > limits.sum ? term.k : limits.sum;
  }
  return limits;
}

/// Hermite blocks of the one-centre (sum of hermite_component_count(t) over the one-centre list)
/// and the two-centre transfer input of each pair type, and its Cartesian products.
inline constexpr std::array<int, pair_type_count> pair_hermite_1c_count = {1,  3,  7,  7,  13, 22, 13, 22,
                                                                           34, 50, 22, 34, 50, 70, 95};
inline constexpr std::array<int, pair_type_count> pair_hermite_2c_count = {
    1, 4, 14, 11, 34, 76, 24, 69, 145, 264, 46, 125, 251, 440, 711};
inline constexpr std::array<int, pair_type_count> pair_cart_count = {1,  3,   9,  6,  18, 36,  10, 30,
                                                                     60, 100, 15, 45, 90, 150, 225};

// ---------------------------------------------------------------------------------------------
// Size maxima of the basis

/// The size maxima that dimension the shell-pair arrays (`SIZEUP`).
struct IntegralSizes {
  int prim_max = 0;        // primitives on one atom (an sp block's s and p parts counted apart)
  int block_max = 0;       // blocks on one atom (an sp block counts as an s and a p block)
  int block_pair_max = 0;  // block_max (block_max + 1) / 2
  int pair_prim_max = 0;   // the square of the longest contraction
  int shell_size_max = 0;  // functions of the largest shell (1 s, 3 p, 4 sp, 6 d, 10 f, 15 g)
};

/// The size maxima over the blocks of every atom (0-based blocks, one list per atom).
IntegralSizes SIZEUP(std::span<const std::vector<Block>> atom_blocks);

}  // namespace torvex
