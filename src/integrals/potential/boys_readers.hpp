#pragma once

#include <cstddef>

#include "integrals/potential/potential_data.hpp"

namespace torvex {

// The three ways the potential integrals take w F_m(T), m = 0..orders-1, at one point. Every
// kernel that reads the Boys table goes through these; `Orders` fixes the count at compile time
// (0: the run-time count `orders`). Results go to out[m * stride].

/// Table reading: u = 10000/(T + 1), n = the integer part of u, linear interpolation in u
/// between points n and n + 1 (never in T). With `scale` (T > 1 in the table's sense) the
/// stored F_m T^(m+1/2) is turned back with s^(2m+1), s = 1/sqrt(T) given by the caller.
template <int Orders>
inline void boys_from_table(const BoysTableView& table, double T, bool scale, double s, double w, int orders,
                            double* out, std::ptrdiff_t stride) {
  const int count = Orders > 0 ? Orders : orders;
  const double u = 10000.0 / (T + 1.0);
  const int n = static_cast<int>(u);
  const double f = u - n;
  double factor = scale ? w * s : w;
  const double step = scale ? s * s : 1.0;
  for (int m = 0; m < count; ++m) {
    const double* row = table.order(m) + n;
    out[m * stride] = (row[0] + f * (row[1] - row[0])) * factor;
    factor *= step;
  }
}

/// Far range, no table: w F_0 = first (the caller's w (sqrt(pi)/2) / sqrt(T)), then
/// F_m = F_(m-1) (2m - 1) / (2T); `half_inv_T` = 1/(2T).
template <int Orders>
inline void boys_far_range(double first, double half_inv_T, int orders, double* out, std::ptrdiff_t stride) {
  const int count = Orders > 0 ? Orders : orders;
  double value = first;
  out[0] = value;
  for (int m = 1; m < count; ++m) {
    value *= (2 * m - 1) * half_inv_T;
    out[m * stride] = value;
  }
}

}  // namespace torvex
