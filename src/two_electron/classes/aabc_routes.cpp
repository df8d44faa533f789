// The three routes of the old-path aabc builder: the exact block (every combination of a set of
// bra and a set of ket primitive pairs by the auxiliary values, the Hermite recursion and the two
// transfer steps) and the classical block (far ket primitive pairs against the compact bra pairs
// taken as point multipoles at the bra atom).
#include <algorithm>

#include "numerics/blas.hpp"
#include "runtime/fatal.hpp"
#include "two_electron/classes/aabc_builder.hpp"
#include "two_electron/classes/trunk_arena.hpp"
#include "two_electron/kernels/auxiliary_values.hpp"
#include "two_electron/kernels/contraction.hpp"
#include "two_electron/kernels/hermite_recursion.hpp"
#include "two_electron/kernels/hermite_transfer.hpp"

namespace torvex {

namespace {

/// A run of primitive pairs: the first and how many.
struct PrimitiveRun {
  int first = 0;
  int count = 0;
};

/// The term lists and degree run that every step of a group reads.
struct GroupTerms {
  std::span<const TermTuple> bra;    // the one-centre list of the bra's pair type
  std::span<const TermTuple> ket;    // the two-centre list of the ket's
  std::span<const int> ket_degrees;  // every degree 0 .. L(ket)

  explicit GroupTerms(const AabcGroup& g)
      : bra(one_centre_terms(g.bra_type)),
        ket(two_centre_terms(g.ket_type)),
        ket_degrees(torvex::ket_degrees(
            ket_degree_runs(pair_angular[static_cast<std::size_t>(g.ket_type)].L()).all)) {}
};

/// Item-indexed views of the ket data of a batch: element (item, k) of an (M, q) array.
struct KetData {
  const AabcRouteBatch& batch;

  std::size_t M() const { return static_cast<std::size_t>(batch.items.count); }
  std::size_t item(int i) const { return to_size(batch.first_item) + to_size(i); }
  double per_pair(std::span<const double> v, int i, int k) const {
    return v[item(i) + M() * static_cast<std::size_t>(k)];
  }
  double factor(int i, int k, int which) const {
    const auto q = static_cast<std::size_t>(batch.group.ket_prims);
    return batch.items
        .ket_factors[item(i) + M() * (static_cast<std::size_t>(k) + q * static_cast<std::size_t>(which))];
  }
  /// Q - a of ket primitive pair k (0-based over all q, far first).
  double offset(int i, int k, int c) const {
    const int far = batch.group.far_ket_prims;
    if (k < far)
      return batch.items
          .far_offsets[item(i) + M() * (static_cast<std::size_t>(k) +
                                        static_cast<std::size_t>(far) * static_cast<std::size_t>(c))];
    const auto near = static_cast<std::size_t>(batch.group.near_ket_prims());
    return batch.items.near_offsets[item(i) + M() * (static_cast<std::size_t>(k - far) +
                                                     near * static_cast<std::size_t>(c))];
  }
};

/// The ket factors of a run of ket primitive pairs over the batch's quartets (N x J each).
std::array<std::span<double>, 2> ket_factor_columns(const KetData& ket, PrimitiveRun kset, TrunkArena& work) {
  const auto N = static_cast<std::size_t>(ket.batch.count);
  std::array<std::span<double>, 2> f{work.take(N * static_cast<std::size_t>(kset.count)),
                                     work.take(N * static_cast<std::size_t>(kset.count))};
  for (int which = 0; which < 2; ++which)
    for (int k = 0; k < kset.count; ++k)
      for (int i = 0; i < ket.batch.count; ++i)
        f[static_cast<std::size_t>(which)][static_cast<std::size_t>(i) + N * static_cast<std::size_t>(k)] =
            ket.factor(i, kset.first + k, which);
  return f;
}

/// The ket step into the route result, stored or added.
void ket_step(const AabcRouteBatch& batch, const GroupTerms& terms, PrimitiveRun kset, ConstMatrixView bc,
              Placement placement, MatrixView result, TrunkArena& work) {
  const TrunkArena::Scope scope(work);
  const KetData ket{batch};
  const auto factors = ket_factor_columns(ket, kset, work);
  const KetStep step{static_cast<std::size_t>(batch.count),
                     static_cast<std::size_t>(kset.count),
                     terms.bra,
                     terms.ket_degrees,
                     terms.ket,
                     factors[0],
                     factors[1],
                     {}};
  RTOPQKC(step, bc, placement, result, work.take(rtopqkc_work_size(step)));
}

/// The values of the primitive quartets (i, k, j) of E(bset, kset), quartet fastest: W = 2 rho,
/// T = rho |Q - a|^2 and the prefactor.
struct PrimitiveQuartetValues {
  std::span<double> W, T, prefactor;
};

PrimitiveQuartetValues primitive_quartet_values(const AabcRouteBatch& batch, const KetData& ket,
                                                PrimitiveRun bset, PrimitiveRun kset, TrunkArena& work) {
  const auto N = static_cast<std::size_t>(batch.count);
  const auto J = static_cast<std::size_t>(kset.count), K = static_cast<std::size_t>(bset.count);
  const std::size_t rows = N * J * K;
  const std::span<const double> weight = batch.bra.kind.weights(batch.bra.pair);
  const std::span<const double> half_inverse = batch.bra.kind.half_inverses(batch.bra.pair);
  const PrimitiveQuartetValues q{work.take(rows), work.take(rows), work.take(rows)};
  for (std::size_t j = 0; j < K; ++j)
    for (std::size_t k = 0; k < J; ++k)
      for (std::size_t i = 0; i < N; ++i) {
        const int kk = kset.first + static_cast<int>(k), ii = static_cast<int>(i);
        const std::size_t at = i + N * (k + J * j);
        const std::size_t bj = static_cast<std::size_t>(bset.first) + j;
        q.W[at] = 1.0 / (half_inverse[bj] + ket.per_pair(batch.items.ket_half_inverses, ii, kk));
        q.T[at] = q.W[at] * ket.per_pair(batch.items.distance_squares, ii, kk) * 0.5;
        q.prefactor[at] = weight[bj] * ket.per_pair(batch.items.ket_weights, ii, kk);
      }
  return q;
}

/// E(bset, kset) of an (ss|ss) group: two plain sums of the auxiliary values (N x J x K), over the
/// bra primitive pairs, then over the ket's, stored into or added to the result.
void plain_sums(ConstMatrixView auxiliary, std::size_t N, std::size_t J, std::size_t K, Placement placement,
                MatrixView result, TrunkArena& work) {
  const MatrixView over_ket(work.take(N * J).data(), N * J, 1);
  BALIWE(ConstMatrixView(auxiliary.data(), N * J, K), K, 1.0, over_ket);
  if (placement == Placement::store) {
    BALIWE(ConstMatrixView(over_ket.data(), N, J), J, 1.0, result);
    return;
  }
  const MatrixView sum(work.take(N).data(), N, 1);
  BALIWE(ConstMatrixView(over_ket.data(), N, J), J, 1.0, sum);
  SAXPY(static_cast<int>(N), 1.0, sum.data(), 1, result.data(), 1);
}

/// E(bset, kset): every bra primitive pair of bset against every ket primitive pair of kset.
void exact_block(const AabcRouteBatch& batch, PrimitiveRun bset, PrimitiveRun kset, Placement placement,
                 MatrixView result, TrunkArena& work) {
  const TrunkArena::Scope scope(work);
  const AabcGroup& g = batch.group;
  const int L = g.L();
  const KetData ket{batch};
  const GroupTerms terms(g);
  const auto N = static_cast<std::size_t>(batch.count);
  const auto J = static_cast<std::size_t>(kset.count), K = static_cast<std::size_t>(bset.count);
  const std::size_t rows = N * J * K;
  const MatrixView auxiliary(work.take(rows * static_cast<std::size_t>(L + 1)).data(), rows,
                             static_cast<std::size_t>(L + 1));
  {
    const PrimitiveQuartetValues q = primitive_quartet_values(batch, ket, bset, kset, work);
    CALC0M(q.T, q.prefactor, q.W, batch.boys, auxiliary);
  }
  if (L == 0) return plain_sums(auxiliary, N, J, K, placement, result, work);

  // The displacement Q - a is the same for every bra primitive pair: written once, then copied.
  const MatrixView displacement(work.take(3 * rows).data(), rows, 3);
  for (std::size_t c = 0; c < 3; ++c) {
    double* column = displacement.column(c).data();
    for (std::size_t k = 0; k < J; ++k)
      for (std::size_t i = 0; i < N; ++i)
        column[i + N * k] =
            ket.offset(static_cast<int>(i), kset.first + static_cast<int>(k), static_cast<int>(c));
    for (std::size_t j = 1; j < K; ++j) SCOPY(static_cast<int>(N * J), column, 1, column + N * J * j, 1);
  }
  const auto U = static_cast<std::size_t>(hermite_cumulative_count(L + 1) - 1);
  const MatrixView R(work.take(rows * U).data(), rows, U);
  CALCR(L, displacement, auxiliary, R);

  // The bra's two exponents for every quartet (N x K).
  const std::span<const double> first_exponent = batch.bra.kind.first_exponents(batch.bra.pair);
  const std::span<const double> second_exponent = batch.bra.kind.second_exponents(batch.bra.pair);
  const std::span<double> a = work.take(N * K), b = work.take(N * K);
  for (std::size_t j = 0; j < K; ++j) {
    std::fill_n(a.begin() + static_cast<std::ptrdiff_t>(N * j), N,
                first_exponent[static_cast<std::size_t>(bset.first) + j]);
    std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(N * j), N,
                second_exponent[static_cast<std::size_t>(bset.first) + j]);
  }
  const BraStep bra{N, K, J, terms.bra, terms.ket_degrees, a, b, {}};
  const std::size_t bc_columns = bra_block_columns(terms.bra, terms.ket_degrees);
  const MatrixView bc(work.take(N * J * bc_columns).data(), N * J, bc_columns);
  RTOPQBC(bra, {auxiliary.column(0), R}, bc, work.take(rtopqbc_work_size(bra)));
  ket_step(batch, terms, kset, bc, placement, result, work);
}

/// C(if): the far ket primitive pairs against the first `if` (most compact) bra primitive pairs in
/// the multipole form; the bra pairs enter through their weight sums S_1..S_4.
void classical_block(const AabcRouteBatch& batch, int far_bra, Placement placement, MatrixView result,
                     TrunkArena& work) {
  const TrunkArena::Scope scope(work);
  const AabcGroup& g = batch.group;
  const GroupTerms terms(g);
  const auto N = static_cast<std::size_t>(batch.count);
  const auto J = static_cast<std::size_t>(g.far_ket_prims);
  const std::size_t rows = N * J;
  const auto M = static_cast<std::size_t>(batch.items.count);
  const auto U = static_cast<std::size_t>(hermite_cumulative_count(g.L() + 1) - 1);

  const std::span<double> f0 = work.take(rows);
  const MatrixView R(work.take(rows * U).data(), rows, U);
  for (std::size_t k = 0; k < J; ++k)
    for (std::size_t i = 0; i < N; ++i) {
      const std::size_t item = static_cast<std::size_t>(batch.first_item) + i;
      f0[i + N * k] = batch.items.far_auxiliary[item + M * k];
      for (std::size_t t = 0; t < U; ++t) R(i + N * k, t) = batch.items.far_r[item + M * (k + J * t)];
    }
  // S_m at position n - if: the sum over the `if` most compact bra primitive pairs.
  const MatrixView sums(work.take(rows * 4).data(), rows, 4);
  const auto position = static_cast<std::size_t>(g.bra_prims - far_bra);
  for (std::size_t m = 0; m < 4; ++m)
    std::fill_n(sums.column(m).begin(), rows,
                batch.bra.kind.weight_sums(batch.bra.pair, static_cast<int>(m))[position]);
  const std::size_t bc_columns = bra_block_columns(terms.bra, terms.ket_degrees);
  const MatrixView bc(work.take(rows * bc_columns).data(), rows, bc_columns);
  RTOPQBCL(terms.bra, terms.ket_degrees, {f0, R}, sums, bc);
  ket_step(batch, terms, {0, g.far_ket_prims}, bc, placement, result, work);
}

/// The words exact_block takes for N quartets, J ket and K bra primitive pairs.
std::size_t exact_block_words(const AabcGroup& g, std::size_t N, std::size_t J, std::size_t K) {
  const GroupTerms terms(g);
  const auto L = static_cast<std::size_t>(g.L());
  const std::size_t rows = N * J * K;
  std::size_t words = rows * (3 + L + 1);
  if (L == 0) return words + N * J + N;
  const auto U = static_cast<std::size_t>(hermite_cumulative_count(g.L() + 1) - 1);
  words += rows * (3 + U) + 2 * N * K + N * J * bra_block_columns(terms.bra, terms.ket_degrees);
  const BraStep bra{N, K, J, terms.bra, terms.ket_degrees, {}, {}, {}};
  const KetStep ket{N, J, terms.bra, terms.ket_degrees, terms.ket, {}, {}, {}};
  return words + rtopqbc_work_size(bra) + 2 * N * J + rtopqkc_work_size(ket);
}

/// The words classical_block takes for N quartets.
std::size_t classical_block_words(const AabcGroup& g, std::size_t N) {
  const GroupTerms terms(g);
  const auto J = static_cast<std::size_t>(g.far_ket_prims);
  const auto U = static_cast<std::size_t>(hermite_cumulative_count(g.L() + 1) - 1);
  const std::size_t rows = N * J;
  const KetStep ket{N, J, terms.bra, terms.ket_degrees, terms.ket, {}, {}, {}};
  return rows * (1 + U + 4 + bra_block_columns(terms.bra, terms.ket_degrees)) + 2 * N * J +
         rtopqkc_work_size(ket);
}

}  // namespace

void CLASSIC(const AabcRouteBatch& batch, MatrixView result, TrunkArena& arena) {
  classical_block(batch, batch.group.bra_prims, Placement::store, result, arena);
}

void AVANT(const AabcRouteBatch& batch, MatrixView result, TrunkArena& arena) {
  exact_block(batch, {0, batch.group.bra_prims}, {0, batch.group.ket_prims}, Placement::store, result, arena);
}

void GOULASH(const AabcRouteBatch& batch, MatrixView result, TrunkArena& arena) {
  const AabcGroup& g = batch.group;
  const bool near_part = g.near_ket_prims() > 0;
  if (near_part)
    exact_block(batch, {0, g.bra_prims}, {g.far_ket_prims, g.near_ket_prims()}, Placement::store, result,
                arena);
  if (g.far_ket_prims > 0 && g.exact_bra_prims() > 0)
    exact_block(batch, {g.far_bra_prims, g.exact_bra_prims()}, {0, g.far_ket_prims},
                near_part ? Placement::add : Placement::store, result, arena);
  if (g.far_bra_prims > 0) classical_block(batch, g.far_bra_prims, Placement::add, result, arena);
}

}  // namespace torvex

namespace torvex {

std::size_t aabc_route_words(const AabcGroup& g, int count) {
  const auto N = static_cast<std::size_t>(count);
  const auto n = static_cast<std::size_t>(g.bra_prims), q = static_cast<std::size_t>(g.ket_prims);
  switch (aabc_route(g)) {
    case AabcRoute::classic:
      return classical_block_words(g, N);
    case AabcRoute::exact:
      return exact_block_words(g, N, q, n);
    case AabcRoute::mixed:
      return std::max({exact_block_words(g, N, static_cast<std::size_t>(g.near_ket_prims()), n),
                       exact_block_words(g, N, static_cast<std::size_t>(g.far_ket_prims),
                                         static_cast<std::size_t>(g.exact_bra_prims())),
                       classical_block_words(g, N)});
  }
  return 0;
}

}  // namespace torvex
