#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "integrals/potential/potential_data.hpp"
#include "numerics/bit_select.hpp"

namespace torvex {

// The two ways the potential integrals take w F_m(T), m = 0..orders-1, over the points
// start..end-1 of one run. Every kernel that reads the Boys table goes through these; `Orders`
// fixes the count at compile time (0: the run-time count `orders`). Results go to
// out[i + m * stride], or with `Add` onto it (a sum over primitive pairs formed in place). Each works in two
// passes: the per-point terms (divisions, square roots) over contiguous points without a branch, so that they
// run as vector instructions, then the values.

namespace boys_detail {

// A comparison of doubles may trap, so the compiler keeps it as a branch and leaves the loop
// scalar. For T >= 0 (p times a squared distance) the bits order as the values do, and with
// `bit_select` the loop has no comparison of doubles at all.
inline bool above_one(double T) {
  return std::bit_cast<std::int64_t>(T) > std::bit_cast<std::int64_t>(1.0);
}

}  // namespace boys_detail

/// Table reading: u = N/(T + 1), N = `boys_points`, n = the integer part of u, linear interpolation in u
/// between points n and n + 1 (never in T). A point with T > 1 (every point when `scaled`)
/// takes the large-T form: the stored F_m T^(m+1/2) is turned back with s^(2m+1), s = 1/sqrt(T)
/// given by the caller in s[i].
template <int Orders, bool Add = false>
inline void boys_from_table(const BoysTableView& table, const double* T, const double* s, bool scaled,
                            double w, int orders, int start, int end, double* out, std::ptrdiff_t stride) {
  const int count = Orders > 0 ? Orders : orders;
  alignas(64) int index[batch_points];
  alignas(64) double fraction[batch_points], factor[batch_points], step[batch_points];
  for (int i = start; i < end; ++i) {
    const double t = T[i], si = s[i];
    const bool large = scaled | boys_detail::above_one(t);
    const double u = boys_points / (t + 1.0);
    const int n = static_cast<int>(u);
    index[i] = n;
    fraction[i] = u - n;
    factor[i] = bit_select(large, w * si, w);
    step[i] = bit_select(large, si * si, 1.0);
  }
  for (int i = start; i < end; ++i) {
    const double f = fraction[i], q = step[i];
    double scale = factor[i];
    for (int m = 0; m < count; ++m) {
      const double* r = table.order(m) + index[i];
      const double value = (r[0] + f * (r[1] - r[0])) * scale;
      if constexpr (Add)
        out[i + m * stride] += value;
      else
        out[i + m * stride] = value;
      scale *= q;
    }
  }
}

/// Far range, no table: w F_0 = scale * x (the caller's w (sqrt(pi)/2) / sqrt(p) as `scale`,
/// x = inverse(i) = 1/|P - C| at point i), then F_m = F_(m-1) (2m - 1) / (2T) with
/// 1/(2T) = half_inv_p x^2. With the order count known at compile time, one pass over the points,
/// all orders of a point from its own inverse distance.
template <int Orders, bool Add = false, class InverseDistance>
inline void boys_far_range_of(double scale, double half_inv_p, InverseDistance inverse, int orders, int start,
                              int end, double* out, std::ptrdiff_t stride) {
  const auto put = [](double& o, double value) {
    if constexpr (Add)
      o += value;
    else
      o = value;
  };
  if constexpr (Orders > 0) {
    for (int i = start; i < end; ++i) {
      const double x = inverse(i);
      double value = scale * x;
      const double half_inv_T = half_inv_p * x * x;
      put(out[i], value);
      for (int m = 1; m < Orders; ++m) {
        value *= (2 * m - 1) * half_inv_T;
        put(out[i + m * stride], value);
      }
    }
  } else {
    alignas(64) double value[batch_points], half_inv_T[batch_points];
    for (int i = start; i < end; ++i) {
      const double x = inverse(i);
      value[i] = scale * x;
      half_inv_T[i] = half_inv_p * x * x;
      put(out[i], value[i]);
    }
    for (int m = 1; m < orders; ++m) {
      double* o = out + m * stride;
      for (int i = start; i < end; ++i) {
        value[i] *= (2 * m - 1) * half_inv_T[i];
        put(o[i], value[i]);
      }
    }
  }
}

/// The far range from the inverse distances inv[i].
template <int Orders, bool Add = false>
inline void boys_far_range(double scale, double half_inv_p, const double* inv, int orders, int start, int end,
                           double* out, std::ptrdiff_t stride) {
  boys_far_range_of<Orders, Add>(
      scale, half_inv_p, [inv](int i) { return inv[i]; }, orders, start, end, out, stride);
}

}  // namespace torvex
