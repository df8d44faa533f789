#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "basis/block.hpp"
#include "integrals/ecp/special_functions.hpp"

namespace torvex {

/// The exponents (a, b, c) of a Cartesian monomial x^a y^b z^c.
using Powers = std::array<int, 3>;

/// Components of all degrees below l, so the offset of the first component of degree l: 0, 1, 4,
/// 10, ...
constexpr int components_below(int l) {
  return l * (l + 1) * (l + 2) / 6;
}
/// n! as a double (exact up to 18!).
constexpr double factorial(int n) {
  double f = 1;
  for (int i = 2; i <= n; ++i) f *= i;
  return f;
}

/// The ECP code's own numbering of the 20 monomials of degree 0 to 3: within one degree in
/// increasing lexicographic order of (a, b, c), so s; z, y, x; zz, yz, yy, xz, xy, xx; zzz, ...
/// Numbers are 0-based; degree l = 0..3 holds the numbers first[l] .. end[l] - 1.
struct EcpComponentOrder {
  static constexpr std::array<int, 4> first{0, 1, 4, 10};
  static constexpr std::array<int, 4> end{1, 4, 10, 20};
  static const std::array<Powers, 20>& powers();  // of number n at index n
};

/// One real spherical harmonic Y(l, m), l = 0..6, as a polynomial valid on the unit sphere.
struct HarmonicTerm {
  Powers powers;
  double coefficient;
};

/// Partial monomials of x^i y^j z^k (KSET): every (i', j', k') with i' <= i, j' <= j, k' <= k,
/// grouped by degree d and, within a degree, in increasing lexicographic order (i' outermost).
/// Entries first[d]..last[d] (0-based, last exclusive) hold degree d.
struct PartialMonomials {
  std::vector<Powers> entries;
  std::array<int, 8> first{};
  std::array<int, 8> last{};
};
PartialMonomials KSET(int i, int j, int k);

/// A record of the local coefficient list: the product of two components expanded about the
/// centre, coupled to Y(lambda, mu): N = da + db, lambda, lambda + mu, the partial exponents of a
/// and those of b.
struct LocalCodeRecord {
  int power;  // N = da + db
  int lambda;
  int lambda_mu;  // lambda + mu
  Powers part_a;
  Powers part_b;
  double coefficient;
};

/// A record of the semilocal list of index q = (l(l+1) - m) 20 + n: lambda, d, lambda + mu and the
/// partial exponents of component n.
struct SemilocalCodeRecord {
  int lambda;
  int degree;
  int lambda_mu;
  Powers part;
  double coefficient;
};

/// The 6 or 9 words of a record, copied in argument order (no bit packing).
void PACK6(std::span<std::int32_t, 6> record, const std::array<std::int32_t, 6>& words);
void PACK9(std::span<std::int32_t, 9> record, const std::array<std::int32_t, 9>& words);
std::array<std::int32_t, 6> UNPCK6(std::span<const std::int32_t, 6> record);
std::array<std::int32_t, 9> UNPCK9(std::span<const std::int32_t, 9> record);

/// Index h = l(l+1) - m (0-based) of Y(l, m) in the harmonic tables.
constexpr int harmonic_index(int l, int m) {
  return l * (l + 1) - m;
}

/// Values of the real harmonics at one unit vector: value(l, m) for l = 0..6, stored at
/// [l][l - m] as `harmonic_values`(l+1, l-m+1, slot).
struct HarmonicValues {
  std::array<std::array<double, 13>, 7> y{};
  double operator()(int l, int m) const { return y[l][l - m]; }
};

/// Everything the ECP integrals read, built once per program by PREECP: constants, the
/// component numbering, the unit-sphere integrals, the harmonics as polynomials, the harmonic
/// moments of the monomials, the local and semilocal coupling lists, and the special-function
/// tables.
struct EcpTables {
  double pi = 0, sqrt_pi = 0, four_pi = 0, sqrt_four_pi = 0, four_pi_sq = 0;
  /// Exponents of the s, p, d, f components of the basis, in the basis's own order (20 rows).
  std::array<Powers, 20> component_powers{};
  /// cartesian_number[a][b][c]: number in the ECP order of x^a y^b z^c, a + b + c <= 3.
  std::array<std::array<std::array<int, 4>, 4>, 4> cartesian_number{};
  int l_count = 4, shell_count = 4, component_count = 20;
  /// sphere_integrals[i][j][k]: integral of x^i y^j z^k over the unit sphere, i, j, k <= 12.
  std::array<std::array<std::array<double, 13>, 13>, 13> sphere_integrals{};
  /// 49 harmonics, index h = l(l+1) - m: terms first_term[h] .. last_term[h] (exclusive).
  std::array<int, 49> first_term{};
  std::array<int, 49> last_term{};
  std::vector<HarmonicTerm> harmonic_terms;
  /// harmonic_moments[n][h]: integral of Y(l, m) times monomial n over the unit sphere, l <= 3.
  std::array<std::array<double, 16>, 20> harmonic_moments{};
  /// Local list: records of pair p = na(na+1)/2 + nb (na >= nb) at local_first[p] ..
  /// local_last[p] (exclusive end).
  std::vector<LocalCodeRecord> local_records;
  std::array<int, 210> local_first{};
  std::array<int, 210> local_last{};
  /// Semilocal list: index q (0..319) at semilocal_first[q] .. semilocal_last[q] (exclusive end).
  std::vector<SemilocalCodeRecord> semilocal_records;
  std::array<int, 320> semilocal_first{};
  std::array<int, 320> semilocal_last{};
  SpecialFunctionTables special;

  /// GETDCO: integral over the unit sphere of Y(l1,m1) Y(l2,m2) x^i y^j z^k.
  double GETDCO(int l1, int m1, int i, int j, int k, int l2, int m2) const;
  /// ZFNP: the harmonics of degrees 0 .. min(nl, 7) - 1 at the unit vector u (Y(0,0) always);
  /// entries of higher degree keep their values.
  void ZFNP(const std::array<double, 3>& u, HarmonicValues& values, int nl) const;
  /// Number in the ECP order of the monomial with these exponents.
  int number_of(const Powers& p) const { return cartesian_number[p[0]][p[1]][p[2]]; }
};

/// The basis's component order for s, p, d, f: p x, y, z; d xx, yy, zz, xy, xz, yz;
/// f xxx, yyy, zzz, xyy, xxy, xxz, xzz, yzz, yyz, xyz.
const std::array<Powers, 20>& basis_component_powers();

/// PREECP: builds all tables. `component_powers` are the basis's s..f components in its own order.
EcpTables PREECP(const std::array<Powers, 20>& component_powers = basis_component_powers());

// The builders PREECP runs, in this order (exposed for tests).
void ENCODE(EcpTables& t);
void ZTAB(EcpTables& t);
void FTAB(EcpTables& t);
void CODER1(EcpTables& t);
void CODER2(EcpTables& t);
void CODER3(EcpTables& t);

}  // namespace torvex
