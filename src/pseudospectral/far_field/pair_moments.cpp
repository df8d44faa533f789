/*
 * Turns one primitive Gaussian pair into its multipole moments about an expansion centre, and
 * computes a cut-off radius for the far field. item_moments drives the work: POLYINT expands the
 * weighted pair about its own centre and adds the width corrections, MULCOEF builds the monomials
 * of the shift, and ITERMP combines the two into moments. The term arrays share one convention, a
 * zero in slot count(), which the neighbour links of MultipoleTerms point to when a term does not
 * exist. RCUT stands apart from this chain.
 */
#include "pseudospectral/far_field/pair_moments.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include "state/fixed_table.hpp"

namespace torvex {
namespace {

constexpr std::array<std::array<int, 3>, 1> s_components{{{0, 0, 0}}};
constexpr std::array<std::array<int, 3>, 3> p_components{{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
constexpr std::array<std::array<int, 3>, 6> d_components{
    {{2, 0, 0}, {0, 2, 0}, {0, 0, 2}, {1, 1, 0}, {1, 0, 1}, {0, 1, 1}}};
constexpr std::array<std::array<int, 3>, 4> sp_components{{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};

constexpr int largest_power = largest_pair_power;
using PowerArray = PowerTriples;
constexpr std::size_t at(int ex, int ey, int ez) {
  return power_slot(ex, ey, ez);
}

// E(i, j, t): the coefficient of (x - P)^t in (x - A)^i (x - B)^j along one axis, i, j <= 2.
using HermiteAxis = std::array<std::array<std::array<double, largest_power>, 3>, 3>;
// Since x - A = (x - P) + pa, each extra factor multiplies the polynomial by pa and shifts it up
// one power; B works likewise with pb. For i = j = 1 the coefficients are pa pb, pa + pb and 1.
// The limits are l + 1, and the top power reads a zero from the cleared array.
HermiteAxis expansion_axis(double pa, double pb, int first_limit, int second_limit) {
  HermiteAxis e{};
  e[0][0][0] = 1;
  for (int i = 1; i < first_limit; ++i)
    for (int t = 0; t <= i; ++t) e[i][0][t] = pa * e[i - 1][0][t] + (t > 0 ? e[i - 1][0][t - 1] : 0.0);
  for (int i = 0; i < first_limit; ++i)
    for (int j = 1; j < second_limit; ++j)
      for (int t = 0; t <= i + j; ++t) e[i][j][t] = pb * e[i][j - 1][t] + (t > 0 ? e[i][j - 1][t - 1] : 0.0);
  return e;
}

// Mom(ex, ey, ez): the item's weighted component products expanded in powers about the pair centre.
PowerArray pair_centre_moments(int first_kind, int second_kind, const FarFieldItem& item) {
  const int l1 = kind_angular_index(first_kind);
  const int l2 = kind_angular_index(second_kind);
  std::array<HermiteAxis, 3> e{};
  for (std::size_t axis = 0; axis < 3; ++axis)
    e[axis] = expansion_axis(item.from_first[axis], item.from_second[axis], l1, l2);
  PowerArray mom{};
  const auto first = kind_components(first_kind);
  const auto second = kind_components(second_kind);
  for (std::size_t nu = 0; nu < second.size(); ++nu)
    for (std::size_t mu = 0; mu < first.size(); ++mu) {
      const double w = item.weights[mu + 6 * nu];
      if (w == 0) continue;
      const auto& a = first[mu];
      const auto& b = second[nu];
      // Each axis reaches only the sum of its two exponents. Several component pairs can land on
      // the same power triple, so the products are accumulated.
      for (int ex = 0; ex <= a[0] + b[0]; ++ex)
        for (int ey = 0; ey <= a[1] + b[1]; ++ey)
          for (int ez = 0; ez <= a[2] + b[2]; ++ez)
            mom[at(ex, ey, ez)] += w * e[0][a[0]][b[0]][ex] * e[1][a[1]][b[1]][ey] * e[2][a[2]][b[2]][ez];
    }
  return mom;
}

std::array<PowerTriples, 3> pair_centre_coefficients(const std::array<double, 6>& gamma, int first_kind,
                                                     int second_kind, const FarFieldItem& item) {
  // One more than the highest total power of the pair: 1 for s with s, 3 for p with p, 5 for d
  // with d.
  const int nsum = kind_angular_index(first_kind) + kind_angular_index(second_kind) - 1;
  const PowerArray mom = pair_centre_moments(first_kind, second_kind, item);
  const auto M = [&](int x, int y, int z) { return mom[at(x, y, z)]; };

  const double s = item.inverse_root_exponent;
  // h = 1/(2p), the mean square of one coordinate under exp(-p r^2).
  const double h = s * s / 2;
  const auto spow = [&](int k) { return std::pow(s, k); };
  std::array<PowerTriples, 3> q{};
  auto& q1 = q[0];
  auto& q2 = q[1];
  auto& q3 = q[2];
  for (int ex = 0; ex < nsum; ++ex)
    for (int ey = 0; ex + ey < nsum; ++ey)
      for (int ez = 0; ex + ey + ez < nsum; ++ez) {
        const int n = ex + ey + ez;
        q1[at(ex, ey, ez)] = gamma[static_cast<std::size_t>(n)] * spow(2 * n + 1) * M(ex, ey, ez);
      }

  // The parts of Mom that are not harmonic: traces feed the lower orders and the width terms.
  if (nsum >= 3) {
    // With s = 1 and M(2, 0, 0) = 1 alone, Q1 gets 0.75 gamma[0] at (2, 0, 0) and 0.5 gamma[0] at
    // (0, 0, 0), and Q2 gets -0.25 gamma[0]. The sum is a monopole plus (3x^2 - r^2)/r^5 times
    // 0.25 gamma[0], so the quadrupole part is harmonic.
    const double trace = M(2, 0, 0) + M(0, 2, 0) + M(0, 0, 2);
    q1[at(0, 0, 0)] += trace * s * gamma[0] * h;
    q2[at(0, 0, 0)] = -trace * spow(3) * gamma[1] * h;
  }
  if (nsum >= 4) {
    // A cubic power leaves a linear part once two of its factors are paired: x^3 has three such
    // pairs, x y^2 only one.
    const std::array<double, 3> v{h * (M(1, 2, 0) + M(1, 0, 2)) + 3 * h * M(3, 0, 0),
                                  h * (M(2, 1, 0) + M(0, 1, 2)) + 3 * h * M(0, 3, 0),
                                  h * (M(2, 0, 1) + M(0, 2, 1)) + 3 * h * M(0, 0, 3)};
    const std::array<std::size_t, 3> axes{at(1, 0, 0), at(0, 1, 0), at(0, 0, 1)};
    for (std::size_t k = 0; k < 3; ++k) {
      q1[axes[k]] += v[k] * spow(3) * gamma[1];
      q2[axes[k]] = -v[k] * spow(5) * gamma[2];
    }
  }
  if (nsum == 5) {
    const double u = M(2, 2, 0) + M(2, 0, 2) + M(0, 2, 2) + 3 * (M(4, 0, 0) + M(0, 4, 0) + M(0, 0, 4));
    q1[at(0, 0, 0)] += u * s * gamma[0] * h * h;
    // Adds to the value the quadratic trace stored above, so this block has to come after that
    // one; Q3 has no earlier contribution.
    q2[at(0, 0, 0)] += -2 * u * spow(3) * gamma[1] * h * h;
    q3[at(0, 0, 0)] = u * spow(5) * gamma[2] * h * h;
    // Quartic powers with one pair of factors removed: x^4 has six pairs, x^3 y has three that
    // leave x y, and x^2 y^2 gives one each to x^2 and y^2.
    const std::array<double, 6> second_order{
        6 * M(4, 0, 0) + M(2, 2, 0) + M(2, 0, 2),   6 * M(0, 4, 0) + M(2, 2, 0) + M(0, 2, 2),
        6 * M(0, 0, 4) + M(0, 2, 2) + M(2, 0, 2),   3 * (M(3, 1, 0) + M(1, 3, 0)) + M(1, 1, 2),
        3 * (M(3, 0, 1) + M(1, 0, 3)) + M(1, 2, 1), 3 * (M(0, 1, 3) + M(0, 3, 1)) + M(2, 1, 1)};
    const std::array<std::size_t, 6> slots{at(2, 0, 0), at(0, 2, 0), at(0, 0, 2),
                                           at(1, 1, 0), at(1, 0, 1), at(0, 1, 1)};
    for (std::size_t k = 0; k < 6; ++k) {
      q1[slots[k]] += second_order[k] * spow(5) * gamma[2] * h;
      q2[slots[k]] = -second_order[k] * spow(7) * gamma[3] * h;
    }
  }
  return q;
}

// X_new(m) = delta X(m lowered in 1/R^2) + X(m lowered in axis): multiplication by
// (x_axis + delta r^2) in the term basis, where raising an axis is x/R^2 and raising d is 1/R^2.
void multiply_by_offset(const MultipoleTerms& terms, TermAxis axis, double delta,
                        std::span<const double> from, std::span<double> to) {
  // The two spans must not overlap. Lowered terms have smaller numbers, so writing in place would
  // feed already updated values into later terms; the callers copy into a separate column first.
  const int count = terms.count();
  for (int m = 0; m < count; ++m)
    to[static_cast<std::size_t>(m)] =
        delta * from[static_cast<std::size_t>(terms.lowered(m, TermAxis::inverse_square))] +
        from[static_cast<std::size_t>(terms.lowered(m, axis))];
  // Keeps the column usable as the input of the next multiplication, where missing neighbours read
  // this slot.
  to[static_cast<std::size_t>(count)] = 0;
}

// One value per term and the zero slot, on the stack: the moments of an item allocate nothing.
using TermColumn = std::array<double, largest_term_count + 1>;

}  // namespace

std::span<const std::array<int, 3>> kind_components(int kind) {
  switch (kind) {
    case 1:
      return s_components;
    case 2:
      return p_components;
    case 3:
      return d_components;
    // Kind 4 and any value outside 1..3 end here.
    default:
      return sp_components;
  }
}

std::array<PowerTriples, 3> POLYINT(const std::array<double, 6>& gamma_half, int first_kind, int second_kind,
                                    const FarFieldItem& item) {
  return pair_centre_coefficients(gamma_half, first_kind, second_kind, item);
}

void MULCOEF(const MultipoleTerms& terms, const std::array<double, 3>& shift, std::span<double> w) {
  const int count = terms.count();
  const std::array<double, 4> factors{2 * shift[0], 2 * shift[1], 2 * shift[2],
                                      shift[0] * shift[0] + shift[1] * shift[1] + shift[2] * shift[2]};
  w[0] = 1;
  // Starts at 1 because term 0 has no predecessor. For shift (1, 0, 2) the factors are 2, 0, 4 and
  // 5, so term (1, 0, 1, 1) becomes 2 * 4 * 5 = 40.
  for (int m = 1; m < count; ++m) {
    const TermAxis axis = terms.last_axis(m);
    w[static_cast<std::size_t>(m)] =
        w[static_cast<std::size_t>(terms.lowered(m, axis))] * factors[static_cast<std::size_t>(axis)];
  }
  w[static_cast<std::size_t>(count)] = 0;
}

void ITERMP(const MultipoleTerms& terms, int angular_sum, const std::array<double, 3>& shift,
            const std::array<PowerTriples, 3>& q, std::span<double> w, std::span<double> moments) {
  const int count = terms.count();
  std::fill_n(moments.begin(), to_size(count) + 1, 0.0);
  // The multinomial belongs to the power of (2 x.Delta + Delta^2) that produced the term, so it
  // has to be applied before any raising moves values to other terms. The caller's w is changed by
  // this.
  for (int m = 0; m < count; ++m) w[static_cast<std::size_t>(m)] *= terms[m].multinomial;
  const int nsum = angular_sum;
  const auto& delta = shift;
  TermColumn scaled{};
  // Copies the zero slot too, so w[count] must already be 0, as MULCOEF leaves it.
  std::copy_n(w.begin(), to_size(count) + 1, scaled.begin());

  // Matches the coefficients that can be non-zero: Q2 is filled from nsum = 3 on and Q3 only at 5.
  const int passes = nsum <= 2 ? 1 : nsum <= 4 ? 2 : 3;
  TermColumn base{}, along_x{}, along_y{}, along_z{}, previous{};
  for (int pass = 1; pass <= passes; ++pass) {
    // (r^2)^(pass - 1) W: d raised pass - 1 times.
    base = scaled;
    for (int k = 1; k < pass; ++k) {
      TermColumn raised{};
      // Each term takes the value of the term one lower in d; terms with d = 0 pick up the zero
      // slot.
      for (int m = 0; m < count; ++m)
        raised[static_cast<std::size_t>(m)] =
            base[static_cast<std::size_t>(terms.lowered(m, TermAxis::inverse_square))];
      base = raised;
    }
    // Each pass down loses two degrees. For nsum = 5 the passes cover |e| up to 4, 2 and 0.
    const int budget = nsum - 2 * (pass - 1);
    const auto& qp = q[static_cast<std::size_t>(pass - 1)];
    // The three nested columns carry the partial products, so each step costs one multiplication
    // by an offset. The inner column restarts from its parent whenever the outer exponent
    // advances.
    along_x = base;
    for (int ia = 0; ia < budget; ++ia) {
      if (ia > 0) {
        previous = along_x;
        multiply_by_offset(terms, TermAxis::x, delta[0], previous, along_x);
      }
      along_y = along_x;
      for (int ib = 0; ia + ib < budget; ++ib) {
        if (ib > 0) {
          previous = along_y;
          multiply_by_offset(terms, TermAxis::y, delta[1], previous, along_y);
        }
        along_z = along_y;
        for (int ic = 0; ia + ib + ic < budget; ++ic) {
          if (ic > 0) {
            previous = along_z;
            multiply_by_offset(terms, TermAxis::z, delta[2], previous, along_z);
          }
          const double coefficient = qp[at(ia, ib, ic)];
          if (coefficient == 0) continue;
          // Zero-based position of t(|e| + pass). Terms of degree below k contribute nothing:
          // every multiplication and every pass raised the degree by one, and their series entry
          // is zero as well.
          const auto k = static_cast<std::size_t>(ia + ib + ic + pass - 1);
          for (int m = 0; m < count; ++m)
            moments[static_cast<std::size_t>(m)] +=
                along_z[static_cast<std::size_t>(m)] * terms[m].series[k] * coefficient;
        }
      }
    }
  }
}

void item_moments(const MultipoleTerms& terms, const std::array<double, 6>& gamma_half, int first_kind,
                  int second_kind, const FarFieldItem& item, std::span<double> moments) {
  const int nsum = kind_angular_index(first_kind) + kind_angular_index(second_kind) - 1;
  const std::array<PowerTriples, 3> q = POLYINT(gamma_half, first_kind, second_kind, item);
  // ITERMP overwrites the moments, so summing over items is left to the caller.
  TermColumn w{};
  MULCOEF(terms, item.shift, w);
  ITERMP(terms, nsum, item.shift, q, w, moments);
}

double RCUT(const CutoffInput& input) {
  constexpr double smallest_shift = 1.000000013351432e-10;  // 1e-10 in single precision
  const double m = input.scale_by_density ? input.magnitude * input.density_max : input.magnitude;
  const double d = input.shift_length;
  // The test keeps the logarithm positive and the root real.
  const double r1 = m > input.threshold ? d + std::sqrt(std::log(m / input.threshold) / input.exponent) : 0.0;
  // With d = 1, nsum = 1, L = 6 and m = 128 tau, r2 = 2 * 64^(1/6) = 4. At d = 0 the formula would
  // be zero times infinity, hence the lower bound on d.
  const double r2 =
      d >= smallest_shift
          ? 2 * d * std::pow(m / (input.threshold * std::pow(2 * d, input.angular_sum)), 1.0 / input.order)
          : 0.0;
  return std::max(r1, r2);
}

}  // namespace torvex
