/*
 * Builds the tables that the ECP integrals read: real spherical harmonics as polynomials,
 * unit-sphere integrals of monomials, and sparse lists of angular coupling coefficients. PREECP
 * sets the constants and the monomial numbering, then ENCODE runs the builders over one shared
 * EcpTables. ZTAB and FTAB have to come before the CODER functions, which get their coefficients
 * through GETDCO from the harmonic terms and the sphere integrals. KSET supplies the partial
 * monomials that appear when a component is expanded about another centre. ZFNP evaluates the same
 * harmonic polynomials at a given direction.
 */
#include "integrals/ecp/ecp_tables.hpp"

#include <algorithm>
#include <cmath>
#include <map>

namespace torvex {

const std::array<Powers, 20>& EcpComponentOrder::powers() {
  static const std::array<Powers, 20> order = [] {
    std::array<Powers, 20> p{};
    int n = 0;
    // The third exponent follows from the other two, so degree 2 gives zz, yz, yy, xz, xy, xx, and
    // 1 + 3 + 6 + 10 monomials fill the 20 entries exactly.
    for (int degree = 0; degree <= 3; ++degree)
      for (int a = 0; a <= degree; ++a)
        for (int b = 0; b <= degree - a; ++b) p[n++] = {a, b, degree - a - b};
    return p;
  }();
  return order;
}

// This numbering differs from EcpComponentOrder within a degree: xx is number 4 here but 9 there,
// so an index of one order must not be used in the other.
const std::array<Powers, 20>& basis_component_powers() {
  static const std::array<Powers, 20> powers{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {2, 0, 0},
                                              {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1},
                                              {3, 0, 0}, {0, 3, 0}, {0, 0, 3}, {1, 2, 0}, {2, 1, 0},
                                              {2, 0, 1}, {1, 0, 2}, {0, 1, 2}, {0, 2, 1}, {1, 1, 1}}};
  return powers;
}

// Scans a and b for each degree and keeps those whose remainder c fits under k. KSET(1, 1, 0)
// gives (0,0,0); (0,1,0), (1,0,0); (1,1,0), with first = 0, 1, 3 and last = 1, 3, 4. The range
// arrays have 8 slots, so i + j + k may not exceed 7.
PartialMonomials KSET(int i, int j, int k) {
  PartialMonomials result;
  for (int degree = 0; degree <= i + j + k; ++degree) {
    result.first[degree] = static_cast<int>(result.entries.size());
    for (int a = 0; a <= i; ++a)
      for (int b = 0; b <= j; ++b) {
        const int c = degree - a - b;
        if (c >= 0 && c <= k) result.entries.push_back({a, b, c});
      }
    result.last[degree] = static_cast<int>(result.entries.size());
  }
  return result;
}

void PACK6(std::span<std::int32_t, 6> record, const std::array<std::int32_t, 6>& words) {
  std::copy(words.begin(), words.end(), record.begin());
}
void PACK9(std::span<std::int32_t, 9> record, const std::array<std::int32_t, 9>& words) {
  std::copy(words.begin(), words.end(), record.begin());
}
std::array<std::int32_t, 6> UNPCK6(std::span<const std::int32_t, 6> record) {
  std::array<std::int32_t, 6> words{};
  std::copy(record.begin(), record.end(), words.begin());
  return words;
}
std::array<std::int32_t, 9> UNPCK9(std::span<const std::int32_t, 9> record) {
  std::array<std::int32_t, 9> words{};
  std::copy(record.begin(), record.end(), words.begin());
  return words;
}

namespace {

// Row n, column k holds C(n, k); rows up to 3 suffice because no exponent of an s..f component
// exceeds 3.
constexpr int binomial3[4][4] = {{1, 0, 0, 0}, {1, 1, 0, 0}, {1, 2, 1, 0}, {1, 3, 3, 1}};

}  // namespace

// Y(l, m) = N(l, |m|) Q(l, |m|)(z) R(m): Q the |m|-th derivative of the Legendre polynomial in
// powers of z, R(m) = Re (x + iy)^m for m > 0, 1 for m = 0, Im (x + iy)^|m| for m < 0 (for l = 6,
// |m| = 6 the other way round), N normalising on the unit sphere; no Condon-Shortley phase.
void ZTAB(EcpTables& t) {
  t.harmonic_terms.clear();
  for (int l = 0; l <= 6; ++l) {
    // Legendre P_l(z) = sum_j (-1)^j (2l-2j)! / (2^l j! (l-j)! (l-2j)!) z^(l-2j)
    std::array<double, 7> legendre{};
    // For l = 2 this gives 24/16 = 1.5 for z^2 and -2/4 = -0.5 for the constant, that is (3z^2 -
    // 1)/2.
    for (int j = 0; 2 * j <= l; ++j)
      legendre[l - 2 * j] = ((j % 2) ? -1.0 : 1.0) * factorial(2 * l - 2 * j) /
                            (std::pow(2.0, l) * factorial(j) * factorial(l - j) * factorial(l - 2 * j));
    for (int m = l; m >= -l; --m) {
      const int k = std::abs(m);
      std::array<double, 7> q{};  // k-th derivative
      for (int p = k; p <= l; ++p) q[p - k] = legendre[p] * factorial(p) / factorial(p - k);
      // The extra sqrt(2) makes up for splitting +-m into real and imaginary parts. For l = 1 all
      // three harmonics then get the same factor, sqrt(3 / (4 pi)). Needs four_pi to be set
      // already.
      const double norm = std::sqrt((2 * l + 1) / t.four_pi * factorial(l - k) / factorial(l + k)) *
                          (k > 0 ? std::sqrt(2.0) : 1.0);
      bool real_part = m >= 0;
      if (l == 6 && k == 6) real_part = !real_part;
      std::map<Powers, double> terms;
      for (int p = 0; p <= k; ++p) {  // C(k, p) x^(k-p) (i y)^p
        const bool even = p % 2 == 0;
        // Even p gives the real terms of (x + iy)^k and odd p the imaginary ones. For k = 2 the
        // real part is x^2 - y^2 (p = 0, 2) and the imaginary part 2xy (p = 1); the sign below is
        // that of i^p.
        if (even != real_part && k > 0) continue;
        if (k == 0 && p > 0) continue;
        const double sign = even ? ((p / 2) % 2 ? -1.0 : 1.0) : (((p - 1) / 2) % 2 ? -1.0 : 1.0);
        const double binomial = factorial(k) / (factorial(p) * factorial(k - p));
        for (int c = 0; c + k <= l; ++c)
          if (q[c] != 0) terms[{k - p, p, c}] += norm * sign * binomial * q[c];
      }
      const int h = harmonic_index(l, m);
      // The map iterates in lexicographic order of the powers, so each harmonic occupies one
      // contiguous, reproducibly ordered range of harmonic_terms.
      t.first_term[h] = static_cast<int>(t.harmonic_terms.size());
      for (const auto& [powers, coefficient] : terms)
        if (coefficient != 0) t.harmonic_terms.push_back({powers, coefficient});
      t.last_term[h] = static_cast<int>(t.harmonic_terms.size());
    }
  }
}

// I(i,j,k) = 4 pi (i-1)!! (j-1)!! (k-1)!! / (i+j+k+1)!! for even exponents, 0 for odd ones.
void FTAB(EcpTables& t) {
  auto& s = t.sphere_integrals;
  for (auto& plane : s)
    for (auto& row : plane) row.fill(0);
  s[0][0][0] = t.four_pi;
  for (int i = 0; i <= 12; i += 2)
    for (int j = 0; j <= 12; j += 2)
      for (int k = 0; k <= 12; k += 2) {
        // Each step lowers one exponent by 2, and the ascending loops guarantee that the smaller
        // entry is already set. For example s[2][2][0] = 1/5 s[0][2][0] = 4 pi / 15. At i = j = k
        // = 0 no branch applies and the seed stays.
        const double n = i + j + k + 1;
        if (i > 0)
          s[i][j][k] = (i - 1) / n * s[i - 2][j][k];
        else if (j > 0)
          s[i][j][k] = (j - 1) / n * s[i][j - 2][k];
        else if (k > 0)
          s[i][j][k] = (k - 1) / n * s[i][j][k - 2];
      }
}

// Multiplies the two harmonic polynomials and the monomial term by term and looks up each
// product's integral. There is no range check: the summed exponent in each direction must stay
// within 12. The largest requests of the builders, such as l1 = 3, a cubic monomial and l2 = 6,
// just reach that.
double EcpTables::GETDCO(int l1, int m1, int i, int j, int k, int l2, int m2) const {
  const int h1 = harmonic_index(l1, m1), h2 = harmonic_index(l2, m2);
  double result = 0;
  for (int t1 = first_term[h1]; t1 < last_term[h1]; ++t1) {
    const auto& a = harmonic_terms[t1];
    double inner = 0;
    for (int t2 = first_term[h2]; t2 < last_term[h2]; ++t2) {
      const auto& b = harmonic_terms[t2];
      inner += b.coefficient * sphere_integrals[a.powers[0] + b.powers[0] + i][a.powers[1] + b.powers[1] + j]
                                               [a.powers[2] + b.powers[2] + k];
    }
    result += a.coefficient * inner;
  }
  return result;
}

void EcpTables::ZFNP(const std::array<double, 3>& u, HarmonicValues& values, int nl) const {
  const int top = std::max(1, std::min(nl, 7));
  // Powers of the components up to 6.
  std::array<std::array<double, 7>, 3> power{};
  for (int d = 0; d < 3; ++d) {
    // Exponent 0 has to give 1 even for a zero component; otherwise the pure z terms would vanish
    // at u = (0, 0, 1).
    power[d][0] = 1;
    for (int e = 1; e <= 6; ++e) power[d][e] = power[d][e - 1] * u[d];
  }
  for (int l = 0; l < top; ++l)
    for (int m = l; m >= -l; --m) {
      const int h = harmonic_index(l, m);
      double value = 0;
      for (int k = first_term[h]; k < last_term[h]; ++k) {
        const auto& term = harmonic_terms[k];
        value +=
            term.coefficient * power[0][term.powers[0]] * power[1][term.powers[1]] * power[2][term.powers[2]];
      }
      values.y[l][l - m] = value;
    }
}

// Local list: for every component pair (na >= nb in the ECP order) the couplings of the product
// of their partial monomials to Y(lambda, mu): the unit-sphere integral of Y(lambda, mu) times the
// monomial, with the binomial factors of both expansions.
void CODER1(EcpTables& t) {
  const auto& order = EcpComponentOrder::powers();
  t.local_records.clear();
  for (int la = 0; la <= 3; ++la)
    for (int na = EcpComponentOrder::first[la]; na < EcpComponentOrder::end[la]; ++na) {
      const Powers& pa = order[na];
      const PartialMonomials ka = KSET(pa[0], pa[1], pa[2]);
      for (int lb = 0; lb <= la; ++lb)
        for (int nb = EcpComponentOrder::first[lb]; nb < EcpComponentOrder::end[lb] && nb <= na; ++nb) {
          const Powers& pb = order[nb];
          const PartialMonomials kb = KSET(pb[0], pb[1], pb[2]);
          // Triangular index: na = 2, nb = 1 gives 4, and na = nb = 19 gives 209, the last of the
          // 210 slots.
          const int p = na * (na + 1) / 2 + nb;
          t.local_first[p] = static_cast<int>(t.local_records.size());
          for (int lambda = 0; lambda <= la + lb; ++lambda)
            for (int mu = lambda; mu >= -lambda; --mu)
              for (int da = 0; da <= la; ++da)
                for (int db = 0; db <= lb; ++db)
                  for (int ea = ka.first[da]; ea < ka.last[da]; ++ea)
                    for (int eb = kb.first[db]; eb < kb.last[db]; ++eb) {
                      const Powers& a = ka.entries[ea];
                      const Powers& b = kb.entries[eb];
                      const double v = t.GETDCO(0, 0, a[0] + b[0], a[1] + b[1], a[2] + b[2], lambda, mu);
                      // Many couplings vanish by parity or symmetry, and this also removes their
                      // rounding residue. The number of records therefore varies from pair to pair
                      // and must be read from local_first and local_last.
                      if (std::fabs(v) < 1e-10) continue;
                      // The binomials count how often a partial monomial occurs in the shifted
                      // component: for xx with partial x the factor is C(2, 1) = 2. GETDCO was
                      // called with Y(0, 0) = 1 / sqrt(4 pi) as a dummy factor, which sqrt_four_pi
                      // cancels.
                      const double c = v * binomial3[pa[0]][a[0]] * binomial3[pa[1]][a[1]] *
                                       binomial3[pa[2]][a[2]] * binomial3[pb[0]][b[0]] *
                                       binomial3[pb[1]][b[1]] * binomial3[pb[2]][b[2]] * t.sqrt_four_pi;
                      t.local_records.push_back({da + db, lambda, lambda + mu, a, b, c});
                    }
          t.local_last[p] = static_cast<int>(t.local_records.size());
        }
    }
}

// Semilocal list: for projector (l, m) and component n, the couplings of the partial monomials of
// degree d to Y(lambda, mu) under the projection on Y(l, m).
void CODER2(EcpTables& t) {
  const auto& order = EcpComponentOrder::powers();
  t.semilocal_records.clear();
  for (int l = 0; l <= 3; ++l)
    for (int m = l; m >= -l; --m)
      for (int la = 0; la <= 3; ++la)
        for (int n = EcpComponentOrder::first[la]; n < EcpComponentOrder::end[la]; ++n) {
          const Powers& p = order[n];
          const PartialMonomials k = KSET(p[0], p[1], p[2]);
          // Each harmonic takes 20 consecutive slots: l = 1, m = 0, n = 2 gives 2 * 20 + 2 = 42,
          // and the last index is 15 * 20 + 19 = 319.
          const int q = harmonic_index(l, m) * 20 + n;
          t.semilocal_first[q] = static_cast<int>(t.semilocal_records.size());
          // Y(l, m) times a monomial of degree la has no harmonic content above l + la. That is at
          // most 6, the highest degree ZTAB tabulates.
          for (int lambda = 0; lambda <= l + la; ++lambda)
            for (int d = 0; d <= la; ++d)
              for (int mu = lambda; mu >= -lambda; --mu)
                for (int e = k.first[d]; e < k.last[d]; ++e) {
                  const Powers& a = k.entries[e];
                  const double v = t.GETDCO(l, m, a[0], a[1], a[2], lambda, mu);
                  if (std::fabs(v) < 1e-10) continue;
                  // No sqrt_four_pi here, unlike in CODER1: the first harmonic is the projector
                  // itself, not a dummy constant.
                  const double c = v * binomial3[p[0]][a[0]] * binomial3[p[1]][a[1]] * binomial3[p[2]][a[2]];
                  t.semilocal_records.push_back({lambda, d, lambda + mu, a, c});
                }
          t.semilocal_last[q] = static_cast<int>(t.semilocal_records.size());
        }
}

// Uses whole monomials, so no binomials enter. As in CODER1, sqrt_four_pi cancels the dummy Y(0,
// 0); for n = 0 and l = 0 the moment is sqrt(4 pi).
void CODER3(EcpTables& t) {
  const auto& order = EcpComponentOrder::powers();
  for (int l = 0; l <= 3; ++l)
    for (int m = l; m >= -l; --m)
      for (int n = 0; n < 20; ++n) {
        const Powers& p = order[n];
        t.harmonic_moments[n][harmonic_index(l, m)] = t.sqrt_four_pi * t.GETDCO(0, 0, p[0], p[1], p[2], l, m);
      }
}

void ENCODE(EcpTables& t) {
  t.shell_count = 4;
  t.l_count = 4;
  t.component_count = 20;
  ZTAB(t);
  FTAB(t);
  CODER1(t);
  CODER2(t);
  CODER3(t);
}

EcpTables PREECP(const std::array<Powers, 20>& component_powers) {
  EcpTables t;
  t.pi = 4 * std::atan(1.0);
  t.sqrt_pi = std::sqrt(t.pi);
  t.four_pi = 4 * t.pi;
  t.sqrt_four_pi = std::sqrt(t.four_pi);
  t.four_pi_sq = t.four_pi * t.four_pi;
  t.component_powers = component_powers;
  const auto& order = EcpComponentOrder::powers();
  // Entries with a + b + c above 3 are not set here and keep 0, which is also the number of s, so
  // a lookup is meaningful only up to degree 3.
  for (int n = 0; n < 20; ++n) t.cartesian_number[order[n][0]][order[n][1]][order[n][2]] = n;
  // The constants must be in place by now, since ZTAB, FTAB, CODER1 and CODER3 read them. The
  // coupling lists follow EcpComponentOrder and do not depend on the component_powers passed in.
  ENCODE(t);
  DAWT(t.special);
  ERRT(t.special);
  DAWERT(t.special);
  return t;
}

}  // namespace torvex
