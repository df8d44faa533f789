#include "two_electron/kernels/hermite_recursion.hpp"

#include "state/fixed_table.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {

namespace {

// The columns of degree l of an R array.
MatrixView degree_block(MatrixView R, int l) {
  return R.block(0, static_cast<std::size_t>(hermite_cumulative_count(l) - 1), R.rows(),
                 static_cast<std::size_t>(hermite_component_count(l)));
}

// out = v * a - f * b over one column pair, b absent when f is 0. The columns of one R array never
// overlap, so every pointer of these kernels is restrict and the loops vectorise.
void raise(std::size_t n, double* __restrict out, const double* __restrict v, const double* __restrict a,
           double f, const double* __restrict b) {
  if (f == 0.0)
    for (std::size_t i = 0; i < n; ++i) out[i] = v[i] * a[i];
  else
    for (std::size_t i = 0; i < n; ++i) out[i] = v[i] * a[i] - f * b[i];
}

// out = v * a - b, b absent when null (the second-degree step, where the coefficient is 1).
void raise_minus(std::size_t n, double* __restrict out, const double* __restrict v,
                 const double* __restrict a, const double* __restrict b) {
  if (b == nullptr)
    for (std::size_t i = 0; i < n; ++i) out[i] = v[i] * a[i];
  else
    for (std::size_t i = 0; i < n; ++i) out[i] = v[i] * a[i] - b[i];
}

}  // namespace

void CALCR1(ConstMatrixView vector, std::span<const double> F, MatrixView degree1) {
  const std::size_t n = degree1.rows();
  for (std::size_t d = 0; d < 3; ++d) {
    const double* __restrict v = vector.column(d).data();
    const double* __restrict f = F.data();
    double* __restrict out = degree1.column(d).data();
    for (std::size_t i = 0; i < n; ++i) out[i] = v[i] * f[i];
  }
}

void CALCR2(ConstMatrixView vector, ConstMatrixView degree1, std::span<const double> F, MatrixView degree2) {
  const std::size_t n = degree2.rows();
  // (t, u, v) from the first direction d with an index: R_(c) = V_d R_(c - 1_d) - (c_d - 1) F.
  for (int p = 0; p < 6; ++p) {
    const CartesianPowers c = standard_component(2, p);
    const int d = c.first_direction();
    const int index = c[d];
    raise_minus(n, degree2.column(static_cast<std::size_t>(p)).data(),
                vector.column(static_cast<std::size_t>(d)).data(),
                degree1.column(static_cast<std::size_t>(standard_position(c.shifted(d, -1)))).data(),
                index >= 2 ? F.data() : nullptr);
  }
}

void CALCRN(int l, ConstMatrixView vector, ConstMatrixView lower1, ConstMatrixView lower2,
            MatrixView degree) {
  const std::size_t n = degree.rows();
  for (int p = 0; p < hermite_component_count(l); ++p) {
    const CartesianPowers c = standard_component(l, p);
    // The first direction with a non-zero index; its partners one and two steps down.
    const int d = c.first_direction();
    const CartesianPowers down1 = c.shifted(d, -1), down2 = c.shifted(d, -2);
    const int index = c[d];
    const double* b =
        index >= 2 ? lower2.column(static_cast<std::size_t>(standard_position(down2))).data() : nullptr;
    raise(n, degree.column(static_cast<std::size_t>(p)).data(),
          vector.column(static_cast<std::size_t>(d)).data(),
          lower1.column(static_cast<std::size_t>(standard_position(down1))).data(),
          index >= 2 ? index - 1 : 0.0, b);
  }
}

void CALCR(int L, ConstMatrixView vector, ConstMatrixView auxiliary, MatrixView R) {
  if (L <= 0 || R.rows() == 0) return;
  CALCR1(vector, auxiliary.column(static_cast<std::size_t>(L)), degree_block(R, 1));
  for (int m = L - 2; m >= 0; --m) {
    const int pass = L - m;
    for (int l = pass; l >= 3; --l)
      CALCRN(l, vector, degree_block(R, l - 1), degree_block(R, l - 2), degree_block(R, l));
    CALCR2(vector, degree_block(R, 1), auxiliary.column(to_size(m) + 1), degree_block(R, 2));
    CALCR1(vector, auxiliary.column(to_size(m) + 1), degree_block(R, 1));
  }
}

void CALCR11C(MatrixView degree1) {
  for (std::size_t d = 0; d < 3; ++d) std::ranges::fill(degree1.column(d), 0.0);
}

void CALCR21C(std::span<const double> F, MatrixView degree2) {
  const std::size_t n = degree2.rows();
  for (std::size_t p = 0; p < 6; ++p) {
    double* out = degree2.column(p).data();
    if (p == 0 || p == 3 || p == 5)
      for (std::size_t i = 0; i < n; ++i) out[i] = -F[i];
    else
      for (std::size_t i = 0; i < n; ++i) out[i] = 0.0;
  }
}

void CALCRN1C(int l, ConstMatrixView lower2, MatrixView degree) {
  const std::size_t n = degree.rows();
  for (int p = 0; p < hermite_component_count(l); ++p) {
    const CartesianPowers c = standard_component(l, p);
    const int d = c.first_direction();
    const int index = c[d];
    double* out = degree.column(static_cast<std::size_t>(p)).data();
    if (index < 2) {
      // An odd index along the direction of the recursion: the vector term vanishes.
      for (std::size_t i = 0; i < n; ++i) out[i] = 0.0;
      continue;
    }
    const double* b = lower2.column(static_cast<std::size_t>(standard_position(c.shifted(d, -2)))).data();
    const double f = -(index - 1.0);
    for (std::size_t i = 0; i < n; ++i) out[i] = f * b[i];
  }
}

void CALCR1C(int L, ConstMatrixView auxiliary, MatrixView R) {
  if (L <= 0 || R.rows() == 0) return;
  CALCR11C(degree_block(R, 1));
  for (int m = L - 2; m >= 0; --m) {
    const int pass = L - m;
    for (int l = pass; l >= 3; --l) CALCRN1C(l, degree_block(R, l - 2), degree_block(R, l));
    CALCR21C(auxiliary.column(to_size(m) + 1), degree_block(R, 2));
  }
}

}  // namespace torvex
