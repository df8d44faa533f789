#include "two_electron/jk/contraction_kernels.hpp"

#include <algorithm>
#include <cassert>
#include <cstddef>
#include <utility>

namespace torvex {

namespace {

struct Geometry {
  std::size_t quartets;
  std::size_t result_rows, result_columns;                // n_x, n_y
  std::size_t density_rows, density_columns;              // n_u, n_v
  std::size_t result_row_stride, result_column_stride;    // in I, of x and y
  std::size_t density_row_stride, density_column_stride;  // in I, of u and v
};

Geometry geometry_of(const ContractionRoles& role, const QuartetShape& q) {
  auto n = [&](QuartetShell s) { return static_cast<std::size_t>(q.size(s)); };
  return {static_cast<std::size_t>(q.quartets),
          n(role.result_first),
          n(role.result_second),
          n(role.density_first),
          n(role.density_second),
          q.stride(role.result_first),
          q.stride(role.result_second),
          q.stride(role.density_first),
          q.stride(role.density_second)};
}

// Quartets whose sums are formed together in the written-out bodies: short enough for the sums
// to stay in registers through all U V terms, so that each element is written once.
constexpr std::size_t quartet_run = 16;

// The sum of the U V terms of one result element for the quartets start .. start + count - 1, in
// D's storage order, times 2 for the Coulomb pairs; `in` is the element's first integral row.
template <bool coulomb, int U, int V, std::size_t count>
inline void element_sums(const Geometry& g, const double* in, const double* D, std::size_t start,
                         double* out) {
  const std::size_t N = g.quartets;
  double sum[count];
  for (std::size_t i = 0; i < count; ++i) sum[i] = in[start + i] * D[start + i];
  for (std::size_t v = 0; v < V; ++v)
    for (std::size_t u = v == 0 ? 1 : 0; u < U; ++u) {
      const double* __restrict integral = in + u * g.density_row_stride + v * g.density_column_stride + start;
      const double* __restrict density = D + N * (u + U * v) + start;
      for (std::size_t i = 0; i < count; ++i) sum[i] += integral[i] * density[i];
    }
  for (std::size_t i = 0; i < count; ++i) out[start + i] = coulomb ? sum[i] + sum[i] : sum[i];
}

// One written-out body: the two summed sizes U and V fixed, so that the U V terms of each element
// unroll, the sums of a run of quartets held in registers while the terms stream through
// contiguous words of I and D.
template <int C, int U, int V>
void written_out(const QuartetShape& shape, const double* I, const double* D, double* R) {
  constexpr ContractionRoles role = contraction_roles[C];
  const Geometry g = geometry_of(role, shape);
  const std::size_t N = g.quartets;
  for (std::size_t x = 0; x < g.result_rows; ++x)
    for (std::size_t y = 0; y < g.result_columns; ++y) {
      const double* in = I + x * g.result_row_stride + y * g.result_column_stride;
      double* out = R + N * (x + g.result_rows * y);
      std::size_t start = 0;
      for (; start + quartet_run <= N; start += quartet_run)
        element_sums<role.coulomb, U, V, quartet_run>(g, in, D, start, out);
      for (; start < N; ++start) element_sums<role.coulomb, U, V, 1>(g, in, D, start, out);
    }
}

// Any sizes: I streamed once in its storage order (c, d, a, b, n from the outside in), each term
// added into its element of R.
template <int C>
void general_loop(const QuartetShape& shape, const double* I, const double* D, double* R) {
  constexpr ContractionRoles role = contraction_roles[C];
  const Geometry g = geometry_of(role, shape);
  const std::size_t N = g.quartets;
  std::fill_n(R, N * g.result_rows * g.result_columns, 0.0);
  const auto& s = shape.sizes;
  std::array<std::size_t, 4> component{};  // a, b, c, d by QuartetShell
  auto at = [&component](QuartetShell shell) { return component[static_cast<std::size_t>(shell)]; };
  const double* in = I;
  for (component[2] = 0; component[2] < static_cast<std::size_t>(s[2]); ++component[2])
    for (component[3] = 0; component[3] < static_cast<std::size_t>(s[3]); ++component[3])
      for (component[0] = 0; component[0] < static_cast<std::size_t>(s[0]); ++component[0])
        for (component[1] = 0; component[1] < static_cast<std::size_t>(s[1]); ++component[1], in += N) {
          double* out = R + N * (at(role.result_first) + g.result_rows * at(role.result_second));
          const double* d = D + N * (at(role.density_first) + g.density_rows * at(role.density_second));
          for (std::size_t n = 0; n < N; ++n) out[n] += (role.coulomb ? in[n] + in[n] : in[n]) * d[n];
        }
}

using Body = void (*)(const QuartetShape&, const double*, const double*, double*);

// s, p, an sp shell whole (its s then its p components), d.
constexpr std::array<int, 4> small_sizes{1, 3, 4, 6};
constexpr std::size_t small_count = small_sizes.size();

template <int C, std::size_t... UV>
constexpr std::array<Body, small_count * small_count> bodies_of(std::index_sequence<UV...>) {
  return {&written_out<C, small_sizes[UV / small_count], small_sizes[UV % small_count]>...};
}

template <std::size_t... C>
constexpr std::array<std::array<Body, small_count * small_count>, 6> all_bodies(std::index_sequence<C...>) {
  return {bodies_of<static_cast<int>(C)>(std::make_index_sequence<small_count * small_count>{})...};
}

// The written-out bodies of each contraction, by (n_u, n_v) in small_sizes^2.
constexpr auto bodies = all_bodies(std::make_index_sequence<6>{});
constexpr std::array<Body, 6> general_loops{&general_loop<0>, &general_loop<1>, &general_loop<2>,
                                            &general_loop<3>, &general_loop<4>, &general_loop<5>};

/// The place of a component count in small_sizes, or small_count when it has none.
constexpr std::size_t slot_of(int n) {
  const auto* at = std::find(small_sizes.begin(), small_sizes.end(), n);
  return static_cast<std::size_t>(at - small_sizes.begin());
}

}  // namespace

void march(Contraction which, const QuartetShape& shape, std::span<const double> integrals,
           std::span<const double> density, std::span<double> result) {
  if (shape.quartets <= 0 || *std::min_element(shape.sizes.begin(), shape.sizes.end()) <= 0) return;
  const ContractionRoles& role = roles_of(which);
  assert(integrals.size() >= shape.integral_count());
  assert(density.size() >= shape.pair_block(role.density_first, role.density_second));
  assert(result.size() >= shape.pair_block(role.result_first, role.result_second));
  const auto c = static_cast<std::size_t>(which);
  const bool small =
      std::all_of(shape.sizes.begin(), shape.sizes.end(), [](int n) { return slot_of(n) < small_count; });
  const Body body = small ? bodies[c][small_count * slot_of(shape.size(role.density_first)) +
                                      slot_of(shape.size(role.density_second))]
                          : general_loops[c];
  body(shape, integrals.data(), density.data(), result.data());
}

}  // namespace torvex
