#include "two_electron/kernels/auxiliary_values.hpp"

#include <cmath>
#include <numbers>

namespace torvex {

namespace {

const double root_two_over_pi = std::sqrt(2.0 / std::numbers::pi);

// The shared body of CALC0M and CALC0MB: the chain of orders on the scaled W, each order times the
// interpolated table value.
void auxiliary_values(std::span<const double> T, const double* prefactor, std::span<const double> W,
                      const BoysTable& boys, MatrixView values, double* table_variable) {
  const int n = static_cast<int>(values.rows());
  const int orders = static_cast<int>(values.columns());
  if (n <= 0 || orders <= 0) return;
  const double points = boys.points();
  double* first = values.column(0).data();
  for (int i = 0; i < n; ++i) {
    const double w = T[i] > 1.0 ? W[i] / T[i] : W[i];
    first[i] = std::sqrt(w) * (root_two_over_pi * (prefactor != nullptr ? prefactor[i] : 1.0));
    if (table_variable != nullptr) table_variable[i] = points / (T[i] + 1.0);
  }
  for (int m = 0; m < orders; ++m) {
    double* current = values.column(m).data();
    double* next = m + 1 < orders ? values.column(m + 1).data() : nullptr;
    const double* table = boys.column(m).data();
    for (int i = 0; i < n; ++i) {
      const double w = T[i] > 1.0 ? W[i] / T[i] : W[i];
      if (next != nullptr) next[i] = current[i] * w;
      const double x = points / (T[i] + 1.0);
      const int k = static_cast<int>(x);
      const double f = x - k;
      current[i] *= (table[k + 1] - table[k]) * f + table[k];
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
