#include "two_electron/kernels/auxiliary_values.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "runtime/fatal.hpp"

namespace torvex {

void check_boys_orders(int orders, const BoysTable& boys) {
  if (orders > boys.orders())
    fatal(" class needs Boys order ", orders - 1, " above the table's ", boys.orders() - 1);
}

namespace {

const double root_two_over_pi = std::sqrt(2.0 / std::numbers::pi);

// The shared body of CALC0M and CALC0MB: the chain of orders on the scaled W, each order times the
// interpolated table value. The per-quartet step W (or W/T), table point and fraction do not
// depend on the order: they are formed once for a run of quartets and reused by every order.
void auxiliary_values(std::span<const double> T, const double* prefactor, std::span<const double> W,
                      const BoysTable& boys, MatrixView values, double* table_variable) {
  const int n = static_cast<int>(values.rows());
  const int orders = static_cast<int>(values.columns());
  if (n <= 0 || orders <= 0) return;
  const double points = boys.points();
  constexpr int run = 128;
  std::array<double, run> step, variable, fraction;
  std::array<int, run> point;
  for (int start = 0; start < n; start += run) {
    const int count = std::min(run, n - start);
    const double* __restrict t = T.data() + start;
    const double* __restrict w = W.data() + start;
    // Each in a loop of its own, so that all of them run over several quartets at once.
    // W / T beyond T = 1 and W up to it, as W / max(T, 1) (W / 1 is W exactly): a division in
    // every lane, so that they run four at a time.
    for (int i = 0; i < count; ++i) {
      const double divisor = t[i] > 1.0 ? t[i] : 1.0;
      step[i] = w[i] / divisor;
    }
    for (int i = 0; i < count; ++i) variable[i] = points / (t[i] + 1.0);
    for (int i = 0; i < count; ++i) point[i] = static_cast<int>(variable[i]);
    for (int i = 0; i < count; ++i) fraction[i] = variable[i] - point[i];
    if (table_variable != nullptr) std::copy_n(variable.data(), count, table_variable + start);
    double* first = values.column(0).data() + start;
    for (int i = 0; i < count; ++i)
      first[i] =
          std::sqrt(step[i]) * (root_two_over_pi * (prefactor != nullptr ? prefactor[start + i] : 1.0));
    for (int m = 0; m < orders; ++m) {
      double* __restrict current = values.column(m).data() + start;
      const double* __restrict table = boys.column(m).data();
      if (m + 1 < orders) {
        double* __restrict next = values.column(m + 1).data() + start;
        for (int i = 0; i < count; ++i) next[i] = current[i] * step[i];
      }
      for (int i = 0; i < count; ++i) {
        const int k = point[i];
        current[i] *= (table[k + 1] - table[k]) * fraction[i] + table[k];
      }
    }
  }
}

}  // namespace

void CALC0M(std::span<const double> T, std::span<const double> prefactor, std::span<const double> W,
            const BoysTable& boys, MatrixView values) {
  auxiliary_values(T, prefactor.data(), W, boys, values, nullptr);
}

void CALC0MB(std::span<const double> T, std::span<double> table_variable, std::span<const double> W,
             const BoysTable& boys, MatrixView values) {
  auxiliary_values(T, nullptr, W, boys, values, values.rows() > 0 ? table_variable.data() : nullptr);
}

void SCALE0M(std::span<const double> factor, MatrixView values) {
  for (std::size_t m = 0; m < values.columns(); ++m) {
    double* column = values.column(m).data();
    for (std::size_t i = 0; i < values.rows(); ++i) column[i] *= factor[i];
  }
}

void CALC0M1C(std::span<const double> prefactor, std::span<const double> W, const BoysTable& boys,
              MatrixView values) {
  const int n = static_cast<int>(values.rows());
  const int orders = static_cast<int>(values.columns());
  if (n <= 0 || orders <= 0) return;
  double* first = values.column(0).data();
  for (int i = 0; i < n; ++i) first[i] = (root_two_over_pi * prefactor[i]) * std::sqrt(W[i]);
  for (int m = 0; m < orders; ++m) {
    double* current = values.column(m).data();
    const double at_zero = boys.stored(boys.points(), m);
    if (m + 1 < orders) {
      double* next = values.column(m + 1).data();
      for (int i = 0; i < n; ++i) next[i] = current[i] * W[i];
    }
    for (int i = 0; i < n; ++i) current[i] *= at_zero;
  }
}

}  // namespace torvex
