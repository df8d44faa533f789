/*
 * Fills the store of Boys table values that the values method later multiplies by a weight. The
 * constructor sizes it for the longest pair list and a full batch; read then writes the slice of
 * pair k, first the per-point terms and then the interpolated values order by order.
 */
#include "integrals/potential/boys_interpolants.hpp"

namespace torvex {

BoysInterpolants::BoysInterpolants()
    : table_values_(pair_stride * max_primitive_pairs),
      factor_(std::size_t{batch_points} * max_primitive_pairs),
      step_(std::size_t{batch_points} * max_primitive_pairs) {}

void BoysInterpolants::read(const BoysTableView& table, int k, const double* T, const double* s, bool scaled,
                            int orders, int start, int end) {
  double* t = table_values_.data() + pair_stride * static_cast<std::size_t>(k);
  double* factor = factor_.data() + std::size_t{batch_points} * static_cast<std::size_t>(k);
  double* step = step_.data() + std::size_t{batch_points} * static_cast<std::size_t>(k);
  alignas(64) int index[batch_points];
  alignas(64) double fraction[batch_points];
  // The terms of boys_from_table, with the weight left out of the factor.
  for (int i = start; i < end; ++i) {
    const double ti = T[i], si = s[i];
    const bool large = scaled | boys_detail::above_one(ti);
    // At T = 0, u is boys_points itself, and it falls towards 0 as T grows. Interpolation also
    // reads entry n + 1, so an order needs entries up to boys_points + 1.
    const double u = boys_points / (ti + 1.0);
    const int n = static_cast<int>(u);
    index[i] = n;
    fraction[i] = u - n;
    factor[i] = boys_detail::select(large, si, 1.0);
    step[i] = boys_detail::select(large, si * si, 1.0);
  }
  for (int m = 0; m < orders; ++m) {
    double* tm = t + static_cast<std::ptrdiff_t>(m) * batch_points;
    const double* order = table.order(m);
    for (int i = start; i < end; ++i) {
      const double* r = order + index[i];
      tm[i] = r[0] + fraction[i] * (r[1] - r[0]);
    }
  }
}

}  // namespace torvex
