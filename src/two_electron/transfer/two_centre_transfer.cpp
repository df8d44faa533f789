#include "two_electron/transfer/two_centre_transfer.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "two_electron/transfer/cartesian_expansion.hpp"
#include "two_electron/transfer/raise_plan.hpp"

namespace torvex {

namespace {

// The pair types whose transfer runs as the planned raises (dd, fp, fd: a tenth to a third of the
// closed form's operations). The others have few terms an output, and their closed form, which
// streams through the rows of one output at a time, is as fast or faster.
constexpr std::array<bool, 9> raised_types = {false, false, false, false, false, true, false, true, true};

// ---------------------------------------------------------------------------------------------
// The closed form

// Rows of one run of the closed form.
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

// The closed form over runs of rows: each output sums its terms straight from the input blocks.
template <int pair_type>
void closed_form_transfer(const double* in, double* out, const double* vx, const double* vy, const double* vz,
                          std::size_t n) {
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

// ---------------------------------------------------------------------------------------------
// The raises

// Rows of a chunk: the plan runs over one chunk of rows at a time (two vector registers a value),
// so that the chunk's scratch values stay in the first-level cache from the first step to the last.
constexpr std::size_t chunk_rows = 8;
// How far ahead of its chunk the lines of the blocks are fetched.
constexpr std::size_t prefetch_rows = 32;
// Steps expanded in one fold (the compilers' nesting limits).
constexpr std::size_t steps_per_fold = 128;

// The rows of one chunk: input blocks `ld_in` words apart, outputs `ld_out` apart, and V.
struct ChunkRows {
  const double* in;
  std::size_t ld_in;
  double* out;
  std::size_t ld_out;
  std::array<const double*, 3> v;
};

using Scratch = double (*)[chunk_rows];

[[gnu::always_inline]] inline const double* operand(const ChunkRows& rows, Scratch scratch,
                                                    RaisePlace place) {
  return place.kind == RaisePlace::Kind::input ? rows.in + static_cast<std::size_t>(place.index) * rows.ld_in
                                               : scratch[place.index];
}

// target = (up +- V_d same + down_factor down) F over the rows of a chunk. The pointers are
// parameters of an inlined function, so that the compiler knows that they do not overlap.
template <bool second_centre, int down_factor>
[[gnu::always_inline]] inline void raise_rows(double* __restrict target, const double* __restrict up,
                                              const double* __restrict same, const double* __restrict down,
                                              const double* __restrict v, double factor) {
  for (std::size_t i = 0; i < chunk_rows; ++i) {
    double value = second_centre ? up[i] - v[i] * same[i] : up[i] + v[i] * same[i];
    if constexpr (down_factor != 0) value += static_cast<double>(down_factor) * down[i];
    target[i] = value * factor;
  }
}

// One step of the plan; the step is a template argument, so its places, direction and factors are
// constants. A product takes its output factor F as it is stored.
template <int pair_type, std::size_t index>
[[gnu::always_inline]] inline void raise_step(const ChunkRows& rows, Scratch scratch) {
  constexpr RaiseStep step = raise_plan<pair_type>.steps[index];
  constexpr bool product = step.target.kind == RaisePlace::Kind::output;
  constexpr int nb = hermite_component_count(pair_angular[pair_type].lb);
  constexpr double factor = product ? output_factor(pair_angular[pair_type].la, step.target.index / nb,
                                                    pair_angular[pair_type].lb, step.target.index % nb)
                                    : 1.0;
  double* target = product ? rows.out + static_cast<std::size_t>(step.target.index) * rows.ld_out
                           : scratch[step.target.index];
  raise_rows<step.second_centre, step.down_factor>(
      target, operand(rows, scratch, step.up), operand(rows, scratch, step.same),
      operand(rows, scratch, step.down), rows.v[static_cast<std::size_t>(step.direction)], factor);
}

template <int pair_type, std::size_t first, std::size_t... s>
[[gnu::always_inline]] inline void raise_steps(const ChunkRows& rows, Scratch scratch,
                                               std::index_sequence<s...>) {
  (raise_step<pair_type, first + s>(rows, scratch), ...);
}

// One piece of the plan over one chunk of rows: its steps, in order.
template <int pair_type, int piece>
void raise_piece(const ChunkRows& rows, Scratch scratch) {
  constexpr auto first = static_cast<std::size_t>(raise_plan<pair_type>.piece_first[piece]);
  constexpr auto count = static_cast<std::size_t>(raise_plan<pair_type>.piece_first[piece + 1]) - first;
  [&]<std::size_t... f>(std::index_sequence<f...>) {
    (raise_steps<pair_type, first + f * steps_per_fold>(
         rows, scratch, std::make_index_sequence<std::min(steps_per_fold, count - f * steps_per_fold)>{}),
     ...);
  }
  (std::make_index_sequence<(count + steps_per_fold - 1) / steps_per_fold>{});
}

// The seven pieces of the fd transfer (raise_plan.hpp has their schedule); each hands its values
// on to the next in the chunk's scratch.
void FD2C1(const ChunkRows& rows, Scratch scratch) {  // the f component's first letter, groups with rB
  raise_piece<8, 0>(rows, scratch);
}
void FD2C2(const ChunkRows& rows, Scratch scratch) {  // its second letter, groups with rB
  raise_piece<8, 1>(rows, scratch);
}
void FD2C3(const ChunkRows& rows, Scratch scratch) {  // the third; the first letter without rB
  raise_piece<8, 2>(rows, scratch);
}
void FD2C4(const ChunkRows& rows, Scratch scratch) {  // the first letter without rB, continued
  raise_piece<8, 3>(rows, scratch);
}
void FD2C5(const ChunkRows& rows, Scratch scratch) {  // the second letter without rB
  raise_piece<8, 4>(rows, scratch);
}
void FD2C6(const ChunkRows& rows, Scratch scratch) {  // the third with h; the d's first letter
  raise_piece<8, 5>(rows, scratch);
}
void FD2C7(const ChunkRows& rows, Scratch scratch) {  // the 60 products
  raise_piece<8, 6>(rows, scratch);
}

// The whole plan over one chunk of rows.
template <int pair_type>
void raise_chunk(const ChunkRows& rows) {
  static_assert(raise_plan<pair_type>.piece_count == 1);
  double scratch[std::max(raise_plan<pair_type>.slot_count, 1)][chunk_rows];
  raise_piece<pair_type, 0>(rows, scratch);
}

template <>
void raise_chunk<8>(const ChunkRows& rows) {
  static_assert(raise_plan<8>.piece_count == 7);
  double scratch[raise_plan<8>.slot_count][chunk_rows];
  FD2C1(rows, scratch);
  FD2C2(rows, scratch);
  FD2C3(rows, scratch);
  FD2C4(rows, scratch);
  FD2C5(rows, scratch);
  FD2C6(rows, scratch);
  FD2C7(rows, scratch);
}

// The raises over chunks of rows; the last rows go through a full chunk, copied in (padded with
// zeros) and out.
template <int pair_type>
void raised_transfer(const double* in, double* out, const double* vx, const double* vy, const double* vz,
                     std::size_t n) {
  static_assert(raise_plan<pair_type>.complete);
  constexpr auto inputs = static_cast<std::size_t>(pair_hermite_2c_count[pair_type]);
  constexpr auto outputs = static_cast<std::size_t>(pair_cart_count[pair_type]);
  std::size_t first = 0;
  for (; first + chunk_rows <= n; first += chunk_rows) {
    // A chunk reads one line of every input block: the lines of a later chunk are fetched ahead,
    // as no hardware prefetcher follows so many streams.
    if (first + prefetch_rows < n) {
      for (std::size_t j = 0; j < inputs; ++j) __builtin_prefetch(in + j * n + first + prefetch_rows, 0);
      for (std::size_t j = 0; j < outputs; ++j) __builtin_prefetch(out + j * n + first + prefetch_rows, 1);
    }
    raise_chunk<pair_type>({in + first, n, out + first, n, {vx + first, vy + first, vz + first}});
  }
  if (first == n) return;
  const std::size_t rest = n - first;
  std::array<double, inputs * chunk_rows> in_rows{};
  std::array<double, outputs * chunk_rows> out_rows{};
  std::array<double, 3 * chunk_rows> v_rows{};
  for (std::size_t j = 0; j < inputs; ++j)
    std::copy_n(in + j * n + first, rest, in_rows.data() + j * chunk_rows);
  std::copy_n(vx + first, rest, v_rows.data());
  std::copy_n(vy + first, rest, v_rows.data() + chunk_rows);
  std::copy_n(vz + first, rest, v_rows.data() + 2 * chunk_rows);
  raise_chunk<pair_type>({in_rows.data(),
                          chunk_rows,
                          out_rows.data(),
                          chunk_rows,
                          {v_rows.data(), v_rows.data() + chunk_rows, v_rows.data() + 2 * chunk_rows}});
  for (std::size_t j = 0; j < outputs; ++j)
    std::copy_n(out_rows.data() + j * chunk_rows, rest, out + j * n + first);
}

// ---------------------------------------------------------------------------------------------
// One centre

// Row i of one output monomial: sum_terms c A[block].
template <int L, std::size_t output, std::size_t... t>
[[gnu::always_inline]] inline double one_centre_sum(const double* __restrict a, std::size_t n, std::size_t i,
                                                    std::index_sequence<t...>) {
  constexpr auto& table = one_centre_table<L>;
  constexpr int first = table.first[output];
  return (0.0 + ... +
          (static_cast<double>(table.terms[first + t].coefficient) *
           a[static_cast<std::size_t>(table.terms[first + t].block) * n + i]));
}

template <int L, std::size_t output>
inline void one_centre_output(const double* __restrict a, double* __restrict b, std::size_t n) {
  constexpr auto& table = one_centre_table<L>;
  constexpr int count = table.first[output + 1] - table.first[output];
  for (std::size_t i = 0; i < n; ++i)
    b[output * n + i] = one_centre_sum<L, output>(a, n, i, std::make_index_sequence<count>{});
}

}  // namespace

template <int pair_type>
void two_centre_transfer(ConstMatrixView a, MatrixView b, ConstMatrixView v) {
  const std::size_t n = b.rows();
  if (n == 0) return;
  // The whole of both arrays, so that the checked build sees every block that is touched.
  const double* in = a.block(0, 0, n, static_cast<std::size_t>(pair_hermite_2c_count[pair_type])).data();
  double* out = b.block(0, 0, n, static_cast<std::size_t>(pair_cart_count[pair_type])).data();
  const double* vx = v.column(0).data();
  const double* vy = v.column(1).data();
  const double* vz = v.column(2).data();
  if constexpr (raised_types[pair_type])
    raised_transfer<pair_type>(in, out, vx, vy, vz, n);
  else
    closed_form_transfer<pair_type>(in, out, vx, vy, vz, n);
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
