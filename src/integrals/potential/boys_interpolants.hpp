#pragma once

#include <array>
#include <cstddef>
#include <vector>

#include "integrals/potential/boys_readers.hpp"

namespace torvex {

/// The table reads of the Boys function for one primitive-pair list at the points of a batch,
/// kept for the block pairs that share the list (a basis block pair and those of its derivative
/// blocks), which differ only in their weights w and in how many orders they take. For pair k
/// and point i of a table run (general or scaled): the interpolated table value t_m(i) of every
/// order m held, and the per-point factor s(i) (1/sqrt(T) where the large-T form applies, else 1)
/// and step q(i) (s^2, else 1), so that w F_m = t_m (w s) q^m as boys_from_table forms it, bit for
/// bit. Far runs are not kept: their values cost no table read.
class BoysInterpolants {
 public:
  BoysInterpolants();
  /// Nothing held: a new list.
  void forget() { held_.fill(0); }
  /// The orders held for pair k (0: none).
  int held(int k) const { return held_[static_cast<std::size_t>(k)]; }

  /// Reads orders 0..orders-1 of pair k over points start..end-1 of one run from the table, as
  /// boys_from_table reads them (T, s and `scaled` as it takes them), and keeps them; the pair then
  /// holds `orders` (every run of the pair must be read before it is used).
  void read(const BoysTableView& table, int k, const double* T, const double* s, bool scaled, int orders,
            int start, int end);
  void set_held(int k, int orders) { held_[static_cast<std::size_t>(k)] = orders; }
  /// w F_m for m = 0..orders-1 of pair k over points start..end-1 from the values held: out[i + m stride].
  template <int Orders>
  void values(int k, double w, int orders, int start, int end, double* out, std::ptrdiff_t stride) const;

 private:
  static constexpr std::size_t pair_stride = std::size_t{boys_orders} * batch_points;
  std::array<int, max_primitive_pairs> held_{};
  std::vector<double> table_values_;   // (point, order, pair)
  std::vector<double> factor_, step_;  // (point, pair)
};

template <int Orders>
void BoysInterpolants::values(int k, double w, int orders, int start, int end, double* out,
                              std::ptrdiff_t stride) const {
  const int count = Orders > 0 ? Orders : orders;
  const double* t = table_values_.data() + pair_stride * static_cast<std::size_t>(k);
  const double* factor = factor_.data() + std::size_t{batch_points} * static_cast<std::size_t>(k);
  const double* step = step_.data() + std::size_t{batch_points} * static_cast<std::size_t>(k);
  alignas(64) double scale[batch_points];
  for (int i = start; i < end; ++i) scale[i] = w * factor[i];
  for (int m = 0; m < count; ++m) {
    const double* tm = t + static_cast<std::ptrdiff_t>(m) * batch_points;
    double* o = out + m * stride;
    for (int i = start; i < end; ++i) {
      o[i] = tm[i] * scale[i];
      scale[i] *= step[i];
    }
  }
}

}  // namespace torvex
