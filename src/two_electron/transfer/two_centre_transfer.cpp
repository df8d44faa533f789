#include "two_electron/transfer/two_centre_transfer.hpp"

#include <algorithm>
#include <utility>

#include "two_electron/transfer/cartesian_expansion.hpp"

namespace torvex {

namespace {

// Rows of one run of the two-centre transfer.
constexpr std::size_t transfer_row_run = 256;

// One term c V^m A[block] of a row: the term is a template argument, so its coefficient, powers
// and block are constants and the row's powers stay in registers.
template <int pair_type, int index, int L>
[[gnu::always_inline]] inline double two_centre_term(const double (&px)[L + 1], const double (&py)[L + 1],
                                                     const double (&pz)[L + 1], const double* __restrict a,
                                                     std::size_t ld, std::size_t i) {
  constexpr TwoCentreTerm term = two_centre_table<pair_type>.terms[index];
  return static_cast<double>(term.coefficient) * px[term.v.x] * py[term.v.y] * pz[term.v.z] *
         a[static_cast<std::size_t>(term.block) * ld + i];
}

// One output block: F sum_terms c V^m A[block], for the n rows from a, b and v on (blocks `ld`
// words apart). The terms are compile-time constants, so the sum is straight-line code over the row.
template <int pair_type, std::size_t output>
inline void two_centre_output(const double* __restrict a, double* __restrict b, const double* __restrict vx,
                              const double* __restrict vy, const double* __restrict vz, std::size_t n,
                              std::size_t ld) {
  constexpr auto& table = two_centre_table<pair_type>;
  constexpr int first = table.first[output];
  constexpr int count = table.first[output + 1] - first;
  constexpr int L = pair_angular[pair_type].L();
  constexpr int nb = hermite_component_count(pair_angular[pair_type].lb);
  constexpr double factor = output_factor(pair_angular[pair_type].la, static_cast<int>(output) / nb,
                                          pair_angular[pair_type].lb, static_cast<int>(output) % nb);
  for (std::size_t i = 0; i < n; ++i) {
    double px[L + 1], py[L + 1], pz[L + 1];
    px[0] = py[0] = pz[0] = 1.0;
    for (int p = 1; p <= L; ++p)
      px[p] = px[p - 1] * vx[i], py[p] = py[p - 1] * vy[i], pz[p] = pz[p - 1] * vz[i];
    // Inlined however long the sum: a call would keep the row's powers in memory.
    const double sum = [&]<std::size_t... t>(std::index_sequence<t...>) __attribute__((always_inline)) {
      return (0.0 + ... + two_centre_term<pair_type, first + static_cast<int>(t), L>(px, py, pz, a, ld, i));
    }
    (std::make_index_sequence<count>{});
    b[output * ld + i] = factor * sum;
  }
}

template <int L, std::size_t output>
inline void one_centre_output(const double* __restrict a, double* __restrict b, std::size_t n) {
  constexpr auto& table = one_centre_table<L>;
  constexpr int first = table.first[output];
  constexpr int count = table.first[output + 1] - first;
  for (std::size_t i = 0; i < n; ++i)
    b[output * n + i] = [&]<std::size_t... t>(std::index_sequence<t...>) __attribute__((always_inline)) {
      return (0.0 + ... +
              (static_cast<double>(table.terms[first + t].coefficient) *
               a[table.terms[first + t].block * n + i]));
    }
  (std::make_index_sequence<count>{});
}

}  // namespace

template <int pair_type>
void two_centre_transfer(ConstMatrixView a, MatrixView b, ConstMatrixView v) {
  const std::size_t n = b.rows();
  if (n == 0) return;
  // The whole of both arrays, so that the checked build sees every block that is touched.
  const double* in = a.block(0, 0, n, pair_hermite_2c_count[pair_type]).data();
  double* out = b.block(0, 0, n, pair_cart_count[pair_type]).data();
  const double* vx = v.column(0).data();
  const double* vy = v.column(1).data();
  const double* vz = v.column(2).data();
  // Every output reads several input blocks: a run of rows at a time keeps the run's blocks in
  // cache from the first output to the last (the rows of a side's transform can be thousands).
  for (std::size_t first = 0; first < n; first += transfer_row_run) {
    const std::size_t rows = std::min(transfer_row_run, n - first);
    [&]<std::size_t... o>(std::index_sequence<o...>) {
      (two_centre_output<pair_type, o>(in + first, out + first, vx + first, vy + first, vz + first, rows, n),
       ...);
    }
    (std::make_index_sequence<pair_cart_count[pair_type]>{});
  }
}

template <int L>
void one_centre_transfer(ConstMatrixView a, MatrixView b) {
  const std::size_t n = b.rows();
  if (n == 0) return;
  int inputs = 0;
  for (int level = 0; 2 * level <= L; ++level) inputs += hermite_component_count(L - 2 * level);
  const double* in = a.block(0, 0, n, static_cast<std::size_t>(inputs)).data();
  double* out = b.block(0, 0, n, static_cast<std::size_t>(hermite_component_count(L))).data();
  [&]<std::size_t... o>(std::index_sequence<o...>) {
    (one_centre_output<L, o>(in, out, n), ...);
  }
  (std::make_index_sequence<hermite_component_count(L)>{});
}

template void two_centre_transfer<1>(ConstMatrixView, MatrixView, ConstMatrixView);
template void two_centre_transfer<2>(ConstMatrixView, MatrixView, ConstMatrixView);
template void two_centre_transfer<3>(ConstMatrixView, MatrixView, ConstMatrixView);
template void two_centre_transfer<4>(ConstMatrixView, MatrixView, ConstMatrixView);
template void two_centre_transfer<5>(ConstMatrixView, MatrixView, ConstMatrixView);
template void two_centre_transfer<6>(ConstMatrixView, MatrixView, ConstMatrixView);
template void two_centre_transfer<7>(ConstMatrixView, MatrixView, ConstMatrixView);
template void two_centre_transfer<8>(ConstMatrixView, MatrixView, ConstMatrixView);
template void one_centre_transfer<2>(ConstMatrixView, MatrixView);
template void one_centre_transfer<3>(ConstMatrixView, MatrixView);
template void one_centre_transfer<4>(ConstMatrixView, MatrixView);
template void one_centre_transfer<5>(ConstMatrixView, MatrixView);
template void one_centre_transfer<6>(ConstMatrixView, MatrixView);
template void one_centre_transfer<7>(ConstMatrixView, MatrixView);
template void one_centre_transfer<8>(ConstMatrixView, MatrixView);

}  // namespace torvex
