// The bra and ket transfers of the exact two-electron integrals over one batch of 128 quartets:
// the bra step (R over primitive quartets contracted over the bra's primitive pairs) and the ket
// step (contracted over the ket's, stored into Q), for a bra and a ket pair type and the same
// number of primitive pairs on either side.
#include <benchmark/benchmark.h>

#include "bench_support.hpp"

#include <cstdint>
#include <vector>

#include "two_electron/kernels/hermite_transfer.hpp"
#include "two_electron/tables/integral_tables.hpp"

namespace torvex {
namespace {

constexpr std::size_t batch = 128;

struct TransferCase {
  std::span<const TermTuple> bra_terms, ket_terms;
  std::span<const int> degrees;
  std::size_t pairs = 0, rows = 0, r_columns = 0;
  std::vector<double> f0, r, a, b;

  explicit TransferCase(const benchmark::State& state)
      : bra_terms(two_centre_terms(static_cast<int>(state.range(0)))),
        ket_terms(two_centre_terms(static_cast<int>(state.range(1)))),
        degrees(ket_degrees(ket_degree_runs(pair_angular[state.range(1)].L()).all)),
        pairs(static_cast<std::size_t>(state.range(2))),
        rows(batch * pairs * pairs) {
    const int L = pair_angular[state.range(0)].L() + pair_angular[state.range(1)].L();
    r_columns = static_cast<std::size_t>(hermite_cumulative_count(L + 1) - 1);
    f0 = bench::random_values(rows, 1);
    r = bench::random_values(rows * r_columns, 2);
    a = bench::random_values(batch * pairs, 3);
    b = bench::random_values(batch * pairs, 4);
    for (std::size_t i = 0; i < a.size(); ++i) a[i] += 2, b[i] += 2;
  }
  BraStep bra() const { return {batch, pairs, pairs, bra_terms, degrees, a, b, {}}; }
  KetStep ket() const { return {batch, pairs, bra_terms, degrees, ket_terms, a, b, {}}; }
  std::size_t bc_columns() const { return bra_block_columns(bra_terms, degrees); }
};

void BraTransfer(benchmark::State& state) {
  const TransferCase c(state);
  const BraStep step = c.bra();
  std::vector<double> bc(batch * c.pairs * c.bc_columns()), work(rtopqbc_work_size(step));
  for (auto _ : state) {
    RTOPQBC(step, {c.f0, ConstMatrixView(c.r.data(), c.rows, c.r_columns)},
            MatrixView(bc.data(), batch * c.pairs, c.bc_columns()), work);
    benchmark::DoNotOptimize(bc.data());
  }
}

void KetTransfer(benchmark::State& state) {
  const TransferCase c(state);
  const std::vector<double> bc = bench::random_values(batch * c.pairs * c.bc_columns(), 5);
  const KetStep step = c.ket();
  const std::size_t columns = term_components(c.bra_terms) * term_components(c.ket_terms);
  std::vector<double> q(batch * columns), work(rtopqkc_work_size(step));
  for (auto _ : state) {
    RTOPQKC(step, ConstMatrixView(bc.data(), batch * c.pairs, c.bc_columns()), Placement::store,
            MatrixView(q.data(), batch, columns), work);
    benchmark::DoNotOptimize(q.data());
  }
}

// Bra type, ket type (pp 2, dp 4, dd 5, fd 8) and primitive pairs a side.
void transfer_cases(benchmark::internal::Benchmark* b) {
  b->ArgNames({"bra", "ket", "pairs"})
      ->Args({5, 5, 1})
      ->Args({8, 5, 1})
      ->Args({5, 8, 1})
      ->Args({4, 4, 3})
      ->Args({2, 2, 9});
}
BENCHMARK(BraTransfer)->Apply(transfer_cases);
BENCHMARK(KetTransfer)->Apply(transfer_cases);

}  // namespace
}  // namespace torvex
