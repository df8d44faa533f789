#pragma once

#include <array>
#include <cstddef>
#include <span>

#include "pseudospectral/far_field/multipole_terms.hpp"

namespace torvex {

// The far-field moments of one primitive Gaussian pair. The pair's charge
//   sum_{mu nu} w(mu, nu) (r - A)^mu (r - B)^nu exp(-p |r - P|^2)
// is first written about its own centre P as the polynomial sum_e Mom(e) (r - P)^e; its exact
// potential far outside the Gaussian is sum_e Q(e) X^e / |X|^(2|e|+1) plus the width corrections
// Q2 / |X|^2 and Q3 / |X|^4, X = r - P. Moving the origin to the expansion centre C (Delta = C - P,
// x the point's offset from C) with 1/|x + Delta|^(2k-1) = sum_j binom(1/2 - k, j)
// (2 x.Delta + Delta^2)^j / |x|^(2j+2k-1) gives the moments M(t) of the terms x^a y^b z^c / R^(2n+1).

/// The shell kinds of the far field: 1 s, 2 p, 3 d, 4 sp (an s and a p sharing exponents).
inline constexpr int far_field_kinds = 4;
/// The angular index l + 1 of a kind, with 2 for sp.
constexpr int kind_angular_index(int kind) {
  return kind == 4 ? 2 : kind;
}
/// The Cartesian components of a kind in storage order.
std::span<const std::array<int, 3>> kind_components(int kind);

/// One primitive pair of a far-field batch. Weights are w(mu, nu), mu (first shell) fastest in
/// a 6 x 6 array.
struct FarFieldItem {
  std::array<double, 3> shift{};        // Delta = C - P
  std::array<double, 3> from_first{};   // P - A
  std::array<double, 3> from_second{};  // P - B
  std::array<double, 36> weights{};
  double inverse_root_exponent = 0;  // s = p^(-1/2)
  int centre = 1;                    // expansion centre (atom number)
  int bin = 1;                       // radius bin 1..20
  int one_centre_atom = 0;           // the atom when the pair's moments go to the one-centre array
  int pair_class = 1;                // 1, or 2 for the pairs the Coulomb correction also covers
};

/// Values over exponent triples e = (ex, ey, ez), each 0..4 (|e| <= 4: shells up to d), ex fastest.
inline constexpr int largest_pair_power = 5;
using PowerTriples =
    std::array<double, std::size_t{largest_pair_power} * largest_pair_power * largest_pair_power>;
constexpr std::size_t power_slot(int ex, int ey, int ez) {
  constexpr auto n = std::size_t{largest_pair_power};
  return static_cast<std::size_t>(ex) + n * (static_cast<std::size_t>(ey) + n * static_cast<std::size_t>(ez));
}

/// POLYINT: the far-field coefficients of one item of the shell kinds (first, second) about its own
/// centre P. Q1(e) = Gamma(|e| + 1/2)/2 s^(2|e|+1) Mom(e) for |e| < nsum, Mom(e) the weighted
/// component products expanded in powers of (r - P), plus the width corrections of nsum >= 3 in Q1,
/// Q2 (the 1/|X|^2 pass) and Q3 (1/|X|^4); s = p^(-1/2). `gamma_half` is gamma_half_table().
std::array<PowerTriples, 3> POLYINT(const std::array<double, 6>& gamma_half, int first_kind, int second_kind,
                                    const FarFieldItem& item);

/// MULCOEF: the shift monomials W(t) = (2 Delta_x)^a (2 Delta_y)^b (2 Delta_z)^c (Delta^2)^d of every
/// term of `terms`, each from the term it is raised from; w[terms.count()] (the zero slot) = 0.
void MULCOEF(const MultipoleTerms& terms, const std::array<double, 3>& shift, std::span<double> w);

/// ITERMP: the moments M(t) about the expansion centre from the monomials W (scaled in place by
/// the multinomial coefficients) and the coefficients Q of POLYINT: passes p = 1..(1, 2 or 3 for
/// nsum <= 2, <= 4, 5), each over the triples of |e| <= nsum - 2p + 1 with the series coefficients
/// t(m, |e| + p). Sets moments[0..count()] (the zero slot 0).
void ITERMP(const MultipoleTerms& terms, int angular_sum, const std::array<double, 3>& shift,
            const std::array<PowerTriples, 3>& q, std::span<double> w, std::span<double> moments);

/// POLYINT, MULCOEF and ITERMP for one item: moments[0..terms.count()] (moments.size() >=
/// terms.count() + 1; the zero slot is cleared).
void item_moments(const MultipoleTerms& terms, const std::array<double, 6>& gamma_half, int first_kind,
                  int second_kind, const FarFieldItem& item, std::span<double> moments);

/// The input of RCUT for one entry.
struct CutoffInput {
  double threshold = 0;          // tau
  double shift_length = 0;       // d = |C - P|
  int angular_sum = 1;           // nsum = l1 + l2 - 1
  int order = 6;                 // L
  double exponent = 0;           // p
  double magnitude = 0;          // |c| (or the larger with the sp ratio)
  double density_max = 1;        // dmax of the shell pair
  bool scale_by_density = true;  // iupdat = 0
};

/// RCUT: the cut-off radius in bohr, max(r1, r2) with r1 = d + sqrt(ln(m / tau) / p) when m > tau
/// (else 0) and r2 = 2d (m / (tau (2d)^nsum))^(1/L) when d >= 1e-10 (a widened single-precision
/// constant; else 0); m is the magnitude times dmax when the density is not an update.
double RCUT(const CutoffInput& input);

}  // namespace torvex
